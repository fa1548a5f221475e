// Read-only whole-file mappings over mmap, their pages entered as they are read.
#include "platform/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace vkr::platform {

mapped_file::~mapped_file() { unmap(); }

// The source is left empty, so only one object ever unmaps the pages.
mapped_file::mapped_file(mapped_file&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

mapped_file& mapped_file::operator=(mapped_file&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

int mapped_file::map(std::FILE* stream, std::int64_t most_bytes) {
  // The old mapping goes first, so every failure below leaves the object empty, not holding the
  // earlier file.
  unmap();
  const int fd = stream ? fileno(stream) : -1;
  if (fd < 0) return EBADF;
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  // Pipes and devices have no fixed size to map, and mmap rejects a length of 0.
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) return EINVAL;
  if (st.st_size > most_bytes) return EFBIG;
  void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (at == MAP_FAILED) return errno;
  data_ = static_cast<const std::uint8_t*>(at);
  size_ = st.st_size;
  return 0;
}

void mapped_file::unmap() {
  // munmap needs the length that was mapped, so size_ must change only together with data_.
  if (data_) ::munmap(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(size_));
  data_ = nullptr;
  size_ = 0;
}

}  // namespace vkr::platform
