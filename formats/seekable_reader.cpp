// Offset moves over a buffered file reader.
#include "formats/seekable_reader.h"

#include "foundation/io_exception.h"

namespace img::read_kit {

seekable_reader::seekable_reader(const char* path)
    : path_(path), file_(path, false), length_(file_.seek(0, io::file_end)), in_(file_, 32768) {
  file_.seek(0, io::file_begin);
}

std::int64_t seekable_reader::position() {
  const std::int64_t at = file_.tell();
  if (at < 0) throw io::seek_error(path_, "SetFilePointer");
  return at - in_.available();
}

void seekable_reader::move_to(std::int64_t offset) {
  if (offset < 0) throw io::seek_error(path_, "SetFilePointer");
  const std::int64_t here = position();
  if (offset == here) return;
  if (offset > here) {
    // A skip past the buffer seeks the file forward, so a far offset costs no reads.
    in_.read_through(nullptr, offset - here);
    return;
  }
  if (in_.unread(here - offset)) return;
  if (file_.try_seek(offset, io::file_begin) != offset)
    throw io::seek_error(path_, "SetFilePointer");
  in_.reset();
}

}  // namespace img::read_kit
