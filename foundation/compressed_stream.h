// zlib streams over the byte-stream interfaces: io::packer compresses what is
// written to it into a sink, io::unpacker decompresses a source. Every packed
// file of the system is one such stream over a file.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/binary_stream.h"

namespace io {

// Compresses into sink (zlib format, default level). The sink is not owned
// and must outlive the packer. flush() completes the stream; a caller that
// must know the write succeeded calls it, since destruction swallows errors.
class packer : public binary_writer {
 public:
  explicit packer(binary_writer& sink);
  ~packer() override;
  packer(const packer&) = delete;
  packer& operator=(const packer&) = delete;

  // Throws io::compression_error after the stream was finished.
  void write(const void* data, std::int64_t count) override;
  // Finishes the stream (once) and flushes the sink.
  void flush() override;
  const char* name() const override;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// Decompresses a zlib stream from source, which is not owned and must
// outlive the unpacker. Reads the source in 8192-byte blocks, so it may
// consume bytes after the stream's end. Corrupt data throws
// io::decompression_error, a source that ends early io::eof_error, a skip
// past the stream's end io::seek_error; after the end a read returns 0.
class unpacker : public binary_reader {
 public:
  explicit unpacker(binary_reader& source);
  ~unpacker() override;
  unpacker(const unpacker&) = delete;
  unpacker& operator=(const unpacker&) = delete;

  std::int64_t read(void* buffer, std::int64_t count) override;
  const char* name() const override;
  // Decompresses what is left of the stream, discarding it, up to the stream's end and
  // its checksum: a reader that has all it wants calls it to know that the stream came
  // whole. At most most_bytes are decompressed on the way, so that the check's cost has a
  // bound: a stream with more left is refused as io::invalid_format. A source that ends
  // first throws io::eof_error, a wrong checksum io::decompression_error.
  void finish(std::int64_t most_bytes);

 private:
  struct state;
  std::int64_t inflate_into(std::uint8_t* out, std::int64_t count);
  std::unique_ptr<state> state_;
};

}  // namespace io
