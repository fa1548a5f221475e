// The settings file: the documented bytes, every older version's gates and rules, the
// range rules, a round trip of every member in both forms, and saves that fail.
#include "persistence/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/compressed_stream.h"
#include "foundation/io_exception.h"
#include "foundation/memory_stream.h"
#include "foundation/record_fixture.h"
#include "persistence/record_test_support.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;
using io::testing::record_fixture;
using namespace vkr::testing;

// The values a fixture stores, each unlike the state's default.
struct stored {
  std::int32_t mask_w = 1920, mask_h = 1080;
  std::int32_t cfps = 3000;
  std::int32_t safe_area = 2;
  std::int32_t mask_type = 3;
  std::int32_t alpha_type = 1;
  // Two entries show both sides of the drop rule: 1.0005 is too near 1 and disappears on reading,
  // 1.0667 survives, so expect_version looks for a single entry.
  std::vector<std::tuple<std::int32_t, std::int32_t, double>> aspects = {{720, 486, 1.0005},
                                                                         {720, 576, 1.0667}};
  double pp_x = 0.25, pp_y = 0.75;
  std::int32_t pp_tab = 4;
  std::int32_t volume = 60;
  std::int32_t ext_device = 3;
  std::int32_t back_color = 7;
  std::int32_t brush_size = 12;
  // Unlike the window's 0.25 and 0.75, so a full-screen position copied from the window can be
  // told from one that was stored.
  double fs_pp_x = 0.5, fs_pp_y = 0.125;
  std::int32_t counter = 3;
  std::int32_t stereo_view = 2;
  std::int32_t ext_alpha = 2;
  std::int32_t frame_base = 1;
  double aspect = 2.0;
  std::int32_t counter2 = 5;
};

