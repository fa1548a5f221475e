// Opening of EXR files for the library's readers: the header check through a small buffered
// stream, then the library's reads through a buffer for small requests and straight from the
// file for large ones.
#include "formats/exr_io.h"

#include <OpenEXR/IexThrowErrnoExc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string>

namespace img {
namespace {

// The standard stream that the header check reads, over the open file: small reads of
// headers and offset tables, buffered.
class header_buffer : public std::streambuf {
 public:
  explicit header_buffer(vkr::platform::file_handle& file) : file_(file) {}

 protected:
  int_type underflow() override {
    const std::int64_t got = file_.read(buffer_, sizeof buffer_);
    if (got <= 0) return traits_type::eof();
    start_ += end_;
    end_ = got;
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(buffer_[0]);
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    std::int64_t target = off;
    if (dir == std::ios_base::cur) target += start_ + (gptr() - eback());
    if (dir == std::ios_base::end) {
      const std::int64_t size = file_.size();
      if (size < 0) return pos_type(off_type(-1));
      target += size;
    }
    return seekpos(pos_type(target), std::ios_base::in);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    if (pos < 0 || file_.seek(pos, vkr::platform::seek_origin::begin) < 0)
      return pos_type(off_type(-1));
    start_ = pos;
    end_ = 0;
    setg(buffer_, buffer_, buffer_);
    return pos;
  }

 private:
  vkr::platform::file_handle& file_;
  char buffer_[1 << 16];
  std::int64_t start_ = 0;  // file position of the buffer's first byte
  std::int64_t end_ = 0;    // bytes in the buffer
};

}  // namespace

// The library's stream. The library asks for the offset table entry by entry and for each
// chunk's few header bytes before its data: those small reads are served from a buffer, and a
// large one goes from the file into the library's buffer in one system call, with only what
// the buffer already holds of it copied.
class exr_input::library_stream : public Imf::IStream {
 public:
  library_stream(vkr::platform::file_handle& file, const char* path)
      : Imf::IStream(path), file_(file), buffer_(new char[buffer_bytes]) {}

  bool read(char c[], int n) override {
    if (n < 0) throw Iex::InputExc("Negative read size.");
    std::int64_t want = n, done = 0;
    if (position_ >= buffer_start_ && position_ < buffer_start_ + buffer_length_) {
      const std::int64_t at = position_ - buffer_start_;
      done = std::min(want, buffer_length_ - at);
      std::memcpy(c, buffer_.get() + at, static_cast<std::size_t>(done));
    }
    if (done < want) {
      const std::int64_t rest = want - done;
      if (rest >= direct_bytes) {
        done += read_at(position_ + done, c + done, rest);
      } else {
        buffer_start_ = position_ + done;
        buffer_length_ = 0;
        buffer_length_ = read_at(buffer_start_, buffer_.get(), buffer_bytes);
        const std::int64_t k = std::min(rest, buffer_length_);
        std::memcpy(c + done, buffer_.get(), static_cast<std::size_t>(k));
        done += k;
      }
    }
    position_ += done;
    if (done < want)
      throw Iex::InputExc("Early end of file: read " + std::to_string(done) + " out of " +
                          std::to_string(want) + " requested bytes.");
    return true;
  }
  std::uint64_t tellg() override { return position_; }
  void seekg(std::uint64_t pos) override { position_ = static_cast<std::int64_t>(pos); }
  void clear() override {}

 private:
  // The buffer holds the offset table of a few thousand scan lines and several chunk
  // headers; a read of direct_bytes or more that it does not hold skips it.
  static constexpr std::int64_t buffer_bytes = std::int64_t(1) << 16;
  static constexpr std::int64_t direct_bytes = std::int64_t(1) << 13;

  // Up to n bytes at the file position pos; fewer only at the end of the file.
  std::int64_t read_at(std::int64_t pos, char* to, std::int64_t n) {
    if (pos != file_position_) {
      if (pos < 0 || file_.seek(pos, vkr::platform::seek_origin::begin) < 0) {
        errno = pos < 0 ? EINVAL : file_.last_error();
        Iex::throwErrnoExc();
      }
      file_position_ = pos;
    }
    const std::int64_t got = file_.read(to, n);
    if (got < 0) {
      file_position_ = -1;
      errno = file_.last_error();
      Iex::throwErrnoExc();
    }
    file_position_ += got;
    return got;
  }

  vkr::platform::file_handle& file_;
  std::unique_ptr<char[]> buffer_;
  std::int64_t buffer_start_ = 0;   // file position of the buffer's first byte
  std::int64_t buffer_length_ = 0;  // bytes in the buffer
  std::int64_t position_ = 0;
  std::int64_t file_position_ = -1;  // unknown: the first read seeks
};

exr_input::exr_input(const char* path) {
  if (const int error = file_.open_read(path)) throw io::open_error(path, error);
  {
    header_buffer buffer(file_);
    std::istream in(&buffer);
    parts = exr_check_file(in, path);
  }
  stream_ = std::make_unique<library_stream>(file_, path);
}

exr_input::~exr_input() = default;

Imf::IStream& exr_input::stream() { return *stream_; }

void exr_input::rewind() { stream_->seekg(0); }

}  // namespace img
