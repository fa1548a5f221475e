// The layer record in both archives: the documented bytes, the oldest and newest versions,
// the range rules, the in-memory kinds and crafted records.
#include "persistence/track_info_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "audio/wave_context.h"
#include "formats/test_files.h"
#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"
#include "foundation/record_fixture.h"
#include "foundation/watching_reader.h"
#include "platform/shared_memory.h"
#include "sources/shm_context.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using io::testing::record_fixture;

// Stands in for the layers' loaders: a reopen fails for the kinds listed, and the calls
// are noted in order.
struct fake_sources : layer_sources {
  std::vector<std::int32_t> failing_kinds;
  // Mutable because the interface's methods are const, yet the tests need to see what was asked
  // and in which order.
  mutable std::vector<std::string> calls;
  mutable bytes restored;

  // The call is noted before the kind is changed, so the entry shows the kind as read. The frame
  // count in it proves that the count was in the layer by the time the source was opened.
  void reopen(track_info& l) const override {
    calls.push_back("reopen " + std::to_string(l.kind) + " after " +
                    std::to_string(l.source_frame_count) + " frames");
    l.previous_kind = l.kind;
    for (const std::int32_t k : failing_kinds)
      if (l.kind == k) l.kind = track_info::st_none;
  }
  // Keeps the kind and makes no block, so a test sees the bytes that came out of the record and
  // not the effect of a real mapping.
  void restore_shared_memory(track_info& l, const bytes& b) const override {
    calls.push_back("restore " + std::to_string(b.size()));
    restored = b;
    l.previous_kind = l.kind;
  }
};

// The stored values of a layer record that the range table changes.
struct stored {
  // Several defaults differ on purpose of the check from the reader's fallbacks: channel 7 against
  // 3, alpha range 2 against 0, target view 3 against 2, channel view 11 against 9. A valid value
  // that was wrongly replaced would therefore show.
  std::int32_t kind = track_info::st_sequence;
  std::int32_t frame_count = 3;
  double length_scale = 2.0;
  double pixel_aspect = 1.5;
  std::int32_t opacity = 80;
  std::int32_t alpha_source_channel = 7;
  std::int32_t alpha_source_range = 2;
  std::int32_t second_channel = 4;
  std::int32_t scale_x = 50;
  std::uint8_t border_alpha = 255;
  std::int32_t target_view = 3;
  std::int32_t channel_view = 11;
  std::int32_t r3d_resolution = 4;
  std::int32_t volume = 70;
  std::int32_t fade_in = 2;
  // Borrowed, so it must outlive the call to layer_fixture. Null leaves the field out altogether,
  // which is not the same as an empty block, stored as a count of 0.
  const bytes* shm_block = nullptr;  // packed only, after the device name
};

// Writes the transfer a new layer has, with a second record nested inside it. first is true for
// the first record of a class within the layer record and false for later ones, as in the other
// helpers that take it.
void default_transfer(record_fixture& f, bool first) {
  f.begin(7, first).i32(0).boolean(false).str("");
  f.begin(2, first).u16s({}).boolean(false).doubles({}).boolean(false).end();
  f.ints({0, 0, 0}).i32(6600).ints({0, 0, 0}).ints({100, 100, 100}).ints({100, 100, 100});
  f.ints({0, 0, 0}).ints({0, 0, 0}).i32(0).ints({0, 0, 0}).ints({100, 100, 100});
  f.boolean(false).end();
}

// The arguments follow the stored order, alpha first, which is also the order of lib::color's
// initialisers: 255, 1, 2, 3 is an opaque color with red 1.
void color(record_fixture& f, bool first, std::uint8_t a, std::uint8_t r, std::uint8_t g,
           std::uint8_t b) {
  f.begin(0, first).u8(a).u8(r).u8(g).u8(b).end();
}

// Points use begin_plain and so state no class version, unlike the colors and keys around them.
void int_point(record_fixture& f, std::int32_t x, std::int32_t y) {
  f.begin_plain().i32(x).i32(y).end();
}

void strings(record_fixture& f, const std::vector<std::string>& values) {
  f.begin_seq(values.size());
  for (const auto& s : values) f.str(s);
  f.end_seq();
}

