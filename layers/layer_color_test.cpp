// A layer's colour correction: setters, the derived transfers, linked flags, sRGB sources,
// and the colour-key passes against their formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "color/lookup_table.h"
#include "layers/color_key.h"
#include "layers/track_info.h"

namespace {

// Every setting of a transfer that the derived ones copy.
void expect_same_settings(const img::transfer& a, const img::transfer& b, bool same_cc,
                          bool same_table_and_space) {
  // These settings must be equal in both derived transfers; the two flags below leave out what
  // each of them changes on purpose.
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(a.exposure(c), b.exposure(c));
    EXPECT_EQ(a.lift(c), b.lift(c));
    EXPECT_EQ(a.gamma(c), b.gamma(c));
    EXPECT_EQ(a.gain(c), b.gain(c));
    EXPECT_EQ(a.brightness(c), b.brightness(c));
    EXPECT_EQ(a.contrast(c), b.contrast(c));
    EXPECT_EQ(a.hue(c), b.hue(c));
    EXPECT_EQ(a.saturation(c), b.saturation(c));
  }
  EXPECT_EQ(a.temperature(), b.temperature());
  EXPECT_EQ(a.soft_clip(), b.soft_clip());
  if (same_cc) {
    EXPECT_EQ(a.cc_disabled(), b.cc_disabled());
  }
  if (same_table_and_space) {
    EXPECT_EQ(a.color_space(), b.color_space());
    EXPECT_EQ(a.lookup_table_name(), b.lookup_table_name());
    EXPECT_EQ(a.has_table3d(), b.has_table3d());
    EXPECT_EQ(a.table3d_checksum(), b.table3d_checksum());
  }
}

void expect_derived(const track_info& l) {
  // The keying copy may differ from the layer only in its correction flag, so that comparison is
  // left out and the flag is checked by itself.
  expect_same_settings(l.keying_transfer, l.transfer, false, true);
  EXPECT_TRUE(l.keying_transfer.cc_disabled());
  // Here the correction flag must follow the layer's, while table and colour space are left out
  // and must be cleared whatever the layer holds.
  expect_same_settings(l.post_key_transfer, l.transfer, true, false);
  EXPECT_EQ(l.post_key_transfer.color_space(), 0);
  EXPECT_EQ(l.post_key_transfer.lookup_table_name(), "");
  EXPECT_FALSE(l.post_key_transfer.has_table3d());
}

img::lookup_table cube_table() {
  // The size must be the full table3d_size entries, as set_table3d takes a bare pointer without a
  // length. The ramp restarts at 16000, so the entries fit in 16 bits.
  std::vector<std::uint16_t> values(img::table3d_size);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint16_t>(i % 16000);
  img::lookup_table t;
  t.set_table3d(values.data(), true);
  return t;
}

TEST(LayerColor, EverySetterKeepsTheDerivedTransfers) {
  // The cases run in this order on one layer and their changes add up. The checks after the loop
  // depend on it: the table is set and then cleared, the correction switched off and then toggled
  // back on.
  const struct {
    const char* name;
    std::function<void(track_info&)> change;
    bool resets_states;
  } cases[] = {
      {"color space", [](track_info& l) { l.set_color_space(2); }, false},
      {"table", [](track_info& l) { l.set_lookup_table("cube", cube_table()); }, true},
      {"no table", [](track_info& l) { l.clear_lookup_table(); }, true},
      {"exposure", [](track_info& l) { l.set_exposure(-1, 150); }, false},
      {"gamma", [](track_info& l) { l.set_gamma(1, 80); }, false},
      {"lift", [](track_info& l) { l.set_lift(0, 20); }, false},
      {"gain", [](track_info& l) { l.set_gain(2, 120); }, false},
      {"brightness", [](track_info& l) { l.set_brightness(-1, -10); }, false},
      {"contrast", [](track_info& l) { l.set_contrast(1, 30); }, false},
      {"hue", [](track_info& l) { l.set_hue(-1, 45); }, false},
      {"saturation", [](track_info& l) { l.set_saturation(0, 150); }, false},
      {"cc off", [](track_info& l) { l.set_cc_disabled(true); }, false},
      {"cc toggled", [](track_info& l) { l.toggle_cc_disabled(); }, false},
      {"soft clip", [](track_info& l) { l.set_soft_clip(40); }, false},
      {"temperature", [](track_info& l) { l.set_temperature(3200); }, false},
  };
  track_info l;
  // Starting with a table and a nonzero colour space makes the cleared values in post_key_transfer
  // differ from the layer's own from the first case on.
  l.set_lookup_table("cube", cube_table());
  l.set_color_space(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new picture and new states, since the case before it dropped the picture
    // and may have reset the states.
    l.current_image = std::make_shared<img::image>("BGR", 8, 2, 2);
    l.frame_states = {2, 3};
    c.change(l);
    expect_derived(l);
    EXPECT_FALSE(l.current_image) << "held pictures are dropped";
    // A reset keeps the number of states and sets their values to 0.
    EXPECT_EQ(l.frame_states, (c.resets_states ? std::vector<std::uint8_t>{0, 0}
                                               : std::vector<std::uint8_t>{2, 3}));
  }
  // The setters took effect on the layer's own transfer.
  EXPECT_EQ(l.transfer.color_space(), 2);
  EXPECT_FALSE(l.transfer.has_table3d());
  // Exposure was set through channel -1, so reading channel 2 shows that the last channel was
  // reached as well.
  EXPECT_EQ(l.transfer.exposure(2), 150);
  EXPECT_EQ(l.transfer.gamma(1), 80);
  // Only channel 1 was set, so channel 0 still has its default of 100.
  EXPECT_EQ(l.transfer.gamma(0), 100);
  EXPECT_EQ(l.transfer.temperature(), 3200);
  EXPECT_TRUE(l.transfer.cc_disabled() == false);  // set, then toggled back
}

