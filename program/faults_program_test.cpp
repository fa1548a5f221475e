// The program meeting faults of the user's machine: a settings file that cannot be
// written at exit, and one that was damaged since the last run. Each is said once in a
// message box over the window, and on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "persistence/settings_file.h"
#include "program/program_test_kit.h"
#include "state/state.h"

namespace {

using namespace vkr::testing::program;
namespace fs = std::filesystem;
using vkr::testing::detail::now_ms;

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Windows of the program's title other than its main window: its message boxes.
void find_boxes(Display* d, Window w, Window main, std::vector<Window>& found) {
  // The box names itself in UTF-8, which XFetchName does not answer.
  XTextProperty name{};
  if (w != main && XGetWMName(d, w, &name) && name.value) {
    if (vkr::app::product_title() == std::string(reinterpret_cast<const char*>(name.value)))
      found.push_back(w);
    XFree(name.value);
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned i = 0; i < n; ++i) find_boxes(d, children[i], main, found);
  if (children) XFree(children);
}

// Waits for a message box whose text the program also wrote on standard error, then
// closes it as its close box would; the number of boxes seen.
int close_message_box(running_player& p, const std::string& text, std::string& why) {
  const std::uint64_t end = now_ms() + 30000;
  while (now_ms() < end) {
    std::vector<Window> boxes;
    find_boxes(p.x, DefaultRootWindow(p.x), p.window, boxes);
    if (!boxes.empty() && p.program.text().find(text) != std::string::npos) {
      for (Window b : boxes) ask_to_close(p.x, b);
      return static_cast<int>(boxes.size());
    }
    ::usleep(50000);
  }
  why = "no box saying " + text + "\n" + p.program.text();
  return 0;
}

fs::path settings_file(const program_home& home) {
  return home.root / "config" / "velkaro" / "velkaro.settings.dat";
}

// The settings file as the last run left it: the volume at 20.
fs::path last_run_settings(const program_home& home) {
  const fs::path settings = settings_file(home);
  fs::create_directories(settings.parent_path());
  vkr::state last_run;
  last_run.set_volume(20);
  save_settings_file(settings.string(), last_run);
  return settings;
}

TEST(faults_program, a_settings_file_that_cannot_be_written_at_exit_is_said_once) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  running_player p;
  // A folder where the file should be: no rename can replace it, not even as root, as a
  // full disk or a read-only folder would refuse the save.
  const fs::path settings = settings_file(p.home);
  fs::create_directories(settings / "in the way");
  shot s;
  ASSERT_TRUE(p.start({}, s)) << p.why;
  ask_to_close(p.x, p.window);
  const std::string text = "\"" + settings.string() + "\": The settings could not be saved";
  std::string why;
  EXPECT_EQ(close_message_box(p, text, why), 1) << why;
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
  const std::string out = p.program.text();
  EXPECT_EQ(out.find(text), out.rfind(text)) << out;
  EXPECT_TRUE(fs::is_directory(settings / "in the way"));
}

TEST(faults_program, a_damaged_settings_file_is_kept_aside_before_the_exit_writes_anew) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  // A file of the last run, then damaged: cut by its last byte, or a bit flipped inside.
  struct {
    const char* what;
    bool cut;
  } const cases[] = {{"cut by its last byte", true}, {"a bit flipped", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    running_player p;
    const fs::path settings = last_run_settings(p.home);
    std::string damaged = bytes_of(settings);
    ASSERT_GT(damaged.size(), 40u);
    if (c.cut)
      damaged.pop_back();
    else
      damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
    std::ofstream(settings, std::ios::binary) << damaged;
    const fs::path kept = settings.string() + ".damaged";
    std::ofstream(kept) << "an older damaged file";

    shot s;
    ASSERT_TRUE(p.start({}, s)) << p.why;
    const std::string text = "\"" + settings.string() +
                             "\": The settings file is damaged; it was kept as " + kept.string();
    std::string why;
    EXPECT_EQ(close_message_box(p, text, why), 1) << why;
    EXPECT_EQ(bytes_of(kept), damaged);
    ask_to_close(p.x, p.window);
    EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
    const std::string out = p.program.text();
    EXPECT_EQ(out.find(text), out.rfind(text)) << out;
    // The exit wrote a whole file anew; the damaged one is still aside.
    EXPECT_EQ(bytes_of(kept), damaged);
    vkr::state next_run;
    EXPECT_NO_THROW(load_settings_file(settings.string(), next_run));
  }
}

TEST(faults_program, a_whole_settings_file_is_read_and_left_in_place) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  running_player p;
  const fs::path settings = last_run_settings(p.home);
  shot s;
  ASSERT_TRUE(p.start({}, s)) << p.why;
  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
  EXPECT_FALSE(fs::exists(settings.string() + ".damaged"));
  vkr::state next_run;
  load_settings_file(settings.string(), next_run);
  EXPECT_EQ(next_run.volume(), 20);
  // No temporaries are left beside it.
  for (const auto& e : fs::directory_iterator(settings.parent_path()))
    EXPECT_NE(e.path().filename().string().rfind(".velkaro.settings.dat.", 0), 0u) << e.path();
}

}  // namespace
