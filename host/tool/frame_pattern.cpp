/*
 * Finds the frame number's place in a file name and uses it to list the frames on disk and to word
 * messages about them. FindPattern splits a path into the text before and after the number and its
 * width; FramePattern::Name puts a number back between them. ExistingFrames relies on that round
 * trip to accept a file, and returns the ascending list that FrameRanges needs.
 */
#include "host/tool/frame_pattern.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace host::cli {

namespace fs = std::filesystem;

// Only the first pattern in the name counts. In "shots/a.####.png" the name starts at 6 and the
// run covers 2 to 6 within it, so width is 4, before is "shots/a." and after is ".png".
FramePattern FindPattern(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  const size_t nameAt = path.size() - name.size();
  FramePattern p;
  for (size_t i = 0; i < name.size() && !p.found; ++i) {
    size_t end = i;
    if (name[i] == '#') {
      while (end < name.size() && name[end] == '#') ++end;
      p.width = static_cast<int>(end - i);
      p.found = true;
    } else if (name[i] == '%') {
      // %d, %0Nd or %Nd with a one-digit N.
      end = i + 1;
      if (end < name.size() && name[end] == '0') ++end;
      if (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) {
        p.width = name[end] - '0';
        ++end;
      }
      if (end < name.size() && name[end] == 'd') {
        ++end;
        p.found = true;
      } else {
        // A '%' that starts no pattern may already have set a width. Without the reset, "%2x_%d"
        // would pad the later "%d" to two digits.
        p.width = 0;
      }
    }
    if (p.found) {
      p.before = path.substr(0, nameAt + i);
      p.after = path.substr(nameAt + end);
    }
  }
  return p;
}

std::vector<int> ExistingFrames(const FramePattern& pattern) {
  std::vector<int> frames;
  const fs::path folder = fs::path(pattern.before).parent_path();
  const std::string head = fs::path(pattern.before).filename().string();
  std::error_code ec;
  // With an error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The name must be longer than both ends together, which leaves at least one character for the
    // number and keeps head and after from overlapping.
    if (name.size() <= head.size() + pattern.after.size() ||
        name.compare(0, head.size(), head) != 0 ||
        !name.ends_with(pattern.after)) {
      continue;
    }
    const std::string digits = name.substr(
        head.size(), name.size() - head.size() - pattern.after.size());
    // At most nine digits, so stoi cannot overflow an int.
    if (digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
      continue;
    }
    const int frame = std::stoi(digits);
    // Writing the number back must give the same name. For "####", "00012" reads as 12 but is
    // written "0012", so it is left out, while "12345" passes. This also keeps a frame from being
    // listed twice.
    if (fs::path(pattern.Name(frame)).filename() == name) {
      frames.push_back(frame);
    }
  }
  // Directory order is unspecified.
  std::sort(frames.begin(), frames.end());
  return frames;
}

// Joins runs in which each number is one more than the last, so the input must be ascending. An
// empty list gives an empty text.
std::string FrameRanges(const std::vector<int>& frames) {
  std::string text;
  for (size_t i = 0; i < frames.size();) {
    size_t j = i;
    while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(frames[i]);
    if (j > i) text.append(1, '-').append(std::to_string(frames[j]));
    i = j + 1;
  }
  return text;
}

std::string NoFrameMessage(const std::string& path,
                           const FramePattern& pattern) {
  const std::string folder = fs::path(pattern.before).parent_path().string();
  // What the user typed for the number, "####" in "shots/a.####.png": 16 - 8 - 4 = 4 characters.
  // `pattern` must come from this same path, or the lengths do not add up.
  const std::string token = path.substr(
      pattern.before.size(),
      path.size() - pattern.before.size() - pattern.after.size());
  const std::string example = fs::path(pattern.Name(1)).filename().string();
  const std::string digits =
      pattern.width > 1
          ? "at least " + std::to_string(pattern.width) +
                " digits, zeros in front"
          : "digits without zeros in front";
  return "no file in " +
         (folder.empty() ? std::string("the current folder")
                         : "'" + folder + "'") +
         " matches '" + fs::path(path).filename().string() + "': " + token +
         " stands for a frame number in " + digits + ", as in '" + example +
         "'";
}

}  // namespace host::cli
