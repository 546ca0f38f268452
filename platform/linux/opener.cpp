// Handing files and web pages to the desktop's opener.
#include <chrono>
#include <string>

#include "platform/common/run_program.h"
#include "platform/linux/text.h"
#include "platform/linux/url.h"
#include "platform/platform.h"

namespace platform {
namespace {

// xdg-open hands over and exits; one that takes longer is stuck.
constexpr std::chrono::seconds kOpenerTimeLimit{30};

// The opener may leave the program it starts running after it exits, and
// holding its output open; so only its exit status is waited for.
common::ProgramRun Open(const std::string& what) {
  common::ProgramRequest request;
  request.argv = {"xdg-open", what};
  request.searchPath = true;
  request.timeLimit = kOpenerTimeLimit;
  return common::RunProgram(request);
}

}  // namespace

bool RunInstaller(const PackageFile& package) {
  const std::string& path = package.Path();
  if (!package.IsOpen() || path.empty() || !os::IsCleanText(path)) {
    return false;
  }
  // An exit we did not see (the host reaps children) says nothing about
  // whether the package was handed over: that is no success.
  const common::ProgramRun run = Open(path);
  return run.end == common::ProgramEnd::kExited && run.exitStatus == 0;
}

void OpenUrl(const std::string& url) {
  if (!os::ParseUrl(url)) return;
  Open(url);
}

}  // namespace platform
