#include "platform/files/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace platform::files {
namespace {

namespace fs = std::filesystem;

constexpr const char kMark[] = ".doreza-";
constexpr size_t kRandomLength = 6;  // what mkostemps fills in
constexpr size_t kNameMax = 255;

// The temporary file in progress, for the signal handler.
char gTemporary[4096];

void RemoveTemporaryAndExit(int signal) {
  if (gTemporary[0] != '\0') unlink(gTemporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string Reason(int error) { return std::strerror(error); }

// The permission bits the umask leaves a new file. Linux shows the umask
// without changing it; elsewhere it is set and put back at once.
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) {
      return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6,
                                                      nullptr, 8));
    }
  }
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

std::string FolderOf(const std::string& path) {
  const std::string parent = fs::path(path).parent_path().string();
  return parent.empty() ? std::string(".") : parent;
}

// ".NAME.doreza-PID-XXXXXX.EXT" within the system's limit on names; the
// stem gives way first, then the extension.
std::string TemporaryTemplate(const fs::path& target, size_t& suffixLength) {
  std::string stem = target.stem().string();
  std::string extension = target.extension().string();
  const std::string middle = kMark + std::to_string(getpid()) + "-" +
                             std::string(kRandomLength, 'X');
  if (1 + middle.size() + extension.size() > kNameMax) extension.clear();
  const size_t room = kNameMax - 1 - middle.size() - extension.size();
  if (stem.size() > room) stem.resize(room);
  suffixLength = extension.size();
  return "." + stem + middle + extension;
}

// Gives the file open as `fd` the owner and group of `old` as far as we
// may, as `cp -p` does: root keeps both, another user at least a group it
// belongs to. The mode to set is returned: set-user-ID and set-group-ID
// bits stay only with the owner and group they were given for, so that a
// replacement never lends them to whoever wrote it.
mode_t KeepOwner(int fd, const struct stat& old, mode_t mode) {
  struct stat mine {};
  if (fstat(fd, &mine) != 0) return mode & ~static_cast<mode_t>(06000);
  if (mine.st_uid == old.st_uid && mine.st_gid == old.st_gid) return mode;
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return mode;
  const uid_t keepOwner = static_cast<uid_t>(-1);
  if (mine.st_gid != old.st_gid && fchown(fd, keepOwner, old.st_gid) == 0) {
    mine.st_gid = old.st_gid;
  }
  if (mine.st_uid != old.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (mine.st_gid != old.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  return mode;
}

void FsyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems cannot flush a folder; the rename stands regardless.
  fsync(fd);
  close(fd);
}

}  // namespace

std::string ResolveLinks(const std::string& path) {
  fs::path current(path);
  // As the system does, give up on loops after 40 links.
  for (int links = 0; links < 40; ++links) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) break;
    const fs::path next = fs::read_symlink(current, ec);
    if (ec) break;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current.lexically_normal().string();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string WhyNotRegularFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Reason(errno);
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return Reason(EISDIR);
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    return "is a device, not a file";
  }
  if (S_ISFIFO(st.st_mode)) return "is a FIFO (named pipe), not a file";
  if (S_ISSOCK(st.st_mode)) return "is a socket, not a file";
  return "is not a regular file";
}

