// Byte streams over files.
#include "foundation/file_stream.h"

#include <cerrno>

#include "foundation/file_utils.h"
#include "foundation/io_exception.h"

namespace io {

// The path is stored before the open so that the error can name it. If this throws, the destructor
// does not run, and no stream exists to be closed.
file::file(const std::string& path, const char* mode) : stream_(nullptr), path_(path) {
  // Cleared so that an open that fails without setting errno does not report an older error.
  errno = 0;
  stream_ = fopen_utf8(path, mode);
  if (!stream_) throw open_error(path_, errno);
}

file::~file() {
  if (stream_) std::fclose(stream_);
}

std::int64_t file::read(void* buffer, std::int64_t count) {
  // A closed stream reads like one at its end, whereas write treats it as an error.
  if (count <= 0 || !stream_) return 0;
  if (!buffer) {
    // Seeking does not check the length: with 2 bytes left, skipping 100 still returns 100, and
    // the next read returns 0.
    if (std::fseek(stream_, static_cast<long>(count), SEEK_CUR) != 0)
      throw seek_error(path_, errno);
    return count;
  }
  const std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(count), stream_);
  // A short count alone may just mean the end of the file; the error flag tells the two apart.
  if (std::ferror(stream_)) throw read_error(path_, errno);
  return static_cast<std::int64_t>(n);
}

void file::write(const void* data, std::int64_t count) {
  if (count <= 0) return;
  if (!stream_) throw write_error(path_, EBADF);
  // Success may only mean that the bytes reached the buffer; a full disk can show up later, in
  // flush or close.
  if (std::fwrite(data, 1, static_cast<std::size_t>(count), stream_) !=
      static_cast<std::size_t>(count))
    throw write_error(path_, errno);
}

void file::flush() {
  if (stream_ && std::fflush(stream_) != 0) throw write_error(path_, errno);
}

void file::close() {
  if (!stream_) return;
  std::FILE* f = stream_;
  // Cleared before anything can throw, so the destructor cannot close the same stream twice.
  stream_ = nullptr;
  const bool flushed = std::fflush(f) == 0;
  // Saved now because fclose may overwrite errno.
  const int flush_error = errno;
  // fclose reports errors of writes that the system completes only now.
  const bool closed = std::fclose(f) == 0;
  // The flush failure came first, so it is the one reported when both fail.
  if (!flushed) throw write_error(path_, flush_error);
  if (!closed) throw write_error(path_, errno);
}

llfile::llfile(const std::string& path, bool for_writing) : path_(path) {
  const int error = for_writing ? handle_.open_write(path) : handle_.open_read(path, true);
  if (error != 0) throw open_error(path_, "CreateFile");
}

std::int64_t llfile::read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  if (!buffer) {
    seek(count, file_current);
    return count;
  }
  const std::int64_t n = handle_.read(buffer, count);
  // Negative means failure; a short count is the end of the file and is returned as it is.
  if (n < 0) throw read_error(path_, "ReadFile");
  return n;
}

void llfile::write(const void* data, std::int64_t count) {
  if (count <= 0) return;
  if (!handle_.write(data, count)) throw write_error(path_, "WriteFile");
}

void llfile::close() {
  if (!handle_.is_open()) return;
  if (const int error = handle_.close()) throw write_error(path_, error);
}

std::int64_t llfile::seek(std::int64_t offset, seek_origin origin) {
  const std::int64_t position = try_seek(offset, origin);
  if (position < 0) throw seek_error(path_, "SetFilePointer");
  return position;
}

std::int64_t llfile::try_seek(std::int64_t offset, seek_origin origin) noexcept {
  using vkr::platform::seek_origin;
  // The using-declaration above hides io's enum of the same name inside this function, while its
  // unscoped enumerators stay visible.
  const auto o = origin == file_begin     ? seek_origin::begin
                 : origin == file_current ? seek_origin::current
                                          : seek_origin::end;
  return handle_.seek(offset, o);
}

// Moving by 0 from the current position yields the position without changing it.
std::int64_t llfile::tell() noexcept { return try_seek(0, file_current); }

std::int64_t llfile::read_exact(void* buffer, std::int64_t count) {
  // On failure the bytes that were read stay in the buffer and the position has moved past them. A
  // negative count also throws, since read returns 0 for it.
  if (read(buffer, count) != count) throw eof_error(path_);
  return count;
}

}  // namespace io