// The encodings differ here: packed stores the number of UTF-16 units and then each unit as a
// 32-bit integer, text stores one UTF-8 element. "Hi {frame}" gives a count of 10 and ten
// integers. The text is not escaped, so it must not contain markup characters.
void wide(record_fixture& f, const std::u16string& s) {
  f.packed.seq(static_cast<std::int64_t>(s.size()));
  std::string utf8;
  for (const char16_t c : s) {
    f.packed.i32(c);
    utf8 += static_cast<char>(c);  // ASCII only here
  }
  f.text += "<f>" + utf8 + "</f>\n";
}

// One record of class version v with the sample's values, gated as that version stored
// them; in_memory adds the packed-only content that a caller appends after row 47.
void layer_fixture(record_fixture& f, std::int32_t v, const stored& s = {},
                   const std::function<void(record_fixture&)>& in_memory = {}) {
  // The record is spelt out by hand and not produced by write_record, so a change of order, width
  // or gate in the serialiser shows up as a difference. A new class version needs its members
  // added here behind the same gate as in read_record.
  f.begin(v).i32(7).i32(s.kind).i32(s.frame_count).i32(64).i32(48).i32(2500);
  if (v >= 5) f.i32(2400);
  f.str("/shots/a/").str("a.????.exr");
  if (v >= 7) f.str("1-3");
  strings(f, {"a.0001.exr", "a.0002.exr", "a.0003.exr"});
  if (v >= 9) f.str("");
  // Goes to the packed bytes alone and is not gated by v, so the caller must set a block just for
  // versions that store one.
  if (s.shm_block) f.packed.seq(static_cast<std::int64_t>(s.shm_block->size())).raw(*s.shm_block);
  f.i32(10).f64(s.length_scale).f64(0.25).f64(1.5).str("plate");
  int_point(f, 5, -6);
  f.i32(1).i32(2).i32(2).boolean(true).i32(s.opacity).boolean(true).boolean(false).boolean(true);
  f.i32(3).i32(s.alpha_source_channel);
  if (v >= 21) f.i32(s.alpha_source_range);
  f.boolean(true).boolean(true).i32(1).i32(s.second_channel);
  default_transfer(f, true);
  f.boolean(true).boolean(false).f64(s.pixel_aspect).i32(s.scale_x);
  if (v >= 2) f.i32(75);
  if (v >= 1) f.boolean(true).boolean(false);
  if (v >= 3) {
    f.boolean(true);
    // The first color of the record, hence true. The text attributes and the color keys further
    // down pass false because the class has already appeared.
    color(f, true, s.border_alpha, 1, 2, 3);
  }
  if (v >= 4) {
    f.boolean(true);
    int_point(f, 2, 3);
    int_point(f, 30, 20);
  }
  if (in_memory) in_memory(f);
  if (v >= 8) {
    wide(f, u"Hi {frame}");
    f.begin(1).i32(1).i32(1).str("Arial").i32(18).boolean(false).boolean(false);
    color(f, v < 3, 255, 255, 255, 255);
    color(f, false, 0, 0, 0, 0);
    color(f, false, 0, 0, 0, 0);
    f.boolean(false);
    color(f, false, 128, 0, 0, 0);
    f.boolean(false).end();
  }
  if (v >= 10) {
    f.begin(0).boolean(true);
    color(f, false, 255, 0, 255, 0);
    f.i32(8).i32(40).end();
    // The second key has the same class as the first, so it is not marked as first.
    f.begin(0, false).boolean(false);
    color(f, false, 255, 0, 0, 0);
    f.i32(6).i32(48).end();
  }
  if (v >= 11) f.i32(s.fade_in).i32(3).i32(9);
  if (v >= 12) {
    f.begin(0).i32(1).i32(2).str("diffuse").end();
    f.begin_seq(2);
    // The elements are of the class of the single image layer written above them, so even the
    // first element passes false.
    f.begin(0, false).i32(1).i32(0).str("beauty").end();
    f.begin(0, false).i32(1).i32(2).str("diffuse").end();
    f.end_seq();
  }
  if (v >= 13) {
    f.str("v002");
    strings(f, {"v001", "v002"});
  }
  if (v >= 14) f.i32(s.target_view);
  if (v >= 15) f.boolean(true);
  if (v >= 16) f.i32(s.channel_view);
  if (v >= 17) {
    f.i32(s.r3d_resolution);
    f.begin(2).i32(2).i32(4200).i32(0).i32(320).i32(0).i32(0).i32(9).i32(0).end();
  }
  if (v >= 18) f.i32(5);
  if (v >= 19) f.boolean(true).i32(s.volume);
  if (v >= 20) f.str("orig");
  f.end();
}

