// Numbered sequences of files: the frame-number pattern in a path, the
// frames of one that exist, and frame lists as people write them.
#pragma once

#include <string>
#include <vector>

namespace host::cli {

// A frame-number pattern: a run of '#' (its length is the width) or a
// printf-style %d / %0Nd.
struct FramePattern {
  std::string before, after;
  int width = 0;
  bool found = false;

  std::string Name(int frame) const {
    std::string number = std::to_string(frame);
    if (static_cast<int>(number.size()) < width) {
      number.insert(0, width - number.size(), '0');
    }
    return before + number + after;
  }
};


// The pattern in the file name of `path` (not its folders); found is false
// when there is none.
FramePattern FindPattern(const std::string& path);

// The frames of `pattern` whose files exist, in increasing order: those
// whose names the pattern writes exactly (frame 7 of "####" is 0007, not 7).
std::vector<int> ExistingFrames(const FramePattern& pattern);

// Why `path`, whose pattern is `pattern`, names no file: the folder that
// was searched and what the pattern stands for, with an example name.
std::string NoFrameMessage(const std::string& path,
                           const FramePattern& pattern);

// "2, 4-7, 9" for {2, 4, 5, 6, 7, 9}.
std::string FrameRanges(const std::vector<int>& frames);

}  // namespace host::cli
