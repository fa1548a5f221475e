// The plug-in's operating-system calls: clocks, its own folder, and starting the
// player with posix_spawn.
#include "framebuffer_plugin/plugin_system.h"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

extern char** environ;

namespace vkr::fb {

std::uint32_t tick_ms() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string local_time_digits() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[16] = "000000";
  if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%H%M%S", &local);
  return text;
}

std::string module_folder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&module_folder), &info) || !info.dli_fname) return {};
  // The loader may know the file by a relative name; only a resolved one will do.
  char* resolved = ::realpath(info.dli_fname, nullptr);
  if (!resolved) return {};
  const std::string file = resolved;
  std::free(resolved);
  const auto slash = file.rfind('/');
  if (slash == std::string::npos) return {};
  return file.substr(0, slash == 0 ? 1 : slash);
}

namespace {

// Whether the started program has ended, for a caller that waits a while for it.
struct exit_signal {
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;
};

void reap(pid_t pid, std::shared_ptr<exit_signal> signal) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> hold(signal->lock);
    signal->ended = true;
  }
  signal->changed.notify_all();
}

}  // namespace

int start_program(const std::string& program, const std::vector<std::string>& arguments,
                  std::uint32_t wait_ms) {
  if (program.empty() || program[0] != '/' || arguments.empty()) return EINVAL;
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int error = posix_spawn_file_actions_init(&actions)) return error;
  if (int error = posix_spawnattr_init(&attributes)) {
    posix_spawn_file_actions_destroy(&actions);
    return error;
  }
  // The renderer's open files and its signal set-up are not the player's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return error;
  try {
    auto signal = std::make_shared<exit_signal>();
    // The library is linked never to be unloaded, so this thread cannot outlive its code.
    std::thread(reap, pid, signal).detach();
    std::unique_lock<std::mutex> hold(signal->lock);
    signal->changed.wait_for(hold, std::chrono::milliseconds(wait_ms),
                             [&] { return signal->ended; });
  } catch (...) {
    // No thread to spare: reap now if the child is already gone; otherwise it stays
    // a zombie until the renderer ends, which is better than holding up the render.
    ::waitpid(pid, nullptr, WNOHANG);
  }
  return 0;
}

}  // namespace vkr::fb