// The layer that layer_fixture (version 21) stores.
track_info sample_layer() {
  // Must be kept in step with layer_fixture. Members that are not set here rely on track_info's
  // defaults matching the fixture: the device name is empty, invert_alpha is false, and the
  // secondary key is off with an opaque black and the numbers 6 and 48.
  track_info l;
  l.id = 7;
  l.kind = track_info::st_sequence;
  l.source_frame_count = 3;
  l.width = 64;
  l.height = 48;
  l.rate = 2500;
  l.native_rate = 2400;
  l.path = "/shots/a/";
  l.pattern = "a.????.exr";
  l.range_spec = "1-3";
  l.file_names = {"a.0001.exr", "a.0002.exr", "a.0003.exr"};
  l.start_frame = 10;
  l.length_scale = 2.0;
  l.in_fraction = 0.25;
  l.out_fraction = 1.5;
  l.name = "plate";
  l.position_x = 5;
  l.position_y = -6;
  // The fixture stores these three modes as 1, 2 and 2.
  l.alpha_mode = img::alpha_type::normal;
  l.blend_mode = img::blend_type::multiply;
  l.depth_mode = img::depth_blend_type::combine;
  l.visible = true;
  l.opacity = 80;
  l.invert_color = true;
  l.invert_depth = true;
  l.alpha_source_id = 3;
  l.alpha_source_channel = 7;
  l.alpha_source_range = 2;
  l.alpha_source_invert = true;
  l.alpha_source_stretch = true;
  l.alpha_source_mode = 1;
  l.alpha_source_channel2 = 4;
  l.auto_update = true;
  l.pixel_aspect = 1.5;
  l.scale_x = 50;
  l.scale_y = 75;
  l.flip_x = true;
  l.border = true;
  l.border_color = {255, 1, 2, 3};
  l.crop_enabled = true;
  l.crop_x = 2;
  l.crop_y = 3;
  l.crop_width = 30;
  l.crop_height = 20;
  l.layer_text = u"Hi {frame}";
  l.primary_key = {true, {255, 0, 255, 0}, 8, 40};
  l.fade_in_frames = 2;
  l.fade_out_frames = 3;
  l.reserved = 9;
  l.image_layer = {1, 2, "diffuse"};
  l.image_layers = {{1, 0, "beauty"}, {1, 2, "diffuse"}};
  l.version = "v002";
  l.versions = {"v001", "v002"};
  // Stored as 3; view_luma, two lines below, is stored as 11.
  l.target_view = tv_side_by_side_full;
  l.safe_area = true;
  l.layer_view = vkr::view_luma;
  l.r3d_resolution = 4;
  l.group_id = 5;
  l.audible = true;
  l.volume = 70;
  l.original_name = "orig";
  return l;
}

// The bare record without an archive header, which is why read_packed expects none unless it is
// told so.
bytes packed_record(const track_info& l) {
  io::memory_writer out;
  io::archive_writer w(out);
  write_track_info(w, l);
  return out.bytes();
}

// The name is the one an element of a sequence carries; the expected opening lines in the version
// 21 test depend on it.
std::string text_record(const track_info& l) {
  std::ostringstream out;
  io::xml_archive_writer w(out);
  write_track_info_xml(w, l, "[0]");
  return out.str();
}

// The check for remaining bytes catches a member that the reader forgot at the end of a record:
// such a read would raise no error and the layer could still look right.
track_info read_packed(const bytes& data, const layer_sources& sources, bool header = false) {
  io::memory_reader in(data.data(), data.data() + data.size());
  io::archive_reader r(in);
  if (header) r.read_header();
  track_info l;
  read_track_info(r, l, sources);
  EXPECT_EQ(in.remaining(), 0);
  return l;
}

// Unlike read_packed, this does not check that the whole text was consumed.
track_info read_text(const std::string& text, const layer_sources& sources, bool header = false) {
  std::istringstream in(text);
  io::xml_archive_reader r(in, "fixture");
  if (header) r.read_header();
  track_info l;
  read_track_info_xml(r, l, sources);
  return l;
}

