// The program velkaro started as a user starts it: without a display, with --exit, and on a
// private X display where its window is read back as a screenshot and closed again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/format.h"
#include "foundation/image.h"
#include "foundation/window_placement.h"
#include "media/video_decoder.h"
#include "persistence/settings_file.h"
#include "program/program_test_kit.h"
#include "state/state.h"

namespace {

using namespace vkr::testing::program;
namespace fs = std::filesystem;
using vkr::testing::detail::now_ms;

TEST(velkaro_program, exit_on_the_command_line_opens_no_window) {
  // Without a display a window could not open: the program must not try. The arguments
  // before the exit run, those after it do not.
  program_home home;
  const started s =
      start_program(home, {"--no_such_command_a", "--exit", "--no_such_command_b"}, "", "exit");
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(wait_exit(s, 30000), 0);
  const std::string out = s.text();
  EXPECT_NE(out.find("no_such_command_a"), std::string::npos) << out;
  EXPECT_EQ(out.find("no_such_command_b"), std::string::npos) << out;
  EXPECT_EQ(out.find("Unable to create the main window."), std::string::npos) << out;
}

TEST(velkaro_program, the_command_line_reads_and_assigns_the_state_fields) {
  program_home home;
  const started s = start_program(
      home,
      {"--global:fps=30", "--print_field=global:fps", "--test_eq=fps,%{global:fps},31", "--exit"},
      "", "fields");
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(wait_exit(s, 30000), 0);
  const std::string out = s.text();
  EXPECT_NE(out.find("global:fps=30"), std::string::npos) << out;
  EXPECT_NE(out.find("Test 'fps' failed: '30' != '31'"), std::string::npos) << out;
  EXPECT_EQ(out.find("Invalid option"), std::string::npos) << out;
}

TEST(velkaro_program, the_main_commands_run_by_name_from_a_command_file) {
  program_home home;
  {
    std::ofstream file(home.root / "steps.vkrcmd");
    file << "--global:fps=25 --increase_fps --global:frame=40 --workarea_set_begin\n"
            "--print_field=global:fps --print_field=global:work_area_in\n";
  }
  const started s = start_program(
      home, {(home.root / "steps.vkrcmd").string(), "--print_commands", "--exit"}, "", "file");
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(wait_exit(s, 30000), 0);
  const std::string out = s.text();
  EXPECT_NE(out.find("global:fps=26"), std::string::npos) << out;
  EXPECT_NE(out.find("global:work_area_in=40"), std::string::npos) << out;
  // The listing holds the table beside the program's own commands, without the hidden ones.
  EXPECT_NE(out.find("--play_forward (L)\n\n  Start playing forward, or pause if already "
                     "playing forward\n\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("--exit (Ctrl+Q)\n\n  Exit Velkaro\n\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("internal_copy_color"), std::string::npos) << out;
  EXPECT_EQ(out.find("Invalid option"), std::string::npos) << out;
}

TEST(velkaro_program, a_frame_on_the_command_line_opens_its_sequence) {
  program_home home;
  fs::create_directories(home.root / "shots");
  for (int f = 1; f <= 5; ++f) {
    img::image picture("BGR", 8, 4, 3);
    picture.fill_bgra(40, 80, 120, 0);
    const std::string name = "a_000" + std::to_string(f) + ".png";
    img::export_image(picture, (home.root / "shots" / name).c_str());
  }
  const started s =
      start_program(home,
                    {(home.root / "shots" / "a_0003.png").string(),
                     "--print_field=global:layer_count", "--print_field=1:length", "--exit"},
                    "", "open");
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(wait_exit(s, 30000), 0);
  const std::string out = s.text();
  EXPECT_NE(out.find("global:layer_count=1"), std::string::npos) << out;
  EXPECT_NE(out.find("1:length=5"), std::string::npos) << out;
}

TEST(velkaro_program, without_a_display_it_says_so_and_fails) {
  program_home home;
  const started s = start_program(home, {}, "", "no_display");
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(wait_exit(s, 30000), 255);  // -1
  const std::string out = s.text();
  EXPECT_NE(out.find("Unable to create the main window.\n"), std::string::npos) << out;
  // Nothing is saved for a window that never was.
  EXPECT_FALSE(fs::exists(home.root / "state" / "velkaro" / "velkaro.window.xml"));
}

TEST(velkaro_program, its_window_shows_the_interface_and_closes_on_the_close_box) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  running_player p;
  shot s;
  ASSERT_TRUE(p.start({}, s)) << p.why;
  // No window manager: the client area is the whole window.
  EXPECT_EQ(s.width, 940);
  EXPECT_EQ(s.height, 800);
  // The viewer shows the empty composition's black background around the about box in its
  // middle; the panels their colour.
  EXPECT_EQ(s.at(100, 200), 0x000000u);
  EXPECT_EQ(s.at(10, 790), 0x363A45u);

  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
  // The exit steps saved where the window stood.
  EXPECT_TRUE(fs::exists(p.home.root / "state" / "velkaro" / "velkaro.window.xml"));
  // And the settings, which the next start reads back.
  const fs::path settings = p.home.root / "config" / "velkaro" / "velkaro.settings.dat";
  ASSERT_TRUE(fs::exists(settings));
  EXPECT_GT(fs::file_size(settings), 0u);
}

TEST(velkaro_program, the_viewer_shows_an_exr_sequence_from_the_command_line) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  running_player p;
  fs::create_directories(p.home.root / "render");
  for (int f = 1; f <= 3; ++f) {
    img::image picture("BGR", 8, 64, 48);
    picture.fill_bgra(0, 0, 255, 0);  // pure red: the same through any display transfer
    const std::string name = "beauty." + std::to_string(1000 + f) + ".exr";
    img::export_image(picture, (p.home.root / "render" / name).c_str());
  }
  shot s;
  ASSERT_TRUE(p.start({"--transient", (p.home.root / "render" / "beauty.1001.exr").string()}, s))
      << p.why;
  // The frame arrives once the cache has decoded it.
  int left = s.width, top = s.height, right = -1, bottom = -1;
  for (int tries = 0; tries < 100 && right < 0; ++tries) {
    ::usleep(50000);
    ASSERT_TRUE(take_screenshot(p.x, p.window, s));
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        if (s.at(x, y) == 0xFF0000u) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
  }
  ASSERT_GE(right, 0) << p.program.text();
  // Shown at its own size in the middle of the viewer, every pixel of it red.
  EXPECT_EQ(right - left + 1, 64);
  EXPECT_EQ(bottom - top + 1, 48);
  EXPECT_EQ((left + right + 1) / 2, 470);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) ASSERT_EQ(s.at(x, y), 0xFF0000u) << x << "," << y;
  EXPECT_EQ(s.at(left - 1, (top + bottom) / 2), 0x000000u);
  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
}

