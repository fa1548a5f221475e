// Parallel-loop wait policy: the environment that libgomp reads as it loads, and a fresh start
// of the program with it.
#include "platform/parallel.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vkr::platform {

void set_parallel_wait_policy() {
  if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
  // The arguments as the program got them, each ended by a 0 byte.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) return;
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<char*> argv;
  for (std::size_t at = 0; at < all.size();) {
    argv.push_back(const_cast<char*>(all.c_str() + at));
    const std::size_t end = all.find('\0', at);
    if (end == std::string::npos) break;  // c_str() ends the last one
    at = end + 1;
  }
  if (argv.empty()) return;
  argv.push_back(nullptr);
  if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
  ::execv("/proc/self/exe", argv.data());
  // Not started again: the runtime keeps the policy it read, and so must the environment.
  unsetenv("OMP_WAIT_POLICY");
}

}  // namespace vkr::platform
