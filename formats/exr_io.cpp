// Opening of EXR files for the library's readers.
#include "formats/exr_io.h"

#include <cerrno>

namespace img {

exr_input::exr_input(const char* path) : buffer_(new char[buffer_size]) {
  // Scan lines of uncompressed files are read one at a time: a large stream
  // buffer turns them into few system calls.
  file_.rdbuf()->pubsetbuf(buffer_.get(), buffer_size);
  file_.open(path, std::ios::in | std::ios::binary);
  if (!file_) throw io::open_error(path, errno);
  parts = exr_check_file(file_, path);
  file_.clear();
  file_.seekg(0);
  stream_ = std::make_unique<Imf::StdIFStream>(file_, path);
}

void exr_input::rewind() {
  stream_->clear();
  stream_->seekg(0);
}

}  // namespace img
