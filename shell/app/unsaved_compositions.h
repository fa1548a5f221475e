// Compositions the user discarded without saving: each is written to a file of its own
// in a private folder, and the main menu lists them, newest first, to be reopened.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vkr::app {

// Writes the current composition to the path; false when it could not (the composition
// writer fills it in).
using composition_writer = std::function<bool(const std::string& path)>;

class unsaved_compositions {
 public:
  struct entry {
    std::string name;  // the file name the composition had, or "unnamed.vkrcomp"
    std::string path;  // the kept copy
  };

  // folder ends with "/"; it is made when missing. Beyond limit, the oldest copies go.
  explicit unsaved_compositions(std::string folder, std::size_t limit = 10);

  // Lists the copies that earlier runs left in the folder, newest first, after those
  // of this run; beyond the limit the oldest are not listed (their files stay).
  void adopt_existing();

  // Writes a copy under the name; false, with nothing listed, when the writer fails.
  bool keep(const std::string& name, const composition_writer& write);
  const std::vector<entry>& entries() const { return entries_; }
  // Removes the copy at path from the list and the disk (after it was reopened and saved).
  void forget(const std::string& path);

 private:
  std::string folder_;
  std::size_t limit_;
  std::string run_token_;
  unsigned serial_ = 0;
  std::vector<entry> entries_;  // newest first
};

}  // namespace vkr::app
