// The program asked to end while it tells the user something: a quit signal, a later
// start's --exit or an --exit on its own command line is carried out at once, the text
// goes to standard error, and no box outlives the player.
#include <X11/Xatom.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

fs::path settings_file(const program_home& home) {
  return home.root / "config" / "velkaro" / "velkaro.settings.dat";
}

// The faults that make the player say something, and the text it says.
enum class fault { damaged_at_start, unsaved_at_exit };

std::string make_fault(const program_home& home, fault f) {
  const fs::path settings = settings_file(home);
  fs::create_directories(settings.parent_path());
  if (f == fault::unsaved_at_exit) {
    // A folder where the file should be: no save can replace it.
    fs::create_directories(settings / "in the way");
    return "\"" + settings.string() + "\": The settings could not be saved";
  }
  vkr::state last_run;
  save_settings_file(settings.string(), last_run);
  fs::resize_file(settings, fs::file_size(settings) - 1);
  return "\"" + settings.string() + "\": The settings file is damaged; it was kept as " +
         settings.string() + ".damaged";
}

// A later start that hands "--exit" to the running player: true when it forwarded.
bool forward_exit(running_player& p) {
  const started later = start_program(p.home, {"--attach", "--exit"}, p.display, "later");
  return later.pid > 0 && wait_exit(later, 10000) == 0;
}

enum class quit { signal_term, signal_int, forwarded_exit };

// Asks the running player to end; true when the asking itself went through.
bool ask_to_quit(running_player& p, quit how) {
  switch (how) {
    case quit::signal_term:
      return ::kill(p.program.pid, SIGTERM) == 0;
    case quit::signal_int:
      return ::kill(p.program.pid, SIGINT) == 0;
    case quit::forwarded_exit:
      return forward_exit(p);
  }
  return false;
}

const char* name_of(quit how) {
  return how == quit::signal_term  ? "SIGTERM"
         : how == quit::signal_int ? "SIGINT"
                                   : "a forwarded --exit";
}

TEST(quit_program, a_quit_while_a_notice_stands_ends_the_player) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  for (const fault f : {fault::damaged_at_start, fault::unsaved_at_exit})
    for (const quit how : {quit::signal_term, quit::signal_int, quit::forwarded_exit}) {
      SCOPED_TRACE(
          std::string(f == fault::damaged_at_start ? "damaged settings, " : "unsaved settings, ") +
          name_of(how));
      running_player p;
      const std::string text = make_fault(p.home, f);
      // The stand-in keeps the box up until the test lets it go.
      std::ofstream(p.home.root / "dialogs" / "hold");
      shot s;
      ASSERT_TRUE(p.start({}, s)) << p.why;
      // The failed save is told only after a close by the user at the window.
      if (f == fault::unsaved_at_exit) ask_to_close(p.x, p.window);
      ASSERT_TRUE(wait_for([&] { return p.home.boxes_saying(text) == 1; }, 20000))
          << p.program.text();
      // Timed from when the request is with the player: a later start first starts itself.
      ASSERT_TRUE(ask_to_quit(p, how));
      const std::uint64_t asked = now_ms();
      EXPECT_EQ(wait_exit(p.program, 2500), 0) << p.program.text();
      EXPECT_LT(now_ms() - asked, 2500u);
      const std::string out = p.program.text();
      EXPECT_NE(out.find(text), std::string::npos) << out;
      EXPECT_EQ(out.find(text), out.rfind(text)) << out;
      EXPECT_EQ(p.home.boxes_saying(text), 1);
      // The box went with the player.
      EXPECT_TRUE(wait_for([&] { return processes_of(p.home).empty(); }, 2000));
    }
}

TEST(quit_program, a_failed_save_at_a_quit_is_said_on_standard_error_alone) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  for (const quit how : {quit::signal_term, quit::forwarded_exit}) {
    SCOPED_TRACE(name_of(how));
    running_player p;
    const std::string text = make_fault(p.home, fault::unsaved_at_exit);
    std::ofstream(p.home.root / "dialogs" / "hold");
    shot s;
    ASSERT_TRUE(p.start({}, s)) << p.why;
    ASSERT_TRUE(ask_to_quit(p, how));
    EXPECT_EQ(wait_exit(p.program, 2500), 0) << p.program.text();
    const std::string out = p.program.text();
    EXPECT_NE(out.find(text), std::string::npos) << out;
    EXPECT_EQ(p.home.boxes_saying(text), 0);
  }
}

