/*
 * Runs the command processor against a recording host, so that a run is judged by two lists: the
 * calls the host received and the names of the registered commands that ran. Both lists live in
 * the fixture and grow until a test empties them, so a test with several steps must clear them
 * before it compares again. Command files are real files in a directory made for the test, and
 * error messages are read by capturing stderr around a run. The text helpers need none of this and
 * are tested as plain functions.
 */
#include "shell/app/command_processor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/path.h"
#include "platform/clipboard.h"
#include "platform/environment.h"
#include "platform/window_event.h"
#include "shell/app/app_test_kit.h"

namespace vkr::app {
namespace {

namespace fs = std::filesystem;
using test::recording_host;

struct processor_fixture : ::testing::Test {
  recording_host host;
  command_registry commands{
      [](std::string_view key) { return std::u16string(key.begin(), key.end()); }};
  std::vector<std::string> ran;
  // Must stay declared after host and commands: it is built from both, and members are built in
  // the order of their declaration.
  command_processor processor{host, commands};
  fs::path dir;

  void SetUp() override {
    for (const char* name : {"x", "play", "attach", "exit"})
      commands.register_command(
          name, [this, name] { ran.push_back(name); }, "");
    // Takes the place of the loop's plain "exit". This one also raises the host's exit flag,
    // without which the argument after --exit would still be loaded.
    commands.register_command(
        "exit",
        [this] {
          ran.push_back("exit");
          host.exit_now = true;
        },
        "");
    // The process id and the test name keep test programs that run at the same time out of each
    // other's files.
    dir = fs::temp_directory_path() /
          ("vkr_app_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left files under the same name.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Binary mode keeps line ends and byte order marks as given. The stream is a temporary that
  // closes at the end of its statement, so the file is complete before its path is returned.
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Captures of stderr cannot be nested, so run must not call capture itself.
  std::string capture(const std::function<void()>& run) {
    ::testing::internal::CaptureStderr();
    run();
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST(command_line_texts, strip_comment_lines) {
  // A comment line needs a blank, a tab or the line's end after its slashes: "// note", "//" and
  // "//\tx" go, while "//b" stays because it could be a path. The remaining lines are joined by
  // single spaces and the carriage return is dropped.
  EXPECT_EQ(strip_comment_lines("a\r\n// note\n//\n//\tx\n//b\nc"), "a //b c");
  EXPECT_EQ(strip_comment_lines("// only\n"), "");
  EXPECT_EQ(strip_comment_lines(""), "");
}

TEST(command_line_texts, expand_environment) {
  ASSERT_TRUE(platform::set_environment_variable("VKR_APP_TEST_VAR", "val"));
  // A doubled percent sign gives one, so "b%%c" becomes "b%c". An unknown name keeps its percent
  // signs, and a percent sign without a partner stays as it is.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"%VKR_APP_TEST_VAR%", "val"},
      {"a%VKR_APP_TEST_VAR%b%%c", "avalb%c"},
      {"%VKR_APP_NO_SUCH_VAR%", "%VKR_APP_NO_SUCH_VAR%"},
      {"100% sure %VKR_APP_TEST_VAR", "100% sure %VKR_APP_TEST_VAR"},
      {"%{field}", "%{field}"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_environment(c.in), c.out) << c.in;
}

TEST(command_line_texts, fcheck_path_and_command_text) {
  // A single mark widens to four digits, while a longer run keeps its width and only turns "@"
  // into "#". Marks in the directory part are left alone.
  EXPECT_EQ(fcheck_path("/d/img.#.tif"), "/d/img.####.tif");
  EXPECT_EQ(fcheck_path("/d/img.@@@.tif"), "/d/img.###.tif");
  EXPECT_EQ(fcheck_path("/d/img.##.tif"), "/d/img.##.tif");
  EXPECT_EQ(fcheck_path("/d#/img.tif"), "/d#/img.tif");
  EXPECT_TRUE(has_command_text("  --vkrcmd --play"));
  EXPECT_FALSE(has_command_text("--play --vkrcmd"));
  EXPECT_FALSE(has_command_text(""));
  // The first word is the program's name, so a switch standing there does not count.
  EXPECT_TRUE(wants_no_foreground("velkaro a.exr --attach_nf"));
  EXPECT_FALSE(wants_no_foreground("--attach_nf a.exr"));
}

TEST_F(processor_fixture, classifies_arguments) {
  const std::string cwd = path_full("c");
  // Cutting the "c" off its full path leaves the working directory with its separator, the prefix
  // that relative arguments gain.
  const std::string base = cwd.substr(0, cwd.size() - 1);
  // A composition is opened as one only as the first argument and with its extension in lower
  // case; elsewhere it is added as a layer. Switches such as --fcheck, --range and --still_image
  // act on the path before them, so b.exr after --still_image is an ordinary layer again.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> calls;
    std::vector<std::string> ran;
  } cases[] = {
      {{"p", "a.vkrcomp", "--x", "b.exr"},
       {"comp " + base + "a.vkrcomp", "layer " + base + "b.exr"},
       {"x"}},
      {{"p", "--x", "a.vkrcomp"}, {"layer " + base + "a.vkrcomp"}, {"x"}},
      {{"p", "A.VKRCOMP"}, {"layer " + base + "A.VKRCOMP"}, {}},
      {{"p", "/i/img.#.tif", "--fcheck", "--range=1-10"}, {"range 1-10 /i/img.####.tif"}, {}},
      {{"p", "/i/a.exr", "/i/b.exr"}, {"layer /i/a.exr", "layer /i/b.exr"}, {}},
      {{"p", "/i/a.exr", "--still_image", "/i/b.exr"},
       {"layer single /i/a.exr", "layer /i/b.exr"},
       {}},
      {{"p", "/i/a", "--force_sequence", ""}, {"sequence /i/a"}, {}},
      {{"p", "/i/a.exr", "--play"}, {"layer /i/a.exr"}, {"play"}},
      {{"p", "/i/a.#.exr", "--fcheck", "--play"}, {"layer /i/a.####.exr"}, {"play"}},
      {{"p", "shm:/block", "--exit", "/i/later.exr"}, {"layer shm:/block"}, {"exit"}},
      {{"p"}, {}, {}},
  };
  for (const auto& c : cases) {
    // Assigned in place, since the processor keeps working with this same object. It also lowers
    // the exit flag that the --exit case raises.
    host = recording_host{};
    ran.clear();
    processor.process_arguments(c.args);
    EXPECT_EQ(host.calls, c.calls) << c.args.back();
    EXPECT_EQ(ran, c.ran) << c.args.back();
  }
  EXPECT_NE(capture([&] {
              processor.process_arguments({"p", "--nothing"});
            }).find("\"--nothing\": Invalid option"),
            std::string::npos);
}

TEST_F(processor_fixture, expansion_mode_lasts_one_list) {
  ASSERT_TRUE(platform::set_environment_variable("VKR_APP_DIR", "/env"));
  // The switch acts from its own position onwards, so the same variable is expanded in the first
  // path and left as text in the second.
  processor.process_arguments({"p", "--expand_env_vars=1", "%VKR_APP_DIR%/a.exr",
                               "--expand_env_vars=0", "/x/%VKR_APP_DIR%.exr"});
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"layer /env/a.exr", "layer /x/%VKR_APP_DIR%.exr"}));
  // A command file's own switch does not reach its caller.
  host.calls.clear();
  const std::string file = write("env.vkrcmd", "--expand_env_vars=1");
  processor.process_arguments({"p", file, "/x/%VKR_APP_DIR%.exr"});
  EXPECT_EQ(host.calls, (std::vector<std::string>{"layer /x/%VKR_APP_DIR%.exr"}));
}

TEST_F(processor_fixture, command_files) {
  const std::string self = (dir / "self.vkrcmd").string();
  // The byte order mark and the comment are skipped, --x runs and the file's own name is refused,
  // yet reading goes on: "//next" has no blank after its slashes and is loaded as a path.
  write("self.vkrcmd", "\xEF\xBB\xBF// comment line\n--x\n\"" + self + "\"\n//next /i/a.exr\n");
  std::string err = capture([&] { processor.run_command_file(self); });
  EXPECT_EQ(ran, (std::vector<std::string>{"x"}));
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"layer " + path_full("//next"), "layer /i/a.exr"}));
  EXPECT_EQ(err, "\"" + self + "\": File includes itself\n");

  // Through a symbolic link and a "dir/../" spelling the file is still itself.
  fs::create_directories(dir / "sub");
  fs::create_symlink(dir / "loop.vkrcmd", dir / "link.vkrcmd");
  write("loop.vkrcmd", "--x " + (dir / "sub" / ".." / "link.vkrcmd").string() + " --play");
  ran.clear();
  err = capture([&] { processor.run_command_file((dir / "loop.vkrcmd").string()); });
  EXPECT_EQ(ran, (std::vector<std::string>{"x", "play"}));
  // The message has the ".." folded away but still names the link, not the file it leads to.
  EXPECT_EQ(err, "\"" + (dir / "link.vkrcmd").string() + "\": File includes itself\n");

  // Empty files and a lone byte order mark do nothing; a missing file is an open error.
  host.calls.clear();
  ran.clear();
  err = capture([&] {
    processor.run_command_file(write("empty.vkrcmd", ""));
    processor.run_command_file(write("bom.vkrcmd", "\xEF\xBB\xBF"));
    // Two of the mark's three bytes are no mark, so they stay as the start of a relative path.
    processor.run_command_file(write("half.vkrcmd", "\xEF\xBB/i/z.exr"));
    processor.run_command_file((dir / "missing.vkrcmd").string());
  });
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(host.calls, (std::vector<std::string>{"layer " + path_full("\xEF\xBB/i/z.exr")}));
  EXPECT_EQ(err, "\"" + (dir / "missing.vkrcmd").string() + "\": Open error\n");
}

