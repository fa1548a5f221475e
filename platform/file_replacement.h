// Replacing a file whole: the new contents go to a temporary file beside the target,
// which is flushed to the disk and then renamed over the target, so that the target
// holds its old contents or the new ones, never a part.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vkr::platform {

// What a save asks of the file system; the tests stand in for either.
struct replacement_calls {
  // The lock taken on each new temporary and by the clean-up on each stale one, never
  // waited for: 0 or the error number (EWOULDBLOCK: another holds it).
  std::function<int(int fd)> lock;
  // The type of the file system the descriptor's file lies on (statfs's f_type); false
  // when it cannot be told.
  std::function<bool(int fd, std::int64_t& type)> file_system_type;
};

class file_replacement {
 public:
  explicit file_replacement(replacement_calls calls = {});
  // Removes the temporary file unless it was committed.
  ~file_replacement();
  file_replacement(const file_replacement&) = delete;
  file_replacement& operator=(const file_replacement&) = delete;

  // Creates the temporary file ".NAME.vkr-XXXXXX" in the target's folder and, on a local
  // file system (ext2/3/4, xfs, btrfs, tmpfs, f2fs, vfat, exfat, overlayfs), holds a lock
  // on it until the commit or the abandon, which tells other saves' clean-ups that it is
  // in use. Elsewhere (a network file system, whose lock manager may take seconds to
  // answer or never answer) no lock is taken and the commit cleans up nothing. No lock is
  // waited for: a temporary whose lock another save's clean-up holds is removed and
  // another made; when that one's lock is refused too, or the file system keeps no locks,
  // the save goes on without one. A target that is a symbolic link stays one: the file it
  // names is replaced. 0 or the error number.
  int open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  // 0 or the error number.
  int write(const void* data, std::int64_t count);
  // Flushes the temporary file to the disk, gives it the target's permissions (those of
  // a new file when there is no target) and renames it over the target; an unlocked
  // temporary that another save's clean-up removed meanwhile is written once more. 0 or
  // the error number; on failure the target is unchanged and the temporary file is gone.
  // After a success of a locked save the target's temporaries that no running save holds
  // (left by saves that were killed or crashed) are removed; files of any other name are
  // not.
  int commit();
  // Drops what was written; the target is unchanged.
  void abandon();

  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temporary_; }

 private:
  // A new temporary beside the target, locked where that can be: 0 or the error number.
  int make_temporary();

  replacement_calls calls_;
  bool locked_ = false;
  int fd_ = -1;
  std::string target_;
  std::string pattern_;  // of the temporaries' names
  std::string temporary_;
};

}  // namespace vkr::platform