TEST(velkaro_program, a_click_on_the_play_button_starts_playback) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  running_player p;
  shot s;
  ASSERT_TRUE(p.start({"--transient"}, s)) << p.why;
  // The viewer ends 74 pixels above the bottom (no layer rows); the play button is centred
  // 19 pixels below that, in the middle of the window.
  const std::string click = "xdotool mousemove --window " + std::to_string(p.window) + " " +
                            std::to_string(s.width / 2) + " " + std::to_string(s.height - 55) +
                            " click 1";
  ASSERT_EQ(std::system(click.c_str()), 0) << click;
  // The answer comes from the running player once the forwarded line has run.
  ::usleep(300000);
  const started second = start_program(
      p.home, {"--attach", "--print_field=global:playing", "--exit"}, p.display, "second");
  EXPECT_EQ(wait_exit(second, 20000), 0) << second.text();
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
  EXPECT_NE(p.program.text().find("global:playing=1"), std::string::npos) << p.program.text();
}

TEST(velkaro_program, a_second_start_hands_its_exit_to_the_running_player) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  running_player p;
  shot s;
  ASSERT_TRUE(p.start({"--transient"}, s)) << p.why;
  const started second = start_program(p.home, {"--attach", "--exit"}, p.display, "second");
  EXPECT_EQ(wait_exit(second, 20000), 0) << second.text();
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
  // A transient player saves nothing.
  EXPECT_FALSE(fs::exists(p.home.root / "state" / "velkaro" / "velkaro.window.xml"));
}

