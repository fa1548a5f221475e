// Named shared-memory blocks over POSIX shm_open and mmap, standing in for the
// platform's named file mappings. A name is given without the leading "/".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vkr::platform {

// Whether a name may name a block: 1 to 250 bytes of ASCII letters, digits, "_",
// "." and "-", and not "." or "..". Names from command lines and stored files go
// through this before anything is opened, so that none can reach another folder.
bool is_shared_memory_name(std::string_view name);

// One mapping of a named block, owned; the destructor unmaps and closes without
// reporting. A POSIX block outlives every mapping of it until its name is removed,
// so whoever creates a block decides when to remove the name.
class shared_memory {
 public:
  shared_memory() = default;
  ~shared_memory();
  shared_memory(shared_memory&& other) noexcept;
  shared_memory& operator=(shared_memory&& other) noexcept;
  shared_memory(const shared_memory&) = delete;
  shared_memory& operator=(const shared_memory&) = delete;

  // Makes a new block of size bytes, readable and writable by this user only,
  // zero-filled and with its memory reserved (a full memory file system fails
  // here, not later in a write), and maps it whole for reading and writing. A block
  // of that name that already exists is never opened: the result is then EEXIST.
  // Returns 0 or the error number (EINVAL for a bad name or a size of 0).
  int create(std::string_view name, std::uint64_t size);
  // Maps an existing block whole for reading, at the size the system reports.
  // Returns 0 or the error number (EINVAL for a bad name or an empty block).
  int open_read(std::string_view name);
  // Unmaps and closes; nothing when not open.
  void close();

  // Removes the block's name, so that no one can open it any more; the memory
  // lives on while mappings of it exist. Returns 0 or the error number.
  int remove_name();
  static int remove_name(std::string_view name);

  bool is_open() const { return address_ != nullptr; }
  const std::string& name() const { return name_; }
  std::uint8_t* data() const { return static_cast<std::uint8_t*>(address_); }
  // Bytes mapped.
  std::uint64_t size() const { return size_; }
  // The bytes that may be touched now: the mapping's size, or less when another
  // process has shrunk the block since (touching past its end would raise SIGBUS).
  // Only a hint: the writer may shrink the block again right after the answer.
  std::uint64_t readable_size() const;
  // Copies up to count bytes from offset into out through the block's descriptor, not
  // the mapping, so that a block shrunk by its writer meanwhile gives a short count
  // instead of SIGBUS. Never more than the mapping's bytes. Returns the bytes copied.
  std::uint64_t read(std::uint64_t offset, void* out, std::uint64_t count) const;

 private:
  int fd_ = -1;
  void* address_ = nullptr;
  std::uint64_t size_ = 0;
  std::string name_;
};

}  // namespace vkr::platform
