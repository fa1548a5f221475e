// Opening of EXR files for the library's readers: the header check through a small buffered
// stream, then the library's reads straight from the file.
#include "formats/exr_io.h"

#include <OpenEXR/IexThrowErrnoExc.h>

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

// The library's stream: every read goes from the file into the library's buffer in one
// system call, with no stream buffer between.
class exr_input::library_stream : public Imf::IStream {
 public:
  library_stream(vkr::platform::file_handle& file, const char* path)
      : Imf::IStream(path), file_(file) {}

  bool read(char c[], int n) override {
    if (n < 0) throw Iex::InputExc("Negative read size.");
    if (position_ != file_position_) {
      if (file_.seek(static_cast<std::int64_t>(position_), vkr::platform::seek_origin::begin) < 0) {
        errno = file_.last_error();
        Iex::throwErrnoExc();
      }
      file_position_ = position_;
    }
    const std::int64_t got = file_.read(c, n);
    if (got < 0) {
      errno = file_.last_error();
      Iex::throwErrnoExc();
    }
    position_ += static_cast<std::uint64_t>(got);
    file_position_ = position_;
    if (got < n)
      throw Iex::InputExc("Early end of file: read " + std::to_string(got) + " out of " +
                          std::to_string(n) + " requested bytes.");
    return true;
  }
  std::uint64_t tellg() override { return position_; }
  void seekg(std::uint64_t pos) override { position_ = pos; }
  void clear() override {}

 private:
  vkr::platform::file_handle& file_;
  std::uint64_t position_ = 0;
  std::uint64_t file_position_ = ~std::uint64_t(0);  // unknown: the first read seeks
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
