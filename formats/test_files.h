// Test helpers of the format tests: a fresh temporary folder, whole-file reads
// and writes, and the fuzz seed corpus. When VKR_FUZZ_SEED_DIR is set,
// keep_seed copies a fixture into DIR/FORMAT/ so that scripts/fuzz starts from
// the tests' own fixtures.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace img::testing {

class temp_dir {
 public:
  temp_dir() {
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            ("vkr_fmt_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~temp_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void keep_seed(const char* format, const std::string& name,
                      const std::vector<std::uint8_t>& bytes) {
  const char* dir = std::getenv("VKR_FUZZ_SEED_DIR");
  if (!dir || !*dir) return;
  const auto folder = std::filesystem::path(dir) / format;
  std::filesystem::create_directories(folder);
  write_bytes((folder / name).string(), bytes);
}

inline void keep_seed_file(const char* format, const std::string& name, const std::string& path) {
  if (std::getenv("VKR_FUZZ_SEED_DIR")) keep_seed(format, name, read_bytes(path));
}

}  // namespace img::testing
