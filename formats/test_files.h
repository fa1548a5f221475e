// Test helpers of the format tests: a fresh temporary folder, whole-file reads
// and writes, byte writers for fixtures, imports and error texts, and the fuzz
// seed corpus. When VKR_FUZZ_SEED_DIR is set,
// keep_seed copies a fixture into DIR/FORMAT/ so that scripts/fuzz starts from
// the tests' own fixtures.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/format.h"
#include "foundation/image.h"
#include "foundation/io_exception.h"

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

// Sets an environment variable (or removes it, for nullptr) for the life of the object and
// puts the old value back afterwards. Tests set variables only on the main thread.
class scoped_environment {
 public:
  scoped_environment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    set(value);
  }
  ~scoped_environment() { set(had_ ? old_.c_str() : nullptr); }
  scoped_environment(const scoped_environment&) = delete;
  scoped_environment& operator=(const scoped_environment&) = delete;

 private:
  void set(const char* value) {
    if (value)
      ::setenv(name_.c_str(), value, 1);
    else
      ::unsetenv(name_.c_str());
  }
  std::string name_, old_;
  bool had_ = false;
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

// Fixture byte writers: put_* overwrite at an offset, push_* append.
inline void put_le16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_be16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
inline void put_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
inline void push_be16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void push_be32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}

inline image read_image(const std::string& path) {
  image out;
  import_image(out, path.c_str());
  return out;
}

// Writes the bytes to f.EXTENSION and imports that file; with a seed name the
// bytes also join the fuzz corpus under the extension.
inline image read_file(const temp_dir& dir, const char* extension,
                       const std::vector<std::uint8_t>& file, const char* seed = nullptr) {
  const std::string path = dir.file(std::string("f.") + extension);
  write_bytes(path, file);
  if (seed) keep_seed(extension, seed, file);
  return read_image(path);
}

// The channel letters; empty slots show as `empty`, trailing ones are dropped.
inline std::string letters(const image& picture, char empty = '.') {
  std::string s;
  for (char c : picture.channels) s += c ? c : empty;
  while (!s.empty() && s.back() == empty) s.pop_back();
  return s;
}

// The message of the E that f throws.
template <class E, class F>
std::string failure(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.message();
  }
  return "no exception";
}

// The message of the io::invalid_format that importing path raises, which must
// name the path; "no exception" when the import succeeds.
inline std::string format_error(const std::string& path) {
  image out;
  try {
    import_image(out, path.c_str());
  } catch (const io::invalid_format& e) {
    EXPECT_EQ(path, e.name());
    return e.message();
  }
  return "no exception";
}

// What f throws as "io::kind: message" or "runtime_error: what".
inline std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const io::exception& e) {
    return std::string(e.what()) + ": " + e.message();
  } catch (const std::runtime_error& e) {
    return std::string("runtime_error: ") + e.what();
  }
  return "no error";
}

}  // namespace img::testing
