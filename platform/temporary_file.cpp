// Temporary files over mkstemps.
#include "platform/temporary_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vkr::platform {

temporary_file::~temporary_file() { remove(); }

int temporary_file::create(const std::string& folder, const std::string& prefix) {
  remove();
  if (folder.empty() || folder.find('\0') != std::string::npos ||
      prefix.find('\0') != std::string::npos || prefix.find('/') != std::string::npos)
    return EINVAL;
  std::string pattern = folder;
  if (pattern.back() != '/') pattern += '/';
  pattern += prefix + "XXXXXX.tmp";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemps opens with O_EXCL and mode 0600, so no other file is ever taken over.
  const int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) return errno != 0 ? errno : EIO;
  ::close(fd);
  path_.assign(name.data());
  return 0;
}

int temporary_file::remove() {
  if (path_.empty()) return 0;
  const int rc = ::unlink(path_.c_str());
  const int error = rc == 0 ? 0 : errno;
  path_.clear();
  return error;
}

}  // namespace vkr::platform
