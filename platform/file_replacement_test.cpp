// Tests of replacing a file whole: the temporaries that interrupted saves leave beside
// the target go at the next successful save, those of running saves and every other
// program's files stay, and no refused lock stops a save.
#include "platform/file_replacement.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
  EXPECT_EQ(killed.rfind(".velkaro.settings.dat.vkr-", 0), 0u) << killed;
  std::ofstream(path(".velkaro.settings.dat.vkr-Ab12Cd")) << "left by a crash";
  // Names that are not the target's temporaries: other programs' files of the shape an
  // unmarked temporary had (rsync's in-flight copy, a user's backups, an earlier build's
  // temporary), near misses of our mark, and a folder, a link and a pipe with the mark.
  const std::set<std::string> unrelated = {".velkaro.settings.dat.q8ZkLm",
                                           ".velkaro.settings.dat.backup",
                                           ".velkaro.settings.dat.before",
                                           ".velkaro.settings.dat.Ab12Cd",
                                           ".velkaro.settings.dat.vkr-Ab12C",
                                           ".velkaro.settings.dat.vkr-Ab12Cde",
                                           ".velkaro.settings.dat.vkr-Ab1-Cd",
                                           ".velkaro.settings.dat.vkrAb12Cd",
                                           ".other.dat.vkr-Ab12Cd",
                                           "velkaro.settings.dat.vkr-Ab12Cd",
                                           ".velkaro.settings.dat.Ab12C",
                                           ".velkaro.settings.dat.Ab1-Cd"};
  for (const std::string& n : unrelated) std::ofstream(path(n)) << "x";
  fs::create_directory(path(".velkaro.settings.dat.vkr-Folder"));
  std::ofstream(path("linked")) << "the link's file";
  fs::create_symlink(path("linked"), path(".velkaro.settings.dat.vkr-Link01"));
  ASSERT_EQ(::mkfifo(path(".velkaro.settings.dat.vkr-Pipe01").c_str(), 0600), 0);
  // A save that is running: its temporary is open and must stay.
  file_replacement running;
  ASSERT_EQ(running.open(target), 0);
  ASSERT_EQ(running.write("running", 7), 0);
  const std::string running_name = fs::path(running.temporary()).filename().string();

  // A save that fails (the target is a folder that a rename cannot replace) removes nothing.
  const std::string blocked = path("blocked");
  fs::create_directories(fs::path(blocked) / "inside");
  std::ofstream(path(".blocked.vkr-Zz99Yy")) << "stale";
  EXPECT_NE(save(blocked, "new"), 0);
  EXPECT_TRUE(fs::exists(path(".blocked.vkr-Zz99Yy")));

  ASSERT_EQ(save(target, "second"), 0);
  EXPECT_EQ(contents(target), "second");
  std::set<std::string> expected = unrelated;
  expected.insert({"velkaro.settings.dat", ".velkaro.settings.dat.vkr-Folder",
                   ".velkaro.settings.dat.vkr-Link01", ".velkaro.settings.dat.vkr-Pipe01", "linked",
                   running_name, "blocked", ".blocked.vkr-Zz99Yy"});
  EXPECT_EQ(names(), expected) << "killed save's temporary: " << killed;
  for (const std::string& n : unrelated) EXPECT_EQ(contents(path(n)), "x") << n;
  EXPECT_EQ(contents(path("linked")), "the link's file");

  // The running save still completes.
  ASSERT_EQ(running.commit(), 0);
  EXPECT_EQ(contents(target), "running");
  EXPECT_FALSE(fs::exists(path(running_name)));
}

// The lock only guards the clean-up: a file system that keeps no locks still saves, and a
// temporary whose lock another save's clean-up holds is given up for a new one.
TEST_F(file_replacement_test, a_refused_lock_never_stops_a_save) {
  const std::string target = path("shot.vkrcomp");
  ASSERT_EQ(save(target, "first"), 0);
  const auto name_of_fd = [](int fd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).filename().string();
  };
  const auto real_lock = [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; };
  struct {
    const char* what;
    int refusal;         // of the first temporary's lock
    bool later_refused;  // and of every later one
  } const cases[] = {
      {"no lock manager (NFSv3)", ENOLCK, true},        {"locks not supported", ENOTSUP, true},
      {"locks not supported (FUSE)", EOPNOTSUPP, true}, {"no locks on this file", EINVAL, true},
      {"a clean-up holds it", EWOULDBLOCK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A stale temporary of ours, which only a locked save may remove.
    std::ofstream(path(".shot.vkrcomp.vkr-Stale1")) << "left by a crash";
    std::vector<std::string> made;
    file_replacement r;
    r.set_lock([&](int fd) {
      made.push_back(name_of_fd(fd));
      return made.size() == 1 || c.later_refused ? c.refusal : real_lock(fd);
    });
    ASSERT_EQ(r.open(target), 0);
    ASSERT_EQ(r.write(c.what, static_cast<std::int64_t>(std::strlen(c.what))), 0);
    const std::string landed = fs::path(r.temporary()).filename().string();
    ASSERT_EQ(r.commit(), 0);
    EXPECT_EQ(contents(target), c.what);
    if (c.later_refused) {
      // Saved without the lock: nothing beside the target is touched.
      EXPECT_EQ(made.size(), 1u);
      EXPECT_EQ(names(), (std::set<std::string>{"shot.vkrcomp", ".shot.vkrcomp.vkr-Stale1"}));
    } else {
      // Through a second temporary; the first, left to the clean-up that held it, went
      // with the stale one at this save's own clean-up.
      ASSERT_EQ(made.size(), 2u);
      EXPECT_NE(made[0], made[1]);
      EXPECT_EQ(landed, made[1]);
      EXPECT_EQ(names(), (std::set<std::string>{"shot.vkrcomp"}));
    }
    fs::remove(path(".shot.vkrcomp.vkr-Stale1"));
  }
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