TEST(velkaro_program, closing_in_full_screen_keeps_the_windowed_placement) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  running_player p;
  shot s;
  ASSERT_TRUE(p.start({}, s)) << p.why;
  const started second =
      start_program(p.home, {"--attach_nf", "--toggle_fullscreen"}, p.display, "second");
  // The answer comes once the line has run. (Without a window manager the X window keeps
  // its size; the window's own idea of it is the whole screen.)
  EXPECT_EQ(wait_exit(second, 20000), 0) << second.text();

  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
  vkr::window_placement stored;
  vkr::read_window_placement((p.home.root / "state" / "velkaro" / "velkaro.window.xml").string(),
                             stored);
  EXPECT_EQ(stored.normal_position.width(), 940);
  EXPECT_EQ(stored.normal_position.height(), 800);
}

}  // namespace

// A scripted session with the mouse on the running player: scrubbing the timeline strip,
// zooming with the wheel, picking a menu item, a wheel step on the property panel's opacity
// and a drag of the layer in the track rows. Each answer comes from the running player.
TEST(velkaro_program, a_scripted_session_scrubs_zooms_uses_the_panel_and_drags_a_layer) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  running_player p;
  fs::create_directories(p.home.root / "shots");
  for (int f = 1; f <= 20; ++f) {
    img::image picture("BGR", 8, 64, 48);
    picture.fill_bgra(40, 80, 120, 0);
    char name[32];
    std::snprintf(name, sizeof name, "s_%04d.png", f);
    img::export_image(picture, (p.home.root / "shots" / name).c_str());
  }
  shot s;
  ASSERT_TRUE(p.start({"--transient", (p.home.root / "shots" / "s_0001.png").string()}, s))
      << p.why;
  const std::string window = std::to_string(p.window);
  const auto mouse = [&](const std::string& actions) {
    const std::string line = "xdotool " + actions;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    ::usleep(400000);
  };
  const auto at = [&](int x, int y) {
    return "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y);
  };
  const auto ask = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "--attach");
    const started second = start_program(p.home, args, p.display, "second");
    EXPECT_EQ(wait_exit(second, 20000), 0) << second.text();
  };
  // One layer row of 20 pixels at the bottom, the bars above it: the strip runs at 45 pixels
  // above the bottom, the layer's bar at 17.
  const int strip = s.height - 45, row = s.height - 17;
  mouse(at(170, strip) + " mousedown 1");
  mouse(at(300, strip) + " " + at(515, strip) + " mouseup 1");
  ask({"--print_field=global:frame"});
  // Two wheel notches up over the viewer, then the property panel from the View menu.
  mouse(at(s.width / 2, 300) + " click 4 click 4");
  ask({"--print_field=global:zoom"});
  mouse(at(100, 10) + " click 1");
  mouse(at(150, 119) + " click 1");
  ask({"--pp_next_tab", "--pp_next_tab"});  // the blending tab
  // The panel stands at the bottom right of the viewer; its opacity field 4 pixels above
  // its centre.
  mouse(at(s.width - 78, s.height - 20 - 74 - 17 - 215 - 4) + " click 5");
  ask({"--print_field=1:opacity"});
  mouse(at(400, row) + " mousedown 1");
  mouse(at(450, row) + " " + at(500, row) + " mouseup 1");
  ask({"--print_field=1:start", "--exit"});
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
  const std::string out = p.program.text();
  EXPECT_NE(out.find("global:frame=10"), std::string::npos) << out;
  EXPECT_NE(out.find("global:zoom=300"), std::string::npos) << out;
  EXPECT_NE(out.find("1:opacity=90"), std::string::npos) << out;
  EXPECT_NE(out.find("1:start=3"), std::string::npos) << out;
}

