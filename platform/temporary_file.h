// A uniquely named file in a folder, made for one use and removed afterwards,
// standing in for the platform's temporary-file names.
#pragma once

#include <string>

namespace vkr::platform {

// Creates an empty file only the user can read and write, named prefix plus
// six random characters and ".tmp", in the folder. The destructor removes the
// file unless it has been removed already.
class temporary_file {
 public:
  temporary_file() = default;
  ~temporary_file();
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;

  // 0 or the error number; nothing is left behind on failure.
  int create(const std::string& folder, const std::string& prefix);
  // The file's path, empty until created.
  const std::string& path() const { return path_; }
  // Removes the file now; 0 or the error number.
  int remove();

 private:
  std::string path_;
};

}  // namespace vkr::platform