// A settings record of class version v as that version stored it.
record_fixture settings_fixture(std::int32_t v, const stored& s = {},
                                const std::function<void(record_fixture&)>& tail = {}) {
  record_fixture f;
  // The archive version 4 belongs to the stream, v to the settings record. The fixture builds the
  // packed bytes and the text side by side, so one chain of calls feeds both readers.
  f.header(4).begin(v);
  // A plain record carries no class version: in the packed form the two numbers follow the
  // settings' own version directly.
  f.begin_plain().i32(s.mask_w).i32(s.mask_h).end();
  f.i32(s.cfps);
  // From here each gate names the class version that brought the member in. The packed form has no
  // names to go by, so the order of these lines is the layout itself and must stay the order of
  // reading.
  if (v >= 1) f.i32(s.safe_area).i32(s.mask_type);
  if (v >= 2) f.i32(s.alpha_type);
  if (v >= 3) {
    begin_map(f, s.aspects.size());
    for (const auto& [w, h, a] : s.aspects) {
      f.begin_plain();
      f.begin_plain().i32(w).i32(h).end();
      f.f64(a).end();
    }
    end_map(f);
  }
  if (v >= 4) {
    f.boolean(true);
    double_point(f, s.pp_x, s.pp_y);
  }
  if (v >= 5) f.i32(s.pp_tab);
  if (v >= 6) f.boolean(true);
  if (v >= 7) f.i32(s.volume);
  if (v >= 8) f.i32(s.ext_device);
  // A flag that only versions 9 to 16 stored. It has to be present for them although
  // expect_version checks nothing about it: without it the members that follow would shift by one
  // byte in the packed form.
  if (v >= 9 && v <= 16) f.boolean(true);
  if (v >= 10) {
    // Background choice, brush size, softness 30 and spacing 20, then the brush colour. This is
    // the first colour of the record, so it alone carries the colour's class version (the true
    // argument).
    f.i32(s.back_color).i32(s.brush_size).i32(30).i32(20);
    color(f, true, 200, 10, 20, 30);
  }
  if (v >= 11) f.boolean(true);
  // The alpha of 100 is there to be lost: the custom background is expected back with alpha 255.
  if (v >= 12) color(f, false, 100, 1, 2, 3);
  if (v >= 13) f.boolean(true);
  if (v >= 14) {
    // The window's timeline and tooltip are off and the full-screen ones on, so a mix-up of the
    // two modes shows up in expect_version.
    f.boolean(false).boolean(false).boolean(true).boolean(false).boolean(true);
    double_point(f, s.fs_pp_x, s.fs_pp_y);
    f.boolean(true);
  }
  if (v >= 15) f.i32(s.counter);
  if (v >= 16) f.boolean(true);
  // Two more flags that version 16 alone stored; version 17 already goes without them and adds no
  // member of its own.
  if (v == 16) f.boolean(true).boolean(true);
  if (v >= 18) {
    begin_map(f, 1);
    f.begin_plain().str("film");
    // The table's value is a record with a class version of its own, 2, while the pair of key and
    // value around it is plain.
    f.begin(2).u16s({}).boolean(false).doubles({0.5, 0.25}).boolean(true).end();
    f.end();
    end_map(f);
  }
  if (v >= 19) {
    // The text attributes are a record of class version 1. The colours inside pass false, since
    // the brush colour has already written the colour version for this stream.
    f.begin(1).i32(0).i32(2).str("Mono").i32(24).boolean(true).boolean(false);
    color(f, false, 255, 9, 9, 9);
    color(f, false, 0, 0, 0, 0);
    color(f, false, 0, 0, 0, 0);
    f.boolean(true);
    color(f, false, 128, 0, 0, 0);
    f.boolean(false).end();
  }
  if (v >= 20) f.boolean(false);
  if (v >= 21) f.i32(s.stereo_view);
  if (v >= 22) f.boolean(true);
  if (v >= 23) f.i32(s.ext_alpha);
  if (v >= 24) f.boolean(true).boolean(true);
  // The frame base and then the creation stamp. Records before 25 lack the stamp, so a state read
  // from them keeps the one it was made with.
  if (v >= 25) f.i32(s.frame_base).i32(1234567);
  if (v >= 26) f.f64(s.aspect);
  if (v >= 27) {
    // Stored as visible on purpose: the settings drop the viewer's visibility, and expect_version
    // wants it hidden in both modes.
    f.boolean(true);
    double_point(f, 0.2, 0.3);
    f.i32(300).i32(400);
  }
  if (v >= 28) {
    f.boolean(true);
    double_point(f, 0.4, 0.6);
    f.i32(700).i32(800);
  }
  if (v >= 29) f.i32(s.counter2);
  if (v >= 30) f.boolean(true);
  if (v >= 31) f.boolean(true);
  // Extra members go in before the record is closed, after the known ones, where a newer version
  // would put its additions.
  if (tail) tail(f);
  f.end();
  // The footer exists in the text only, and read_text asks for it through read_footer.
  f.text += "</stream>\n";
  return f;
}

// A settings record read into a new state through one of the two forms.
void read_packed(const bytes& data, vkr::state& s) {
  io::memory_reader in(data.data(), data.data() + data.size());
  io::archive_reader r(in);
  r.read_header();
  vkr::settings_view(s).read(r);
}

// The state is filled in place, so when the read or the footer throws, the caller can still look
// at what was taken before the failure.
void read_text(const std::string& text, vkr::state& s) {
  std::istringstream in(text);
  io::xml_archive_reader r(in, "fixture");
  r.read_header();
  vkr::settings_view(s).read(r);
  r.read_footer();
}

// The packed record of a state's settings: equal bytes, equal settings.
bytes record_of(const vkr::state& s) {
  // The view wants a state it may change, but write is const, which is why the const_cast is
  // enough here. No header is written, so the record starts with its class version: 4 bytes of
  // version, 8 of mask size and 4 of rate put the safe area at offset 16 and the mask type at 20.
  io::memory_writer out;
  io::archive_writer w(out);
  vkr::settings_view(const_cast<vkr::state&>(s)).write(w);
  return out.bytes();
}

