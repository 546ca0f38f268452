// The operating-system services the updater and the header use. Every
// function reports failure through its result (false, an empty string, -1)
// and never throws on ordinary failures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// HTTPS GET of a small resource (at most 65,536 bytes). On success `body`
// receives exactly the response body; on failure it is left unchanged.
bool HttpGet(const std::string& url, std::string& body);

// HTTPS download of `url` to `destination`, 1 to `limitBytes` bytes long.
// On failure nothing is left at `destination`.
bool Download(const std::string& url, const std::string& destination,
              int64_t limitBytes);

// Per-user folder for the settings file; created when missing. Empty on
// failure.
std::string SettingsDir();

// Per-user private folder for downloaded packages; created when missing.
// Empty on failure.
std::string DownloadDir();

// SHA-256 of the file's bytes as 64 lowercase hex digits; empty on failure.
std::string Sha256File(const std::string& path);

// True only when the installer package carries a valid signature by the
// maker's signing identity.
bool SignedByOrvo(const std::string& path);

// Guards against a relabelled older release: false when the package's own
// metadata names an identifier other than ours or a version other than
// `version`. A package without such metadata passes.
bool PackageIsRelease(const std::string& path, const std::string& version);

// Hands the package to the system's installer. True when the request was
// accepted.
bool RunInstaller(const std::string& path);

struct MenuItem {
  std::string title;  // empty: a separator line
  bool checkMark = false;
};

// Pops up a menu at the pointer; the index of the entry chosen (separators
// counted) or -1.
int ShowMenu(const std::vector<MenuItem>& items);

// Modal alert with OK and, when asked, Cancel. True only for OK.
bool Message(const std::string& title, const std::string& text,
             bool withCancel);

// Opens a web page in the user's browser. Text that is not a URL is ignored.
void OpenUrl(const std::string& url);

}  // namespace platform
