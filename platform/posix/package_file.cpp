// Downloaded packages taken into a private copy, the same on every POSIX
// system: what the checks read and what the installer opens is one file that
// nothing else writes.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr size_t kChunk = 65536;

int OpenNoFollow(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool IsRegular(int fd, struct stat& info) {
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool CopyAll(int from, int to) {
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<size_t>(n))) return false;
  }
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The copy at `copy`, written from `source`, read-only and open for
// reading; not open when anything fails (and then nothing is left).
PackageFile CopyInto(int source, const std::string& copy) {
  const int out = OpenNoFollow(copy, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (out < 0) return {};
  bool ok = CopyAll(source, out) && fchmod(out, 0400) == 0;
  struct stat written {};
  ok = ok && fstat(out, &written) == 0;
  ok = (::close(out) == 0) && ok;
  PackageFile package(ok ? OpenNoFollow(copy, O_RDONLY) : -1, copy);
  struct stat opened {};
  // The name must still be the file written: only this process can enter
  // the folder, but a check costs nothing.
  if (!package.IsOpen() || !IsRegular(package.Descriptor(), opened) ||
      opened.st_dev != written.st_dev || opened.st_ino != written.st_ino) {
    package.Close();
    ::unlink(copy.c_str());
    return {};
  }
  return package;
}

}  // namespace

PackageFile TakeDownload(const std::string& downloaded) {
  if (downloaded.empty() || downloaded.find('\0') != std::string::npos) {
    return {};
  }
  const int source = OpenNoFollow(downloaded, O_RDONLY);
  // Whatever happens next, the download itself goes: a refused or damaged
  // one must not stay behind, and a good one lives on as the copy.
  ::unlink(downloaded.c_str());
  struct stat info {};
  if (source < 0) return {};
  if (!IsRegular(source, info)) {
    ::close(source);
    return {};
  }
  // mkdtemp makes the folder with mode 0700 under a name no one can guess.
  std::string folder = FolderOf(downloaded) + "/package-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    ::close(source);
    return {};
  }
  PackageFile package = CopyInto(source, folder + "/" + NameOf(downloaded));
  ::close(source);
  if (!package.IsOpen()) ::rmdir(folder.c_str());
  return package;
}

void DiscardPackage(PackageFile& package) {
  package.Close();
  if (package.Path().empty()) return;
  ::unlink(package.Path().c_str());
  ::rmdir(FolderOf(package.Path()).c_str());
}

}  // namespace platform
