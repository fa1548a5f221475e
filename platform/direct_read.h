// Whole-block reads of a file region for the DPX and YUV fast paths: unbuffered
// (O_DIRECT into aligned storage) or one large ordinary read with a sequential hint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vkr::platform {

// O_DIRECT wants the buffer, the file offset and the length aligned to the
// device's logical block; 4096 covers every block size in use.
inline constexpr std::size_t direct_alignment = 4096;

struct aligned_free {
  void operator()(void* p) const noexcept;
};
using aligned_bytes = std::unique_ptr<std::uint8_t[], aligned_free>;

// Storage of at least size bytes aligned to direct_alignment; the size is
// rounded up to a whole number of blocks. Throws std::bad_alloc.
aligned_bytes allocate_aligned(std::size_t size);

enum class block_read_mode {
  direct,     // O_DIRECT: bypasses the page cache
  sequential  // one ordinary read after posix_fadvise(SEQUENTIAL)
};

// The mode the fast paths use; chosen by bench_read_frames on the build machine.
block_read_mode default_block_read_mode();

// Reads exactly count bytes at offset of the file at path (UTF-8) into dst.
// Answers false when the file cannot be opened, the file system refuses the
// mode, or fewer bytes are there; the caller then reads the ordinary way.
// The direct mode reads through an aligned bounce buffer when dst is not aligned.
bool read_block(const std::string& path, std::uint64_t offset, void* dst, std::size_t count,
                block_read_mode mode);

// Asks the kernel to drop the file's pages from its cache, so that the next
// ordinary read comes from the device (benchmarks of cold reads).
void drop_cached_pages(const std::string& path);

// Reads exactly count bytes at offset of the file that the open runtime-library stream reads,
// in one system read where the system allows: past the stream's buffer, its position left
// as it is. False where fewer bytes are there or the read fails.
bool read_stream_at(std::FILE* stream, std::uint64_t offset, void* dst, std::size_t count);

// Whether the path lies on a network file system (NFS, SMB/CIFS, Ceph, AFS, 9P,
// Coda), as statfs reports its type. False when the path cannot be examined.
bool is_network_path(const std::string& path);

}  // namespace vkr::platform