TEST(LayerColor, ChannelsAndLinkedFlags) {
  track_info l;
  l.set_gain(-1, 150);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(l.transfer.gain(c), 150);
  // The gains are now 150, 90, 150, yet the flag keeps its old value until update_gain_linked
  // runs.
  l.set_gain(1, 90);
  EXPECT_TRUE(l.gain_linked) << "flags change only when asked";
  l.update_gain_linked();
  EXPECT_FALSE(l.gain_linked);
  l.set_gain(-1, 90);
  l.update_gain_linked();
  EXPECT_TRUE(l.gain_linked);

  // A channel number outside -1..2 changes nothing and drops nothing.
  l.current_image = std::make_shared<img::image>("BGR", 8, 1, 1);
  // 3 and -2 are the first values outside the range on either side.
  l.set_gamma(3, 50);
  l.set_gamma(-2, 50);
  // The held picture shows that no rebuild took place, since rebuild_transfers would have released
  // it.
  EXPECT_TRUE(l.current_image);
  EXPECT_EQ(l.transfer.gamma(0), 100);

  // Gain is covered above. The rows change channel 0, 1 or 2 in turn, so a difference is found by
  // either comparison in all_equal: channel 0 breaks the first, channel 2 the second.
  const struct {
    std::function<void(track_info&)> unlink;
    std::function<void(track_info&)> update;
    bool track_info::*flag;
  } flags[] = {
      {[](track_info& t) { t.set_lift(0, 5); }, &track_info::update_lift_linked,
       &track_info::lift_linked},
      {[](track_info& t) { t.set_gamma(1, 50); }, &track_info::update_gamma_linked,
       &track_info::gamma_linked},
      {[](track_info& t) { t.set_exposure(2, 5); }, &track_info::update_exposure_linked,
       &track_info::exposure_linked},
      {[](track_info& t) { t.set_brightness(0, 5); }, &track_info::update_brightness_linked,
       &track_info::brightness_linked},
      {[](track_info& t) { t.set_contrast(1, 5); }, &track_info::update_contrast_linked,
       &track_info::contrast_linked},
      {[](track_info& t) { t.set_hue(2, 5); }, &track_info::update_hue_linked,
       &track_info::hue_linked},
      {[](track_info& t) { t.set_saturation(0, 5); }, &track_info::update_saturation_linked,
       &track_info::saturation_linked},
  };
  for (const auto& f : flags) {
    // A new layer per row keeps one setting's change from reaching the next. Its defaults are
    // equal across the channels, so the first update must give true.
    track_info t;
    f.update(t);
    EXPECT_TRUE(t.*f.flag);
    f.unlink(t);
    f.update(t);
    EXPECT_FALSE(t.*f.flag);
  }
}