TEST(quit_program, an_exit_after_a_failing_command_is_carried_out) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  // With no layer, saving the layer fails with a message: a box, had the exit not come.
  const std::string text = "Select one layer";
  {
    SCOPED_TRACE("the start's own command line");
    program_home home;
    std::ofstream(home.root / "dialogs" / "hold");
    const char* display = std::getenv("DISPLAY");
    const started s =
        start_program(home, {"--save_layer_as", "--exit"}, display ? display : "", "own");
    ASSERT_GT(s.pid, 0);
    EXPECT_EQ(wait_exit(s, 20000), 0) << s.text();
    EXPECT_NE(s.text().find(text), std::string::npos) << s.text();
    EXPECT_EQ(home.boxes_saying(text), 0);
  }
  {
    SCOPED_TRACE("a later start's command line");
    running_player p;
    std::ofstream(p.home.root / "dialogs" / "hold");
    shot s;
    ASSERT_TRUE(p.start({}, s)) << p.why;
    const started later =
        start_program(p.home, {"--attach", "--save_layer_as", "--exit"}, p.display, "later");
    EXPECT_EQ(wait_exit(later, 10000), 0) << later.text();
    EXPECT_EQ(wait_exit(p.program, 2500), 0) << p.program.text();
    EXPECT_NE(p.program.text().find(text), std::string::npos) << p.program.text();
    EXPECT_EQ(p.home.boxes_saying(text), 0);
  }
}

// The process named by each window that bears the program's title, -1 for one that names
// none. The title alone says nothing of the owner: the player's window bears it too.
void title_windows(Display* d, Window w, std::vector<long>& owners) {
  XTextProperty name{};
  if (XGetWMName(d, w, &name) && name.value) {
    if (vkr::app::product_title() == std::string(reinterpret_cast<const char*>(name.value))) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      const bool named =
          XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                             &type, &format, &count, &after, &data) == Success &&
          data && count == 1;
      owners.push_back(named ? *reinterpret_cast<long*>(data) : -1);
      if (data) XFree(data);
    }
    XFree(name.value);
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n))
    for (unsigned i = 0; i < n; ++i) title_windows(d, children[i], owners);
  if (children) XFree(children);
}

std::vector<long> title_windows(Display* d) {
  std::vector<long> owners;
  title_windows(d, DefaultRootWindow(d), owners);
  return owners;
}

// The parent of a living process; 0 when it is gone.
pid_t parent_of(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream rest(stat.substr(name_end + 1));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// The player's box: a window of the title that a child of the player shows.
bool box_shown(Display* d, pid_t player) {
  for (const long owner : title_windows(d))
    if (owner > 0 && parent_of(owner) == player) return true;
  return false;
}

TEST(quit_program, a_player_killed_while_its_box_stands_leaves_nothing_behind) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  running_player p;
  const std::string text = make_fault(p.home, fault::damaged_at_start);
  // The real helper, as users have it: the box is a window of its own.
  std::vector<std::string> env = p.home.environment(p.display);
  for (std::string& v : env)
    if (v.rfind("VKR_DIALOG_HELPER=", 0) == 0) v = "VKR_DIALOG_HELPER=";
  p.program = start_program_in(p.home, {}, env, "player");
  const pid_t player = p.program.pid;
  ASSERT_TRUE(wait_for([&] { return box_shown(p.x, player); }, 30000)) << p.program.text();
  EXPECT_NE(p.program.text().find(text), std::string::npos);
  ASSERT_GE(processes_of(p.home).size(), 2u);
  ::kill(p.program.pid, SIGKILL);
  wait_exit(p.program, 5000);
  EXPECT_TRUE(wait_for([&] { return processes_of(p.home).empty(); }, 3000))
      << processes_of(p.home).size() << " processes left";
  // Neither the player's window nor its box is left.
  EXPECT_TRUE(wait_for([&] { return title_windows(p.x).empty(); }, 3000));

  // The next start in the same home listens for later ones: it opens its window and takes
  // their lines, an exit among them.
  shot s;
  ASSERT_TRUE(p.start({}, s)) << p.why;
  EXPECT_TRUE(forward_exit(p));
  EXPECT_EQ(wait_exit(p.program, 5000), 0) << p.program.text();
}

}  // namespace