// A seed of each fuzz pass over layer records: an archive header, then the record.
void keep_seed(const std::string& name, const bytes& record, const std::string& text) {
  record_fixture h;
  h.header(4);
  bytes packed = h.packed.bytes;
  packed.insert(packed.end(), record.begin(), record.end());
  img::testing::keep_seed("layer", name + ".bin", packed);
  const std::string xml = h.text + text;
  img::testing::keep_seed("layer-xml", name + ".xml", bytes(xml.begin(), xml.end()));
}

// Every stored member of two layers agrees: their records are the same bytes.
void expect_same_record(const track_info& a, const track_info& b) {
  // Both layers are written anew in the current version, so a layer read from an old record can be
  // compared with a new one. State that is not stored, such as frame_states, uniform_scale and
  // previous_kind, is invisible here and needs its own checks.
  EXPECT_EQ(packed_record(a), packed_record(b));
  EXPECT_EQ(text_record(a), text_record(b));
}

TEST(track_info_archive, version_21_is_the_documented_bytes_in_both_encodings) {
  record_fixture f;
  layer_fixture(f, 21);
  const track_info l = sample_layer();
  EXPECT_EQ(packed_record(l), f.packed.bytes);
  const std::string text = text_record(l);
  const std::string head =
      "<r v=\"21\" name=\"[0]\">\n"
      "  <f name=\"id\">7</f>\n"
      "  <f name=\"kind\">2</f>\n"
      "  <f name=\"frame_count\">3</f>\n";
  // The written text names its members while the fixture's text does not, so the start, two middle
  // pieces and the end are compared instead of the whole.
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("  <r name=\"position\">\n    <f name=\"x\">5</f>\n    <f name=\"y\">-6</f>\n"
                      "  </r>\n"),
            std::string::npos);
  EXPECT_NE(text.find("  <q size=\"3\" name=\"file_names\">\n    <f name=\"[0]\">a.0001.exr</f>\n"),
            std::string::npos);
  EXPECT_NE(text.find("  <f name=\"original_name\">orig</f>\n</r>\n"), std::string::npos);

  keep_seed("v21", f.packed.bytes, text);
  const fake_sources sources;
  // The fixture's text has no names and the written text has them; both must read back the same,
  // which shows that the reader goes by position.
  for (const track_info& back : {read_packed(f.packed.bytes, sources), read_text(f.text, sources),
                                 read_text(text, sources)}) {
    expect_same_record(back, l);
    // One state for each of the 3 frames, with fs_unknown being 0.
    EXPECT_EQ(back.frame_states, bytes(3, 0));
    // Neither flag is in the record: 50 by 75 makes the scale not uniform, and the equal gamma
    // values of the default transfer make gamma linked.
    EXPECT_FALSE(back.uniform_scale);
    EXPECT_TRUE(back.gamma_linked);
  }
  // The source is open again before the timing, whose least scale depends on it.
  EXPECT_EQ(sources.calls, std::vector<std::string>(3, "reopen 2 after 3 frames"));
}

TEST(track_info_archive, version_0_and_version_20_take_the_older_defaults) {
  const fake_sources sources;
  record_fixture v0;
  layer_fixture(v0, 0);
  keep_seed("v0", v0.packed.bytes, v0.text);
  for (const track_info& l : {read_packed(v0.packed.bytes, sources), read_text(v0.text, sources)}) {
    const track_info fresh;
    EXPECT_EQ(l.alpha_source_range, 0);
    // The fixture writes the 75 from version 2 on, so version 0 has to repeat the horizontal 50.
    EXPECT_EQ(l.scale_y, 50);
    EXPECT_TRUE(l.uniform_scale);
    EXPECT_FALSE(l.flip_x);
    EXPECT_FALSE(l.flip_y);
    EXPECT_FALSE(l.border);
    EXPECT_EQ(l.border_color, (lib::color{255, 58, 107, 139}));
    EXPECT_FALSE(l.crop_enabled);
    // The fixture's crop of 30 by 20 is absent before version 4, so the crop takes the layer's
    // size of 64 by 48.
    EXPECT_EQ(l.crop_width, 64);
    EXPECT_EQ(l.crop_height, 48);
    // Compared with a new layer because the reader leaves this member untouched below version 5;
    // the fixture's 2400 is not in the record.
    EXPECT_EQ(l.native_rate, fresh.native_rate);
    EXPECT_EQ(l.range_spec, "");
    EXPECT_EQ(l.device_name, "");
    EXPECT_EQ(l.layer_text, u"");
    EXPECT_EQ(l.layer_text_attr, text_attr{});
    EXPECT_EQ(l.primary_key, color_key{});
    EXPECT_EQ(l.fade_in_frames, 0);
    EXPECT_EQ(l.version, "");
    EXPECT_TRUE(l.versions.empty());
    EXPECT_EQ(l.target_view, tv_both);
    EXPECT_EQ(l.layer_view, vkr::view_rgb);
    EXPECT_EQ(l.r3d_resolution, 2);
    EXPECT_EQ(l.volume, 100);
    EXPECT_EQ(l.name, "plate");
    EXPECT_EQ(l.id, 7);
  }

  // Version 20 lacks nothing but the alpha source range, so the sample with that one member set to
  // 0 is the full expectation.
  record_fixture v20;
  layer_fixture(v20, 20);
  track_info expected = sample_layer();
  expected.alpha_source_range = 0;
  expect_same_record(read_packed(v20.packed.bytes, sources), expected);
  expect_same_record(read_text(v20.text, sources), expected);
}

