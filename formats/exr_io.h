// Files of the EXR format: checked opening for the library's readers, and the
// boundary where the library's exceptions become io:: exceptions.
#pragma once

#include <OpenEXR/IexBaseExc.h>
#include <OpenEXR/IexErrnoExc.h>
#include <OpenEXR/ImfStdIO.h>

#include <fstream>
#include <memory>
#include <new>
#include <vector>

#include "formats/exr_check.h"
#include "foundation/io_exception.h"

namespace img {

// An input file whose headers have passed exr_check_file, as a library stream
// named by the UTF-8 path. Library objects made on it must be destroyed first.
class exr_input {
 public:
  explicit exr_input(const char* path);
  Imf::IStream& stream() { return *stream_; }
  // Back to the start, for a second library object on the same file.
  void rewind();

  std::vector<exr_part_layout> parts;

 private:
  static constexpr std::size_t buffer_size = std::size_t(1) << 20;
  std::unique_ptr<char[]> buffer_;
  std::ifstream file_;
  std::unique_ptr<Imf::StdIFStream> stream_;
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
