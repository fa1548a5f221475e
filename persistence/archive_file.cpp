// Record files in either archive form, saved atomically.
#include "persistence/archive_file.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <ios>

#include "foundation/atomic_file.h"
#include "foundation/compressed_stream.h"
#include "foundation/file_stream.h"
#include "foundation/io_exception.h"
#include "foundation/path.h"

namespace {

// What a packed file may hold after the root object as this build reads it: the members
// that a newer class version of the record adds at its end. Far above any such growth,
// and small enough that inflating it to reach the checksum stays quick (tens of
// milliseconds); a longer stream is refused rather than inflated to its end.
constexpr std::int64_t max_bytes_after_root = std::int64_t{64} << 20;

}  // namespace

bool names_text_form(const std::string& path) {
  std::string extension = path_extension(path);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".xml";
}

void read_archive_file(const std::string& path,
                       const std::function<void(io::archive_reader&)>& read_packed,
                       const std::function<void(io::xml_archive_reader&)>& read_text) {
  if (!names_text_form(path)) {
    io::file file(path, "rb");
    io::unpacker unpacked(file);
    io::archive_reader in(unpacked);
    in.read_header();
    read_packed(in);
    // The root object may end before the stream does; a stream cut short (its checksum
    // is its last bytes) is still a cut file.
    unpacked.finish(max_bytes_after_root);
    return;
  }
  std::ifstream stream(path, std::ios::binary);
  if (!stream.is_open()) throw io::open_error(path, errno != 0 ? errno : ENOENT);
  stream.exceptions(std::ios::badbit);
  try {
    io::xml_archive_reader in(stream, path);
    in.read_header();
    read_text(in);
    in.read_footer();
  } catch (const std::ios_base::failure&) {
    throw io::read_error(path, errno != 0 ? errno : EIO);
  }
}

bool is_damaged_record_error(const std::exception& error) {
  if (dynamic_cast<const io::eof_error*>(&error) || dynamic_cast<const io::seek_error*>(&error))
    return true;
  return dynamic_cast<const io::invalid_format*>(&error) ||
         dynamic_cast<const io::decompression_error*>(&error);
}

void write_archive_file(const std::string& path,
                        const std::function<void(io::archive_writer&)>& write_packed,
                        const std::function<void(io::xml_archive_writer&)>& write_text) {
  if (!names_text_form(path)) {
    io::save_file_atomically(path, [&](io::binary_writer& sink) {
      io::packer packed(sink);
      io::archive_writer out(packed);
      out.write_header();
      write_packed(out);
      packed.flush();
    });
    return;
  }
  io::save_text_file_atomically(path, [&](std::ostream& stream) {
    io::xml_archive_writer out(stream);
    out.write_header();
    write_text(out);
    out.write_footer();
  });
}
