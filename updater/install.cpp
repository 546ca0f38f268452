#include "updater/install.h"

#include "platform/platform.h"
#include "updater/manifest.h"
#include "updater/site.h"
#include "updater/state.h"
#include "updater/version.h"

namespace updater {
namespace {

// The worker owns its strings and takes gLock once, to publish the result.
void RunUpdate(std::string version, std::string url, std::string sha) {
  const InstallStep result = DownloadAndInstall(version, url, sha);
  std::lock_guard<std::mutex> lock(gLock);
  gStep = result;
  gStepVersion = version;
}

}  // namespace

// The order is fixed: digest, then signature, then the release check, and
// the installer opens only after all three pass, on the same file.
InstallStep DownloadAndInstall(const std::string& version,
                               const std::string& url, const std::string& sha) {
  const std::string folder = platform::DownloadDir();
  const std::string name = url.substr(url.rfind('/') + 1);
  if (folder.empty() || name.empty() ||
      name.find_first_of("/:\\") != std::string::npos) {
    return InstallStep::Failed;
  }
  const std::string path = folder + "/" + name;
  if (!platform::Download(url, path, kPackageLimitBytes)) {
    return InstallStep::Failed;
  }
  // From here on every check reads the one file the installer gets.
  platform::PackageFile package = platform::TakeDownload(path);
  if (!package.IsOpen()) return InstallStep::Failed;
  if (platform::Sha256File(package) == sha &&
      platform::SignedByOrvo(package) &&
      platform::PackageIsRelease(package, version) &&
      platform::RunInstaller(package)) {
    return InstallStep::Launched;
  }
  // A refused package is not left where the user or a later run might
  // open it.
  platform::DiscardPackage(package);
  return InstallStep::Failed;
}

// The step turns to Downloading in the same critical section that tested
// it, so a second call finds it and there is never more than one worker.
void StartUpdate() {
  std::string version;
  std::string url;
  std::string sha;
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (gStep == InstallStep::Downloading || gStep == InstallStep::Launched) {
      return;
    }
    version = Setting(setting::kLatest);
    url = Setting(setting::kLatestUrl);
    sha = Setting(setting::kLatestSha256);
    if (!Newer(version, kRunningVersion)) return;
    if (IsPackageUrl(url) && IsLowercaseDigest(sha)) {
      gStep = InstallStep::Downloading;
      gStepVersion = version;
    } else {
      url.clear();
    }
  }
  if (url.empty()) {
    platform::OpenUrl(std::string(DownloadPageUrl()));
    return;
  }
  try {
    StartDetached([version, url, sha] { RunUpdate(version, url, sha); });
  } catch (...) {
    // Without a worker nothing would ever leave Downloading.
    std::lock_guard<std::mutex> lock(gLock);
    gStep = InstallStep::Failed;
    throw;
  }
}

}  // namespace updater
