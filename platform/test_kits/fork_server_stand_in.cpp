// A resident parent for the fork server's tests, named by VKR_TEST_FORK_SERVER. It works
// VKR_TEST_START_MS milliseconds before it serves, as a program does that loads slowly. Its
// children do what their first argument says:
//   report  writes what it got, one "key=value" line each (its parent, whether the C
//           library's thread block holds its own thread id, its process name, its
//           arguments, VKR_TEST_ENTRY, its open descriptors, a thread started and joined),
//           writes one byte on descriptor 3 when it is open, echoes its input to its end,
//           and exits with 7
//   exit N  exits with N
//   crash   dies of SIGSEGV
//   wait    reads its input to its end and exits with 0
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/fork_server.h"

namespace {

std::string open_descriptors() {
  std::string list;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return list;
  const int own = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
    list += (list.empty() ? "" : ",") + std::string(e->d_name);
  }
  ::closedir(d);
  return list;
}

int report(int argc, char** argv) {
  int* tid_address = nullptr;
  const bool own_tid = ::prctl(PR_GET_TID_ADDRESS, &tid_address) == 0 && tid_address &&
                       *tid_address == static_cast<int>(::syscall(SYS_gettid));
  char name[16] = {};
  ::prctl(PR_GET_NAME, name);
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(i > 1 ? "|" : "") + argv[i];
  bool joined = false;
  std::thread([&joined] { joined = true; }).join();
  const char* entry = std::getenv("VKR_TEST_ENTRY");
  std::printf("parent=%d\nown_tid=%d\nname=%s\nargs=%s\nentry=%s\nfds=%s\nthread=%d\n",
              static_cast<int>(::getppid()), own_tid ? 1 : 0, name, args.c_str(),
              entry ? entry : "(none)", open_descriptors().c_str(), joined ? 1 : 0);
  std::fflush(stdout);
  const char byte = 'r';
  (void)!::write(3, &byte, 1);
  char buffer[4096];
  for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;) (void)!::write(1, buffer, n);
  return 7;
}

int child(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "report") return report(argc, argv);
  if (what == "exit" && argc > 2) return std::atoi(argv[2]);
  if (what == "crash") {
    ::raise(SIGSEGV);
    return 1;
  }
  if (what == "wait") {
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
  }
  return 2;
}

}  // namespace

int main() {
  const int control = vkr::platform::fork_server_socket("VKR_TEST_FORK_SERVER");
  if (control < 0) return 3;
  if (const char* ms = std::getenv("VKR_TEST_START_MS")) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(ms));
    volatile unsigned spins = 0;
    while (std::chrono::steady_clock::now() < end) spins = spins + 1;
  }
  return vkr::platform::serve_forks(control, child);
}