// Each case changes one stored value and states its effect on the sample layer, so a rule that
// also disturbed another member would fail. An empty expectation means that the sample must come
// back unchanged, as with the border alpha of 0. A length scale of 0 gives 1/3 because the sample
// has 3 frames.
TEST(track_info_archive, stored_values_go_through_the_range_rules_and_setters) {
  struct {
    const char* what;
    std::function<void(stored&)> store;
    std::function<void(track_info&)> expect;
  } cases[] = {
      {"kind 25 is none", [](stored& s) { s.kind = 25; },
       [](track_info& l) { l.kind = track_info::st_none; }},
      {"kind -1 is none", [](stored& s) { s.kind = -1; },
       [](track_info& l) { l.kind = track_info::st_none; }},
      {"alpha channel 9 is alpha", [](stored& s) { s.alpha_source_channel = 9; },
       [](track_info& l) { l.alpha_source_channel = 3; }},
      {"second channel -1 is alpha", [](stored& s) { s.second_channel = -1; },
       [](track_info& l) { l.alpha_source_channel2 = 3; }},
      {"alpha range 4 is none", [](stored& s) { s.alpha_source_range = 4; },
       [](track_info& l) { l.alpha_source_range = 0; }},
      {"target view 7 is both", [](stored& s) { s.target_view = 7; },
       [](track_info& l) { l.target_view = tv_both; }},
      {"channel view 13 is all", [](stored& s) { s.channel_view = 13; },
       [](track_info& l) { l.layer_view = vkr::view_rgb; }},
      {"r3d resolution 5 stays", [](stored& s) { s.r3d_resolution = 5; },
       [](track_info& l) { l.r3d_resolution = 5; }},
      {"r3d resolution 6 is half", [](stored& s) { s.r3d_resolution = 6; },
       [](track_info& l) { l.r3d_resolution = 2; }},
      {"border alpha 0 is opaque", [](stored& s) { s.border_alpha = 0; }, [](track_info&) {}},
      {"opacity 250 is 100", [](stored& s) { s.opacity = 250; },
       [](track_info& l) { l.opacity = 100; }},
      {"opacity -5 is 0", [](stored& s) { s.opacity = -5; }, [](track_info& l) { l.opacity = 0; }},
      {"volume 300 is 100", [](stored& s) { s.volume = 300; },
       [](track_info& l) { l.volume = 100; }},
      {"scale 0 is 1", [](stored& s) { s.scale_x = 0; }, [](track_info& l) { l.scale_x = 1; }},
      {"aspect 0 is the least", [](stored& s) { s.pixel_aspect = 0; },
       [](track_info& l) { l.pixel_aspect = 0.001; }},
      {"length scale 0 is one frame", [](stored& s) { s.length_scale = 0; },
       [](track_info& l) { l.length_scale = 1.0 / 3; }},
      {"a negative fade is none", [](stored& s) { s.fade_in = -4; },
       [](track_info& l) { l.fade_in_frames = 0; }},
  };
  const fake_sources sources;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stored s;
    c.store(s);
    record_fixture f;
    layer_fixture(f, 21, s);
    track_info expected = sample_layer();
    c.expect(expected);
    expect_same_record(read_packed(f.packed.bytes, sources), expected);
    expect_same_record(read_text(f.text, sources), expected);
  }
}

