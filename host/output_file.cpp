#include "host/output_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPartialMark = ".doreza-";

// The partial file being written, for the signal handler.
char gPartialPath[4096];

void RemovePartialAndExit(int signal) {
  if (gPartialPath[0] != '\0') unlink(gPartialPath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string PartialName(const fs::path& target) {
  std::string name = ".";
  name.append(target.stem().string())
      .append(kPartialMark)
      .append(std::to_string(getpid()))
      .append(target.extension().string());
  return name;
}

// The writing process's id when `name` is one of our partial files, else 0.
pid_t PartialOwner(const std::string& name) {
  if (name.empty() || name[0] != '.') return 0;
  const size_t mark = name.rfind(kPartialMark);
  if (mark == std::string::npos || mark == 0) return 0;
  size_t at = mark + std::strlen(kPartialMark);
  const size_t digits = at;
  long long pid = 0;
  while (at < name.size() && at - digits < 10 && name[at] >= '0' &&
         name[at] <= '9') {
    pid = pid * 10 + (name[at] - '0');
    ++at;
  }
  if (at == digits || (at < name.size() && name[at] != '.')) return 0;
  return static_cast<pid_t>(pid);
}

void Replace(std::string& text, const std::string& from,
             const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool ShortWriteError(int error) {
  return error == EFBIG || error == ENOSPC || error == EDQUOT || error == EIO;
}

bool AtSizeLimit(const fs::path& file) {
  struct rlimit limit {};
  struct stat st {};
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
         limit.rlim_cur != RLIM_INFINITY && stat(file.c_str(), &st) == 0 &&
         static_cast<rlim_t>(st.st_size) >= limit.rlim_cur;
}

}  // namespace

std::string ResolveOutput(const std::string& path) {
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

std::string WhyNotWritable(const std::string& path) {
  const std::string target = ResolveOutput(path);
  if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) {
    return std::strerror(errno);
  }
  const fs::path parent = fs::path(target).parent_path();
  const std::string folder = parent.empty() ? std::string(1, '.') : parent.string();
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    std::string why = "cannot create files in '";
    why.append(folder).append("': ").append(std::strerror(errno));
    return why;
  }
  return "";
}

void RemoveStalePartials(const std::string& folder) {
  std::error_code ec;
  const fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const pid_t owner = PartialOwner(it->path().filename().string());
    if (owner <= 0 || !it->is_regular_file(ec)) continue;
    // Alive, or alive under another user: leave it.
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

void InstallPartialFileCleanup() {
  std::signal(SIGINT, RemovePartialAndExit);
  std::signal(SIGTERM, RemovePartialAndExit);
  std::signal(SIGHUP, RemovePartialAndExit);
  // Past `ulimit -f` a write then fails with EFBIG, which we report.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool WriteReplacing(const std::string& target, const WriteFunction& write,
                    std::string& error) {
  const fs::path final(target);
  const fs::path partial = final.parent_path() / PartialName(final);
  std::snprintf(gPartialPath, sizeof gPartialPath, "%s", partial.c_str());
  errno = 0;
  bool ok = false;
  try {
    ok = write(partial.string(), error);
  } catch (...) {
    // A render that failed part way through a file of several parts.
    unlink(partial.c_str());
    gPartialPath[0] = '\0';
    throw;
  }
  int writeErrno = errno;
  // Some writers (PNG's) drop the result of their writes and report
  // success on a short file; the system's error, or a file that stops at
  // the size limit, gives them away.
  if (ok && (ShortWriteError(writeErrno) || AtSizeLimit(partial))) {
    ok = false;
    if (!ShortWriteError(writeErrno)) writeErrno = EFBIG;
    error = std::strerror(writeErrno);
  }
  if (ok) {
    struct stat old {};
    if (stat(target.c_str(), &old) == 0 &&
        chmod(partial.c_str(), old.st_mode & 07777) != 0) {
      ok = false;
      error = std::strerror(errno);
    }
  }
  if (ok && std::rename(partial.c_str(), target.c_str()) != 0) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) {
    unlink(partial.c_str());
    Replace(error, partial.string(), target);
    // Libraries often say only that a write failed; the system says why.
    if (writeErrno != 0) {
      const std::string reason = std::strerror(writeErrno);
      if (error.find(reason) == std::string::npos) {
        error += error.empty() ? reason : " (" + reason + ")";
      }
    }
  }
  gPartialPath[0] = '\0';
  return ok;
}

}  // namespace host
