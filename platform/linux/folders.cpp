// Where the settings folder and the private download folder go on Linux:
// the XDG variables, else the home folder or the shared temporary folder.
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/common/folders.h"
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

}  // namespace

std::string SettingsDir() {
  std::string base = AbsoluteFromEnv("XDG_CONFIG_HOME");
  if (base.empty()) {
    const std::string home = HomeDir();
    if (home.empty()) return {};
    base = common::JoinPath(home, ".config");
  }
  const std::string path = common::JoinPath(base, "Orvo/Doreza");
  return common::MakeFolders(path) ? path : std::string();
}

std::string DownloadDir() {
  // The runtime folder is the user's own; the shared temporary folder gets
  // a name per user, which must then prove to be ours.
  std::string path;
  const std::string runtime = AbsoluteFromEnv("XDG_RUNTIME_DIR");
  if (!runtime.empty()) {
    path = common::JoinPath(runtime, "Orvo");
  } else {
    std::string temp = AbsoluteFromEnv("TMPDIR");
    if (temp.empty()) temp = "/tmp";
    path = common::JoinPath(temp, "Orvo-" + std::to_string(geteuid()));
  }
  return common::IsPrivateFolder(path) ? path : std::string();
}

}  // namespace platform
