// The download-and-install flow behind StartUpdate (declared in updater.h):
// a detached worker downloads the package, checks it and opens it.
#pragma once

#include <cstdint>
#include <string>

#include "updater/state.h"

namespace updater {

// The largest installer package the worker downloads (512 MiB).
inline constexpr int64_t kPackageLimitBytes = int64_t{512} * 1024 * 1024;

// The worker's steps, without the updater's state: download into the
// download folder, then digest, signature and release checks, then the
// installer. Launched or Failed.
InstallStep DownloadAndInstall(const std::string& version,
                               const std::string& url, const std::string& sha);

}  // namespace updater
