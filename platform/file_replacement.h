// Replacing a file whole: the new contents go to a temporary file beside the target,
// which is flushed to the disk and then renamed over the target, so that the target
// holds its old contents or the new ones, never a part.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace vkr::platform {

class file_replacement {
 public:
  file_replacement() = default;
  // Removes the temporary file unless it was committed.
  ~file_replacement();
  file_replacement(const file_replacement&) = delete;
  file_replacement& operator=(const file_replacement&) = delete;

  // Creates the temporary file ".NAME.vkr-XXXXXX" in the target's folder and holds a lock
  // on it until the commit or the abandon, which tells other saves' clean-ups that it is
  // in use. No lock is waited for: where the file system has no locks the save goes on
  // without one (and its commit cleans up nothing), and a temporary whose lock another
  // save's clean-up holds is left to it and another made. A target that is a symbolic
  // link stays one: the file it names is replaced. 0 or the error number.
  int open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  // 0 or the error number.
  int write(const void* data, std::int64_t count);
  // Flushes the temporary file to the disk, gives it the target's permissions (those of
  // a new file when there is no target) and renames it over the target. 0 or the error
  // number; on failure the target is unchanged and the temporary file is gone. After a
  // success of a locked save the target's temporaries that no running save holds (left by
  // saves that were killed or crashed) are removed; files of any other name are not.
  int commit();
  // Drops what was written; the target is unchanged.
  void abandon();

  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temporary_; }

  // Tests only: stands in for the lock taken on each new temporary (0 or the error
  // number), as a file system that refuses locks or a clean-up that holds one answers.
  void set_lock(std::function<int(int fd)> lock) { lock_ = std::move(lock); }

 private:
  std::function<int(int fd)> lock_;
  bool locked_ = false;
  int fd_ = -1;
  std::string target_;
  std::string temporary_;
};

}  // namespace vkr::platform
