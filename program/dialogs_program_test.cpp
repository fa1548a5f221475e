// The player's dialogs as the user meets them: a later start's exit ends the player
// whatever dialog is up and wherever it was opened from, the later starts' other lines wait
// for the dialog to close and then run in their order, and a dialog helper that cannot be
// started or gives no answer is said on standard error once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "program/program_test_kit.h"

namespace {

using namespace vkr::testing::program;
namespace fs = std::filesystem;
using vkr::testing::detail::now_ms;

// Where the dialog is asked for: the start's own command line, a command file on it, a
// later start's line run by the loop, or a command file that such a line runs.
enum class asked { command_line, command_file, loop, loop_command_file };

const char* name_of(asked where) {
  switch (where) {
    case asked::command_line:
      return "the start's command line";
    case asked::command_file:
      return "a command file of the start";
    case asked::loop:
      return "a later start's line";
    case asked::loop_command_file:
      return "a command file of a later start";
  }
  return "";
}

// A player with one layer whose dialog of the command (its kind the helper is sent) stands
// until the helper answers; false, with why, when it does not come up.
struct player_with_dialog {
  running_player p;
  std::string plate;
  std::vector<std::string> env;

  bool start(asked where, const std::string& command, const std::string& kind, std::string& why) {
    img::image picture("BGR", 8, 64, 48);
    picture.fill_bgra(40, 80, 120, 0);
    plate = (p.home.root / "plate.png").string();
    img::export_image(picture, plate.c_str());
    const std::string file = (p.home.root / "ask.vkrcmd").string();
    std::ofstream(file) << command << "\n";
    const std::string asking =
        where == asked::command_file || where == asked::loop_command_file ? file : command;
    env = p.home.environment(p.display, p.helper);
    if (where == asked::command_line || where == asked::command_file) {
      p.program = start_program_in(p.home, {"--transient", plate, asking}, env, "player");
    } else {
      shot s;
      if (!p.start({"--transient", plate}, s)) {
        why = p.why;
        return false;
      }
      const std::string folder = instance_folder_of(p.home, p.display);
      // Its answer comes only once the dialog is gone.
      line_ =
          std::make_unique<forwarded_line>(folder, std::vector<std::string>{"--attach_nf", asking});
      if (!line_->sent()) {
        why = "the line was not sent to " + folder;
        return false;
      }
    }
    const bool up = wait_for(
        [&] {
          for (const auto& m : p.home.dialog_requests())
            if (m.text("kind") == kind) return true;
          return false;
        },
        30000);
    if (!up) why = "no " + kind + " dialog\n" + p.program.text();
    return up;
  }

 private:
  std::unique_ptr<forwarded_line> line_;
};

TEST(dialogs_program, a_later_starts_exit_ends_the_player_whatever_dialog_is_up) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  struct {
    asked where;
    const char* command;
    const char* kind;
  } const dialogs[] = {
      {asked::command_line, "--add_layer", "open"},
      {asked::command_file, "--save_composition_as", "save"},
      {asked::loop, "--save_composition_as", "save"},
      {asked::loop_command_file, "--add_layer", "open"},
  };
  // The kit's stand-in answers once the hold goes; the others never answer, sleeping or
  // stopped.
  enum class helper { answers_later, sleeps, stops };
  for (const helper h : {helper::answers_later, helper::sleeps, helper::stops})
    for (const auto& d : dialogs) {
      SCOPED_TRACE(std::string(d.command) + " from " + name_of(d.where) +
                   (h == helper::answers_later ? ", a helper that answers when let go"
                    : h == helper::sleeps      ? ", a helper that sleeps for good"
                                               : ", a helper that stops itself"));
      player_with_dialog run;
      if (h == helper::answers_later)
        std::ofstream(run.p.home.root / "dialogs" / "hold");
      else
        run.p.helper = run.p.home.dialog_helper(
            "silent-helper", h == helper::sleeps ? "exec sleep 100000\n" : "kill -STOP $$\n");
      std::string why;
      ASSERT_TRUE(run.start(d.where, d.command, d.kind, why)) << why;
      const started later = start_program_in(run.p.home, {"--attach", "--exit"}, run.env, "later");
      ASSERT_GT(later.pid, 0);
      EXPECT_EQ(wait_exit(later, 10000), 0) << later.text();
      // From when the later start has handed its line over: it starts itself first.
      const std::uint64_t handed = now_ms();
      EXPECT_EQ(later.text(), "");
      EXPECT_EQ(wait_exit(run.p.program, 3000), 0) << run.p.program.text();
      EXPECT_LT(now_ms() - handed, 3000u);
      // The helper went with it.
      EXPECT_TRUE(wait_for([&] { return processes_of(run.p.home).empty(); }, 2000));
    }
}

