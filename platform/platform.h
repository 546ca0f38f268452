// The operating-system services the updater and the header use. Every
// function reports failure through its result (false, an empty string, -1)
// and never throws on ordinary failures.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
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

// An installer package held open, read-only. The digest, signature and
// metadata checks all read this one open file, and the installer is handed
// the same file by its path, so what was checked is what is installed.
// Closes the file when it goes; moving only.
class PackageFile {
 public:
  PackageFile() = default;
  // Takes `descriptor` (open for reading) of the file at `path`.
  PackageFile(int descriptor, std::string path)
      : descriptor_(descriptor), path_(std::move(path)) {}
  ~PackageFile() { Close(); }
  PackageFile(PackageFile&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)),
        path_(std::move(other.path_)) {}
  PackageFile& operator=(PackageFile&& other) noexcept {
    if (this != &other) {
      Close();
      descriptor_ = std::exchange(other.descriptor_, -1);
      path_ = std::move(other.path_);
    }
    return *this;
  }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  bool IsOpen() const { return descriptor_ >= 0; }
  int Descriptor() const { return descriptor_; }
  const std::string& Path() const { return path_; }

  void Close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_ = -1;
  std::string path_;
};

// Takes a finished download out of reach of anything else that writes the
// download folder (a late or second download, another program): copies it
// once into a new folder beside it that only this process may enter, makes
// the copy read-only, opens it, and removes `downloaded`. Not open on
// failure; `downloaded` is removed then too.
PackageFile TakeDownload(const std::string& downloaded);

// Removes a package taken by TakeDownload, and its folder, and closes it.
void DiscardPackage(PackageFile& package);

// SHA-256 of the file's bytes as 64 lowercase hex digits; empty on failure.
std::string Sha256File(const PackageFile& package);

// True only when the installer package carries a valid signature by the
// maker's signing identity.
bool SignedByOrvo(const PackageFile& package);

// Guards against a relabelled older release: false when the package's own
// metadata names an identifier other than ours or a version other than
// `version`. A package without such metadata passes.
bool PackageIsRelease(const PackageFile& package, const std::string& version);

// Hands the package to the system's installer. True when the request was
// accepted.
bool RunInstaller(const PackageFile& package);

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