TEST_F(processor_fixture, deep_command_file_chains_stop) {
  // Longer than the limit, so that only the depth check can end the chain before it reaches
  // --play.
  const int files = command_processor::max_command_file_depth + 4;
  for (int i = 0; i < files; ++i)
    write("c" + std::to_string(i) + ".vkrcmd",
          "--x " + (dir / ("c" + std::to_string(i + 1) + ".vkrcmd")).string());
  write("c" + std::to_string(files) + ".vkrcmd", "--play");
  const std::string err =
      capture([&] { processor.run_command_file((dir / "c0.vkrcmd").string()); });
  // Each file runs --x once before it names the next, so the number of commands run equals the
  // number of files entered.
  EXPECT_EQ(ran.size(), static_cast<std::size_t>(command_processor::max_command_file_depth));
  EXPECT_NE(err.find("nested too deeply"), std::string::npos);
}

TEST_F(processor_fixture, dropped_files) {
  using platform::mod_alt;
  using platform::mod_ctrl;
  using platform::mod_shift;
  // Alt replaces only when a single file is dropped; two files are added as layers. Ctrl asks for
  // single images and shift appends. A lone composition opens whatever keys are held, but among
  // several files it is appended like the others.
  const struct {
    std::vector<std::string> paths;
    unsigned modifiers;
    std::vector<std::string> calls;
  } cases[] = {
      {{"/i/a.vkrcomp"}, mod_alt | mod_ctrl | mod_shift, {"comp /i/a.vkrcomp"}},
      {{"/i/a.exr"}, mod_alt, {"replace /i/a.exr"}},
      {{"/i/a.exr"}, mod_alt | mod_ctrl, {"replace single /i/a.exr"}},
      {{"/i/a.exr", "/i/b.exr"}, mod_alt, {"layer /i/a.exr", "layer /i/b.exr"}},
      {{"/i/a.exr"}, mod_ctrl, {"layer single /i/a.exr"}},
      {{"/i/a.exr", "/i/b.vkrcomp"},
       mod_shift,
       {"layer append /i/a.exr", "layer append /i/b.vkrcomp"}},
  };
  for (const auto& c : cases) {
    host.calls.clear();
    processor.drop_files(c.paths, c.modifiers);
    EXPECT_EQ(host.calls, c.calls) << c.paths[0] << " " << c.modifiers;
  }
  // The loop clears only the calls, so this count runs through all six drops: one for each drop,
  // not for each file.
  EXPECT_EQ(host.front, 6);
  processor.drop_files({write("run.vkrcmd", "--play")}, 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"play"}));
}

TEST_F(processor_fixture, clipboard_command_text) {
  platform::install_clipboard(nullptr);
  platform::set_clipboard_text("--vkrcmd --play\n// note\n/i/a.exr");
  EXPECT_TRUE(processor.paste_any());
  EXPECT_EQ(ran, (std::vector<std::string>{"play"}));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"layer /i/a.exr"}));
  // The same words with the marker in second place are not command text, so nothing runs and the
  // list keeps its one entry.
  platform::set_clipboard_text("--play --vkrcmd");
  EXPECT_FALSE(processor.paste_command_text());
  EXPECT_FALSE(processor.paste_any());
  EXPECT_EQ(ran.size(), 1u);
}

TEST_F(processor_fixture, forwarded_line_runs_like_a_command_line) {
  // The line break separates arguments as a space does, and the first word is passed over as the
  // program's name.
  processor.execute_command_line("velkaro --attach\n/i/a.exr --x");
  EXPECT_EQ(ran, (std::vector<std::string>{"attach", "x"}));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"layer /i/a.exr"}));
}

}  // namespace
}  // namespace vkr::app
