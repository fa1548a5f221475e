// Byte streams over files: io::file over a runtime-library stream and
// io::llfile over a plain file handle. One opened for reading is used through
// its reader interface, one opened for writing through its writer interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/binary_stream.h"
#include "platform/files.h"

namespace io {

class file : public binary_reader, public binary_writer {
 public:
  // Opens with fopen_utf8; mode "rb" for archives, "rbS" for image reads
  // (sequential), "wb" for every file written. Failure: io::open_error with
  // the runtime library's text for the error.
  file(const std::string& path, const char* mode);
  // Closes without reporting; writers that must know call close() first.
  ~file() override;
  file(const file&) = delete;
  file& operator=(const file&) = delete;

  // fread; a null buffer seeks forward instead (past the end is allowed).
  std::int64_t read(void* buffer, std::int64_t count) override;
  void write(const void* data, std::int64_t count) override;
  void flush() override;
  // Flushes and closes, throwing io::write_error when either fails, so that a
  // complete write can be told from a failed one. The object is closed after
  // it in every case; a second close does nothing.
  void close();
  const char* name() const override { return path_.c_str(); }

 private:
  std::FILE* stream_;
  std::string path_;
};

enum seek_origin { file_begin, file_current, file_end };

class llfile : public binary_reader, public binary_writer {
 public:
  // Reading opens an existing file; writing creates one or replaces its
  // contents. Failure: io::open_error (path, "CreateFile").
  llfile(const std::string& path, bool for_writing);
  ~llfile() override = default;
  llfile(const llfile&) = delete;
  llfile& operator=(const llfile&) = delete;

  // Short only at the end; a null buffer seeks forward by count.
  std::int64_t read(void* buffer, std::int64_t count) override;
  void write(const void* data, std::int64_t count) override;
  // Writes go straight to the system: nothing waits here.
  void flush() override {}
  // Closes the file; a failure (the system could not complete a write)
  // throws io::write_error with the error's text. A second close does nothing.
  void close();
  const char* name() const override { return path_.c_str(); }

  // The new position; io::seek_error (path, "SetFilePointer") on failure or
  // when it would be negative. The length of a file is seek(0, file_end).
  std::int64_t seek(std::int64_t offset, seek_origin origin);
  // The new position, or -1 on failure; throws nothing.
  std::int64_t try_seek(std::int64_t offset, seek_origin origin) noexcept;
  // The current position, or -1.
  std::int64_t tell() noexcept;
  // Reads exactly count bytes, else io::eof_error (path).
  std::int64_t read_exact(void* buffer, std::int64_t count);

 private:
  vkr::platform::file_handle handle_;
  std::string path_;
};

}  // namespace io