// An int32 of a packed record.
std::int32_t int32_at(const bytes& record, std::size_t offset) {
  // Lowest byte first. The top byte is widened to unsigned before the shift, because a value of
  // 128 or more moved up by 24 would not fit an int; four bytes of 255 come out as -1.
  return static_cast<std::int32_t>(record[offset] | record[offset + 1] << 8 |
                                   record[offset + 2] << 16 |
                                   static_cast<std::uint32_t>(record[offset + 3]) << 24);
}

// Every member a record of version v gives, the older files' rules included.
void expect_version(vkr::state& s, std::int32_t v, const std::string& form) {
  SCOPED_TRACE(form + " version " + std::to_string(v));
  // An untouched state supplies the expected value wherever the version did not store the member.
  const vkr::state d;
  using dpoint = math::point2<double>;
  EXPECT_EQ(s.mask_size(), (math::point2<std::int32_t>{1920, 1080}));
  EXPECT_EQ(s.default_fps(), 3000);
  // The stored default rate also becomes the current rate.
  EXPECT_EQ(s.fps(), 3000);
  const bytes record = record_of(s);
  EXPECT_EQ(int32_at(record, 16), v >= 1 ? 2 : 1);  // safe area
  EXPECT_EQ(int32_at(record, 20), v >= 1 ? 3 : 1);  // mask type
  EXPECT_EQ(s.default_alpha_type(), v >= 2 ? 1 : 3);
  const auto& aspects = s.default_aspects();
  EXPECT_EQ(aspects.size(), v >= 3 ? 1u : 0u);  // the entry within 0.001 of 1 is dropped
  // The guard matters: before version 3 the map is empty and begin() must not be dereferenced.
  if (v >= 3) {
    EXPECT_EQ(aspects.begin()->second, 1.0667);
  }
  EXPECT_EQ(s.pp_position(), (v >= 4 ? dpoint{0.25, 0.75} : d.pp_position()));
  EXPECT_EQ(s.pp_visible(), v >= 4);
  EXPECT_EQ(s.pp_tab(), v >= 5 ? 4 : 0);
  EXPECT_EQ(s.vsync(), v >= 6);
  EXPECT_EQ(s.volume(), v >= 7 ? 60 : 100);
  EXPECT_EQ(s.ext_device(), v >= 8 ? 3 : 1);
  // One stored number sets both the default background and the current choice, so the two lines
  // expect the same value.
  EXPECT_EQ(s.default_back_color(), v >= 10 ? 7 : 0);
  EXPECT_EQ(s.back_color_index(), v >= 10 ? 7 : 0);
  EXPECT_EQ(s.brush_size(), v >= 10 ? 12 : 2);
  EXPECT_EQ(s.brush_spacing(), v >= 10 ? 20 : 5);
  EXPECT_EQ(s.brush_color(), (v >= 10 ? lib::color{200, 10, 20, 30} : d.brush_color()));
  EXPECT_EQ(s.spb_enabled(), v >= 11);
  EXPECT_EQ(s.default_back_custom_color(),
            (v >= 12 ? lib::color{255, 1, 2, 3} : d.default_back_custom_color()));
  EXPECT_EQ(s.automatic_preload(), v >= 13);
  // Turned round against most lines: older records get the window's timeline and tooltip switched
  // on by default_panels, while the fixture stores them as off.
  EXPECT_EQ(s.timeline_visible(), v < 14);
  EXPECT_EQ(s.pv_tooltip_enabled(), v < 14);
  // Up to version 14 the counter is still 0 and default_counters turns it into 1. From 15 the
  // stored 3 is not the frame counter, so the same rule leaves it alone.
  EXPECT_EQ(s.counter_type(), v >= 15 ? 3 : 1);  // 0 before 29 reads 1
  EXPECT_EQ(s.mask_transforms_enabled(), v >= 16);
  EXPECT_EQ(s.lookup_table_map().count("film"), v >= 18 ? 1u : 0u);
  EXPECT_EQ(s.default_text_attr().font, v >= 19 ? "Mono" : d.default_text_attr().font);
  EXPECT_EQ(s.infobar_visible(), v < 20);
  EXPECT_EQ(s.stereo_view(), v >= 21 ? 2 : 0);
  EXPECT_EQ(s.switch_views(), v >= 22);
  EXPECT_EQ(s.ext_alpha(), v >= 23 ? 2 : 0);
  EXPECT_EQ(s.continue_playback_after_drag(), v >= 24);
  EXPECT_EQ(s.default_frame_base(), v >= 25 ? 1 : 0);
  EXPECT_EQ(s.frame_base(), v >= 25 ? 1 : 0);
  EXPECT_EQ(s.aspect(), v >= 26 ? 2.0 : d.aspect());
  EXPECT_FALSE(s.metadata_visible());
  EXPECT_EQ(s.metadata_pos(), (v >= 27 ? dpoint{0.2, 0.3} : d.metadata_pos()));
  EXPECT_EQ(s.metadata_width(), v >= 27 ? 300 : 512);
  EXPECT_EQ(s.counter2_type(), v >= 29 ? 5 : 0);
  EXPECT_EQ(s.parallel_preload(), v >= 30);
  EXPECT_EQ(s.caching_disabled(), v >= 31);

  // The full-screen variants: stored from 14 and 28, else the window's or fixed values.
  full_screen services;
  // With these services the state counts as full-screen, and the getters used above now answer
  // from the full-screen members.
  s.set_services(&services);
  EXPECT_EQ(s.timeline_visible(), v >= 14);
  EXPECT_EQ(s.pv_tooltip_enabled(), v >= 14);
  EXPECT_EQ(s.pp_visible(), v >= 14);
  // Before 14 this is a copy of the window's info bar, which is on; from 14 it is the stored
  // false.
  EXPECT_EQ(s.infobar_visible(), v < 14);
  // Three sources by version: 14 and later store it, 4 to 13 copy the window's 0.25 and 0.75, and
  // older ones copy the window's default.
  EXPECT_EQ(s.pp_position(), (v >= 14  ? dpoint{0.5, 0.125}
                              : v >= 4 ? dpoint{0.25, 0.75}
                                       : d.pp_position()));
  EXPECT_FALSE(s.metadata_visible());
  EXPECT_EQ(s.metadata_pos(), (v >= 28   ? dpoint{0.4, 0.6}
                               : v >= 27 ? dpoint{0.2, 0.3}
                                         : d.metadata_pos()));
  // Version 27 stores only the window's viewer, so its height of 400 is passed on to full screen;
  // 28 brings its own 800.
  EXPECT_EQ(s.metadata_height(), v >= 28 ? 800 : v >= 27 ? 400 : 512);
  // The services object is local to this function and the state lives on in the caller, so it must
  // be detached before returning.
  s.set_services(nullptr);
}