TEST(dialogs_program, later_starts_lines_wait_for_the_dialog_and_then_run_in_their_order) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  for (const asked where : {asked::command_line, asked::loop}) {
    SCOPED_TRACE(name_of(where));
    player_with_dialog run;
    const fs::path hold = run.p.home.root / "dialogs" / "hold";
    std::ofstream{hold};
    std::string why;
    ASSERT_TRUE(run.start(where, "--add_layer", "open", why)) << why;
    const std::string folder = instance_folder_of(run.p.home, run.p.display);
    forwarded_line first(folder, {"--attach_nf", "--global:fps=31", "--print_field=global:fps"});
    forwarded_line second(folder, {"--attach_nf", "--global:fps=32", "--print_field=global:fps"});
    ASSERT_TRUE(first.sent() && second.sent()) << folder;
    // Nothing of them runs inside the dialog.
    ::usleep(1500000);
    EXPECT_EQ(run.p.program.text().find("global:fps=3"), std::string::npos) << run.p.program.text();
    fs::remove(hold);
    EXPECT_NE(first.answer(10000), 0);
    EXPECT_NE(second.answer(10000), 0);
    EXPECT_TRUE(wait_for(
        [&] { return run.p.program.text().find("global:fps=32") != std::string::npos; }, 10000))
        << run.p.program.text();
    const std::string out = run.p.program.text();
    EXPECT_EQ(count_of(out, "global:fps=31\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "global:fps=32\n"), 1u) << out;
    EXPECT_LT(out.find("global:fps=31"), out.find("global:fps=32")) << out;
    const started later = start_program_in(run.p.home, {"--attach", "--exit"}, run.env, "later");
    EXPECT_EQ(wait_exit(later, 10000), 0) << later.text();
    EXPECT_EQ(wait_exit(run.p.program, 10000), 0) << run.p.program.text();
  }
}

// A later start's exit closes a dialog that never answers, and then runs in its turn: the
// lines that came before it run first, and then the rest of its own line, so that neither is
// lost to the quit.
TEST(dialogs_program, a_later_starts_exit_runs_after_the_lines_before_it_and_with_its_own) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  for (const asked where : {asked::command_line, asked::loop}) {
    SCOPED_TRACE(name_of(where));
    player_with_dialog run;
    run.p.helper = run.p.home.dialog_helper("silent-helper", "exec sleep 100000\n");
    std::string why;
    ASSERT_TRUE(run.start(where, "--add_layer", "open", why)) << why;
    const std::string folder = instance_folder_of(run.p.home, run.p.display);
    forwarded_line first(folder, {"--attach_nf", "--global:fps=31", "--print_field=global:fps"});
    ASSERT_TRUE(first.sent()) << folder;
    const started later = start_program_in(
        run.p.home, {"--attach", "--global:fps=33", "--print_field=global:fps", "--exit"}, run.env,
        "later");
    ASSERT_GT(later.pid, 0);
    EXPECT_EQ(wait_exit(later, 10000), 0) << later.text();
    const std::uint64_t handed = now_ms();
    EXPECT_EQ(wait_exit(run.p.program, 3000), 0) << run.p.program.text();
    EXPECT_LT(now_ms() - handed, 3000u);
    EXPECT_NE(first.answer(1000), 0);
    const std::string out = run.p.program.text();
    EXPECT_EQ(count_of(out, "global:fps=31\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "global:fps=33\n"), 1u) << out;
    EXPECT_LT(out.find("global:fps=31"), out.find("global:fps=33")) << out;
    EXPECT_TRUE(wait_for([&] { return processes_of(run.p.home).empty(); }, 2000));
  }
}

// Whatever the helper's fault, the save is a cancelled one: no file, no box, and one line
// on standard error that says why.
TEST(dialogs_program, a_dialog_helper_that_cannot_start_or_gives_no_answer_is_said_once) {
  struct {
    const char* what;
    const char* rest;  // of the stand-in's script; none: there is no helper
    std::string why;   // after the helper's quoted path
  } const cases[] = {
      {"missing from the installation", nullptr, " cannot be started: No such file or directory"},
      {"ends without an answer", "exit 0\n", " ended without an answer"},
      {"fails", "echo 'cannot open display' >&2\nexit 1\n", " ended with exit code 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    program_home home;
    const std::string helper = c.rest ? home.dialog_helper("failing-helper", c.rest)
                                      : (home.root / "velkaro-dialog").string();
    const started s =
        start_program_in(home, {"--save_composition_as", "--print_field=global:fps", "--exit"},
                         home.environment("", helper), "player");
    ASSERT_GT(s.pid, 0);
    EXPECT_EQ(wait_exit(s, 30000), 0) << s.text();
    const std::string out = s.text();
    const std::string said =
        "The file dialog could not be shown: \"" + helper + "\"" + c.why + "\n";
    EXPECT_EQ(count_of(out, said), 1u) << out;
    EXPECT_EQ(count_of(out, "could not be shown"), 1u) << out;
    // The command failed as a cancelled one: the line went on, and nothing was saved.
    EXPECT_NE(out.find("global:fps="), std::string::npos) << out;
    for (const auto& e : fs::recursive_directory_iterator(home.root))
      EXPECT_NE(e.path().extension(), ".vkrcomp") << e.path();
    for (const auto& m : home.dialog_requests()) EXPECT_EQ(m.text("kind"), "save");
  }
}

}  // namespace
