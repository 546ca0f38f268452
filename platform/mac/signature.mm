// Installer signatures on macOS: the system's own check (pkgutil), which
// knows the roots the system trusts, held to what a Developer ID package for
// distribution reports (the exact status, our signer's exact name, Apple's
// root at the end of the chain), then our own reading of the archive for
// what the signature does not cover.
#import <Foundation/Foundation.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "build_config.h"
#include "platform/mac/pkgutil_report.h"
#include "platform/pkgsig/xar_reader.h"
#include "platform/platform.h"

#if defined(__APPLE__) && !__has_feature(objc_arc)
#error "the macOS platform layer is built with automatic reference counting"
#endif

namespace platform {
namespace {

constexpr char kPkgutil[] = "/usr/sbin/pkgutil";
// pkgutil's report is a few lines per certificate.
constexpr size_t kMaxReportBytes = 1 << 20;
// A check that takes longer than this is not going to finish well.
constexpr int kPkgutilSeconds = 60;

int64_t MonotonicMillis() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Neither end may reach another child that the host starts meanwhile. macOS
// has no pipe2, so the flag follows at once; our own child gets only the
// descriptors its file actions name (POSIX_SPAWN_CLOEXEC_DEFAULT).
bool CloseOnExecPipe(int ends[2]) {
  if (pipe(ends) != 0) return false;
  if (fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0 ||
      fcntl(ends[1], F_SETFD, FD_CLOEXEC) != 0) {
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  return true;
}

// Reaps the child within the deadline, killing it when the deadline passes.
// True only for a normal exit with status 0.
bool FinishedCleanly(pid_t child, int64_t deadline) {
  int status = 0;
  for (;;) {
    const pid_t reaped = waitpid(child, &status, WNOHANG);
    if (reaped == child) break;
    if (reaped < 0 && errno == EINTR) continue;
    // Lost track of it (reaped elsewhere, or SIGCHLD ignored): its exit
    // status is unknown, and its number may already be another process's.
    if (reaped < 0) return false;
    if (MonotonicMillis() >= deadline) {
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    usleep(10000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs pkgutil --check-signature PATH with a time limit; its standard
// output, and whether it exited with status 0 in time.
bool CheckSignature(const std::string& path, std::string& report) {
  int pipeEnds[2];
  if (!CloseOnExecPipe(pipeEnds)) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  // Only the descriptors named above reach pkgutil, and it starts with no
  // signal blocked whatever this worker thread blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(
      &attributes, static_cast<short>(POSIX_SPAWN_CLOEXEC_DEFAULT |
                                      POSIX_SPAWN_SETSIGMASK));
  std::string pathArg = path;
  char command[] = "/usr/sbin/pkgutil";
  char option[] = "--check-signature";
  char* argv[] = {command, option, pathArg.data(), nullptr};
  // Its report is read as English text.
  char language[] = "LANG=C";
  char locale[] = "LC_ALL=C";
  char* envp[] = {language, locale, nullptr};
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, kPkgutil, &actions, &attributes, argv, envp);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return false;
  }

  const int64_t deadline = MonotonicMillis() + kPkgutilSeconds * 1000;
  char buffer[4096];
  bool tooLong = false;
  bool timedOut = false;
  for (;;) {
    const int64_t left = deadline - MonotonicMillis();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd wait{pipeEnds[0], POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;  // the deadline check above ends it
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (report.size() + static_cast<size_t>(got) > kMaxReportBytes) {
      tooLong = true;  // keep draining so the child can finish
      continue;
    }
    report.append(buffer, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  const bool clean = FinishedCleanly(child, timedOut ? 0 : deadline);
  return clean && !tooLong && !timedOut;
}

}  // namespace

bool SignedByOrvo(const PackageFile& package) {
  @autoreleasepool {
    try {
      // pkgutil reads the file by its path: the package's own, read-only
      // copy in a folder only this process writes.
      const std::string& path = package.Path();
      if (!package.IsOpen()) return false;
      // The report repeats the path; a line break in it could forge lines.
      if (path.empty() || path.find_first_of("\r\n") != std::string::npos) {
        return false;
      }
      std::string report;
      if (!CheckSignature(path, report) || !mac::ReportNamesTrustedSigner(report, kInstallerSigner)) {
        return false;
      }
      // The signature covers the table of contents; every file's data must
      // still match the checksum it gives.
      pkgsig::FileSource source(package.Descriptor());
      return source.IsOpen() && pkgsig::ReadSoundArchive(source).has_value();
    } catch (...) {
      return false;
    }
  }
}

}  // namespace platform