TEST(settings_file, every_version_reads_its_members_with_the_older_rules) {
  for (std::int32_t v = 0; v <= settings_class_version; ++v) {
    const record_fixture f = settings_fixture(v);
    // Before version 25 both keep the clock's second they were made in as their creation
    // stamp, so they are made within one second.
    std::optional<vkr::state> made_packed, made_text;
    // Starting from second 0 makes both states at least once. If the clock has moved on by the
    // time the condition is checked, both are made again.
    for (std::time_t second = 0; second != std::time(nullptr);) {
      second = std::time(nullptr);
      made_packed.emplace();
      made_text.emplace();
    }
    vkr::state &packed = *made_packed, &text = *made_text;
    read_packed(f.packed.bytes, packed);
    read_text(f.text, text);
    expect_version(packed, v, "packed");
    expect_version(text, v, "text");
    // Comparing whole records also covers members that expect_version does not look at. The byte
    // index found next serves only the failure message.
    const bytes a = record_of(packed), b = record_of(text);
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    EXPECT_EQ(a, b) << "version " << v << ", first difference at byte " << at << " of " << a.size()
                    << " and " << b.size();
  }
}

TEST(settings_file, stored_values_go_through_the_setters_and_range_rules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each case spoils one or two members of an otherwise good newest record, then checks the result
  // in both forms.
  struct {
    const char* what;
    std::function<void(stored&)> change;
    std::function<void(const vkr::state&)> check;
  } cases[] = {
      {"ext_device 0 reads 1", [](stored& s) { s.ext_device = 0; },
       [](const vkr::state& s) { EXPECT_EQ(s.ext_device(), 1); }},
      {"background 9 reads 0, also the current choice", [](stored& s) { s.back_color = 9; },
       [](const vkr::state& s) {
         EXPECT_EQ(s.default_back_color(), 0);
         EXPECT_EQ(s.back_color_index(), 0);
       }},
      {"the panel's position is clamped", [](stored& s) { s.pp_x = 1.5, s.pp_y = -0.2; },
       [](const vkr::state& s) {
         // Each coordinate is limited to the range 0 to 1 by itself: 1.5 becomes 1 and -0.2
         // becomes 0.
         EXPECT_EQ(s.pp_position(), (math::point2<double>{1, 0}));
       }},
      {"tab 8 leaves the tab", [](stored& s) { s.pp_tab = 8; },
       [](const vkr::state& s) { EXPECT_EQ(s.pp_tab(), 0); }},
      {"mask size 8 x 8 is not one", [](stored& s) { s.mask_w = s.mask_h = 8; },
       [](const vkr::state& s) {
         // A size that is too small is refused rather than raised to a limit, so the state keeps
         // the 720 x 576 it was made with.
         EXPECT_EQ(s.mask_size(), (math::point2<std::int32_t>{720, 576}));
       }},
      {"volume 150 reads 100", [](stored& s) { s.volume = 150; },
       [](const vkr::state& s) { EXPECT_EQ(s.volume(), 100); }},
      {"rate 0 reads 1", [](stored& s) { s.cfps = 0; },
       [](const vkr::state& s) { EXPECT_EQ(s.fps(), 1); }},
      {"brush size 1000 reads 400", [](stored& s) { s.brush_size = 1000; },
       [](const vkr::state& s) { EXPECT_EQ(s.brush_size(), 400); }},
      {"safe area 3 reads 1, mask 4 reads 1", [](stored& s) { s.safe_area = 3, s.mask_type = 4; },
       [](const vkr::state& s) {
         // Offsets 16 and 20 are the safe area and the mask type, as record_of lays them out.
         EXPECT_EQ(int32_at(record_of(s), 16), 1);
         EXPECT_EQ(int32_at(record_of(s), 20), 1);
       }},
      {"alpha type 4 reads 3", [](stored& s) { s.alpha_type = 4; },
       [](const vkr::state& s) { EXPECT_EQ(s.default_alpha_type(), 3); }},
      {"counters 7 read 0", [](stored& s) { s.counter = s.counter2 = 7; },
       [](const vkr::state& s) {
         // The 0 stays 0 here: a version 31 record has the second counter, so default_counters
         // does not turn the first one into the timecode.
         EXPECT_EQ(s.counter_type(), 0);
         EXPECT_EQ(s.counter2_type(), 0);
       }},
      {"stereo view 4 and key mode 3 read 0", [](stored& s) { s.stereo_view = 4, s.ext_alpha = 3; },
       [](const vkr::state& s) {
         EXPECT_EQ(s.stereo_view(), 0);
         EXPECT_EQ(s.ext_alpha(), 0);
       }},
      {"frame base 5 is a frame base of 1", [](stored& s) { s.frame_base = 5; },
       [](const vkr::state& s) {
         EXPECT_EQ(s.frame_base(), 1);
         EXPECT_EQ(s.default_frame_base(), 1);
       }},
      {"aspect 0 reads 0.001", [](stored& s) { s.aspect = 0; },
       [](const vkr::state& s) { EXPECT_EQ(s.aspect(), 0.001); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture and new states for each case keep one case's change out of the next.
    stored st;
    c.change(st);
    const record_fixture f = settings_fixture(settings_class_version, st);
    vkr::state packed, text;
    read_packed(f.packed.bytes, packed);
    read_text(f.text, text);
    c.check(packed);
    c.check(text);
  }
  // A double that is not finite ends the read; what came before it stays.
  for (const auto& change : std::vector<std::function<void(stored&)>>{
           [&](stored& s) { s.aspect = nan; },
           [&](stored& s) { s.pp_x = std::numeric_limits<double>::infinity(); }}) {
    stored st;
    change(st);
    const record_fixture f = settings_fixture(settings_class_version, st);
    vkr::state packed;
    // Caught by hand instead of with EXPECT_THROW because the message is compared too; reaching
    // the line after the read counts as a failure.
    try {
      read_packed(f.packed.bytes, packed);
      ADD_FAILURE() << "read";
    } catch (const io::invalid_format& e) {
      EXPECT_STREQ(e.message(), "Invalid number");
    }
    // The mask size comes before both spoiled doubles in the record, so finding 1920 proves that
    // the failed read did not undo earlier members.
    EXPECT_EQ(packed.mask_size().x, 1920);
  }
}

// A newer program's record: the packed form takes the members this one knows and leaves
// the rest; the text form takes them and then fails on the unknown element.
TEST(settings_file, a_newer_record_gives_every_member_known_here) {
  // An int32 and a flag that this reader has no gate for, stored under class version 32.
  const auto more = [](record_fixture& f) { f.i32(77).boolean(true); };
  const record_fixture f = settings_fixture(settings_class_version + 1, {}, more);
  vkr::state packed, text;
  read_packed(f.packed.bytes, packed);
  expect_version(packed, settings_class_version, "packed");
  EXPECT_THROW(read_text(f.text, text), io::exception);
  // Checked after the throw: the unknown element comes last, so the members before it are already
  // in the state.
  expect_version(text, settings_class_version, "text");
}

// A state whose every setting differs from the default.
void change_every_setting(vkr::state& s) {
  // Needs a new state: several settings below are toggled, and a second call on the same state
  // would switch them back to the default.
  s.set_mask_size(1280, 720);
  s.set_default_fps(2997);
  s.set_fps(2997);
  s.set_mask_type(2);
  s.set_safe_area_type(2);
  s.set_default_alpha_type(1);
  // 16/15 is about 1.0667, far enough from 1 to survive the rule that drops near-square entries on
  // reading.
  s.default_aspects()[{720, 576}] = 16.0 / 15.0;
  s.set_pp_visible(true);
  s.set_pp_position({0.1, 0.2});
  s.set_pp_tab(3);
  s.toggle_vsync();
  s.set_volume(40);
  s.set_ext_device(4);
  s.set_default_back_color(7, {255, 9, 8, 7});
  // The same colour as the custom default above, because reading the default background sets the
  // current one as well.
  s.set_back_color({255, 9, 8, 7});
  s.set_brush_color({128, 1, 2, 3});
  s.toggle_spb_enabled();
  s.toggle_automatic_preload();
  s.set_timeline_visible(false);
  s.toggle_pv_tooltip();
  s.toggle_infobar();
  s.set_counter_type(4);
  s.set_counter2_type(6);
  s.set_mask_transforms_enabled(true);
  const std::vector<double> values(3072, 0.5);
  // The call gets a bare pointer and no length, so the vector has to hold as many values as the
  // table takes.
  img::lookup_table t = img::lookup_table::from_table1d(values.data(), true);
  s.lookup_table_map()["warm"] = t;
  text_attr a;
  a.font = "Serif";
  a.size = 40;
  s.set_default_text_attr(a);
  s.set_stereo_view(3);
  s.switch_stereo_views();
  s.set_ext_alpha(1);
  s.toggle_continue_playback_after_drag();
  s.set_default_frame_base(1);
  s.set_frame_base(1);
  s.set_pixel_aspect(0.9);
  s.set_metadata_pos({0.3, 0.4});
  s.set_metadata_width(640);
  s.set_metadata_height(480);
  s.toggle_parallel_preload();
  s.toggle_disable_caching_globally();
}

struct settings_files : ::testing::Test {
  // The process id keeps test programs running at the same time out of each other's folder. Tests
  // within one process share the name, which works because TearDown removes the folder after each.
  fs::path root = fs::temp_directory_path() / ("vkr_settings_" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(root); }
  void TearDown() override { fs::remove_all(root); }
  std::string bytes_of(const fs::path& p) {
    // Binary mode, since the packed file is compared and inflated byte for byte.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(settings_files, every_setting_comes_back_in_both_forms) {
  vkr::state saved;
  change_every_setting(saved);
  for (const char* name : {"a.settings.dat", "a.settings.xml", "b.XML"}) {
    SCOPED_TRACE(name);
    const std::string path = (root / name).string();
    save_settings_file(path, saved);
    // A new state for each name, so a value left from the previous form cannot hide a member that
    // was not read.
    vkr::state loaded;
    load_settings_file(path, loaded);
    EXPECT_EQ(record_of(loaded), record_of(saved));
    EXPECT_EQ(loaded.lookup_table_map(), saved.lookup_table_map());
    EXPECT_EQ(loaded.default_text_attr(), saved.default_text_attr());
  }
  // The name picks the form: ".xml" in any case is text, a further extension is packed.
  EXPECT_EQ(bytes_of(root / "b.XML").substr(0, 5), "<?xml");
  save_settings_file((root / "c.xml.dat").string(), saved);
  EXPECT_EQ(static_cast<unsigned char>(bytes_of(root / "c.xml.dat")[0]), 0x78);  // zlib
}

// After inflating: the header, the class version, then mask size and rate; the colour's
// class version once, before the brush colour; no look-up table version for an empty map.
TEST_F(settings_files, the_packed_file_has_the_documented_bytes) {
  vkr::state s;
  const std::string path = (root / "velkaro.settings.dat").string();
  save_settings_file(path, s);
  const std::string zipped = bytes_of(path);
  io::memory_reader zin(reinterpret_cast<const std::uint8_t*>(zipped.data()),
                        reinterpret_cast<const std::uint8_t*>(zipped.data()) + zipped.size());
  io::unpacker unzipped(zin);
  bytes all;
  std::uint8_t buffer[4096];
  // A read may return fewer bytes than the buffer holds, so only the first n are added; 0 or less
  // ends the loop.
  for (std::int64_t n; (n = unzipped.read(buffer, sizeof buffer)) > 0;)
    all.insert(all.end(), buffer, buffer + n);
  io::testing::packed_bytes expected;
  // Four signature bytes, the archive version 4 and the class version 31.
  expected.u8('L').u8('S').u8('B').u8(0x1A).i32(4).i32(31);
  // Mask size, rate 2500, safe area 1, mask type 1, alpha type 3, and an aspect map with no
  // entries.
  expected.i32(720).i32(576).i32(2500).i32(1).i32(1).i32(3).seq(0);
  // Property panel hidden at (1, 1) on tab 0, vsync off, volume 100, external device 1.
  expected.u8(0).f64(1.0).f64(1.0).i32(0).u8(0).i32(100).i32(1);
  // Background 0, brush size 2, softness 0, spacing 5, then the colour's class version 0 and its
  // four bytes.
  expected.i32(0).i32(2).i32(0).i32(5).i32(0).u8(255).u8(255).u8(255).u8(255);
  expected.u8(0).u8(255).u8(54).u8(58).u8(69);                           // no version before it
  // The first byte is still automatic_preload; the seven panel members start with the second.
  expected.u8(0).u8(1).u8(1).u8(0).u8(1).u8(0).f64(1.0).f64(1.0).u8(0);  // panels
  expected.i32(1).u8(0).seq(0).i32(1);  // counter, transforms, empty map, text_attr v1
  // Stops the test if the record is shorter than the expected start, as the range built below
  // would run past its end. What follows that start is covered by reading the whole record back.
  ASSERT_GE(all.size(), expected.bytes.size());
  EXPECT_EQ(bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(expected.bytes.size())),
            expected.bytes);
  vkr::state loaded;
  read_packed(all, loaded);
  EXPECT_EQ(record_of(loaded), record_of(s));
}

TEST_F(settings_files, the_text_file_has_the_root_element_and_member_names) {
  vkr::state s;
  const std::string path = (root / "s.xml").string();
  save_settings_file(path, s);
  const std::string text = bytes_of(path);
  // Searching backwards from position 0 can only match at the very beginning, so this tests how
  // the file starts without scanning the rest.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n"
                       "<stream version=\"4\">\n\n<r v=\"31\" name=\"velkaro.settings\">\n"
                       "  <r name=\"mask_size\">\n    <f name=\"x\">720</f>\n",
                       0),
            0u)
      << text.substr(0, 300);
  EXPECT_NE(text.find("<f name=\"aspect\">1.0666667</f>"), std::string::npos);
  // The first colour of the stream names its class version in the text form too.
  EXPECT_NE(text.find("<r v=\"0\" name=\"brush_color\">"), std::string::npos);
  EXPECT_NE(text.find("</r>\n\n</stream>"), std::string::npos);
}

