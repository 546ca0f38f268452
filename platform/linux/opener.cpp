// Handing files and web pages to the desktop's opener.
#include <string>

#include "platform/linux/process.h"
#include "platform/linux/text.h"
#include "platform/linux/url.h"
#include "platform/platform.h"

namespace platform {

bool RunInstaller(const PackageFile& package) {
  const std::string& path = package.Path();
  if (!package.IsOpen() || path.empty() || !os::IsCleanText(path)) {
    return false;
  }
  // The opener may leave the installer running after it exits, so its
  // output is not captured: only its exit status is waited for.
  const os::ToolRun run = os::RunTool({"xdg-open", path}, nullptr, false);
  return run.exited && run.status == 0;
}

void OpenUrl(const std::string& url) {
  if (!os::ParseUrl(url)) return;
  os::RunTool({"xdg-open", url}, nullptr, false);
}

}  // namespace platform
