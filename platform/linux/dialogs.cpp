// Menus and alerts through zenity. Without a display, or without the tool,
// they give "no choice" at once rather than block the host.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/run_program.h"
#include "platform/linux/text.h"
#include "platform/platform.h"

namespace platform {
namespace {

// What a separator looks like in the list. It can be selected there (a list
// has no unselectable rows), but choosing it counts as no choice.
constexpr char kSeparatorRow[] =
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500";
constexpr char kCheckMark[] = "\u2713";

// A dialog left open this long is taken as dismissed, so that no host
// waits for ever on a window that nobody sees.
constexpr std::chrono::minutes kDialogTimeLimit{10};

// zenity with `arguments`, its standard input `input` when given; true
// when it exited with status 0 (OK, or a row chosen), and what it printed.
bool RunZenity(std::vector<std::string> arguments,
               std::optional<std::string> input, std::string* printed) {
  common::ProgramRequest request;
  request.argv = std::move(arguments);
  request.argv.insert(request.argv.begin(), "zenity");
  request.searchPath = true;
  request.input = std::move(input);
  request.captureOutput = true;
  request.timeLimit = kDialogTimeLimit;
  common::ProgramRun run = common::RunProgram(request);
  if (run.end != common::ProgramEnd::kExited || run.exitStatus != 0)
    return false;
  if (printed != nullptr) *printed = std::move(run.output);
  return true;
}

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && x11[0] != '\0') ||
         (wayland != nullptr && wayland[0] != '\0');
}

// One line of the list; a line break would split the entry into two cells.
std::string Cell(const std::string& text) {
  if (!os::IsCleanText(text)) return {};
  std::string cell = text;
  for (char& c : cell)
    if (c == '\n' || c == '\r') c = ' ';
  return cell;
}

std::string Clean(const std::string& text) {
  return os::IsCleanText(text) ? text : std::string();
}

}  // namespace

int ShowMenu(const std::vector<MenuItem>& items) {
  if (items.empty() || !HasDisplay()) return -1;
  // Three cells per entry: its index (hidden, and what zenity prints back),
  // its check mark and its title. The cells go through standard input, where
  // a title that starts with "-" cannot pass for an option.
  std::string rows;
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    rows += std::to_string(i) + "\n";
    rows += std::string(item.checkMark ? kCheckMark : "") + "\n";
    rows += (item.title.empty() ? std::string(kSeparatorRow)
                                : Cell(item.title)) +
            "\n";
  }
  std::string chosen;
  if (!RunZenity({"--list", "--title=", "--text=", "--hide-header",
                  "--column=", "--column=", "--column=", "--hide-column=1",
                  "--print-column=1"},
                 std::move(rows), &chosen))
    return -1;
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r'))
    chosen.pop_back();
  if (chosen.empty() || chosen.size() > 9 ||
      chosen.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  const size_t index = std::stoul(chosen);
  if (index >= items.size() || items[index].title.empty()) return -1;
  return static_cast<int>(index);
}

bool Message(const std::string& title, const std::string& text,
             bool withCancel) {
  if (!HasDisplay()) return false;
  std::vector<std::string> arguments = {
      withCancel ? "--question" : "--info",
      "--title=" + Clean(title), "--text=" + Clean(text), "--no-markup",
      "--ok-label=OK"};
  if (withCancel) arguments.push_back("--cancel-label=Cancel");
  // Closing the window, Escape and Cancel all end zenity with status 1.
  return RunZenity(std::move(arguments), std::nullopt, nullptr);
}

}  // namespace platform