// The counts lie just outside the accepted range, at -1 and 16,777,217. Both floating-point cases
// are members read through read_finite.
TEST(track_info_archive, refused_values_end_the_read) {
  struct {
    const char* what;
    std::function<void(stored&)> store;
  } cases[] = {
      {"a length scale that is not a number",
       [](stored& s) { s.length_scale = std::numeric_limits<double>::quiet_NaN(); }},
      {"an infinite pixel aspect",
       [](stored& s) { s.pixel_aspect = std::numeric_limits<double>::infinity(); }},
      {"a negative frame count", [](stored& s) { s.frame_count = -1; }},
      {"a frame count past the limit",
       [](stored& s) { s.frame_count = largest_stored_frame_count + 1; }},
  };
  const fake_sources sources;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stored s;
    c.store(s);
    record_fixture f;
    layer_fixture(f, 21, s);
    // The packed form carries the bits of a NaN or an infinity, so the reader's own check has to
    // refuse them, and the exception type is fixed here.
    EXPECT_THROW(read_packed(f.packed.bytes, sources), io::invalid_format);
    // Text: the non-finite values are spelt "nan" and "inf", which do not convert.
    EXPECT_THROW(read_text(f.text, sources), std::exception);
  }
}

TEST(track_info_archive, in_memory_kinds_travel_in_the_packed_form_only) {
  track_info picture_layer = sample_layer();
  picture_layer.kind = track_info::st_clipboard_image;
  picture_layer.picture = std::make_shared<img::image>("BGRA", 8, 3, 2);
  // Index 5 is the last sample of a plane of 3 by 2 at 8 bits, so a plane that is cut short or
  // shifted is noticed.
  picture_layer.picture->planes[2][5] = 77;

  track_info brush = sample_layer();
  brush.kind = track_info::st_brush;
  brush.canvas = img::image("BGRA", 8, 2, 2);
  brush.canvas.planes[3][1] = 200;

  track_info brushes = sample_layer();
  brushes.kind = track_info::st_brush_sequence;
  // The keys 0 and 2 leave a gap, so the frame numbers must be stored along with the canvases; a
  // plain list would bring them back as 0 and 1.
  brushes.canvases[0] = img::image("BGRA", 8, 1, 1);
  brushes.canvases[2] = img::image("BGRA", 8, 2, 1);

  track_info sound = sample_layer();
  sound.kind = track_info::st_embedded_audio;
  // Eight bytes are two sample frames of this format: 16 bits on 2 channels take 4 bytes per
  // frame.
  sound.audio = make_wave_context({48000, 16, 2}, bytes{1, 2, 3, 4, 5, 6, 7, 8});

  const fake_sources sources;
  for (const track_info* l : {&picture_layer, &brush, &brushes, &sound}) {
    SCOPED_TRACE(l->kind);
    keep_seed("kind" + std::to_string(l->kind), packed_record(*l), text_record(*l));
    const track_info packed = read_packed(packed_record(*l), sources);
    expect_same_record(packed, *l);
    const track_info text = read_text(text_record(*l), sources);
    track_info none = *l;
    // The copy still holds its picture, canvas or sound, but with kind none the writer leaves them
    // out, so the two records can be equal.
    none.kind = track_info::st_none;
    expect_same_record(text, none);  // name, timing and placement kept
  }
  // The contents are also compared directly, because expect_same_record passes both sides through
  // the same writer: something that the writer dropped would be missing from both.
  const track_info p = read_packed(packed_record(picture_layer), sources);
  ASSERT_TRUE(p.picture);
  EXPECT_EQ(*p.picture, *picture_layer.picture);
  EXPECT_EQ(read_packed(packed_record(brush), sources).canvas, brush.canvas);
  EXPECT_EQ(read_packed(packed_record(brushes), sources).canvases, brushes.canvases);
  const track_info s = read_packed(packed_record(sound), sources);
  ASSERT_TRUE(s.audio);
  EXPECT_EQ(s.audio->format(), (wave_format{48000, 16, 2}));
  EXPECT_EQ(s.audio->samples(), sound.audio->samples());
}

