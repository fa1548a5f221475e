// Buffering adapters for byte streams.
#include "foundation/buffered_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace io {

namespace {

// Runs inside the member initialisers, before the buffer is allocated; a negative size would
// otherwise convert to a huge unsigned one.
std::size_t checked_size(std::int64_t size) {
  if (size <= 0) throw std::invalid_argument("buffer size must be positive");
  return static_cast<std::size_t>(size);
}

}  // namespace

buffered_reader::buffered_reader(binary_reader& source, std::int64_t size)
    : buffer_(checked_size(size), 0), source_(source) {}

std::int64_t buffered_reader::read(void* buffer, std::int64_t count) {
  // Most reads are small items that the buffer already holds.
  if (buffer && count > 0 && count <= limit_ - position_) {
    std::memcpy(buffer, buffer_.data() + position_, static_cast<std::size_t>(count));
    position_ += count;
    return count;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t total = 0;
  while (count > 0) {
    // Refills only when every buffered byte is used. With 3 bytes left and 10 wanted, the loop
    // copies 3, refills, and takes the other 7 from the new data.
    if (position_ == limit_) {
      const std::int64_t r =
          source_.read(buffer_.data(), static_cast<std::int64_t>(buffer_.size()));
      // position_ and limit_ stay untouched at the end of the source, so unread() can still step
      // back over the last bytes.
      if (r <= 0) break;
      position_ = 0;
      limit_ = r;
    }
    const std::int64_t n = std::min(count, limit_ - position_);
    if (out) {
      std::memcpy(out, buffer_.data() + position_, static_cast<std::size_t>(n));
      out += n;
    }
    position_ += n;
    count -= n;
    total += n;
  }
  return total;
}

std::int64_t buffered_reader::remaining() const {
  const std::int64_t behind = source_.remaining();
  // An unknown amount in the source makes the sum unknown too.
  return behind < 0 ? -1 : available() + behind;
}

void buffered_reader::reset() { position_ = limit_ = 0; }

std::int64_t buffered_reader::read_through(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::int64_t n = std::min(count, available());
  if (out && n > 0) {
    std::memcpy(out, buffer_.data() + position_, static_cast<std::size_t>(n));
    out += n;
  }
  position_ += n;
  std::int64_t total = n;
  // Takes the rest straight from the source without refilling, so nothing beyond count is read
  // ahead. A null buffer is passed on as null, which makes the source skip.
  if (count > n) total += source_.read(out, count - n);
  return total;
}

bool buffered_reader::unread(std::int64_t n) {
  // Only bytes before position_ are still in the buffer: at position 5, going back 3 works and
  // going back 6 is refused.
  if (n < 0 || n > position_) return false;
  position_ -= n;
  return true;
}

buffered_writer::buffered_writer(binary_writer& sink, std::int64_t size)
    : buffer_(checked_size(size)), sink_(sink) {}

buffered_writer::~buffered_writer() {
  // Destruction cannot report: a caller that needs to know flushes first.
  try {
    flush();
  } catch (...) {
  }
}

void buffered_writer::write(const void* data, std::int64_t count) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  const auto size = static_cast<std::int64_t>(buffer_.size());
  if (count > 0 && count <= size - fill_) {
    std::memcpy(buffer_.data() + fill_, in, static_cast<std::size_t>(count));
    fill_ += count;
    return;
  }
  while (count > 0) {
    // A full buffer is passed on only when more bytes follow. With size 8 and 6 filled, writing 5
    // copies 2, sends 8 and keeps 3.
    if (fill_ == size) {
      sink_.write(buffer_.data(), fill_);
      fill_ = 0;
    }
    const std::int64_t n = std::min(count, size - fill_);
    std::memcpy(buffer_.data() + fill_, in, static_cast<std::size_t>(n));
    fill_ += n;
    in += n;
    count -= n;
  }
}

void buffered_writer::flush() {
  if (fill_ != 0) {
    // Cleared before the write so that a failing sink is not fed the same
    // bytes again by the destructor.
    const std::int64_t n = fill_;
    fill_ = 0;
    sink_.write(buffer_.data(), n);
  }
  // The sink is flushed even when nothing was waiting here, since it may hold earlier bytes
  // itself.
  sink_.flush();
}

}  // namespace io
