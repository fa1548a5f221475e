// Tests of replacing a file whole: the temporaries that interrupted saves leave beside
// the target go at the next successful save, those of running saves stay.
#include "platform/file_replacement.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace vkr::platform {
namespace {

namespace fs = std::filesystem;

class file_replacement_test : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vkr-replacement-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::set<std::string> names() const {
    std::set<std::string> all;
    for (const auto& e : fs::directory_iterator(dir_)) all.insert(e.path().filename().string());
    return all;
  }
  static std::string contents(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static int save(const std::string& p, const std::string& text) {
    file_replacement r;
    if (const int e = r.open(p); e != 0) return e;
    if (const int e = r.write(text.data(), static_cast<std::int64_t>(text.size())); e != 0)
      return e;
    return r.commit();
  }
  // A save killed after its temporary was written, as a crash or kill -9 leaves it.
  std::string interrupted_save(const std::string& p) {
    int ready[2];
    if (::pipe(ready) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
      file_replacement r;
      if (r.open(p) == 0 && r.write("partial", 7) == 0) {
        const std::string name = fs::path(r.temporary()).filename().string();
        (void)!::write(ready[1], name.data(), name.size());
      }
      ::close(ready[1]);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char name[256] = {};
    const ssize_t n = ::read(ready[0], name, sizeof name - 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
  }

  fs::path dir_;
};

TEST_F(file_replacement_test, the_next_save_removes_the_temporaries_of_interrupted_saves_only) {
  const std::string target = path("velkaro.settings.dat");
  ASSERT_EQ(save(target, "first"), 0);
  const std::string killed = interrupted_save(target);
  ASSERT_FALSE(killed.empty());
  std::ofstream(path(".velkaro.settings.dat.Ab12Cd")) << "left by a crash";
  // Names that are not the target's temporaries, and a folder of such a name.
  const std::set<std::string> unrelated = {".velkaro.settings.dat.Ab12C", ".other.dat.Ab12Cd",
                                           "velkaro.settings.dat.Ab12Cd",
                                           ".velkaro.settings.dat.Ab1-Cd"};
  for (const std::string& n : unrelated) std::ofstream(path(n)) << "x";
  fs::create_directory(path(".velkaro.settings.dat.Folder"));
  // A save that is running: its temporary is open and must stay.
  file_replacement running;
  ASSERT_EQ(running.open(target), 0);
  ASSERT_EQ(running.write("running", 7), 0);
  const std::string running_name = fs::path(running.temporary()).filename().string();

  // A save that fails (the target is a folder that a rename cannot replace) removes nothing.
  const std::string blocked = path("blocked");
  fs::create_directories(fs::path(blocked) / "inside");
  std::ofstream(path(".blocked.Zz99Yy")) << "stale";
  EXPECT_NE(save(blocked, "new"), 0);
  EXPECT_TRUE(fs::exists(path(".blocked.Zz99Yy")));

  ASSERT_EQ(save(target, "second"), 0);
  EXPECT_EQ(contents(target), "second");
  std::set<std::string> expected = unrelated;
  expected.insert({"velkaro.settings.dat", ".velkaro.settings.dat.Folder", running_name, "blocked",
                   ".blocked.Zz99Yy"});
  EXPECT_EQ(names(), expected) << "killed save's temporary: " << killed;

  // The running save still completes.
  ASSERT_EQ(running.commit(), 0);
  EXPECT_EQ(contents(target), "running");
  EXPECT_FALSE(fs::exists(path(running_name)));
}

TEST_F(file_replacement_test, saves_through_a_link_clean_beside_the_file_it_names) {
  fs::create_directory(path("real"));
  const std::string real = path("real/a.dat");
  ASSERT_EQ(save(real, "one"), 0);
  fs::create_symlink(real, path("link.dat"));
  const std::string killed = interrupted_save(path("link.dat"));
  ASSERT_FALSE(killed.empty());
  EXPECT_TRUE(fs::exists(path("real/" + killed)));
  ASSERT_EQ(save(path("link.dat"), "two"), 0);
  EXPECT_EQ(contents(real), "two");
  EXPECT_FALSE(fs::exists(path("real/" + killed)));
  EXPECT_TRUE(fs::is_symlink(path("link.dat")));
}

}  // namespace
}  // namespace vkr::platform
