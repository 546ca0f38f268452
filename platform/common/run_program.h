// Starting a helper program from inside a host (pkgutil, the desktop's
// opener, the dialog tool): an argument vector and never a shell, a time
// limit that kills, a cap on what it prints, and no descriptor or signal
// setting of the host reaching it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::common {

struct ProgramRequest {
  // argv[0] names the program: a path, or a name looked up on PATH when
  // `searchPath` is set.
  std::vector<std::string> argv;
  bool searchPath = false;
  // The child's whole environment ("NAME=value" entries); none: the host's.
  std::optional<std::vector<std::string>> environment;
  // Its standard input; none: an empty one. Standard error goes nowhere.
  std::optional<std::string> input;
  // Keep its standard output (up to `outputLimit` bytes; more kills it).
  // Leave this off for programs that leave children running: the output is
  // read to its end, and they would hold it open.
  bool captureOutput = false;
  size_t outputLimit = 65536;
  std::chrono::milliseconds timeLimit{10000};
};

enum class ProgramEnd {
  kNotStarted,     // bad argument vector, or the program could not start
  kExited,         // exited by itself; `exitStatus` holds its status
  kSignalled,      // killed by a signal that was not ours
  kTimedOut,       // still running at the time limit: we killed it
  kOutputTooLong,  // printed more than the limit: we killed it
  // It has ended, but its exit status went to someone else: a host that
  // ignores SIGCHLD has the system discard it, and a host that reaps every
  // child takes it. Nothing about how it ended is known.
  kEndedUnseen,
};

struct ProgramRun {
  ProgramEnd end = ProgramEnd::kNotStarted;
  int exitStatus = -1;  // when kExited
  int signal = 0;       // when kSignalled
  std::string output;
  // The output was read to its end: the write side closed, or the exit was
  // seen and everything it had written was read. A run whose exit went
  // unseen is complete only when its output reached end of file in time.
  bool outputComplete = false;
};

// Runs the program and waits for it, and only it, within the time limit.
// Never throws on ordinary failures; never signals a process it has not
// seen alive.
ProgramRun RunProgram(const ProgramRequest& request);

}  // namespace platform::common
