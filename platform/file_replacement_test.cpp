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
// temporary whose lock another save's clean-up holds is given up for a new one; a lock
// manager that calls every lock held is taken for one that keeps none.
TEST_F(file_replacement_test, a_refused_lock_never_stops_a_save_nor_leaves_a_temporary) {
  const std::string target = path("shot.vkrcomp");
  ASSERT_EQ(save(target, "first"), 0);
  const auto name_of_fd = [](int fd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).filename().string();
  };
  const auto real_lock = [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; };
  struct {
    const char* what;
    int refusal;              // of the first temporary's lock
    bool later_refused;       // and of every later one
    std::size_t temporaries;  // made
    bool locked;              // the save held a lock, and cleaned up
  } const cases[] = {
      {"no lock manager (NFSv3)", ENOLCK, true, 1, false},
      {"locks not supported", ENOTSUP, true, 1, false},
      {"locks not supported (FUSE)", EOPNOTSUPP, true, 1, false},
      {"no locks on this file", EINVAL, true, 1, false},
      {"a clean-up holds it", EWOULDBLOCK, false, 2, true},
      {"every lock is called held", EWOULDBLOCK, true, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A stale temporary of ours, which only a locked save may remove.
    std::ofstream(path(".shot.vkrcomp.vkr-Stale1")) << "left by a crash";
    std::vector<std::string> made;
    replacement_calls calls;
    calls.lock = [&](int fd) {
      const std::string name = name_of_fd(fd);
      // The clean-up's lock on the stale one is not a new temporary.
      if (name == ".shot.vkrcomp.vkr-Stale1") return c.later_refused ? c.refusal : real_lock(fd);
      made.push_back(name);
      return made.size() == 1 || c.later_refused ? c.refusal : real_lock(fd);
    };
    file_replacement r(calls);
    ASSERT_EQ(r.open(target), 0);
    ASSERT_EQ(r.write(c.what, static_cast<std::int64_t>(std::strlen(c.what))), 0);
    const std::string landed = fs::path(r.temporary()).filename().string();
    // The refused ones are gone before the save goes on.
    EXPECT_EQ(names(), (std::set<std::string>{"shot.vkrcomp", ".shot.vkrcomp.vkr-Stale1", landed}));
    ASSERT_EQ(r.commit(), 0);
    EXPECT_EQ(contents(target), c.what);
    ASSERT_EQ(made.size(), c.temporaries);
    EXPECT_EQ(landed, made.back());
    if (made.size() == 2) {
      EXPECT_NE(made[0], made[1]);
    }
    // Unlocked, nothing beside the target is touched; locked, the stale one went too.
    const std::set<std::string> left =
        c.locked ? std::set<std::string>{"shot.vkrcomp"}
                 : std::set<std::string>{"shot.vkrcomp", ".shot.vkrcomp.vkr-Stale1"};
    EXPECT_EQ(names(), left);
    fs::remove(path(".shot.vkrcomp.vkr-Stale1"));
  }
}

// A lock on a network file system may wait for a lock manager that answers in seconds, or
// never: only the kernel's own file systems are asked for one.
TEST_F(file_replacement_test, only_local_file_systems_are_asked_for_locks) {
  const std::string target = path("velkaro.window.xml");
  struct {
    const char* what;
    bool told;
    std::int64_t type;
    bool locks;
  } const cases[] = {
      {"ext4", true, 0xEF53, true},      {"xfs", true, 0x58465342, true},
      {"btrfs", true, 0x9123683E, true}, {"tmpfs", true, 0x01021994, true},
      {"f2fs", true, 0xF2F52010, true},  {"vfat", true, 0x4d44, true},
      {"exfat", true, 0x2011BAB0, true}, {"overlayfs", true, 0x794c7630, true},
      {"nfs", true, 0x6969, false},      {"smb", true, 0xFF534D42, false},
      {"smb2", true, 0xFE534D42, false}, {"fuse", true, 0x65735546, false},
      {"ceph", true, 0x00C36400, false}, {"the type cannot be told", false, 0xEF53, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path(".velkaro.window.xml.vkr-Stale1")) << "left by a crash";
    int lock_calls = 0;
    replacement_calls calls;
    calls.lock = [&](int fd) {
      ++lock_calls;
      return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    };
    calls.file_system_type = [&](int, std::int64_t& type) {
      type = c.type;
      return c.told;
    };
    file_replacement r(calls);
    ASSERT_EQ(r.open(target), 0);
    ASSERT_EQ(r.write(c.what, static_cast<std::int64_t>(std::strlen(c.what))), 0);
    ASSERT_EQ(r.commit(), 0);
    EXPECT_EQ(contents(target), c.what);
    // The temporary's lock and the clean-up's on the stale one; or none, and no clean-up.
    EXPECT_EQ(lock_calls, c.locks ? 2 : 0);
    EXPECT_EQ(fs::exists(path(".velkaro.window.xml.vkr-Stale1")), !c.locks);
    EXPECT_EQ(names().size(), c.locks ? 1u : 2u);
    fs::remove(path(".velkaro.window.xml.vkr-Stale1"));
  }
}

// An unlocked temporary looks stale to another player's clean-up, which may remove it
// before the rename: the save writes it once more rather than fail.
TEST_F(file_replacement_test, an_unlocked_temporary_removed_before_its_rename_is_written_again) {
  const std::string target = path("night.vkrcomp");
  ASSERT_EQ(save(target, "old"), 0);
  std::string bytes(3 << 20, 'x');  // more than one copy buffer
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
  replacement_calls calls;
  calls.lock = [](int) { return ENOLCK; };
  file_replacement r(calls);
  ASSERT_EQ(r.open(target), 0);
  ASSERT_EQ(r.write(bytes.data(), static_cast<std::int64_t>(bytes.size())), 0);
  ASSERT_EQ(::unlink(r.temporary().c_str()), 0);
  ASSERT_EQ(r.commit(), 0);
  EXPECT_EQ(contents(target), bytes);
  EXPECT_EQ(names(), (std::set<std::string>{"night.vkrcomp"}));

  // A locked one is nobody's to remove: its loss is a failure, and the old file stays.
  file_replacement locked;
  ASSERT_EQ(locked.open(target), 0);
  ASSERT_EQ(locked.write("new", 3), 0);
  ASSERT_EQ(::unlink(locked.temporary().c_str()), 0);
  EXPECT_EQ(locked.commit(), ENOENT);
  EXPECT_EQ(contents(target), bytes);
  EXPECT_EQ(names(), (std::set<std::string>{"night.vkrcomp"}));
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
