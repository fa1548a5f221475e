// The program meeting faults of the user's machine: a settings file that cannot be
// written at exit, one that was damaged since the last run (and one that cannot even be
// kept aside), and a packed file that goes on far past its record. Each is said once in
// a message box over the window (the test kit's stand-in for the dialog helper takes it),
// and on standard error.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/archive.h"
#include "foundation/compressed_stream.h"
#include "foundation/file_stream.h"
#include "persistence/composition_file.h"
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

// Waits for a message box whose text the program also wrote on standard error: the
// number of boxes that said it, each over the main window.
int message_boxes(running_player& p, const std::string& text, std::string& why) {
  const std::uint64_t end = now_ms() + 30000;
  while (now_ms() < end) {
    const int n = p.home.boxes_saying(text);
    if (n > 0 && p.program.text().find(text) != std::string::npos) {
      for (const auto& m : p.home.dialog_requests())
        if (m.text("text") == text && m.number("parent", 0) != static_cast<long long>(p.window))
          why = "a box not over the main window";
      return n;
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
  EXPECT_EQ(message_boxes(p, text, why), 1) << why;
  EXPECT_TRUE(why.empty()) << why;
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
    EXPECT_EQ(message_boxes(p, text, why), 1) << why;
    EXPECT_TRUE(why.empty()) << why;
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

namespace {

TEST(faults_program, a_damaged_settings_file_that_cannot_be_kept_aside_is_not_written_over) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  running_player p;
  const fs::path settings = last_run_settings(p.home);
  std::string damaged = bytes_of(settings);
  damaged.pop_back();
  std::ofstream(settings, std::ios::binary) << damaged;
  // A folder of the name the damaged file would be kept as: no rename can put it there.
  const fs::path kept = settings.string() + ".damaged";
  fs::create_directories(kept / "older");

  shot s;
  ASSERT_TRUE(p.start({}, s)) << p.why;
  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
  const std::string text = "\"" + settings.string() +
                           "\": The settings file is damaged and could not be kept as " +
                           kept.string() + "; the settings were not saved over it";
  const std::string out = p.program.text();
  EXPECT_EQ(count_of(out, text), 1u) << out;
  EXPECT_EQ(count_of(out, "could not be saved"), 0u) << out;
  // The user's only copy is as it was.
  EXPECT_EQ(bytes_of(settings), damaged);
  EXPECT_TRUE(fs::is_directory(kept / "older"));
}

TEST(faults_program, a_settings_folder_that_cannot_be_made_at_exit_is_said_once) {
  VKR_ON_PRIVATE_DISPLAY("1280x1024x24");
  running_player p;
  // A plain file where the settings folder would be made, as a read-only file system
  // refuses the folder: not even root can make it.
  const fs::path folder = settings_file(p.home).parent_path();
  std::ofstream(folder) << "not a folder";
  shot s;
  ASSERT_TRUE(p.start({}, s)) << p.why;
  ask_to_close(p.x, p.window);
  EXPECT_EQ(wait_exit(p.program, 20000), 0) << p.program.text();
  const std::string text =
      "\"" + settings_file(p.home).string() + "\": The settings could not be saved";
  const std::string out = p.program.text();
  EXPECT_EQ(count_of(out, text), 1u) << out;
  EXPECT_TRUE(fs::is_regular_file(folder));
}

// A composition whose packed stream goes on after its record: a newer version's members
// load, a stream too long to be such members is refused at once rather than inflated to
// its end.
// The CPU time of the children this process has waited for, in milliseconds.
std::uint64_t children_cpu_ms() {
  rusage r{};
  ::getrusage(RUSAGE_CHILDREN, &r);
  const auto ms = [](const timeval& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000 +
           static_cast<std::uint64_t>(t.tv_usec) / 1000;
  };
  return ms(r.ru_utime) + ms(r.ru_stime);
}

TEST(faults_program, a_composition_with_too_much_after_its_record_is_refused_quickly) {
  program_home home;
  struct {
    const char* what;
    std::int64_t after;  // zeros after the record, in MiB
    bool opens;
  } const cases[] = {{"a newer version's members", 1, true}, {"256 MiB of zeros", 256, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = home.root / (std::to_string(c.after) + ".vkrcomp");
    {
      vkr::state work;
      work.set_fps(3000);
      io::file out(file.string(), "wb");
      io::packer packed(out);
      io::archive_writer archive(packed);
      archive.write_header();
      vkr::composition_view(work).write(archive);
      const std::vector<char> zeros(std::size_t{1} << 20, 0);
      for (std::int64_t i = 0; i < c.after; ++i)
        packed.write(zeros.data(), static_cast<std::int64_t>(zeros.size()));
      packed.flush();
      out.close();
    }
    const std::uint64_t cpu_before = children_cpu_ms();
    const started s = start_program(home, {file.string(), "--print_field=global:fps", "--exit"}, "",
                                    "composition");
    ASSERT_GT(s.pid, 0);
    EXPECT_EQ(wait_exit(s, 30000), 0);
    // The program's own CPU time, which a busy machine does not stretch as it does the clock.
    const std::uint64_t cpu_ms = children_cpu_ms() - cpu_before;
    const std::string out = s.text();
    if (c.opens) {
      EXPECT_NE(out.find("global:fps=30"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("global:fps=30"), std::string::npos) << out;
      EXPECT_NE(out.find("io::invalid_format"), std::string::npos) << out;
      // Only the bound is inflated, whatever follows it.
      EXPECT_LT(cpu_ms, 3000u) << out;
    }
  }
}

}  // namespace

namespace {

// The composition has no layers to open again.
struct no_sources : layer_sources {
  void reopen(track_info&) const override {}
  void restore_shared_memory(track_info&, const std::vector<std::uint8_t>&) const override {}
};

// The temporaries of saves beside the files of a folder.
std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().find(".vkr-") != std::string::npos)
      found.push_back(e.path().filename().string());
  return found;
}

// A save of the composition (and of the recent list it goes into) on a file system whose
// lock manager is slow, or calls every lock held: the save lands whole, leaves no
// temporary and waits on no lock call.
TEST(faults_program, a_save_under_a_slow_or_refusing_lock_manager_lands_whole_without_waiting) {
  struct {
    const char* mode;
    bool asked;  // the lock manager is asked at all
  } const cases[] = {{"slow", false}, {"held", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    program_home home;
    const fs::path shots = home.root / "shots";
    fs::create_directories(shots);
    const fs::path file = shots / "night.vkrcomp";
    {
      vkr::state work;
      work.set_fps(2400);  // hundredths of a frame a second
      save_composition_file(file.string(), work);
    }
    const fs::path log = home.root / "locks.log";
    const std::string folders = shots.string() + ":" + (home.root / "config").string() + ":" +
                                (home.root / "state").string() + ":" +
                                (home.root / "data").string();
    std::vector<std::string> env = home.environment("");
    env.push_back(std::string("LD_PRELOAD=") + VKR_LOCK_MANAGER_STANDIN);
    env.push_back("VKR_STANDIN_LOCK_FOLDERS=" + folders);
    env.push_back("VKR_STANDIN_LOCK_LOG=" + log.string());
    env.push_back(std::string("VKR_STANDIN_LOCKS=") + c.mode);
    const std::uint64_t start = now_ms();
    const started s = start_program_in(
        home, {file.string(), "--global:fps=50", "--save_composition", "--exit"}, env, "save");
    ASSERT_GT(s.pid, 0);
    EXPECT_EQ(wait_exit(s, 60000), 0) << s.text();
    const std::uint64_t took = now_ms() - start;
    const std::string out = s.text();
    EXPECT_EQ(out.find("unavailable"), std::string::npos) << out;
    vkr::state saved;
    load_composition_file(file.string(), saved, no_sources{});
    EXPECT_EQ(saved.fps(), 5000);
    EXPECT_EQ(temporaries_in(shots), std::vector<std::string>{});
    EXPECT_EQ(temporaries_in(home.root / "state" / "velkaro"), std::vector<std::string>{});
    std::ifstream in(log);
    std::vector<std::string> calls;
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    // Refused, each save tries one temporary more, then goes on without a lock.
    if (c.asked) {
      EXPECT_FALSE(calls.empty());
      EXPECT_EQ(calls.size() % 2, 0u) << out;
    }
    if (!c.asked) {
      EXPECT_EQ(calls, std::vector<std::string>{}) << "after " << took << " ms";
    }
    std::printf("%s lock manager: %zu lock calls, %llu ms\n", c.mode, calls.size(),
                static_cast<unsigned long long>(took));
  }
}

}  // namespace
