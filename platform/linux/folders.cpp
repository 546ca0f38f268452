// The settings folder and the private download folder.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// The variable's value when it is an absolute path, else "".
std::string AbsoluteFromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

std::string HomeDir() {
  std::string home = AbsoluteFromEnv("HOME");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return {};
  return found->pw_dir;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Join(const std::string& base, const char* relative) {
  return (base == "/" ? std::string() : base) + "/" + relative;
}

// Creates `path` and whatever of its parents is missing, private to the
// user. Folders that exist already (or links to folders) are left as they
// are.
bool MakeFolders(const std::string& path) {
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

}  // namespace

std::string SettingsDir() {
  std::string base = AbsoluteFromEnv("XDG_CONFIG_HOME");
  if (base.empty()) {
    const std::string home = HomeDir();
    if (home.empty()) return {};
    base = Join(WithoutTrailingSlashes(home), ".config");
  }
  const std::string path = Join(WithoutTrailingSlashes(base), "Orvo/Doreza");
  return MakeFolders(path) ? path : std::string();
}

std::string DownloadDir() {
  // A fixed name in a shared folder would let another local user plant the
  // folder, or a link in its place, and swap the package between download
  // and launch; so the folder is per user and must prove to be ours.
  const uid_t uid = geteuid();
  std::string path;
  const std::string runtime = AbsoluteFromEnv("XDG_RUNTIME_DIR");
  if (!runtime.empty()) {
    path = Join(WithoutTrailingSlashes(runtime), "Orvo");
  } else {
    std::string temp = AbsoluteFromEnv("TMPDIR");
    if (temp.empty()) temp = "/tmp";
    path = Join(WithoutTrailingSlashes(temp),
                ("Orvo-" + std::to_string(uid)).c_str());
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != uid || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return {};
  return path;
}

}  // namespace platform