TEST(LayerColor, DefaultSrgbBySource) {
  const struct {
    std::int32_t kind;
    const char* file;
    bool srgb;
  } cases[] = {
      {track_info::st_sequence, "shot.0001.DPX", false},
      {track_info::st_sequence, "a.png", true},
      {track_info::st_image, "plate.exr", false},
      {track_info::st_image, "x.Cin", false},
      {track_info::st_image, "render.vrimg", false},
      {track_info::st_image, "sky.hdr", false},
      {track_info::st_image, "a.ftif", false},
      {track_info::st_image, "a.sxr", false},
      {track_info::st_image, "a.tif", true},
      {track_info::st_image, "noext", true},
      {track_info::st_text, "", true},
      {track_info::st_r3d, "clip.r3d", false},
      {track_info::st_avi, "movie.avi", true},
  };
  for (const auto& c : cases) {
    track_info l;
    l.kind = c.kind;
    // A sequence builds its frame name from the folder in path and the entries of file_names; the
    // other kinds have the whole file name in path.
    if (c.kind == track_info::st_sequence) {
      l.path = "/shots/";
      l.file_names = {c.file};
    } else {
      l.path = std::string("/shots/") + c.file;
    }
    EXPECT_EQ(l.default_srgb(), c.srgb) << c.file;
  }
  track_info sequence;
  sequence.kind = track_info::st_sequence;
  EXPECT_TRUE(sequence.default_srgb());  // no files: no extension

  track_info clip;
  clip.kind = track_info::st_clipboard_image;
  // No picture is held yet, so there are no channels to judge by.
  EXPECT_FALSE(clip.default_srgb());
  clip.picture = std::make_shared<img::image>("BGR", 8, 1, 1);
  EXPECT_TRUE(clip.default_srgb());
  clip.picture = std::make_shared<img::image>("BGR", 16, 1, 1);
  EXPECT_FALSE(clip.default_srgb());
}

// ---- colour keys

std::uint8_t model_alpha(std::uint8_t b, std::uint8_t g, std::uint8_t r, const color_key& k) {
  // The distance d is the sum of the three channel differences, 0 to 765. It is 64 bits wide so
  // that the product with the gain below cannot overflow for keys stored with large values. The
  // product is halved after multiplying, then clamped: with gain 6 and threshold 48, d = 132 gives
  // 84 x 6 / 2 = 252 and d = 133 gives 255. Anything below the threshold turns negative and
  // becomes 0.
  const std::int64_t d =
      std::abs(b - k.color.b) + std::abs(g - k.color.g) + std::abs(r - k.color.r);
  return static_cast<std::uint8_t>(
      std::clamp<std::int64_t>((d - k.threshold) * k.gain / 2, 0, 255));
}

img::image random_bgra(std::int32_t w, std::int32_t h, unsigned seed) {
  img::image p("BGRA", 8, w, h);
  // A fixed seed gives the same picture on every run, so a failure can be repeated. The alpha
  // plane gets random values too, which key_rows has to overwrite.
  std::mt19937 random(seed);
  for (int c = 0; c < 4; ++c)
    for (auto& v : p.planes[c]) v = static_cast<std::uint8_t>(random());
  return p;
}

TEST(ColorKeys, RowsFollowTheFormula) {
  // The last two numbers are gain and threshold. Gain 42 with threshold 0 is steep, 252 at
  // distance 12 and 255 from 13 on. Gain 0 gives alpha 0 everywhere, and gain 1 with threshold 300
  // reaches only 465 / 2 = 232 at the largest distance.
  const color_key keys[] = {
      {true, {255, 0, 0, 0}, 6, 48},
      {true, {255, 40, 200, 90}, 42, 0},
      {true, {255, 255, 255, 255}, 0, 765},
      {true, {255, 10, 20, 30}, 1, 300},
      // Stored outside what the row kernels hold exactly: the formula still holds.
      {true, {255, 128, 128, 128}, 100, 48},
      {true, {255, 5, 5, 5}, 6, 900},
      {true, {255, 60, 70, 80}, -3, -20},
  };
  // Widths below, at and above 8: 37 is four eights and 5 more, so pixels left over after whole
  // blocks are checked as well as the blocks.
  for (const std::int32_t w : {1, 7, 8, 37}) {
    for (const color_key& k : keys) {
      // The seed changes with width and gain. A gain of -3 wraps in the unsigned sum, which is
      // well defined and still gives a fixed seed.
      img::image p = random_bgra(w, 5, static_cast<unsigned>(w) * 31 + k.gain);
      img::key_rows(p, k);
      // The expected alpha is computed from the colour planes after keying, so the check relies on
      // key_rows leaving them unchanged.
      for (std::size_t i = 0; i < p.planes[3].size(); ++i)
        ASSERT_EQ(p.planes[3][i], model_alpha(p.planes[0][i], p.planes[1][i], p.planes[2][i], k))
            << "width " << w << " gain " << k.gain << " threshold " << k.threshold << " at " << i;
    }
    // Two keys: each pixel keeps the smaller alpha.
    img::image p = random_bgra(w, 5, 7);
    img::key_rows(p, keys[0], keys[3]);
    for (std::size_t i = 0; i < p.planes[3].size(); ++i) {
      const std::uint8_t b = p.planes[0][i], g = p.planes[1][i], r = p.planes[2][i];
      ASSERT_EQ(p.planes[3][i],
                std::min(model_alpha(b, g, r, keys[0]), model_alpha(b, g, r, keys[3])));
    }
  }
  // With the defaults: within 48 of the key colour transparent, opaque from 133 on.
  img::image p("BGRA", 8, 3, 1);
  // The summed distances from black are 48, 132 and 133: the last fully transparent one, the last
  // one short of opaque and the first opaque one.
  p.planes[0] = {16, 44, 45};
  p.planes[1] = {16, 44, 44};
  p.planes[2] = {16, 44, 44};
  img::key_rows(p, color_key{true, {255, 0, 0, 0}, 6, 48});
  EXPECT_EQ(p.planes[3], (img::plane_data{0, 252, 255}));
}

