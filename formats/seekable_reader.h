// A buffered file reader that can move to an absolute offset, for readers that
// follow offset tables (SGI run-length rows, RLA scan lines): moves prefer a
// skip forward or a step back inside the buffer over a seek of the file.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/buffered_stream.h"
#include "foundation/file_stream.h"

namespace img::read_kit {

class seekable_reader {
 public:
  // Opens the path for reading (io::open_error) and learns its length.
  explicit seekable_reader(const char* path);

  io::buffered_reader& stream() { return in_; }
  std::int64_t length() const { return length_; }
  // The offset of the next byte to be delivered.
  std::int64_t position();
  // Moves the reading position to an absolute offset; io::seek_error (path)
  // when the file cannot be positioned there.
  void move_to(std::int64_t offset);

 private:
  std::string path_;
  io::llfile file_;
  std::int64_t length_;
  io::buffered_reader in_;
};

}  // namespace img::read_kit
