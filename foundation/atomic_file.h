// Files of the program that are saved whole or not at all (settings, compositions, the
// window placement): a failed save leaves the old file as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "foundation/binary_stream.h"
#include "platform/file_replacement.h"

namespace io {

// A byte sink whose bytes replace the file at commit(); until then, and when anything
// fails, the file keeps its old contents.
class atomic_file : public binary_writer {
 public:
  // io::open_error (path, the system's error) when the temporary file cannot be made.
  explicit atomic_file(const std::string& path);
  // Without commit() nothing changes.
  ~atomic_file() override = default;

  // io::write_error (path, the system's error).
  void write(const void* data, std::int64_t count) override;
  // Nothing reaches the file before commit().
  void flush() override {}
  // Replaces the file with what was written; io::write_error when it cannot, and then
  // the file is unchanged.
  void commit();
  const char* name() const override { return path_.c_str(); }

 private:
  std::string path_;
  vkr::platform::file_replacement file_;
};

// Saves what write produces as the file's new contents in one step. When write throws,
// or the bytes cannot be saved (io::write_error), the old file stays whole and the
// exception goes on.
void save_file_atomically(const std::string& path,
                          const std::function<void(binary_writer& out)>& write);
// The same for writers of text: the stream throws nothing itself, its failure becomes
// io::write_error.
void save_text_file_atomically(const std::string& path,
                               const std::function<void(std::ostream& out)>& write);

}  // namespace io
