/*
 * Creates, checks and removes paths with plain system calls. Both folder functions try mkdir first
 * and treat an existing entry as a case to inspect.
 */
#include "platform/common/folders.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform::common {

std::string JoinPath(const std::string& base, const std::string& relative) {
  // A base of "/" shrinks to nothing and still gives "/name".
  std::string joined = base;
  while (!joined.empty() && joined.back() == '/') joined.pop_back();
  return joined + "/" + relative;
}

bool MakeFolders(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  // Parents come first: /a/b makes /a, then the whole path once no slash is left.
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), 0700) != 0) {
      struct stat info {};
      if (errno != EEXIST || stat(prefix.c_str(), &info) != 0 ||
          !S_ISDIR(info.st_mode))
        return false;
    }
    if (at == std::string::npos) return true;
  }
}

bool IsPrivateFolder(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat judges the entry itself, so a link fails here though MakeFolders accepts one.
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

}  // namespace platform::common
