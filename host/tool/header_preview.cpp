#include "host/tool/header_preview.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "updater/settings_file.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The folder under the configuration folder where the updater keeps
// settings.txt; the updater's own lookup creates it, so the preview cannot
// ask the updater where it is.
constexpr char kSettingsFolder[] = "Orvo/Doreza";
// Port 9 (discard) has no listener on a normal machine; a proxy there makes
// every request fail at once, before any name is looked up.
constexpr char kClosedProxy[] = "http://127.0.0.1:9";

std::string AbsoluteFromEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value)
                                             : std::string();
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string HeaderPreview::UserSettingsFile() {
  std::string base = AbsoluteFromEnv("XDG_CONFIG_HOME");
  if (base.empty()) {
    const std::string home = AbsoluteFromEnv("HOME");
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/" + kSettingsFolder + "/settings.txt";
}

HeaderPreview::HeaderPreview() {
  std::string pattern = (fs::temp_directory_path() / "doreza-header-XXXXXX")
                            .string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder in " +
                             fs::temp_directory_path().string());
  }
  folder_ = pattern;
  const std::string config = folder_ + "/config";
  const std::string runtime = folder_ + "/runtime";
  fs::create_directories(config + "/" + kSettingsFolder);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);

  // The user's settings as they are, then a check that just happened: the
  // last line for a key wins, so no automatic check is due.
  std::ofstream copy(config + "/" + kSettingsFolder + "/settings.txt");
  const std::string user = UserSettingsFile();
  std::ifstream original(user, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(original), {});
  if (!text.empty()) copy << text << "\n";
  copy << updater::setting::kLastCheck << "=" << NowSeconds() << "\n";
  copy.close();
  if (!copy) throw std::runtime_error("cannot write in " + folder_);

  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY",
                            "all_proxy"}) {
    setenv(proxy, kClosedProxy, 1);
  }
  unsetenv("NO_PROXY");
  unsetenv("no_proxy");
}

HeaderPreview::~HeaderPreview() {
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

}  // namespace host
