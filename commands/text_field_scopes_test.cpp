#include "commands/text_field_scopes.h"

#include <gtest/gtest.h>

#include "layers/layer_state.h"
#include "layers/text_fields.h"
#include "state/state.h"
#include "state/state_test_support.h"

namespace {

std::string narrow(const std::u16string& t) { return std::string(t.begin(), t.end()); }

struct text_fields_fixture : ::testing::Test {
  text_fields_fixture() {
    context.composition_path = [this] { return composition; };
    context.local_time = [] {
      std::tm t{};
      t.tm_year = 126;
      t.tm_mon = 2;
      t.tm_mday = 5;
      t.tm_wday = 4;
      t.tm_hour = 7;
      t.tm_min = 4;
      return t;
    };
    // From the bottom: an adjustment layer, a text layer, a three-frame sequence on top.
    track_info ground = state_testing::timed_layer(0, 100);
    ground.name = "Ground";
    s.add_layer(ground, false);
    track_info caption = state_testing::timed_layer(0, 100);
    caption.kind = track_info::st_text;
    caption.name = "Caption";
    caption.width = 300;
    caption.height = 40;
    s.add_layer(caption, false);
    track_info plate = state_testing::timed_layer(5, 1);
    plate.kind = track_info::st_sequence;
    plate.name = "Sky";
    plate.source_frame_count = 3;
    plate.path = "/jobs/shot/";
    plate.file_names = {"sky_v2.1001.exr", "sky_v2.1002.exr", "sky_v2.1003.exr"};
    plate.frame_states.assign(3, 0);
    s.add_layer(plate, false);
    s.layer_select_none();
  }
  std::u16string expand(std::u16string_view text, double t = 7.9) {
    return vkr::expand_text_fields(text, s, t, context);
  }

  state_testing::fake_shell shell;
  state_testing::fake_layers layer_ops;
  vkr::state s{&shell, &layer_ops};
  vkr::text_field_context context;
  std::string composition;
};

TEST_F(text_fields_fixture, expansion_table) {
  s.set_frame_base(1);
  s.set_fps(2500);
  s.set_mask_size(1920, 1080);
  struct row {
    std::u16string text, expected;
  };
  const row rows[] = {
      // Braces that are no templates stay as written.
      {u"{{timeline:frame}", u"{timeline:frame}"},
      {u"price {abc} end", u"price {abc} end"},
      {u"50% {", u"50% {"},
      {u"abc{def", u"abc{def"},
      {u"a}b}}c", u"a}b}}c"},
      // The scope runs to the first ":", braces included.
      {u"{x{timeline:frame}", u"{x{timeline:frame}"},
      {u"{abc}{timeline:frame}", u"{abc}8"},
      // Frames: the time truncated plus the frame base, offsets and padding.
      {u"{timeline:frame,4}", u"0008"},
      {u"{timeline:frame-10,4}", u"-2"},
      {u"{timeline:frame,40}", u"0000000000000008"},
      {u"{timeline:frames}", u"{timeline:frames}"},
      // Timecodes at the composition's or the field's rate.
      {u"{timeline:timecode}", u"00:00:00:08"},
      {u"{timeline:timecode+25}", u"00:00:01:08"},
      {u"{timeline:timecode/}", u"{timeline:timecode/}"},
      // The clock.
      {u"{clock:%H:%M}", u"07:04"},
      {u"{clock:%#d}", u"5"},
      {u"{clock:longdate}", u"Thursday, March 5, 2026"},
      {u"{clock:%Q}", u"{clock:%Q}"},
      {u"{clock:hello}", u"hello"},
      // The composition and the mask.
      {u"{composition:name}", u"untitled"},
      {u"{composition:path}", u"{composition:path}"},
      {u"{mask:width}x{mask:height}", u"1920x1080"},
      {u"{mask:depth}", u"{mask:depth}"},
      // Layer sets.
      {u"{1:name}", u"Sky"},
      {u"{-1:name}", u"Ground"},
      {u"{'Caption':name}", u"Caption"},
      {u"{1,99:name}", u"Sky\n"},
      {u"{1..3:length}", u"3\n100\n100"},
      {u"{1:path}", u"/jobs/shot/sky_v2.1003.exr"},
      {u"{1:path[-1]}", u"sky_v2.1003.exr"},
      {u"{1:path[-2]}", u"shot/"},
      {u"{1:path[1..-2]}", u"/jobs/shot/"},
      {u"{1:path[0]}", u"{1:path[0]}"},
      {u"{1:frame}", u"2"},
      {u"{1:frame+1,3}", u"003"},
      {u"{1:fnframe}", u"1003"},
      {u"{1:fnframe-3,6}", u"001000"},
      {u"{3:fnframe}", u""},
      {u"{2:width}x{2:height}", u"300x40"},
      {u"{2:timecode}", u""},
      {u"{1:nothing}", u"{1:nothing}"},
      {u"{1x:name}", u"{1x:name}"},
      {u"{selection:name}", u""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(narrow(expand(r.text)), narrow(r.expected)) << narrow(r.text);
  }
  // 8 + 2147483640 passes 32 bits: written back, not wrapped.
  EXPECT_EQ(expand(u"{timeline:frame+2147483640}"), u"{timeline:frame+2147483640}");
  EXPECT_EQ(expand(u"{timeline:frame+2147483639}"), u"2147483647");
  composition = "/work/reels/cut_v3.vkrcomp";
  EXPECT_EQ(expand(u"{composition:name}"), u"cut_v3");
}

TEST_F(text_fields_fixture, sequence_frames_count_from_zero_and_name_numbers_from_the_file) {
  // The plate starts at 5: its first frame is shown at time 5.
  EXPECT_EQ(expand(u"{1:frame} {1:fnframe}", 5.0), u"0 1001");
  // Outside the layer's range the source index is -1 and no file is shown.
  EXPECT_EQ(expand(u"{1:frame}|{1:fnframe}|{1:path}", 1.0), u"-1||");
  // A rate of its own: frame 30 at 30 per second is a whole second.
  EXPECT_EQ(expand(u"{timeline:timecode/30}", 30.0), u"00:00:01:00");
}

TEST_F(text_fields_fixture, selections_list_all_members_or_the_first_in_range) {
  s.select_layer(0);
  s.toggle_layer_selected(2);
  EXPECT_EQ(expand(u"{selection:name}"), u"Sky\nGround");
  // At time 20 the plate has ended: the first member whose range holds the time.
  EXPECT_EQ(expand(u"{selection::name}", 20.0), u"Ground");
  EXPECT_EQ(expand(u"{selection::name}", 6.0), u"Sky");
  s.layer_select_none();
  EXPECT_EQ(expand(u"[{selection::name}]"), u"[]");
}

TEST_F(text_fields_fixture, the_installed_hook_expands_for_text_layers) {
  vkr::install_text_fields(s, context);
  EXPECT_EQ(expand_text_fields(u"{1:name}", s.layer_view(), 0.0), u"Sky");
  vkr::uninstall_text_fields();
  EXPECT_EQ(expand_text_fields(u"{1:name}", s.layer_view(), 0.0), u"{1:name}");
}

}  // namespace