// The output command on the running player with the DV device chosen in its settings and a
// file standing in for the device: DV frames arrive in the file until the command stops it.
TEST(velkaro_program, the_output_command_streams_dv_frames_to_the_device_file) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  running_player p;
  fs::create_directories(p.home.root / "config" / "velkaro");
  {
    vkr::state settings;
    settings.set_ext_device(2);  // DV
    save_settings_file((p.home.root / "config" / "velkaro" / "velkaro.settings.dat").string(),
                       settings);
  }
  const fs::path device = p.home.root / "device.dv";
  ::setenv("VKR_DV_DEVICE", device.c_str(), 1);
  shot s;
  ASSERT_TRUE(p.start({"--transient"}, s)) << p.why;
  const auto toggle = [&](const std::string& name) {
    const started line =
        start_program(p.home, {"--attach_nf", "--toggle_ext_device"}, p.display, name);
    EXPECT_EQ(wait_exit(line, 20000), 0) << line.text();
  };
  toggle("on");
  const std::size_t frame_bytes = 144000;  // a PAL frame: the default mask is 720 x 576
  const auto size = [&] {
    std::error_code ec;
    const auto n = fs::file_size(device, ec);
    return ec ? std::uintmax_t{0} : n;
  };
  const std::uint64_t end = now_ms() + 20000;
  while (size() < 3 * frame_bytes && now_ms() < end) ::usleep(50000);
  EXPECT_GE(size(), 3 * frame_bytes) << p.program.text();
  toggle("off");
  // Stopped: the file no longer grows, and holds whole frames.
  const std::uintmax_t stopped = size();
  ::usleep(500000);
  EXPECT_EQ(size(), stopped);
  EXPECT_EQ(stopped % frame_bytes, 0u);
  // The last frame is the viewer's picture (the about box in the middle), not the black
  // that the device starts with.
  vkr::media::video_decoder decoder(device.string());
  const auto frames = static_cast<std::int64_t>(stopped / frame_bytes);
  const vkr::media::decoded_frame* last = decoder.frame_at(decoder.index_time(frames - 1));
  ASSERT_NE(last, nullptr);
  img::image picture("BGR", 8, 720, 576);
  vkr::media::frame_converter().convert(*last, picture);
  int lit = 0;
  for (const std::uint8_t g : picture.planes[1]) lit += g > 64;
  EXPECT_GT(lit, 1000);
  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
  ::unsetenv("VKR_DV_DEVICE");
}

TEST(velkaro_program, the_mask_is_mailed_as_the_composition_at_the_mask_size) {
  program_home home;
  fs::create_directories(home.root / "shots");
  img::image picture("BGR", 8, 4, 3);
  picture.fill_bgra(40, 80, 120, 0);
  img::export_image(picture, (home.root / "shots" / "plate.png").c_str());
  // A mail program that notes what it was asked to attach.
  fs::create_directories(home.root / "bin");
  const fs::path mailer = home.root / "bin" / "xdg-email";
  const fs::path noted = home.root / "mailed.txt";
  std::ofstream(mailer) << "#!/bin/sh\necho \"$2\" > '" << noted.string() << ".part'\nmv '"
                        << noted.string() << ".part' '" << noted.string() << "'\n";
  fs::permissions(mailer, fs::perms::owner_all);
  std::vector<std::string> env = home.environment("");
  for (auto& v : env)
    if (v.rfind("PATH=", 0) == 0) v.insert(5, (home.root / "bin").string() + ":");

  const fs::path output = home.root / "mask.out";
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  started s;
  s.output = output;
  s.pid = vkr::testing::detail::spawn(
      {VKR_VELKARO, (home.root / "shots" / "plate.png").string(), "--mail_mask_as_png", "--exit"},
      env, fd);
  ::close(fd);
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(wait_exit(s, 30000), 0) << s.text();
  const std::uint64_t end = now_ms() + 10000;
  while (!fs::exists(noted) && now_ms() < end) ::usleep(10000);
  std::string attached;
  std::getline(std::ifstream(noted), attached);
  ASSERT_FALSE(attached.empty()) << s.text();
  EXPECT_EQ(fs::path(attached).filename(), "plate_mask.png");
  img::image mailed;
  img::import_image(mailed, attached.c_str());
  // The default mask, 720 x 576, with the 4 x 3 layer at its centre on black.
  ASSERT_EQ(mailed.width, 720);
  ASSERT_EQ(mailed.height, 576);
  const std::size_t centre = std::size_t(288) * 720 + 360;
  EXPECT_EQ(mailed.planes[0][centre], 40);
  EXPECT_EQ(mailed.planes[2][centre], 120);
  EXPECT_EQ(mailed.planes[0][0], 0);
}
