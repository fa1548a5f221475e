// Files of the EXR format: checked opening for the library's readers, and the
// boundary where the library's exceptions become io:: exceptions.
#pragma once

#include <OpenEXR/IexBaseExc.h>
#include <OpenEXR/IexErrnoExc.h>
#include <OpenEXR/ImfIO.h>

#include <memory>
#include <new>
#include <vector>

#include "formats/exr_check.h"
#include "foundation/io_exception.h"
#include "platform/files.h"

namespace img {

// An input file whose headers have passed exr_check_file, as a library stream
// named by the UTF-8 path: small reads come from a buffer, large ones straight
// from the file into the library's own buffers. Library objects made on it must
// be destroyed first.
class exr_input {
 public:
  explicit exr_input(const char* path);
  ~exr_input();
  Imf::IStream& stream();
  // Back to the start, for a second library object on the same file.
  void rewind();

  std::vector<exr_part_layout> parts;

 private:
  class library_stream;
  vkr::platform::file_handle file_;
  std::unique_ptr<library_stream> stream_;
};

// Runs f; the library's exceptions leave as io::invalid_format (damaged or
// unsupported content) or, for a failed system call, io::read_error or
// io::write_error, all named by the path. Allocation failure passes unchanged.
template <class F>
void exr_guard(const char* path, bool writing, F&& f) {
  try {
    f();
  } catch (const io::exception&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const Iex::ErrnoExc& e) {
    if (writing) throw io::write_error(path, e.what());
    throw io::read_error(path, e.what());
  } catch (const std::exception& e) {
    throw io::invalid_format(path, e.what());
  }
}

}  // namespace img
