// The maker's web addresses, all built from the configured site host.
#pragma once

#include <string_view>

namespace updater {

std::string_view SiteHost();
// "https://" + host + "/": the prefix every address of ours begins with.
std::string_view SiteRoot();
std::string_view ManifestUrl();
std::string_view DownloadPageUrl();
std::string_view ChangelogUrl();

}  // namespace updater
