// Detached starts by a double fork: the middle child ends at once, so the program is
// nobody's child here, and a close-on-exec pipe carries a failed exec's error back.
#include "platform/detached_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/child_start.h"

namespace vkr::platform {

std::string own_program_path() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer)) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

int start_detached(const std::string& program, const std::vector<std::string>& arguments) {
  if (program.empty()) return ENOENT;
  // Everything the children touch is made before the fork: only async-signal-safe calls follow.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // Limits the process raised for itself are not the child's.
  const child_limits limits = child_limits::for_children();

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return error;
  }
  if (middle == 0) {
    ::close(fds[0]);
    ::setsid();
    const pid_t child = ::fork();
    if (child == 0) {
      limits.apply();
      ::execv(program.c_str(), argv.data());
      const int error = errno;
      (void)!::write(fds[1], &error, sizeof error);
      ::_exit(127);
    }
    if (child < 0) {
      const int error = errno;
      (void)!::write(fds[1], &error, sizeof error);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = ::read(fds[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(fds[0]);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace vkr::platform
