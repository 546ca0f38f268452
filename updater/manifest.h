// The update manifest as the updater reads it: a few string members of a
// small JSON object, found by a scanner rather than a parser.
#pragma once

#include <cstddef>
#include <string>

namespace updater {

// The members the updater reads; the release tools write the same names.
inline constexpr char kManifestMacVersion[] = "mac_version";
inline constexpr char kManifestMacUrl[] = "mac_url";
inline constexpr char kManifestMacSha256[] = "mac_sha256";
inline constexpr char kManifestVersion[] = "version";

// A SHA-256 digest written as lowercase hexadecimal.
inline constexpr std::size_t kSha256HexLength = 64;

struct Manifest {
  std::string version;
  std::string url;
  std::string sha;
};

// A scanner, not a JSON parser: the first quoted occurrence of the key wins,
// the value is whatever lies between the next two quotes after its colon,
// and escapes are not decoded. Empty when not found.
std::string JsonString(const std::string& json, const std::string& key);

// The macOS release, or else the platform-neutral version without a
// package.
Manifest ReadManifest(const std::string& body);

// A manifest names a version the updater can record.
bool Usable(const Manifest& manifest);

// True when the URL begins with the maker's site root, byte for byte.
bool OurUrl(const std::string& url);

// An installer package on the maker's site.
bool IsPackageUrl(const std::string& url);

// Exactly kSha256HexLength characters of 0-9 and a-f.
bool IsLowercaseDigest(const std::string& sha);

}  // namespace updater
