// Test support: a private folder for fixture files, test-pattern descriptions,
// and the path of the real movhost program.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "movie_reader/test_pattern_movie.h"

namespace vkr::testing {

inline std::string movhost_program() { return VKR_MOVHOST; }

class fixture_folder {
 public:
  fixture_folder()
      : path_(std::filesystem::temp_directory_path() /
              ("vkr_movhost_" + std::to_string(std::random_device{}()) + "_" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))) {
    std::filesystem::create_directories(path_);
  }
  ~fixture_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  fixture_folder(const fixture_folder&) = delete;
  fixture_folder& operator=(const fixture_folder&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::string& contents) const {
    const std::string p = file(name);
    std::ofstream(p, std::ios::binary) << contents;
    return p;
  }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& contents) const {
    return write(name, std::string(contents.begin(), contents.end()));
  }
  // A test-pattern description of the given "key=value" lines.
  std::string pattern(const std::string& name, const std::string& lines) const {
    return write(name, std::string(test_pattern_signature) + "\n" + lines);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vkr::testing
