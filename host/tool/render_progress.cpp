/*
 * Draws progress on stderr, with the terminal test made once, at construction. Redraws start with
 * a carriage return and end by clearing the rest of the line, so a shorter name leaves no tail of
 * a longer one.
 */
#include "host/tool/render_progress.h"

#include <unistd.h>

#include <cstdio>

namespace host::cli {

Progress::Progress(int total)
    : total_(total), terminal_(isatty(STDERR_FILENO) != 0) {}

void Progress::Done(int count, const std::string& name) {
  if (terminal_) {
    constexpr int kBar = 30;
    // Rounds down: 5 of 12 frames fill 12 of 30 cells. `total_` must not be zero, nor `count`
    // exceed it.
    const int filled = count * kBar / total_;
    std::fprintf(stderr, "\r[%s%s] %d/%d %s\033[K",
                 std::string(filled, '#').c_str(),
                 std::string(kBar - filled, '.').c_str(), count, total_,
                 name.c_str());
    if (count == total_) std::fputc('\n', stderr);
  } else {
    std::fprintf(stderr, "frame %d/%d: %s\n", count, total_, name.c_str());
  }
  std::fflush(stderr);
}

void Progress::Abandon() {
  if (terminal_) std::fputc('\n', stderr);
}

FrameStages::FrameStages(bool single, uint64_t pixels)
    : on_(single && pixels >= kLargeFrame && isatty(STDERR_FILENO) != 0) {}

FrameStages::~FrameStages() {
  if (on_) std::fprintf(stderr, "\r\033[K");
}

void FrameStages::Stage(const char* what, const std::string& name) {
  if (!on_) return;
  std::fprintf(stderr, "\r%s %s\033[K", what, name.c_str());
  std::fflush(stderr);
}

}  // namespace host::cli
