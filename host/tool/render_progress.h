// What a run shows on stderr while it works: a bar for sequences, the stage
// of a large single frame. On a terminal both redraw one line; elsewhere a
// sequence prints one line per frame and a single frame prints nothing.
#pragma once

#include <cstdint>
#include <string>

namespace host::cli {

class Progress {
 public:
  explicit Progress(int total);
  // `count` frames of the total are done, the last written to `name`.
  void Done(int count, const std::string& name);
  // Leaves the bar's line before an error message.
  void Abandon();

 private:
  int total_;
  bool terminal_;
};

// A single frame larger than a few megapixels takes seconds; on a terminal
// each stage shows on one line that is cleared when the frame is done.
class FrameStages {
 public:
  FrameStages(bool single, uint64_t pixels);
  ~FrameStages();
  FrameStages(const FrameStages&) = delete;
  FrameStages& operator=(const FrameStages&) = delete;
  void Stage(const char* what, const std::string& name);

 private:
  static constexpr uint64_t kLargeFrame = 4u << 20;
  bool on_;
};

}  // namespace host::cli
