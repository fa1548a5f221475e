// The state record: the defaults, the clamping setters, the channel tables, background,
// overlay, panel and external-output rules.
#include "state/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "state/state_test_support.h"

namespace {

using state_testing::fake_layers;
using state_testing::fake_shell;
using vkr::state;

// Builds fresh state records, drives them through their setters and toggles, and checks what the
// accessors answer afterwards. Tests that depend on the window, the external output or the cache
// pass in a fake_shell, and for layer requests a fake_layers; these are declared before the state
// that points to them, so they outlive it. Rules with many cases run as tables, with a new state
// for each row so that one case cannot colour the next. The longer tests carry one state through a
// sequence, and there the order of the calls is part of what is checked.
TEST(StateRecord, DefaultsOfAFreshState) {
  fake_shell shell;
  const state s(&shell);
  EXPECT_EQ(s.view_type(), vkr::view_rgb);
  EXPECT_EQ(s.back_color_index(), state::back_color_black);
  EXPECT_EQ(s.back_color(), (lib::color{255, 0, 0, 0}));
  EXPECT_EQ(s.default_back_custom_color(), (lib::color{255, 54, 58, 69}));
  EXPECT_FALSE(s.mask_shown());
  // The overlay is off, so both types answer 0 while blue and transparent are preselected.
  EXPECT_EQ(s.safe_area_type(), 0);
  EXPECT_EQ(s.mask_type(), 0);
  EXPECT_EQ(s.mask_size(), (math::point2<std::int32_t>{720, 576}));
  EXPECT_FALSE(s.grid_visible());
  EXPECT_EQ(s.counter_type(), state::tc_timecode);
  EXPECT_EQ(s.counter2_type(), state::tc_frame);
  EXPECT_EQ(s.fps(), 2500);
  EXPECT_EQ(s.default_fps(), 2500);
  EXPECT_EQ(s.length(), 250);
  EXPECT_EQ(s.work_area_in(), 0);
  EXPECT_EQ(s.work_area_out(), 250);
  EXPECT_EQ(s.current_frame(), 0.0);
  EXPECT_EQ(s.zoom_percent(), 100);
  EXPECT_EQ(s.loop_mode(), 2);
  EXPECT_TRUE(s.is_forward());
  EXPECT_FALSE(s.is_playing());
  EXPECT_EQ(s.volume(), 100);
  EXPECT_EQ(s.ext_device(), 1);
  EXPECT_EQ(s.ext_alpha(), 0);
  // The stored aspect is separate from the one in effect: while correction is off, pixel_aspect
  // and zoom answer 1.0 although 1.0666667 is kept.
  EXPECT_EQ(s.aspect(), 1.0666667);
  EXPECT_FALSE(s.aspect_correction());
  EXPECT_EQ(s.pixel_aspect(), 1.0);
  EXPECT_EQ(s.zoom(), 1.0);
  EXPECT_EQ(s.cache_resolution(), cache_full);
  EXPECT_EQ(s.default_alpha_type(), 3);
  EXPECT_EQ(s.pp_position(), (math::point2<double>{1.0, 1.0}));
  EXPECT_TRUE(s.infobar_visible());
  EXPECT_TRUE(s.timeline_visible());
  EXPECT_TRUE(s.pv_tooltip_enabled());
  EXPECT_EQ(s.metadata_pos(), (math::point2<double>{0.1, 0.9}));
  EXPECT_EQ(s.metadata_width(), 512);
  EXPECT_EQ(s.brush_size(), 2);
  EXPECT_EQ(s.brush_spacing(), 5);
  EXPECT_EQ(s.brush_opacity(), 100);
  EXPECT_EQ(s.vsync_method(), state::vsync_waitvb);
  EXPECT_EQ(s.vsync_cpu_use(), state::vsync_low_cpu);
  EXPECT_EQ(s.default_text_attr(), text_attr{});
  EXPECT_EQ(s.layer_count(), 0u);
  EXPECT_FALSE(s.has_selection());
  // With no layers the index is still 0, so it must be compared with layer_count before it is
  // used.
  EXPECT_EQ(s.selected_layer_index(), 0u);
  EXPECT_EQ(s.display_frame(), 0.0);
}

TEST(StateRecord, SettersClampOrIgnore) {
  state s;
  // Each row pairs an action with a predicate on the result. The lambdas capture nothing, which is
  // what lets them convert to plain function pointers.
  struct {
    const char* what;
    void (*apply)(state&);
    bool (*holds)(const state&);
  } cases[] = {
      {"in past the end", [](state& s) { s.set_work_area_in(1000); },
       [](const state& s) { return s.work_area_in() == 249 && s.work_area_out() == 250; }},
      {"out at 0", [](state& s) { s.set_work_area_out(0); },
       [](const state& s) { return s.work_area_in() == 0 && s.work_area_out() == 1; }},
      {"out below in",
       [](state& s) {
         // In 150 fits below the default out of 250. Out 100 then falls below it, so in drops to
         // 99: the later setter wins and one frame remains.
         s.set_work_area_in(150);
         s.set_work_area_out(100);
       },
       [](const state& s) { return s.work_area_in() == 99 && s.work_area_out() == 100; }},
      {"in above out",
       [](state& s) {
         // The mirror case: in 120 lies past out 100, so out is pushed to 121.
         s.set_work_area_out(100);
         s.set_work_area_in(120);
       },
       [](const state& s) { return s.work_area_in() == 120 && s.work_area_out() == 121; }},
      {"length below 10 shrinks the work area",
       [](state& s) {
         // The play head starts at 200 so that the shrinking is seen to pull it back. The length 3
         // is raised to 10, and the work area's end and the play head follow it.
         s.set_current_frame(200);
         s.set_length(3, true);
       },
       [](const state& s) {
         return s.length() == 10 && s.work_area_out() == 10 && s.current_frame() == 10 &&
                !s.length_fixed();
       }},
      {"mask too narrow", [](state& s) { s.set_mask_size(8, 100); },
       [](const state& s) {
         // A bad size is refused as a whole, not clamped: both dimensions keep their defaults.
         return s.mask_size() == math::point2<std::int32_t>{720, 576};
       }},
      {"mask too wide", [](state& s) { s.set_mask_size(70000, 100); },
       [](const state& s) {
         return s.mask_size() == math::point2<std::int32_t>{720, 576};
       }},
      {"mask at the limits", [](state& s) { s.set_mask_size(65536, 32768); },
       [](const state& s) {
         // The width limit is inclusive: 65536 is taken as given, while 70000 above is refused.
         return s.mask_size() == math::point2<std::int32_t>{65536, 32768};
       }},
      {"tab 8", [](state& s) { s.set_pp_tab(8); }, [](const state& s) { return s.pp_tab() == 0; }},
      {"tab -1", [](state& s) { s.set_pp_tab(-1); },
       [](const state& s) { return s.pp_tab() == 0; }},
      {"tab 7", [](state& s) { s.set_pp_tab(7); }, [](const state& s) { return s.pp_tab() == 7; }},
      {"volume 150", [](state& s) { s.set_volume(150); },
       [](const state& s) { return s.volume() == 100; }},
      {"volume -3", [](state& s) { s.set_volume(-3); },
       [](const state& s) { return s.volume() == 0; }},
      {"panel position",
       [](state& s) {
         // Each coordinate is clamped to 0 .. 1 by itself, so 1.5 becomes 1 and -0.2 becomes 0.
         s.set_pp_position({1.5, -0.2});
       },
       [](const state& s) {
         return s.pp_position() == math::point2<double>{1.0, 0.0};
       }},
      {"metadata width", [](state& s) { s.set_metadata_width(50); },
       [](const state& s) { return s.metadata_width() == 128; }},
      {"metadata position",
       [](state& s) {
         // A NaN compares false with both limits, so an ordinary clamp would let it through; the
         // setter has to turn it into 0.
         s.set_metadata_pos({1.5, std::nan("")});
       },
       [](const state& s) {
         return s.metadata_pos() == math::point2<double>{1.0, 0.0};
       }},
      {"frame base", [](state& s) { s.set_frame_base(7); },
       [](const state& s) { return s.frame_base() == 1; }},
      {"fps 0", [](state& s) { s.set_fps(0); }, [](const state& s) { return s.fps() == 1; }},
      {"play head below 0",
       [](state& s) {
         // Playback is started first, because running off the start must both put the play head at
         // 0 and stop it.
         s.play_forward();
         s.set_current_frame(-5);
       },
       [](const state& s) { return s.current_frame() == 0.0 && !s.is_playing(); }},
      {"play head past the end", [](state& s) { s.set_current_frame(1e9); },
       [](const state& s) { return s.current_frame() == 250.0; }},
      {"play head not a number",
       [](state& s) {
         // 12.5 is set first so that keeping the old frame can be told from falling back to 0.
         s.set_current_frame(12.5);
         s.set_current_frame(std::nan(""));
       },
       [](const state& s) { return s.current_frame() == 12.5; }},
      {"aspect 1 switches correction off",
       [](state& s) {
         // Setting 1.0 only switches the correction off. The stored aspect stays 2.0, while
         // pixel_aspect answers 1.0.
         s.set_pixel_aspect(2.0);
         s.set_pixel_aspect(1.0);
       },
       [](const state& s) {
         return !s.aspect_correction() && s.aspect() == 2.0 && s.pixel_aspect() == 1.0;
       }},
      {"aspect 2", [](state& s) { s.set_pixel_aspect(2.0); },
       [](const state& s) { return s.pixel_aspect() == 2.0 && s.zoom() == 2.0; }},
  };
  for (const auto& c : cases) {
    state t;
    c.apply(t);
    // The row's name is printed on failure, since the line number is the same for every row.
    EXPECT_TRUE(c.holds(t)) << c.what;
  }
  (void)s;
}

TEST(StateRecord, NonFiniteAspectsAreRefused) {
  for (double x : {std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    state s;
    // Starting from 1.5 with correction on makes a refusal visible: both must survive the bad
    // value.
    s.set_pixel_aspect(1.5);
    s.set_pixel_aspect(x);
    EXPECT_EQ(s.aspect(), 1.5) << x;
    EXPECT_TRUE(s.aspect_correction());
  }
  state s;
  // Writing through the returned reference puts the NaN straight into the table, so pruning has to
  // find and remove it.
  s.default_aspects()[{720, 576}] = std::nan("");
  s.prune_default_aspects();
  EXPECT_TRUE(s.default_aspects().empty());
}

TEST(StateRecord, LengthTypedIntoAnEmptyCompositionIsFixed) {
  state s;
  // With no layers, a length set with false as second argument counts as fixed, even though 3 is
  // still raised to 10.
  s.set_length(3, false);
  EXPECT_EQ(s.length(), 10);
  EXPECT_TRUE(s.length_fixed());
  s.add_layer(state_testing::timed_layer(0, 5), false);
  // Once a layer exists, the same call ends with a length that is not fixed.
  s.set_length(3, false);
  EXPECT_FALSE(s.length_fixed());
}

// Every cell of the cycle table, from every view type, for the three colour buttons.
TEST(StateRecord, ChannelCycleTable) {
  // Rows are buttons, columns the view type before the press, and values the type after it. In row
  // 0 the chain is 0 to 1, 1 to 2, 2 to 9 and 9 back to 0.
  const std::int32_t table[3][13] = {
      {1, 2, 9, 0, 1, 7, 0, 1, 4, 0, 0, 0, 0},
      {3, 4, 7, 4, 5, 9, 3, 4, 1, 3, 3, 3, 3},
      {6, 7, 4, 6, 7, 1, 7, 8, 9, 6, 6, 6, 6},
  };
  // Bit v of lit[c] says whether channel c shows in view type v, counted from the right. lit[0]
  // has bits 0, 1, 5, 8 and 9; types 10 to 12 have no bit and show none of the three.
  const std::uint32_t lit[3] = {0b1100100011, 0b1100011100, 0b1011100100};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v <= 12; ++v) {
      state s;
      s.set_view_type(v);
      // The shift binds tighter than the &, so this reads bit v. It must come before the press,
      // which changes the view type.
      EXPECT_EQ(s.is_channel_shown(c), (lit[c] >> v & 1u) != 0) << c << " " << v;
      s.cycle_channel_mode(c);
      EXPECT_EQ(s.view_type(), table[c][v]) << "button " << c << " from " << v;
    }
  state s;
  // Channel 3 switches between the alpha view and the RGB view, so a second toggle undoes the
  // first.
  s.toggle_channel(3);
  EXPECT_EQ(s.view_type(), vkr::view_alpha);
  EXPECT_TRUE(s.is_channel_shown(3));
  s.toggle_channel(3);
  EXPECT_EQ(s.view_type(), vkr::view_rgb);
  // The state is carried from press to press here, so four presses walk the whole loop of row 0.
  for (int v : {0, 1, 2, 9}) {
    s.cycle_channel_mode(0);
    EXPECT_EQ(s.view_type(), v);
  }
  s.cycle_channel_mode(5);
  EXPECT_EQ(s.view_type(), vkr::view_depth);
  // Channel numbers 6 and -1 are out of range and must leave the depth view alone.
  s.cycle_channel_mode(6);
  s.toggle_channel(-1);
  EXPECT_EQ(s.view_type(), vkr::view_depth);
  EXPECT_FALSE(s.is_channel_shown(6));
  s.set_view_type(40);  // from a damaged composition
  EXPECT_FALSE(s.is_channel_shown(0));
  // A press from a type outside the table still lands on a known view, so a bad value does not
  // stick.
  s.cycle_channel_mode(1);
  EXPECT_EQ(s.view_type(), vkr::view_g_grayscale);
}

TEST(StateRecord, BackgroundChoices) {
  state s;
  // Colours are given as alpha, red, green, blue. Alpha 17 does not stop this one from being
  // recognised as the preset green.
  s.set_back_color({17, 0, 255, 0});
  EXPECT_EQ(s.back_color_index(), state::back_color_green);
  // A colour that matches no preset becomes the custom one, and its alpha of 0 is replaced by 255.
  s.set_back_color({0, 1, 2, 3});
  EXPECT_EQ(s.back_color_index(), state::back_color_custom);
  EXPECT_EQ(s.back_color(), (lib::color{255, 1, 2, 3}));
  // While the background is transparent, back_color answers opaque black, so callers still get a
  // usable colour.
  s.toggle_transparent_background();
  EXPECT_TRUE(s.is_background_transparent());
  EXPECT_EQ(s.back_color(), (lib::color{255, 0, 0, 0}));
  // Toggling back selects black; the custom colour chosen before is not restored.
  s.toggle_transparent_background();
  EXPECT_EQ(s.back_color_index(), state::back_color_black);
  // Index 7 stores the given colour, made opaque. The later call with index 3 must leave that
  // custom colour unchanged.
  s.set_default_back_color(7, {9, 4, 5, 6});
  EXPECT_EQ(s.default_back_custom_color(), (lib::color{255, 4, 5, 6}));
  s.set_default_back_color(3, {9, 7, 7, 7});
  EXPECT_EQ(s.default_back_custom_color(), (lib::color{255, 4, 5, 6}));
}

TEST(StateRecord, MaskAndSafeArea) {
  state s;
  s.set_safe_area_type(state::safe_area_blue);
  s.set_mask_type(state::mask_crop);
  ASSERT_TRUE(s.mask_shown());
  // Clearing the mask type does not hide the overlay while a safe area is still chosen.
  s.set_mask_type(0);
  EXPECT_TRUE(s.mask_shown());
  EXPECT_EQ(s.mask_type(), 0);
  s.set_mask_type(state::mask_crop);
  // Clearing the safe area hides the whole overlay even with a crop mask set. The pair is
  // remembered, so toggle_mask brings back both blue and crop.
  s.set_safe_area_type(0);
  EXPECT_FALSE(s.mask_shown());
  s.toggle_mask();
  EXPECT_EQ(s.safe_area_type(), state::safe_area_blue);
  EXPECT_EQ(s.mask_type(), state::mask_crop);

  state t;  // the mask alone: the safe area goes
  t.set_mask_type(state::mask_crop_safe);
  EXPECT_TRUE(t.mask_shown());
  EXPECT_EQ(t.safe_area_type(), 0);
  // With no safe area chosen, clearing the mask leaves nothing to draw and the overlay goes off.
  // The next toggle restores the mask alone.
  t.set_mask_type(0);
  EXPECT_FALSE(t.mask_shown());
  t.toggle_mask();
  EXPECT_EQ(t.safe_area_type(), 0);
  EXPECT_EQ(t.mask_type(), state::mask_crop_safe);
  t.toggle_mask();
  EXPECT_FALSE(t.mask_shown());
}

TEST(StateRecord, FullScreenPairsAndMetadataView) {
  fake_shell shell;
  state s(&shell);
  // From here the toggles and the width go to the full-screen set of values; the windowed set must
  // not move.
  shell.fullscreen = true;
  s.toggle_pp_visible();
  s.toggle_infobar();
  s.set_metadata_width(300);
  EXPECT_TRUE(s.pp_visible());
  EXPECT_FALSE(s.infobar_visible());
  EXPECT_FALSE(s.timeline_visible());
  EXPECT_FALSE(s.pv_tooltip_enabled());
  // Only the fake's flag changes. The windowed values come back because they were held apart, not
  // because anything was copied: the width is 512 here and 300 in full screen.
  shell.fullscreen = false;
  EXPECT_FALSE(s.pp_visible());
  EXPECT_TRUE(s.infobar_visible());
  EXPECT_EQ(s.metadata_width(), 512);
  shell.fullscreen = true;
  EXPECT_EQ(s.metadata_width(), 300);
  shell.fullscreen = false;

  // Positions and sizes read from a file are put right when the viewer opens.
  state t;
  t.set_metadata_pos({0.5, 0.5});
  t.set_metadata_view(true);
  EXPECT_TRUE(t.metadata_visible());
  t.toggle_metadata_visible();
  EXPECT_FALSE(t.metadata_visible());
}

TEST(StateRecord, LayerStackRows) {
  state s;
  for (int i = 0; i < 5; ++i) s.add_layer(state_testing::timed_layer(0, 10), false);
  EXPECT_EQ(s.layer_rows_shown(), 5);  // every added layer opens a row
  // Hiding the rows sets the shown count to 0 but remembers 5, which the next toggle restores.
  s.toggle_layer_stack();
  EXPECT_EQ(s.layer_rows_shown(), 0);
  EXPECT_EQ(s.layer_rows_remembered(), 5);
  s.toggle_layer_stack();
  EXPECT_EQ(s.layer_rows_shown(), 5);
  // Deleting the layers clears the remembered count too; otherwise a toggle would open rows for
  // layers that are gone.
  s.layer_delete_all();
  EXPECT_EQ(s.layer_rows_shown(), 0);
  EXPECT_EQ(s.layer_rows_remembered(), 0);
  s.toggle_layer_stack();  // nothing remembered: both become the layer count
  EXPECT_EQ(s.layer_rows_shown(), 0);
  EXPECT_EQ(s.layer_rows_remembered(), 0);
}

TEST(StateRecord, ExternalOutput) {
  fake_shell shell;
  state s(&shell);
  s.set_ext_device(4);  // the Bluefish card
  s.set_mask_transforms_enabled(true);
  // The non-zero rate makes the fake overwrite the request with this record, as a device does that
  // picks its own mode.
  shell.accepted = {4, 0, 1920, 1080, 2997};
  s.set_ext_alpha(1);  // internal keying
  s.toggle_ext_device();
  // The fake copies the request before overwriting it, so this shows what the state sent: key mode
  // 1 with the mask size and frame rate it had before the start.
  EXPECT_EQ(shell.asked, (state_services::output_config{4, 1, 720, 576, 2500}));
  EXPECT_TRUE(s.ext_output_active());
  // The device answered key mode 0, and its answer replaces the requested 1. Size and rate are
  // taken over in the same way.
  EXPECT_EQ(s.ext_alpha(), 0);
  EXPECT_EQ(s.mask_size(), (math::point2<std::int32_t>{1920, 1080}));
  EXPECT_EQ(s.fps(), 2997);
  EXPECT_FALSE(s.mask_transforms_enabled());
  s.set_ext_device(1);  // ignored while running
  EXPECT_EQ(s.ext_device(), 4);
  // This makes the fake refuse both a key mode change and a new start.
  shell.output_accepts = false;
  s.set_ext_alpha(2);  // the device refuses
  EXPECT_EQ(s.ext_alpha(), 0);
  s.toggle_ext_device();
  EXPECT_FALSE(s.ext_output_active());
  // A successful start switched mask transforms off; they are put back on so that a failed start
  // can be seen to leave them alone.
  s.set_mask_transforms_enabled(true);
  s.toggle_ext_device();  // a failed start changes nothing
  EXPECT_FALSE(s.ext_output_active());
  EXPECT_TRUE(s.mask_transforms_enabled());
  // The rate taken from the device outlasts the output: closing it did not bring back 2500.
  EXPECT_EQ(s.fps(), 2997);
}

TEST(StateRecord, CachingSwitches) {
  fake_shell shell;
  fake_layers layers;
  state s(&shell, &layers);
  s.add_layer(state_testing::timed_layer(0, 10), false);
  s.add_layer(state_testing::timed_layer(0, 10), false);
  // One frame is marked available so that its reset to unknown by the resolution change can be
  // seen.
  s.layer_at(1).frame_states.assign(1, track_info::fs_available);
  s.cycle_cache_resolution();
  EXPECT_EQ(s.cache_resolution(), cache_half);
  EXPECT_EQ(s.layer_at(1).frame_states[0], track_info::fs_unknown);
  // A resolution change invalidates the layers in index order, one request for each.
  EXPECT_EQ(layers.invalidated, (std::vector<std::int32_t>{s.layer_at(0).id, s.layer_at(1).id}));
  s.cycle_cache_resolution();
  EXPECT_EQ(s.cache_resolution(), cache_quarter);
  s.cycle_cache_resolution();
  EXPECT_EQ(s.cache_resolution(), cache_full);
  s.toggle_disable_caching_globally();
  EXPECT_TRUE(s.caching_disabled());
  EXPECT_TRUE(s.layer_view().caching_disabled());
  EXPECT_EQ(shell.cache_clears, 1);
  // Three resolution changes and the global switch, each invalidating two layers, make 8 requests.
  EXPECT_EQ(layers.invalidated.size(), 8u);
}

TEST(StateRecord, SmallRules) {
  state s;
  // The alpha sets the opacity in percent: 128 of 255 is 50.2, which gives 50.
  s.set_brush_color({128, 1, 2, 3});
  EXPECT_EQ(s.brush_opacity(), 50);
  // 25 * 61 + 3 is 1528 frames; at 25 frames per second that is 61 seconds and 3 frames.
  EXPECT_EQ(s.timecode_string(25 * 61 + 3, 0), "00:01:01:03");
  EXPECT_EQ(s.timecode_string(-1, 0), "");
  EXPECT_EQ(s.toggle_vsync(), true);
  EXPECT_EQ(s.toggle_can_drop_frames(), true);

  auto& a = s.default_aspects();
  // Three entries must go: a size without width, an aspect that is almost 1 and so corrects
  // nothing, and one that is almost 0. Only 720 x 576 stays.
  a[{0, 576}] = 1.5;
  a[{640, 480}] = 1.0004;
  a[{800, 600}] = 0.0005;
  a[{720, 576}] = 1.0667;
  s.prune_default_aspects();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(s.default_aspect_for_size(720, 576), 1.0667);
  // Lookup needs the exact size; an unknown or negative one answers 1.0, meaning no correction.
  EXPECT_EQ(s.default_aspect_for_size(720, 480), 1.0);
  EXPECT_EQ(s.default_aspect_for_size(-720, 576), 1.0);
}

TEST(StateRecord, TheProgramStateIsMadeOnce) {
  // Comparing addresses shows that both calls return the same object, not equal copies.
  EXPECT_EQ(&vkr::global_state(), &vkr::global_state());
}

}  // namespace
