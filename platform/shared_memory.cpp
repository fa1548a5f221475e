// Named shared-memory blocks: shm_open with the name behind a leading "/", sized
// with ftruncate and posix_fallocate, mapped whole with mmap.
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

namespace vkr::platform {
namespace {

// Below NAME_MAX with the leading "/" and room to spare.
constexpr std::size_t max_name_bytes = 250;

// Every caller checks the name with is_shared_memory_name first, so the result holds exactly one
// slash, the leading one: "a" becomes "/a".
std::string system_name(std::string_view name) {
  std::string s = "/";
  s.append(name);
  return s;
}

}  // namespace

bool is_shared_memory_name(std::string_view name) {
  // "." and ".." consist of permitted characters, so the test below would let them pass; they are
  // refused here as whole names.
  if (name.empty() || name.size() > max_name_bytes || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    // Spelled-out ranges keep the answer independent of the locale. A zero byte fails too;
    // otherwise c_str() would end there and the system would see a shorter name than the one
    // checked.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
  });
}

shared_memory::~shared_memory() { close(); }

// The source is left with -1, null and 0, the state of a block never opened, so its destructor
// releases nothing and each descriptor and mapping has one owner.
shared_memory::shared_memory(shared_memory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      address_(std::exchange(other.address_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      name_(std::move(other.name_)) {}

shared_memory& shared_memory::operator=(shared_memory&& other) noexcept {
  // Without this test a self-move would close the very mapping it is meant to keep.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    address_ = std::exchange(other.address_, nullptr);
    size_ = std::exchange(other.size_, 0);
    name_ = std::move(other.name_);
  }
  return *this;
}

int shared_memory::create(std::string_view name, std::uint64_t size) {
  close();
  // The upper limit keeps the later cast to off_t from turning a huge size negative.
  if (!is_shared_memory_name(name) || size == 0 ||
      size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return EINVAL;
  const std::string path = system_name(name);
  // O_EXCL makes the check and the creation one step. Past this point the block is surely ours,
  // which is what allows the failure path to unlink its name.
  const int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // The error arrives by value, so errno is read before close and shm_unlink can overwrite it.
  const auto fail = [&](int error) {
    ::close(fd);
    ::shm_unlink(path.c_str());
    return error;
  };
  const auto length = static_cast<off_t>(size);
  if (::ftruncate(fd, length) != 0) return fail(errno);
  // Reserves the pages now: a block on a full memory file system otherwise maps
  // fine and raises SIGBUS at the first write into a page it cannot get.
  if (const int error = ::posix_fallocate(fd, 0, length); error != 0) return fail(error);
  void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return fail(errno);
  // Members are set only after every step succeeded; a failed create leaves the object closed.
  fd_ = fd;
  address_ = address;
  size_ = size;
  name_.assign(name);
  return 0;
}

int shared_memory::open_read(std::string_view name) {
  close();
  if (!is_shared_memory_name(name)) return EINVAL;
  const std::string path = system_name(name);
  const int fd = ::shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  struct stat st {};
  // A size of 0 is refused here because mmap accepts no empty length.
  const int error = ::fstat(fd, &st) != 0 ? errno : st.st_size <= 0 ? EINVAL : 0;
  if (error != 0) {
    ::close(fd);
    return error;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) {
    const int map_error = errno;
    ::close(fd);
    return map_error;
  }
  // The descriptor stays open beside the mapping: readable_size and read ask it for the block's
  // present state.
  fd_ = fd;
  address_ = address;
  size_ = size;
  name_.assign(name);
  return 0;
}

void shared_memory::close() {
  if (address_) ::munmap(address_, size_);
  // 0 is a valid descriptor, so -1 marks the closed state.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  address_ = nullptr;
  size_ = 0;
  name_.clear();
}

int shared_memory::remove_name() { return name_.empty() ? EINVAL : remove_name(name_); }

int shared_memory::remove_name(std::string_view name) {
  if (!is_shared_memory_name(name)) return EINVAL;
  return ::shm_unlink(system_name(name).c_str()) == 0 ? 0 : errno;
}

std::uint64_t shared_memory::readable_size() const {
  if (!address_) return 0;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  const auto now = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // A 12288-byte mapping of a block cut to 1000 gives 1000; one grown to 20480 still gives 12288.
  return std::min(now, size_);
}

std::uint64_t shared_memory::read(std::uint64_t offset, void* out, std::uint64_t count) const {
  if (fd_ < 0 || offset >= size_) return 0;
  // With offset below size_ the subtraction cannot wrap, whereas testing offset + count could
  // overflow for a huge count.
  count = std::min(count, size_ - offset);
  auto* p = static_cast<std::uint8_t*>(out);
  std::uint64_t done = 0;
  while (done < count) {
    // One call reads at most about 2 GiB.
    const std::size_t ask =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - done, 1u << 30));
    // pread takes its own offset and moves no shared file position, so reads do not disturb one
    // another.
    const ssize_t n = ::pread(fd_, p + done, ask, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the block's end as it is now, or a refusal
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

}  // namespace vkr::platform