TEST_F(settings_files, a_missing_or_broken_file_is_reported_to_the_caller) {
  vkr::state s;
  EXPECT_THROW(load_settings_file((root / "none.dat").string(), s), io::open_error);
  EXPECT_THROW(load_settings_file((root / "none.xml").string(), s), io::open_error);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the load opens it.
  std::ofstream((root / "bad.dat").string()) << "not zlib";
  EXPECT_THROW(load_settings_file((root / "bad.dat").string(), s), io::exception);
  save_settings_file("", s);  // nothing
}

// The disk runs full during the save: a file-size limit makes the writes fail as ENOSPC
// would. The error reaches the caller and the old file stays whole.
TEST_F(settings_files, a_full_disk_leaves_the_old_file_whole) {
  vkr::state saved;
  const std::string path = (root / "s.xml").string();
  // Written before the limit is set, to have an old file that the failing save must not touch.
  save_settings_file(path, saved);
  const std::string before = bytes_of(path);
  change_every_setting(saved);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default this signal ends the process when a write passes the limit; ignored, it lets the
  // write return an error that the writer can report.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so the process may raise it again afterwards. The changed
  // settings need more than 1024 bytes of text, so the save has to fail.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The outcome is noted and checked after the limit is restored, because the limit holds for
  // whatever else the process writes, test reports included.
  bool failed = false;
  try {
    save_settings_file(path, saved);
  } catch (const io::write_error&) {
    failed = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(failed);
  EXPECT_EQ(bytes_of(path), before);
  // One entry in the folder means the failed save left no partial file beside the old one.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), {}), 1);
}

TEST_F(settings_files, the_user_settings_live_in_the_settings_folder) {
  const char* saved = ::getenv("XDG_CONFIG_HOME");
  // Copied now, since setenv may invalidate the text that getenv returned. Later the pointer
  // itself is only tested for null, to choose between restoring and unsetting.
  const std::string saved_value = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  std::string path;
  EXPECT_FALSE(load_user_settings());  // no folder yet
  vkr::global_state().set_volume(33);
  EXPECT_TRUE(save_user_settings());
  ASSERT_TRUE(settings_file_path(false, path));
  EXPECT_EQ(path, (root / "config" / "velkaro" / settings_file_name).string());
  EXPECT_TRUE(fs::exists(path));
  // Moves the volume away from the saved value, so the 33 found after loading can only come from
  // the file.
  vkr::global_state().set_volume(100);
  EXPECT_TRUE(load_user_settings());
  EXPECT_EQ(vkr::global_state().volume(), 33);
  // The global state is shared by the whole test program, so the volume goes back to its default
  // of 100.
  vkr::global_state().set_volume(100);
  if (saved)
    ::setenv("XDG_CONFIG_HOME", saved_value.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
