// Buffering adapters for readers and writers of many small pieces. An adapter
// never owns the stream under it; destroy the adapter first.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/binary_stream.h"

namespace io {

class buffered_reader : public binary_reader {
 public:
  // size > 0 (every caller passes 32768); 0 throws std::invalid_argument.
  buffered_reader(binary_reader& source, std::int64_t size);

  // Through the buffer, refilling it from the source; a null buffer skips.
  std::int64_t read(void* buffer, std::int64_t count) override;
  const char* name() const override { return source_.name(); }
  // What waits in the buffer plus what the source can still deliver.
  std::int64_t remaining() const override;

  // Bytes read from the source but not yet delivered.
  std::int64_t available() const { return limit_ - position_; }
  // Empties the buffer; for use after the caller has moved the source.
  void reset();
  // Takes what the buffer holds, then passes the rest of the request straight
  // to the source (null buffer: skips there) without refilling.
  std::int64_t read_through(void* buffer, std::int64_t count);
  // Steps back n bytes when they still lie in the buffer before the
  // position; otherwise false and nothing changes.
  bool unread(std::int64_t n);

 private:
  std::vector<std::uint8_t> buffer_;
  std::int64_t position_ = 0;
  std::int64_t limit_ = 0;
  binary_reader& source_;
};

class buffered_writer : public binary_writer {
 public:
  // size > 0 (every caller passes 32768); 0 throws std::invalid_argument.
  buffered_writer(binary_writer& sink, std::int64_t size);
  // Writes what waits and flushes the sink, swallowing every error: callers
  // that must learn of a failed write call flush() first.
  ~buffered_writer() override;

  // A full buffer goes to the sink only when a further byte arrives.
  void write(const void* data, std::int64_t count) override;
  // Writes the waiting bytes, then flushes the sink.
  void flush() override;
  const char* name() const override { return sink_.name(); }

 private:
  std::vector<std::uint8_t> buffer_;
  std::int64_t fill_ = 0;
  binary_writer& sink_;
};

}  // namespace io