TEST(track_info_archive, a_shared_memory_layer_is_restored_from_its_stored_block) {
  // A packed record of version 6 and later holds the block's bytes after the device name;
  // the loaders then make or map the block. Older records and the text form reopen it.
  const bytes block{9, 8, 7, 6, 5};
  // Versions 6 and 5 lie on either side of the gate for the stored block, and the text case shows
  // that even the newest version reopens there.
  struct {
    std::int32_t version;
    bool packed;
    std::string call;
  } cases[] = {
      {21, true, "restore 5"},
      {6, true, "restore 5"},
      {5, true, "reopen 9 after 3 frames"},
      {21, false, "reopen 9 after 3 frames"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    stored s;
    s.kind = track_info::st_shmem;
    // A block added to an older record would be read as its start frame and the members after it,
    // so the fixture gets one just where the reader expects it.
    if (c.packed && c.version >= 6) s.shm_block = &block;
    record_fixture f;
    layer_fixture(f, c.version, s);
    const fake_sources sources;
    const track_info l =
        c.packed ? read_packed(f.packed.bytes, sources) : read_text(f.text, sources);
    // The whole list is compared, so a restore followed by a reopen would fail as well.
    EXPECT_EQ(sources.calls, std::vector<std::string>{c.call});
    if (c.call.starts_with("restore")) {
      EXPECT_EQ(sources.restored, block);
    }
    EXPECT_EQ(l.kind, track_info::st_shmem);
  }
}

TEST(track_info_archive, a_block_shrunk_while_it_is_saved_stores_what_could_be_read) {
  constexpr std::uint32_t w = 32, h = 32;
  const std::uint64_t whole = img::shm_block_bytes(w, h);
  for (const std::uint64_t left :
       {std::uint64_t{0}, std::uint64_t{100}, std::uint64_t{4096}, whole - 1}) {
    SCOPED_TRACE(left);
    // Shared-memory names are visible across the system; the process id keeps test runs that
    // overlap from using the same block.
    const std::string name = "vkr_saved_shrunk_" + std::to_string(::getpid());
    vkr::platform::shared_memory writer;
    ASSERT_EQ(writer.create(name, whole), 0);
    img::write_shm_header(writer.data(), img::make_shm_header(w, h, img::shm_color_srgb));
    for (std::uint64_t i = 108; i < whole; ++i) writer.data()[i] = static_cast<std::uint8_t>(i);
    // Copied while the block is still whole. After the truncation, touching a mapped page that
    // lies wholly past the new end would raise SIGBUS.
    const bytes prefix(writer.data(), writer.data() + left);
    track_info live = sample_layer();
    live.kind = track_info::st_shmem;
    live.path = "shm:/" + name;
    live.shared_memory = shmem_context::open(name);
    ASSERT_TRUE(live.shared_memory);
    // The writer shrinks its block after the size was taken, before the bytes are copied.
    live.shared_memory->set_before_copy([&] {
      // Uses a descriptor of its own, the way another process would, so the layer's mapping is not
      // told about the new size. shm_open wants the leading slash that the name itself lacks.
      const int fd = ::shm_open(("/" + name).c_str(), O_RDWR, 0);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(left)), 0);
      ::close(fd);
    });
    const fake_sources sources;
    // The layer that comes back is of no interest; the read serves to hand the stored bytes to the
    // fake.
    read_packed(packed_record(live), sources);
    // The count must be the exact length left and not a multiple of the page size: with 100 bytes
    // left, 100 are stored, although the page holding them stays mapped.
    EXPECT_EQ(sources.calls, std::vector<std::string>{"restore " + std::to_string(left)});
    EXPECT_EQ(sources.restored, prefix);
    // Each round uses the same name, so it is taken away before the next one creates its block.
    writer.remove_name();
  }
}

TEST(track_info_archive, a_source_that_cannot_be_reopened_leaves_a_layer_of_kind_none) {
  fake_sources sources;
  // The packed and the text read both go through reopen for this kind, so the one list makes both
  // fail.
  sources.failing_kinds = {track_info::st_avi};
  track_info movie = sample_layer();
  movie.kind = track_info::st_avi;
  for (const track_info& l :
       {read_packed(packed_record(movie), sources), read_text(text_record(movie), sources)}) {
    track_info expected = movie;
    // Just the kind changes: the timing, placement and other members after the source are still
    // read from the record.
    expected.kind = track_info::st_none;
    expect_same_record(l, expected);
    // Checked apart from the records because the previous kind is not stored.
    EXPECT_EQ(l.previous_kind, track_info::st_avi);
  }
}