std::string WhyNotReplaceable(const std::string& target) {
  const std::string resolved = ResolveLinks(target);
  struct stat st {};
  if (stat(resolved.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Reason(EISDIR);
    // Renaming over a device or a FIFO would replace the node itself.
    if (!S_ISREG(st.st_mode)) return WhyNotRegularFile(resolved);
    if (access(resolved.c_str(), W_OK) != 0) return Reason(errno);
  } else if (errno != ENOENT) {
    return Reason(errno);
  }
  const std::string folder = FolderOf(resolved);
  struct stat fst {};
  if (stat(folder.c_str(), &fst) != 0) {
    return "folder '" + folder + "': " + Reason(errno);
  }
  if (!S_ISDIR(fst.st_mode)) {
    return "'" + folder + "' is not a folder";
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return "cannot create files in '" + folder + "': " + Reason(errno);
  }
  return "";
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(const std::string& target, std::string& error) {
  Abandon();
  // Callers check first, to refuse before any work; checked again here so
  // that nothing but a file is ever renamed over (a device node, as root).
  error = WhyNotReplaceable(target);
  if (!error.empty()) return false;
  target_ = ResolveLinks(target);
  size_t suffixLength = 0;
  const fs::path final(target_);
  std::string name =
      (final.parent_path() / TemporaryTemplate(final, suffixLength)).string();
  // Exclusive creation under a random name, mode 0600: no file or link
  // someone else placed can be written through, and no one reads the file
  // before it is complete.
  fd_ = mkostemps(name.data(), static_cast<int>(suffixLength), O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot create a file in '" + FolderOf(target_) +
            "': " + Reason(errno);
    return false;
  }
  temporary_ = name;
  std::snprintf(gTemporary, sizeof gTemporary, "%s", temporary_.c_str());
  return true;
}

bool FileReplacement::Write(const void* data, size_t size,
                            std::string& error) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = Reason(n < 0 ? errno : ENOSPC);
      Abandon();
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool FileReplacement::StillOurs() const {
  struct stat mine {}, named {};
  return fd_ >= 0 && fstat(fd_, &mine) == 0 &&
         lstat(temporary_.c_str(), &named) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool FileReplacement::Commit(std::string& error) {
  if (fd_ < 0) {
    error = "nothing to write";
    return false;
  }
  if (!StillOurs()) {
    error = "its temporary file '" + temporary_ +
            "' was replaced or removed by another process";
    Abandon();
    return false;
  }
  struct stat old {};
  const bool exists = stat(target_.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    error = S_ISDIR(old.st_mode) ? Reason(EISDIR) : WhyNotRegularFile(target_);
    Abandon();
    return false;
  }
  mode_t mode = exists ? (old.st_mode & 07777) : NewFileMode();
  const auto fail = [&](int code) {
    error = Reason(code);
    Abandon();
    return false;
  };
  if (exists) mode = KeepOwner(fd_, old, mode);
  if (fchmod(fd_, mode) != 0) return fail(errno);
  // Data a full disk or a failing device refuses shows here at the latest,
  // before the old file is given up.
  if (fsync(fd_) != 0) return fail(errno);
  const int fd = fd_;
  fd_ = -1;
  // Closed now: the temporary is ours by name alone.
  const auto failClosed = [&](int code) {
    unlink(temporary_.c_str());
    gTemporary[0] = '\0';
    temporary_.clear();
    error = Reason(code);
    return false;
  };
  if (close(fd) != 0) return failClosed(errno);
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return failClosed(errno);
  }
  gTemporary[0] = '\0';
  temporary_.clear();
  FsyncFolder(FolderOf(target_));
  return true;
}

void FileReplacement::Abandon() {
  if (fd_ >= 0) {
    if (StillOurs()) unlink(temporary_.c_str());
    close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) gTemporary[0] = '\0';
  temporary_.clear();
}

void RemoveTemporaryOnSignals() {
  std::signal(SIGINT, RemoveTemporaryAndExit);
  std::signal(SIGTERM, RemoveTemporaryAndExit);
  std::signal(SIGHUP, RemoveTemporaryAndExit);
  std::signal(SIGXFSZ, SIG_IGN);
}

long TemporaryOwner(const std::string& name) {
  if (name.empty() || name[0] != '.') return 0;
  const size_t mark = name.rfind(kMark);
  if (mark == std::string::npos || mark == 0) return 0;
  size_t at = mark + std::strlen(kMark);
  const size_t digits = at;
  long pid = 0;
  while (at < name.size() && at - digits < 10 && name[at] >= '0' &&
         name[at] <= '9') {
    pid = pid * 10 + (name[at] - '0');
    ++at;
  }
  if (at == digits) return 0;
  // The random part of this version's names; earlier ones had none.
  if (at < name.size() && name[at] == '-') {
    const size_t random = ++at;
    while (at < name.size() && std::isalnum(static_cast<unsigned char>(
                                   name[at]))) {
      ++at;
    }
    if (at - random != kRandomLength) return 0;
  }
  if (at < name.size() && name[at] != '.') return 0;
  return pid;
}

void RemoveStaleTemporaries(const std::string& folder) {
  std::error_code ec;
  const fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const long owner = TemporaryOwner(it->path().filename().string());
    if (owner <= 0 || !it->is_regular_file(ec)) continue;
    // Alive, or alive under another user: leave it.
    if (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

}  // namespace platform::files
