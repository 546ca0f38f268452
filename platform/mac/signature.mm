// Installer signatures on macOS: the system's own check (pkgutil), which
// knows the roots the system trusts, then the signer's name, then our own
// reading of the archive for what the signature does not cover.
#import <Foundation/Foundation.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "build_config.h"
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

// Runs pkgutil --check-signature PATH; its standard output, and whether it
// exited with status 0.
bool CheckSignature(const std::string& path, std::string& report) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                   O_WRONLY, 0);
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
      posix_spawn(&child, kPkgutil, &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return false;
  }
  char buffer[4096];
  bool tooLong = false;
  for (;;) {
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
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return !tooLong && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' ||
                           text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The report names the status, then the chain with the signer first:
//    Status: signed by a developer certificate issued by Apple for ...
//    Certificate Chain:
//     1. Developer ID Installer: Maker (TEAMID)
bool ReportNamesTrustedSigner(const std::string& report) {
  bool signedStatus = false;
  bool inChain = false;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    const std::string_view line =
        Trim(std::string_view(report).substr(start, end - start));
    start = end + 1;
    if (line.rfind("Status:", 0) == 0) {
      signedStatus = Trim(line.substr(7)).rfind("signed", 0) == 0;
    } else if (line == "Certificate Chain:") {
      inChain = true;
    } else if (inChain && line.rfind("1. ", 0) == 0) {
      return signedStatus && Trim(line.substr(3)) == kInstallerSigner;
    }
  }
  return false;
}

}  // namespace

bool SignedByOrvo(const std::string& path) {
  @autoreleasepool {
    try {
      // The report repeats the path; a line break in it could forge lines.
      if (path.empty() || path.find_first_of("\r\n") != std::string::npos) {
        return false;
      }
      std::string report;
      if (!CheckSignature(path, report) || !ReportNamesTrustedSigner(report)) {
        return false;
      }
      // The signature covers the table of contents; every file's data must
      // still match the checksum it gives.
      pkgsig::FileSource source(path);
      return source.IsOpen() && pkgsig::ReadArchive(source).has_value();
    } catch (...) {
      return false;
    }
  }
}

}  // namespace platform
