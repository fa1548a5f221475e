// Byte streams over memory.
#include "foundation/memory_stream.h"

#include <cstring>

namespace io {

memory_reader::memory_reader(const void* begin, const void* end)
    : begin_(static_cast<const std::uint8_t*>(begin)),
      position_(begin_),
      end_(static_cast<const std::uint8_t*>(end)) {}

// Returns the number of bytes consumed, which is less than count near the end and 0 once there. A
// null buffer skips: the position advances without a copy.
std::int64_t memory_reader::read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const std::int64_t n = count < end_ - position_ ? count : end_ - position_;
  if (n > 0) {
    if (buffer) std::memcpy(buffer, position_, static_cast<std::size_t>(n));
    position_ += n;
  }
  return n;
}

void memory_writer::write(const void* data, std::int64_t count) {
  // Returning here keeps a negative count from forming a reversed range for insert.
  if (count <= 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + count);
}

}  // namespace io
