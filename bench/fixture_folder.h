// The folder of a benchmark's fixture files: made at start under the temporary folder,
// named by the benchmark and the process, and removed with its files at exit.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class fixture_folder {
 public:
  explicit fixture_folder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~fixture_folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  fixture_folder(const fixture_folder&) = delete;
  fixture_folder& operator=(const fixture_folder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace bench
