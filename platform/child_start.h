// Starting child programs with what they are owed: their standard descriptors and nothing
// else of ours, default signal handling, and the resource limits this process was started
// with, not those it raised for itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vkr::platform {

// Records the soft descriptor limit this process had before it first raised its own, so
// that children start with it: programs that use select() fail above descriptor 1023, and
// some close every descriptor up to the limit at start. The first record holds.
void keep_descriptor_limit_for_children(std::uint64_t soft_limit);

// The limits a child gets, taken before a fork and applied in the child before its exec.
class child_limits {
 public:
  static child_limits for_children();
  // Only async-signal-safe calls: usable between fork and exec.
  void apply() const noexcept;

 private:
  bool lower_ = false;
  std::uint64_t soft_ = 0;
  std::uint64_t hard_ = 0;
};

// What a child starts with besides its program and arguments.
struct child_setup {
  // What the child's standard input, output and error become: one of our descriptors
  // (placed there), the null device, or ours as they are.
  static constexpr int inherit = -1;
  static constexpr int null_device = -2;
  int standard[3] = {inherit, inherit, inherit};
  // Descriptors of ours that the child gets on 3, 4, ... in this order.
  std::vector<int> extra;
  // The child's environment, ending in a null; ours when null.
  char* const* environment = nullptr;
  // The program is a name looked up on PATH instead of a path.
  bool search_path = false;
  // Signals whose action goes back to the default even where we ignore them (an ignored
  // one is otherwise inherited); a handler of ours never reaches the child.
  std::vector<int> default_signals;
};

// Starts the program with argv (argv[0] included) and our environment; every other
// descriptor of ours is closed in the child and its signal mask is empty. 0 and the
// child's id, or the error number of the failed step (a missing program gives ENOENT).
int start_child(const std::string& program, const std::vector<std::string>& argv,
                const child_setup& setup, pid_t& child);

// For a child that goes on running our program instead of another (forked by a resident
// parent): what start_child gives a child before its exec, the standard descriptors and the
// extras placed, every other descriptor closed, the default signal handling and an empty
// signal mask; the environment and the search are not its. 0, or the error number of the
// step that failed.
int set_up_child_in_place(const child_setup& setup);

}  // namespace vkr::platform