TEST(track_info_archive, non_ascii_names_paths_and_texts_round_trip) {
  track_info l = sample_layer();
  l.kind = track_info::st_text;
  // The bytes are UTF-8 spelt as hex escapes. An escape takes in as many hex digits as follow it,
  // so the next character must not be one, as with the space here and the t in the path below.
  l.name = "caf\xc3\xa9 <1>";
  l.path = "/pl\xc3\xa4tze/\xe2\x82\xac.exr";
  // The character U+1F600 lies outside the 16-bit range and takes two UTF-16 units, a surrogate
  // pair, which must survive both forms. The ampersand and, in the name, the angle brackets have
  // to be escaped in the text, and the line break has to be kept.
  l.layer_text = u"\u00e9t\u00e9 \U0001F600 & {frame}\n2";
  const fake_sources sources;
  expect_same_record(read_packed(packed_record(l), sources), l);
  expect_same_record(read_text(text_record(l), sources), l);
}

TEST(track_info_archive, ids_are_kept_and_the_counter_moves_past_them) {
  track_info a;
  track_info b;
  a.id = 100000;
  b.id = 100001;
  // The two layers refer to each other, so a reader that gave out new ids would break both links.
  a.alpha_source_id = b.id;
  b.alpha_source_id = a.id;
  const fake_sources sources;
  const track_info ra = read_packed(packed_record(a), sources);
  const track_info rb = read_text(text_record(b), sources);
  EXPECT_EQ(ra.alpha_source_id, rb.id);
  EXPECT_EQ(rb.alpha_source_id, ra.id);
  // The ids above were plain assignments that do not touch the counter, so it is the two reads
  // that moved it past 100001.
  EXPECT_GT(track_info().id, 100001);
}

TEST(track_info_archive, crafted_records_are_refused_without_large_allocations) {
  record_fixture f;
  layer_fixture(f, 21);
  const bytes good = f.packed.bytes;
  const auto patched = [&](std::size_t at, std::int32_t v) {
    bytes b = good;
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    // Writes the number as four bytes with the lowest first, so 0x7fffffff becomes ff ff ff 7f.
    for (std::size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(u >> (8 * i));
    return b;
  };
  // Offsets: version 0, id 4, kind 8, frame count 12, path's count 36, file names' count 82.
  ASSERT_EQ(good[12], 3);
  // Eight 32-bit numbers put the path at 32, and its count is four bytes further on. With 8 bytes
  // ahead of the 9, 10 and 3 characters of the three strings, the file names start at 32 + 17 + 18
  // + 11 = 78 and their count is at 82.
  ASSERT_EQ(good[36], 9);
  ASSERT_EQ(good[82], 3);
  // In turn: a frame count, a string length and a list size far beyond the data, a negative list
  // size, and a class version one above the newest.
  const bytes cases[] = {patched(12, 0x7fffffff), patched(36, 0x7fffffff), patched(82, 0x7fffffff),
                         patched(82, -1), patched(0, 22)};
  const fake_sources sources;
  for (const bytes& data : cases) {
    for (const bool tells : {true, false}) {
      track_info l;  // its colour tables are made before the watch begins
      io::testing::watching_reader src(data, tells);
      io::archive_reader r(src);
      EXPECT_THROW(read_track_info(r, l, sources), io::exception);
      // The bound is 1 MiB. A string length of 0x7fffffff taken at its word would ask for about 2
      // GiB before the end of the data was noticed.
      EXPECT_LT(src.peak, 1 << 20);
    }
  }
  // Every cut of the record is an end-of-file error.
  for (std::size_t n = 0; n < good.size(); n += 7) {
    const bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(read_packed(cut, sources), io::eof_error) << n;
  }
}

TEST(track_info_archive, a_picture_whose_planes_do_not_match_its_size_is_refused) {
  track_info l = sample_layer();
  l.kind = track_info::st_clipboard_image;
  l.picture = std::make_shared<img::image>("BGRA", 8, 2, 2);
  // A plane of 2 by 2 at 8 bits needs 4 bytes and now has 3. The writer stores the picture as it
  // is, so it is the read that must refuse it.
  l.picture->planes[1].pop_back();
  const fake_sources sources;
  EXPECT_THROW(read_packed(packed_record(l), sources), io::invalid_format);
}

}  // namespace
