// The kept copies of discarded compositions.
#include "shell/app/unsaved_compositions.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "foundation/path.h"

namespace vkr::app {

unsaved_compositions::unsaved_compositions(std::string folder, std::size_t limit)
    : folder_(std::move(folder)), limit_(std::max<std::size_t>(limit, 1)) {}

bool unsaved_compositions::keep(const std::string& name, const composition_writer& write) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  // A random run token keeps two players' copies apart; the serial one run's copies.
  if (run_token_.empty()) run_token_ = std::to_string(std::random_device{}());
  std::string path;
  do {
    path = folder_ + run_token_ + "-" + std::to_string(++serial_) + "-" + path_filename(name);
  } while (std::filesystem::exists(path, error));
  if (!write(path)) {
    std::filesystem::remove(path, error);
    return false;
  }
  entries_.insert(entries_.begin(), entry{name, path});
  while (entries_.size() > limit_) {
    std::filesystem::remove(entries_.back().path, error);
    entries_.pop_back();
  }
  return true;
}

void unsaved_compositions::forget(const std::string& path) {
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const entry& e) { return e.path == path; });
  if (found == entries_.end()) return;
  std::error_code error;
  std::filesystem::remove(found->path, error);
  entries_.erase(found);
}

}  // namespace vkr::app
