// O_DIRECT and sequential-hint block reads over POSIX open/pread.
#include "platform/direct_read.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/files.h"

namespace vkr::platform {
namespace {

constexpr std::size_t round_up(std::size_t n) {
  return (n + direct_alignment - 1) / direct_alignment * direct_alignment;
}

// Closes the descriptor on every way out.
struct fd_guard {
  int fd;
  ~fd_guard() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads until count bytes are in or the file ends; -1 on an error.
std::int64_t pread_all(int fd, void* dst, std::size_t count, std::uint64_t offset) {
  auto* p = static_cast<std::uint8_t*>(dst);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t r = ::pread(fd, p + done, count - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<std::int64_t>(done);
}

// The path as the system takes it ("\" separators allowed), or empty.
std::string native(const std::string& path) {
  std::string n;
  return native_path(path, n) ? n : std::string();
}

bool read_sequential(const std::string& path, std::uint64_t offset, void* dst, std::size_t count) {
  fd_guard f{::open(native(path).c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return false;
  ::posix_fadvise(f.fd, static_cast<off_t>(offset), static_cast<off_t>(count),
                  POSIX_FADV_SEQUENTIAL);
  return pread_all(f.fd, dst, count, offset) == static_cast<std::int64_t>(count);
}

// O_DIRECT transfers whole aligned blocks into aligned memory, so an unaligned
// start, an unaligned destination and the partial last block go through a
// bounce buffer; an aligned destination takes the whole blocks straight in.
bool read_unbuffered(const std::string& path, std::uint64_t offset, void* dst, std::size_t count) {
  fd_guard f{::open(native(path).c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT)};
  if (f.fd < 0) return false;  // EINVAL: the file system has no unbuffered reads
  auto* out = static_cast<std::uint8_t*>(dst);
  const bool aligned_dst = reinterpret_cast<std::uintptr_t>(out) % direct_alignment == 0;
  std::size_t done = 0;
  if (aligned_dst && offset % direct_alignment == 0) {
    const std::size_t whole = count / direct_alignment * direct_alignment;
    if (whole && pread_all(f.fd, out, whole, offset) != static_cast<std::int64_t>(whole))
      return false;
    done = whole;
  }
  if (done == count) return true;
  // Bounce the rest in pieces large enough to keep the device busy.
  constexpr std::size_t piece = std::size_t{8} << 20;
  const std::uint64_t start = offset + done;
  const std::uint64_t base = start / direct_alignment * direct_alignment;
  std::size_t head = static_cast<std::size_t>(start - base);
  const std::size_t span = round_up(head + (count - done));
  aligned_bytes bounce = allocate_aligned(std::min(span, piece));
  std::uint64_t pos = base;
  while (done < count) {
    const std::size_t want = std::min(round_up(head + (count - done)), piece);
    const std::int64_t got = pread_all(f.fd, bounce.get(), want, pos);
    if (got < 0 || static_cast<std::size_t>(got) <= head) return false;
    const std::size_t take = std::min(static_cast<std::size_t>(got) - head, count - done);
    std::memcpy(out + done, bounce.get() + head, take);
    done += take;
    pos += want;
    head = 0;
    if (static_cast<std::size_t>(got) < want && done < count) return false;
  }
  return true;
}

}  // namespace

void aligned_free::operator()(void* p) const noexcept { std::free(p); }

aligned_bytes allocate_aligned(std::size_t size) {
  void* p = std::aligned_alloc(direct_alignment, round_up(std::max<std::size_t>(size, 1)));
  if (!p) throw std::bad_alloc();
  return aligned_bytes(static_cast<std::uint8_t*>(p));
}

// bench_read_frames on the build machine (2048x1556 10-bit DPX frames, 12.7 MB):
// from the device both modes run at the same rate (1.7-1.8 GB/s), but a frame
// still in the page cache comes about 3x faster through an ordinary read
// (4.2 GB/s against 1.5 GB/s), and O_DIRECT into an image plane, which is not
// block-aligned, needs a bounce copy. So the ordinary read is the default.
block_read_mode default_block_read_mode() { return block_read_mode::sequential; }

bool read_block(const std::string& path, std::uint64_t offset, void* dst, std::size_t count,
                block_read_mode mode) {
  if (count == 0) return true;
  return mode == block_read_mode::direct ? read_unbuffered(path, offset, dst, count)
                                         : read_sequential(path, offset, dst, count);
}

void drop_cached_pages(const std::string& path) {
  fd_guard f{::open(native(path).c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return;
  ::fdatasync(f.fd);  // dirty pages cannot be dropped
  ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_DONTNEED);
}

bool read_stream_at(std::FILE* stream, std::uint64_t offset, void* dst, std::size_t count) {
  const int fd = stream ? ::fileno(stream) : -1;
  if (fd < 0 || offset > static_cast<std::uint64_t>(INT64_MAX) - count) return false;
  return pread_all(fd, dst, count, offset) == static_cast<std::int64_t>(count);
}

bool is_network_path(const std::string& path) {
  struct statfs s {};
  if (::statfs(native(path).c_str(), &s) != 0) return false;
  // Magic numbers of linux/magic.h and the file systems' own headers.
  switch (static_cast<unsigned long>(s.f_type) & 0xFFFFFFFFul) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x01021997:  // 9P
    case 0x73757245:  // Coda
      return true;
    default:
      return false;
  }
}

}  // namespace vkr::platform
