// Small stand-in programs that tests write as shell scripts, and what the
// tests watch while running them: the open descriptors and who collects a
// child's exit.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace platformtest {

// Writes "#!/bin/sh" and `body` to an executable file in `dir`.
inline std::string WriteScript(const testsupport::TempDir& dir,
                               const std::string& name,
                               const std::string& body) {
  const std::string path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0700);
  return path;
}

// The descriptors this process has open.
inline int OpenDescriptors() {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  int count = 0;
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count - 3;  // ".", ".." and the listing's own descriptor
}

// How the host treats its children's exits for the length of a test.
enum class Reaping {
  kOurs,         // nothing set: our waitpid collects our child
  kIgnored,      // SIGCHLD ignored: the system discards every exit status
  kHostReapsAll  // a SIGCHLD handler that collects every child
};

inline const char* Name(Reaping reaping) {
  switch (reaping) {
    case Reaping::kOurs:
      return "Ours";
    case Reaping::kIgnored:
      return "Ignored";
    case Reaping::kHostReapsAll:
      return "HostReapsAll";
  }
  return "?";
}

class ScopedReaping {
 public:
  explicit ScopedReaping(Reaping reaping) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    switch (reaping) {
      case Reaping::kOurs:
        action.sa_handler = SIG_DFL;
        break;
      case Reaping::kIgnored:
        action.sa_handler = SIG_IGN;
        break;
      case Reaping::kHostReapsAll:
        action.sa_handler = ReapAll;
        break;
    }
    sigaction(SIGCHLD, &action, &saved_);
  }
  ~ScopedReaping() { sigaction(SIGCHLD, &saved_, nullptr); }
  ScopedReaping(const ScopedReaping&) = delete;
  ScopedReaping& operator=(const ScopedReaping&) = delete;

 private:
  static void ReapAll(int) {
    const int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
  }
  struct sigaction saved_ {};
};

}  // namespace platformtest
