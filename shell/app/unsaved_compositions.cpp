// The kept copies of discarded compositions.
#include "shell/app/unsaved_compositions.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

#include "foundation/path.h"

namespace vkr::app {

unsaved_compositions::unsaved_compositions(std::string folder, std::size_t limit)
    : folder_(std::move(folder)), limit_(std::max<std::size_t>(limit, 1)) {}

// The copy is written before it is listed, so a failed write leaves the list as it was and costs
// no older copy.
bool unsaved_compositions::keep(const std::string& name, const composition_writer& write) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  // A random run token keeps two players' copies apart; the serial one run's copies.
  if (run_token_.empty()) run_token_ = std::to_string(std::random_device{}());
  std::string path;
  // Counts on until the name is free. With token 123 and serial 2, "/p/shot.vkrcomp" becomes
  // "123-2-shot.vkrcomp"; only the file name is used, so the copy stays in the folder.
  do {
    path = folder_ + run_token_ + "-" + std::to_string(++serial_) + "-" + path_filename(name);
  } while (std::filesystem::exists(path, error));
  if (!write(path)) {
    // A partly written file left behind would be listed by a later adopt_existing.
    std::filesystem::remove(path, error);
    return false;
  }
  entries_.insert(entries_.begin(), entry{name, path});
  // The newest is at the front, so the back is the oldest. As the limit is at least 1, the copy
  // just written survives.
  while (entries_.size() > limit_) {
    std::filesystem::remove(entries_.back().path, error);
    entries_.pop_back();
  }
  return true;
}

void unsaved_compositions::adopt_existing() {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<std::pair<fs::file_time_type, entry>> found;
  // The error_code forms do not throw on a file system error; a missing folder simply ends the
  // loop at once.
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string file = it->path().filename().string();
    // "<run token>-<serial>-<name>", as keep writes them.
    const std::size_t first = file.find('-');
    // Only the first two dashes separate, so the name may hold more: "7-2-a-b.vkrcomp" gives
    // "a-b.vkrcomp".
    const std::size_t second = first == std::string::npos ? first : file.find('-', first + 1);
    if (second == std::string::npos || second + 1 >= file.size()) continue;
    const std::string path = it->path().string();
    // Skips what is listed already, this run's copies or those of an earlier call.
    if (std::any_of(entries_.begin(), entries_.end(),
                    [&](const entry& e) { return e.path == path; }))
      continue;
    const fs::file_time_type when = it->last_write_time(error);
    if (error) continue;
    found.push_back({when, entry{file.substr(second + 1), path}});
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& f : found) {
    if (entries_.size() >= limit_) break;
    entries_.push_back(std::move(f.second));
  }
}

// path may refer to the entry's own string, as it is not read again once the entry is erased.
void unsaved_compositions::forget(const std::string& path) {
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const entry& e) { return e.path == path; });
  if (found == entries_.end()) return;
  std::error_code error;
  std::filesystem::remove(found->path, error);
  entries_.erase(found);
}

}  // namespace vkr::app
