// Files made for one use: a uniquely named one removed afterwards, standing in for the
// platform's temporary-file names, and one that never has a name at all.
#pragma once

#include <cstdio>
#include <string>

namespace vkr::platform {

// Creates an empty file only the user can read and write, named prefix plus
// six random characters and ".tmp", in the folder. The destructor removes the
// file unless it has been removed already.
class temporary_file {
 public:
  temporary_file() = default;
  ~temporary_file();
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;

  // 0 or the error number; nothing is left behind on failure.
  int create(const std::string& folder, const std::string& prefix);
  // The file's path, empty until created.
  const std::string& path() const { return path_; }
  // Removes the file now; 0 or the error number.
  int remove();

 private:
  std::string path_;
};

// A file in a folder that has no name while it is written and read: made without one
// (O_TMPFILE) or, where the file system refuses that, with one removed at once. It goes
// with its last descriptor, so nothing is left behind however the program ends.
class unnamed_file {
 public:
  unnamed_file() = default;
  ~unnamed_file();
  unnamed_file(const unnamed_file&) = delete;
  unnamed_file& operator=(const unnamed_file&) = delete;

  // 0 or the error number: a missing folder gives ENOENT, one that cannot be
  // written EACCES or EROFS.
  int create(const std::string& folder);
  bool is_open() const { return fd_ >= 0; }
  // A stream that writes the file from its start, through a descriptor of its own; the
  // caller closes it. Null with errno set when none can be had.
  std::FILE* write_stream();
  void close();
  // For platform/ only: the descriptor, which stays this object's.
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace vkr::platform