TEST(ColorKeys, TwoEqualKeysAreOne) {
  const color_key k{true, {255, 30, 160, 90}, 5, 60};
  img::image one = random_bgra(19, 4, 3);
  // Copied before any keying, so both calls start from the same pixels.
  img::image two = one;
  img::key_rows(one, k);
  // The smaller of two equal alphas is that alpha, so the second key must make no difference.
  img::key_rows(two, k, k);
  EXPECT_EQ(one.planes[3], two.planes[3]);
}

TEST(ColorKeys, ImagesGainTheirKeyPlanes) {
  // A grey picture becomes copies of its plane with an alpha cut by the key.
  img::image grey("L", 8, 3, 1);
  // The grey value counts once per colour channel, giving distances 0, 120 and 600 from black. The
  // alphas are therefore 0, (120 - 48) x 6 / 2 = 216, and 255 after clamping.
  grey.planes[0] = {0, 40, 200};
  // A span left from before the keying, which apply_color_keys has to drop.
  grey.spans[3] = {{1, 2}};
  const color_key off{};
  color_key black{true, {255, 0, 0, 0}, 6, 48};
  // The enabled key comes second here and first in the calls below, so either position must work
  // alone.
  img::apply_color_keys(grey, off, black);
  // The length is given because exactly four channel letters are compared, with no terminator
  // expected after them.
  EXPECT_EQ(std::string(grey.channels.data(), 4), "BGRA");
  for (int c = 0; c < 3; ++c) EXPECT_EQ(grey.planes[c], (img::plane_data{0, 40, 200}));
  EXPECT_EQ(grey.planes[3], (img::plane_data{0, 216, 255}));
  EXPECT_TRUE(grey.spans[3].empty()) << "old spans would hide what the key shows";

  // A colour picture without alpha gets one; a 16-bit fourth plane is replaced.
  img::image bgr("BGR", 8, 2, 1);
  img::apply_color_keys(bgr, black, off);
  EXPECT_EQ(bgr.channels[3], 'A');
  // The picture's pixels are zero, at distance 0 from black, so both become transparent.
  EXPECT_EQ(bgr.planes[3], (img::plane_data{0, 0}));
  img::image wide("BGRA", 8, 2, 1);
  // Two pixels at 16 bits take 4 bytes. After keying the plane must be 8 bits deep and 2 bytes
  // long, which shows that it was replaced and not just overwritten.
  wide.bits[3] = 16;
  wide.planes[3].assign(4, 0xff);
  img::apply_color_keys(wide, black, off);
  EXPECT_EQ(wide.bits[3], 8);
  EXPECT_EQ(wide.planes[3].size(), 2u);

  // Nothing without an enabled key, on an empty picture, or with height 0.
  img::image untouched("BGR", 8, 2, 1);
  img::apply_color_keys(untouched, off, off);
  // A zero in the fourth place means that no alpha channel was added.
  EXPECT_EQ(untouched.channels[3], 0);
  img::image empty;
  img::apply_color_keys(empty, black, black);
  EXPECT_EQ(empty, img::image());
  // Four pixels wide but without rows: the key is enabled, yet there is nothing to write.
  img::image flat("BGRA", 8, 4, 0);
  img::key_rows(flat, black);
  EXPECT_EQ(flat, img::image("BGRA", 8, 4, 0));
  // Planes that are not 8-bit colour are not keyed (no read past their end).
  img::image half("BGRA", 16, 4, 2);
  // The copy is taken first because key_rows works in place; the comparison covers the whole
  // image, not only its alpha.
  const img::image before = half;
  img::key_rows(half, black);
  EXPECT_EQ(half, before);
}

}  // namespace
