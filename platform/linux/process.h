// Starting a helper program (the desktop's opener, the dialog tool) safely
// from inside a host: found on PATH, given an argument vector, never a shell.
#pragma once

#include <string>
#include <vector>

namespace platform::os {

struct ToolRun {
  bool exited = false;  // it started and ended by exiting (not by a signal)
  int status = -1;      // its exit status when `exited`
  std::string output;   // its standard output, when asked for
};

// Runs `argv[0]` (looked up on PATH) with exactly `argv` and waits for that
// child, and only that child, to end. Its standard input is `input` when
// given, else empty; its standard output is captured when `captureOutput`
// (keep that off for programs that leave children running, or the wait for
// the end of the output would last as long as they do). The host's other
// descriptors and its signal dispositions do not reach the child.
ToolRun RunTool(const std::vector<std::string>& argv, const std::string* input,
                bool captureOutput);

}  // namespace platform::os
