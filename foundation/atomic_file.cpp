// Saving files whole through a replacement file.
#include "foundation/atomic_file.h"

#include <sstream>

#include "foundation/io_exception.h"

namespace io {

atomic_file::atomic_file(const std::string& path) : path_(path) {
  if (const int error = file_.open(path)) throw open_error(path_, error);
}

void atomic_file::write(const void* data, std::int64_t count) {
  if (count <= 0) return;
  if (const int error = file_.write(data, count)) throw write_error(path_, error);
}

void atomic_file::commit() {
  if (const int error = file_.commit()) throw write_error(path_, error);
}

void save_file_atomically(const std::string& path,
                          const std::function<void(binary_writer& out)>& write) {
  // If write throws, commit() is skipped and the destructor of file drops the replacement, leaving
  // the old contents in place.
  atomic_file file(path);
  write(file);
  file.commit();
}

void save_text_file_atomically(const std::string& path,
                               const std::function<void(std::ostream& out)>& write) {
  std::ostringstream text;
  write(text);
  // The text is gathered in memory and checked before any replacement file is opened, so a failed
  // stream never touches the disk. A stream records failure in its state, hence the explicit test.
  if (!text) throw write_error(path, "The text could not be written");
  const std::string bytes = std::move(text).str();
  save_file_atomically(path, [&](binary_writer& out) {
    out.write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  });
}

}  // namespace io
