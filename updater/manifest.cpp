#include "updater/manifest.h"

#include "updater/site.h"
#include "updater/version.h"

namespace updater {
namespace {

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

std::string JsonString(const std::string& json, const std::string& key) {
  const std::size_t keyAt = json.find('"' + key + '"');
  if (keyAt == std::string::npos) return {};
  const std::size_t colon = json.find(':', keyAt);
  if (colon == std::string::npos) return {};
  const std::size_t open = json.find('"', colon);
  if (open == std::string::npos) return {};
  const std::size_t close = json.find('"', open + 1);
  if (close == std::string::npos) return {};
  return json.substr(open + 1, close - open - 1);
}

Manifest ReadManifest(const std::string& body) {
  Manifest manifest{JsonString(body, kManifestMacVersion),
                    JsonString(body, kManifestMacUrl),
                    JsonString(body, kManifestMacSha256)};
  // A platform-neutral version is never paired with a package.
  if (manifest.version.empty()) {
    manifest = Manifest{JsonString(body, kManifestVersion), {}, {}};
  }
  return manifest;
}

// The settings file has no escape for a line break, so a manifest that
// carries one is as unusable as one without a version.
bool Usable(const Manifest& manifest) {
  return ParseVersion(manifest.version) && !HasLineBreak(manifest.version) &&
         !HasLineBreak(manifest.url) && !HasLineBreak(manifest.sha);
}

bool OurUrl(const std::string& url) { return url.starts_with(SiteRoot()); }

bool IsPackageUrl(const std::string& url) {
  return OurUrl(url) && url.ends_with(".pkg");
}

bool IsLowercaseDigest(const std::string& sha) {
  if (sha.size() != kSha256HexLength) return false;
  for (const char c : sha) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace updater
