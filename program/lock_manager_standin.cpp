// The program tests' stand-in for a network file system's lock manager, loaded beneath the
// program with LD_PRELOAD. Files under the folders that $VKR_STANDIN_LOCK_FOLDERS lists
// (":" between them) lie on it: each flock on one is written to $VKR_STANDIN_LOCK_LOG and
// answered as $VKR_STANDIN_LOCKS says: "held", EWOULDBLOCK at once, as a lock manager that
// calls every lock held; "slow", granted after 6 s, as one that cannot be reached, with
// fstatfs calling the file system NFS. Every other file goes to the real calls.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string path_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

bool covered(const std::string& path) {
  const char* folders = std::getenv("VKR_STANDIN_LOCK_FOLDERS");
  if (!folders || path.empty()) return false;
  const std::string list = folders;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = list.find(':', at);
    if (end == std::string::npos) end = list.size();
    const std::string folder = list.substr(at, end - at);
    if (!folder.empty() && path.compare(0, folder.size() + 1, folder + "/") == 0) return true;
    at = end + 1;
  }
  return false;
}

bool mode_is(const char* mode) {
  const char* chosen = std::getenv("VKR_STANDIN_LOCKS");
  return chosen && std::strcmp(chosen, mode) == 0;
}

void note(const std::string& path) {
  const char* log = std::getenv("VKR_STANDIN_LOCK_LOG");
  if (!log) return;
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = path + "\n";
  [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace

extern "C" int flock(int fd, int operation) noexcept {
  using call = int (*)(int, int);
  static const call real = reinterpret_cast<call>(::dlsym(RTLD_NEXT, "flock"));
  const std::string path = path_of(fd);
  if (!covered(path) || (operation & LOCK_UN)) return real(fd, operation);
  note(path);
  if (mode_is("held")) {
    errno = EWOULDBLOCK;
    return -1;
  }
  if (mode_is("slow")) ::sleep(6);
  return real(fd, operation);
}

extern "C" int fstatfs(int fd, struct statfs* st) noexcept {
  using call = int (*)(int, struct statfs*);
  static const call real = reinterpret_cast<call>(::dlsym(RTLD_NEXT, "fstatfs"));
  const int r = real(fd, st);
  if (r == 0 && mode_is("slow") && covered(path_of(fd))) st->f_type = NFS_SUPER_MAGIC;
  return r;
}
