// doreza render: image files through the effect as a host renders footage.
// Each frame is read, handed to the plug-in in the host's own pixel format,
// converted back to the output file's convention and written beside its
// final name, then renamed into place.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "effect/param_table.h"
#include "host/cli.h"
#include "host/image_io.h"
#include "host/output_file.h"
#include "host/pixel_convert.h"
#include "host/render_frame.h"
#include "host/simulated_host.h"

namespace host::cli {
namespace {

namespace fs = std::filesystem;

// Reserved for errors the plug-in returns. Bad options, unreadable inputs, unwritable outputs and
// a module that does not load all exit with 2.
constexpr int kExitPluginFailure = 1;
constexpr int kExitUsage = 2;

enum class Depth { D8, D16, D32f };
enum class Missing { Error, Skip, Hold };

struct RenderOptions {
  std::string input, output, plugin;
  // Host and depth stay unset unless the user names them; ChooseApp and ChooseFormat then derive
  // them from the input's samples.
  std::optional<App> app;
  std::optional<Depth> depth;
  Controls controls;  // by the effect's parameter names
  std::optional<std::pair<int, int>> frames;
  Missing missing = Missing::Error;
  ReadLimits limits;
};

// Carries a complete message up to Render, which prints it and exits with 2. Code below Render
// throws instead of printing errors.
struct UsageError {
  std::string message;
};

void PrintHelp(std::ostream& out) {
  out << "usage: doreza render INPUT OUTPUT [options]\n"
         "\n"
         "Renders an image file (or a numbered sequence) through the Doreza\n"
         "effect in a simulated After Effects or Premiere Pro.\n"
         "\n"
         "  --host ae|premiere          host to simulate (default: ae, or\n"
         "                              premiere for half and float input\n"
         "                              or --depth 32f)\n"
         "  --depth 8|16|32f            render depth; ae has 8 and 16,\n"
         "                              premiere 8 and 32f (default: the\n"
         "                              input's, nearest the host has)\n"
         "  --background black|white    Background Color (default black)\n"
         "  --black-level V             Black Level, 0..255 (default 0)\n"
         "  --softness V                Softness, 0..255 (default 255)\n"
         "  --remove-matting on|off     Remove Color Matting (default on)\n"
         "  --clip-hdr on|off           Clip HDR Results (default on)\n"
         "  --frames FIRST-LAST         render a sequence: INPUT and OUTPUT\n"
         "                              hold #### or %04d for the number\n"
         "  --missing error|skip|hold   a missing frame of a sequence stops\n"
         "                              the run before anything is written\n"
         "                              (default), is left out, or repeats\n"
         "                              the frame before it\n"
         "  --max-pixels N              refuse frames declaring more pixels\n"
         "                              (default 268435456)\n"
         "  --plugin PATH               module to load (default: Doreza.so\n"
         "                              beside this program)\n"
         "\n"
         "Reads PNG, TIFF, OpenEXR, JPEG, DPX and Targa; writes the type the\n"
         "OUTPUT extension names (.png .tif .exr .dpx .tga), with the input's\n"
         "sample depth where the type holds it. PNG, Targa, DPX and\n"
         "unassociated TIFF are straight alpha; OpenEXR and associated TIFF\n"
         "premultiplied.\n";
}

// Each control option sets the effect parameter of that row of its table.
struct ControlOption {
  const char* option;
  doreza::ParamIndex param;
};
// ParseOptions finds a control here and ParseControl reads its value by the parameter's type, so a
// new control needs a row here and a line in the help text, but no new branch.
constexpr ControlOption kControlOptions[] = {
    {"--background", doreza::kBackgroundColorParam},
    {"--black-level", doreza::kBlackLevelParam},
    {"--softness", doreza::kSoftnessParam},
    {"--remove-matting", doreza::kRemoveMattingParam},
    {"--clip-hdr", doreza::kClipHdrParam},
};

std::string Lower(std::string text) {
  for (char& c : text) {
    // tolower is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be; hence the cast to unsigned char.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// A pop-up's choice number, from 1, for its name in any case.
double ParseChoice(const std::string& option, const char* choices,
                   const std::string& text) {
  std::string names;
  int number = 1;
  // With "Red|Green" and the text "green", the first pass compares "red" and moves past the bar,
  // and the second compares "green" and returns 2. The names passed on the way build the "red or
  // green" of the error message.
  for (const char* start = choices;; ++number) {
    const char* end = std::strchr(start, '|');
    const std::string name =
        Lower(end ? std::string(start, end) : std::string(start));
    if (name == Lower(text)) return number;
    names += (number > 1 ? " or " : "") + name;
    // Tested after the comparison, because the last name has no bar behind it and must still be
    // matched.
    if (end == nullptr) break;
    start = end + 1;
  }
  throw UsageError{option + " must be " + names + ", not '" + text + "'"};
}

double ParseLevel(const std::string& option, const std::string& text,
                  double min, double max) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  char from[64], between[64];
  std::snprintf(from, sizeof from, "from %g to %g", min, max);
  std::snprintf(between, sizeof between, "between %g and %g", min, max);
  // The finite test has to come before the range test: NaN is neither below min nor above max and
  // would pass it. Both limits themselves are accepted.
  if (text.empty() || end == begin || *end != '\0' || !std::isfinite(value)) {
    throw UsageError{option + " needs a number " + from + ", not '" + text +
                     "'"};
  }
  if (value < min || value > max) {
    throw UsageError{option + " must lie " + between + ", not " + text};
  }
  return value;
}

uint64_t ParseCount(const std::string& option, const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(begin, &end, 10);
  // strtoull accepts a minus sign and wraps the result, turning "-1" into the largest value, so
  // the first character must be a digit. This also refuses leading spaces and a plus sign. Zero is
  // refused because a limit of no pixels would be useless.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) ||
      *end != '\0' || errno == ERANGE || value == 0) {
    throw UsageError{option + " needs a positive whole number, not '" + text +
                     "'"};
  }
  return value;
}

bool ParseSwitch(const std::string& option, const std::string& text) {
  if (text == "on") return true;
  if (text == "off") return false;
  throw UsageError{option + " must be on or off, not '" + text + "'"};
}

// The value of a control option, in the parameter's own units.
double ParseControl(const std::string& option, const doreza::ParamRow& row,
                    const std::string& text) {
  // The parameter's declared type picks the parser, and the result is always a double: a choice
  // number from 1, a level within the row's range, or 1 and 0 for a switch. Any type not listed is
  // read as on or off.
  switch (row.type) {
    case PF_Param_POPUP:
      return ParseChoice(option, row.choices, text);
    case PF_Param_FLOAT_SLIDER:
      return ParseLevel(option, text, row.min, row.max);
    default:
      return ParseSwitch(option, text) ? 1 : 0;
  }
}

// Returns a pointer into the static table, or null for other options; ParseOptions relies on the
// null to go on to its remaining branches.
const ControlOption* FindControlOption(const std::string& option) {
  for (const ControlOption& c : kControlOptions) {
    if (option == c.option) return &c;
  }
  return nullptr;
}

// A run of 1 to 9 decimal digits at `text[at]`, or -1.
int Digits(const std::string& text, size_t& at) {
  const size_t begin = at;
  // Reads up to ten digits although nine are allowed, so that a run that is too long is noticed
  // and refused instead of being cut. Nine digits reach at most 999999999, which fits an int, so
  // stoi cannot overflow.
  while (at < text.size() && at - begin < 10 &&
         std::isdigit(static_cast<unsigned char>(text[at]))) {
    ++at;
  }
  if (at == begin || at - begin > 9) return -1;
  return std::stoi(text.substr(begin, at - begin));
}

std::pair<int, int> ParseFrames(const std::string& text) {
  size_t at = 0;
  const int first = Digits(text, at);
  if (first >= 0 && at < text.size() && text[at] == '-') {
    ++at;
    const int last = Digits(text, at);
    // Digits returns -1 on failure, which is below any accepted first number, so this one
    // comparison refuses both a bad last number and a reversed range. "0010-0020" gives 10 and 20,
    // and "7-7" is a range of one frame.
    if (last >= first && at == text.size()) return {first, last};
  }
  throw UsageError{"--frames needs FIRST-LAST with FIRST <= LAST, not '" +
                   text + "'"};
}

RenderOptions ParseOptions(const std::vector<std::string>& args) {
  RenderOptions o;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only a leading double dash marks an option. A name that starts with a single dash is taken
    // as a path.
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      positional.push_back(arg);
      continue;
    }
    // Every option here takes a value, so an argument at the end may be a misspelt option or one
    // that lacks its value, and the message covers both. It also makes the increment below safe.
    if (i + 1 >= args.size()) {
      throw UsageError{"unknown option or missing value: '" + arg + "'"};
    }
    const std::string& value = args[++i];
    if (arg == "--host") {
      if (value == "ae") {
        o.app = App::AfterEffects;
      } else if (value == "premiere") {
        o.app = App::Premiere;
      } else {
        throw UsageError{"--host must be ae or premiere, not '" + value + "'"};
      }
    } else if (arg == "--depth") {
      if (value == "8") {
        o.depth = Depth::D8;
      } else if (value == "16") {
        o.depth = Depth::D16;
      } else if (value == "32f") {
        o.depth = Depth::D32f;
      } else {
        throw UsageError{"--depth must be 8, 16 or 32f, not '" + value + "'"};
      }
    } else if (const ControlOption* control = FindControlOption(arg)) {
      const doreza::ParamRow& row = doreza::Param(control->param);
      // Keyed by the name in the effect's own table, so that the value reaches the parameter even
      // if the option is spelt differently.
      o.controls[row.name] = ParseControl(arg, row, value);
    } else if (arg == "--frames") {
      o.frames = ParseFrames(value);
    } else if (arg == "--missing") {
      if (value == "error") {
        o.missing = Missing::Error;
      } else if (value == "skip") {
        o.missing = Missing::Skip;
      } else if (value == "hold") {
        o.missing = Missing::Hold;
      } else {
        throw UsageError{"--missing must be error, skip or hold, not '" +
                         value + "'"};
      }
    } else if (arg == "--max-pixels") {
      o.limits.maxPixels = ParseCount(arg, value);
    } else if (arg == "--plugin") {
      o.plugin = value;
    } else {
      throw UsageError{"unknown option '" + arg + "'"};
    }
  }
  if (positional.size() != 2) {
    throw UsageError{"needs exactly INPUT and OUTPUT (doreza render --help)"};
  }
  o.input = positional[0];
  o.output = positional[1];
  return o;
}

// A frame-number pattern: a run of '#' (its length is the width) or a
// printf-style %d / %0Nd.
struct FramePattern {
  std::string before, after;
  // A minimum, not a limit: with width 4, frame 12 becomes "0012" and frame 12345 stays "12345".
  // Zero adds no padding.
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

FramePattern FindPattern(const std::string& path) {
  // Only the file name may hold the number.
  const std::string name = fs::path(path).filename().string();
  // Offset of the file name within the path, used to turn positions in `name` back into positions
  // in `path`.
  const size_t nameAt = path.size() - name.size();
  FramePattern p;
  // The first pattern found wins. For "shot.####.png" the run starts at 5 and ends at 9, giving
  // width 4, before "shot." and after ".png".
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
        // The optional zero was skipped above, so "%4d" and "%04d" both pad with zeros to four
        // digits.
        p.width = name[end] - '0';
        ++end;
      }
      if (end < name.size() && name[end] == 'd') {
        ++end;
        p.found = true;
      } else {
        // Not a pattern after all, as in "%4x". The width must be cleared, or a later "%d" in the
        // same name would inherit it.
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

// The host when the user names none: the one whose depth holds the input
// (Premiere Pro for half and float, which After Effects would clip), or the
// one that has the depth the user asked for.
App ChooseApp(std::optional<App> app, std::optional<Depth> depth,
              Samples samples) {
  // A named host wins even if it lacks the requested depth; ChooseFormat refuses that pair. With
  // only a depth given, 32f leads to Premiere Pro, 8 and 16 to After Effects.
  if (app) return *app;
  if (depth) return *depth == Depth::D32f ? App::Premiere : App::AfterEffects;
  const bool isFloat = samples == Samples::Half || samples == Samples::Float;
  return isFloat ? App::Premiere : App::AfterEffects;
}

// The depth when the user names none: the input's, or the nearest the host
// has above it.
PixelFormat ChooseFormat(App app, std::optional<Depth> depth,
                         Samples samples) {
  const bool premiere = app == App::Premiere;
  if (!depth) {
    // Any input other than 8-bit takes the host's deeper format, so a 16-bit file renders in 32f
    // in Premiere Pro, and a float file in 16 when After Effects was named.
    if (samples == Samples::U8) {
      depth = Depth::D8;
    } else {
      depth = premiere ? Depth::D32f : Depth::D16;
    }
  }
  switch (*depth) {
    case Depth::D8:
      return premiere ? PixelFormat::Pr8 : PixelFormat::Ae8;
    case Depth::D16:
      if (premiere) {
        throw UsageError{
            "--depth 16 is not available in Premiere Pro, which renders "
            "this effect in 8 and 32f"};
      }
      return PixelFormat::Ae16;
    case Depth::D32f:
      if (!premiere) {
        throw UsageError{
            "--depth 32f is not available in After Effects, which renders "
            "this effect in 8 and 16"};
      }
      return PixelFormat::Pr32f;
  }
  // No enumerator gets here, as each case returns or throws; it gives the function a result on
  // every path.
  return PixelFormat::Ae8;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

void CheckOutputPlace(const std::string& output) {
  // An empty parent means the current folder and is accepted. In a sequence the path still holds
  // its pattern here, but only the file name may contain it, so one folder test covers all frames.
  const fs::path folder = fs::path(output).parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    throw UsageError{"output folder " + Quoted(folder.string()) +
                     " does not exist"};
  }
  if (fs::is_directory(output, ec)) {
    throw UsageError{Quoted(output) + " is a folder; give a file name"};
  }
  OutputType type;
  std::string error;
  // Run only to refuse an unusable extension early. The samples and alpha are placeholders;
  // RenderOne chooses the type again with the real ones.
  if (!ChooseOutputType(output, Samples::U8, Alpha::Straight, type, error)) {
    throw UsageError{Quoted(output) + ": " + error};
  }
}

// Separate from UsageError so that Render can exit with 1 for it.
struct PluginFailure {
  std::string message;
  PF_Err err;
};

// Shows a sequence's progress on stderr: a bar redrawn in place on a terminal, one plain line per
// frame otherwise, which keeps control codes out of log files. The total must not be zero, because
// Done divides by it; PlanJobs throws rather than return an empty list.
class Progress {
 public:
  explicit Progress(int total)
      : total_(total), terminal_(isatty(STDERR_FILENO) != 0) {}
  void Done(int count, const std::string& name) {
    if (terminal_) {
      constexpr int kBar = 30;
      // Integer division rounds down: 3 of 8 frames fill 3 * 30 / 8 = 11 cells, and the bar is
      // full only at the last frame.
      const int filled = count * kBar / total_;
      // The carriage return goes back to the start of the line, and the closing escape code clears
      // what a longer previous name left behind.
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
  // Moves off the unfinished bar, so that the error message starts on a line of its own.
  void Abandon() {
    if (terminal_) std::fputc('\n', stderr);
  }

 private:
  int total_;
  bool terminal_;
};

// A single frame larger than a few megapixels takes seconds; on a terminal
// each stage shows on one line that is cleared when the frame is done.
class FrameStages {
 public:
  // Off in sequences, where Progress already redraws the same terminal line.
  FrameStages(bool single, uint64_t pixels)
      : on_(single && pixels >= kLargeFrame && isatty(STDERR_FILENO) != 0) {}
  // Runs during unwinding too, so the stage line is gone before Render prints an error.
  ~FrameStages() {
    if (on_) std::fprintf(stderr, "\r\033[K");
  }
  FrameStages(const FrameStages&) = delete;
  FrameStages& operator=(const FrameStages&) = delete;
  void Stage(const char* what, const std::string& name) {
    if (!on_) return;
    std::fprintf(stderr, "\r%s %s\033[K", what, name.c_str());
    std::fflush(stderr);
  }

 private:
  // 4 << 20 is 4194304 pixels: a 2048 x 2048 frame shows its stages, while 1920 x 1080, at
  // 2073600, does not.
  static constexpr uint64_t kLargeFrame = 4u << 20;
  bool on_;
};

// One frame to render: where it comes from and where it goes (symlinks
// already followed).
struct Job {
  // Messages name `output` as the user wrote it, while the file is written to `target`, so a
  // symlink is followed and not replaced.
  std::string input, output, target;
  int frame = 0;
  uint64_t pixels = 0;  // as the header declares
};

// State shared by all frames of one run. The host and options are references to locals of
// RunRender and must outlive it. The two flags keep a sequence from repeating a warning for every
// frame.
struct Run {
  SimulatedHost& host;
  const RenderOptions& options;
  Controls controls;
  App app;
  bool warned = false;
  bool warnedDropped = false;
};

// Renders one picture of a file (its first, or a further part or page with
// colour) into `result`, in the output type's samples and alpha.
void RenderImage(Run& run, const Job& job, Image& image,
                 const OutputType& type, FrameStages& stages, Image& result) {
  // Chosen for each picture, so without --depth the frames of one sequence may render at different
  // depths. The host stays the same throughout.
  const PixelFormat format = ChooseFormat(run.app, run.options.depth,
                                          image.samples);
  if (!run.warned) {
    const Losses losses = FindLosses(image, format);
    if (losses.Any()) {
      std::cerr << "doreza render: warning: " << Quoted(job.input) << ": "
                << DescribeLosses(losses, image, format) << "\n";
      // Set only once a loss has been reported, so a lossy frame late in the sequence still gets
      // its warning.
      run.warned = true;
    }
  }
  // At most two frame-sized buffers live at any time: the file's and the
  // source world, then the two worlds, then the output world and the file's.
  World source(format, image.width, image.height);
  ImageToWorld(image, source);
  // Taken out before the image is reset below, because the writer needs these extras on the
  // result.
  const std::shared_ptr<const FileExtras> file = std::move(image.file);
  // Frees the file's pixels before the target world is allocated. The caller's image is empty from
  // here on, so anything needed from it has to be read before the call.
  image = Image();
  World target(format, source.width(), source.height());
  stages.Stage("rendering", job.input);
  if (PF_Err err = SendRender(run.host, &source, &target, run.controls)) {
    std::string message = "the plug-in failed to render " +
                          Quoted(job.input) + ": PF_Err " +
                          std::to_string(err);
    // The plug-in's own message is added when it left one, since the number alone says little.
    if (run.host.outData().return_msg[0] != '\0') {
      message += std::string(" (") + run.host.outData().return_msg + ")";
    }
    throw PluginFailure{message, err};
  }
  // Frees the source pixels before the conversion allocates the output image; moving this line
  // down would put three frames in memory at once.
  source = World(format, 0, 0);
  result = WorldToImage(target, type.samples, type.alpha);
  result.file = file;
}

// Takes one job from file to file: read, choose the output type, render, write. Failures leave by
// exception, as UsageError for files and PluginFailure for the effect.
void RenderOne(Run& run, const Job& job) {
  FrameStages stages(!run.options.frames, job.pixels);
  stages.Stage("reading", job.input);
  Image image;
  std::string error;
  if (!ReadImage(job.input, run.options.limits, image, error)) {
    throw UsageError{"cannot read " + Quoted(job.input) + ": " + error};
  }
  OutputType type;
  // Must come before RenderImage, which empties `image`.
  if (!ChooseOutputType(job.output, image.samples, image.alpha, type, error)) {
    throw UsageError{Quoted(job.output) + ": " + error};
  }
  Image result;
  RenderImage(run, job, image, type, stages, result);
  std::string dropped;
  stages.Stage("writing", job.output);
  // Further parts or pages with colour render while the file is written.
  const RenderFurther renderFurther = [&](Image& part, const OutputType& as,
                                          Image& rendered, std::string&) {
    RenderImage(run, job, part, as, stages, rendered);
    // RenderImage has changed the stage line to "rendering", and the write is still going on.
    stages.Stage("writing", job.output);
    return true;
  };
  const bool written = WriteReplacing(
      job.target,
      [&](const std::string& partial, std::string& why) {
        // Writes to the partial path it is handed, not to the target. The result is moved in, so
        // this function can deliver the picture only once.
        return WriteImage(partial, job.output, std::move(result),
                          run.options.limits, renderFurther, dropped, why);
      },
      error);
  if (!written) {
    throw UsageError{"cannot write " + Quoted(job.output) + ": " + error};
  }
  if (!dropped.empty() && !run.warnedDropped) {
    std::cerr << "doreza render: warning: " << Quoted(job.output)
              << " leaves out " << dropped << " of " << Quoted(job.input)
              << "\n";
    run.warnedDropped = true;
  }
}

// "2, 4-7, 9"
std::string FrameRanges(const std::vector<int>& frames) {
  // Needs ascending frame numbers. For 2, 4, 5, 6, 7, 9 the inner loop stops at once on 2, runs
  // from 4 to 7 and leaves 9 alone, giving "2, 4-7, 9".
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

// Every frame is checked before the first is written: inputs that are
// missing or unreadable, outputs that would overwrite an input or cannot be
// written. Returns the jobs to run and the samples of the first input.
std::vector<Job> PlanJobs(const RenderOptions& o, const FramePattern& in,
                          const FramePattern& out, Samples& firstSamples) {
  std::vector<Job> jobs;
  if (!o.frames) {
    // Leaves `pixels` at 0 until the input has been probed below.
    jobs.push_back({o.input, o.output, ResolveOutput(o.output), 0});
  } else {
    for (int frame = o.frames->first; frame <= o.frames->second; ++frame) {
      const std::string output = out.Name(frame);
      jobs.push_back({in.Name(frame), output, ResolveOutput(output), frame});
    }
  }
  // Nothing may overwrite any input, whichever frame reads it.
  for (const Job& job : jobs) {
    // Compares every target with every input, so the work grows with the square of the frame
    // count: 1000 frames make a million comparisons.
    for (const Job& other : jobs) {
      if (SameFile(job.target, other.input)) {
        throw UsageError{Quoted(job.output) + " is the input " +
                         Quoted(other.input) +
                         "; give another OUTPUT, nothing was written"};
      }
    }
    const std::string why = WhyNotWritable(job.output);
    if (!why.empty()) {
      throw UsageError{"cannot write " + Quoted(job.output) + ": " + why};
    }
  }
  std::vector<Job> kept;
  std::vector<int> missing;
  std::vector<size_t> held;  // jobs waiting for a frame to hold
  std::string error;
  bool first = true;
  for (Job& job : jobs) {
    std::error_code ec;
    // Only a sequence may have gaps. A missing single file goes on to ProbeImage and is reported
    // there as unreadable.
    if (o.frames && !fs::exists(job.input, ec)) {
      missing.push_back(job.frame);
      if (o.missing == Missing::Hold) {
        if (!kept.empty()) {
          // The job before may itself be a held one, so a gap of several frames repeats the same
          // picture. The output name stays that of the missing frame.
          job.input = kept.back().input;
          kept.push_back(job);
        } else {
          // Indices, not pointers, because adding to `kept` may move its elements. With frames 1
          // to 5, and 1 and 4 missing, entry 0 waits until frame 2 is found and takes its input;
          // frame 4 takes that of frame 3.
          held.push_back(kept.size());
          kept.push_back(job);
        }
      }
      continue;
    }
    ImageInfo info;
    if (!ProbeImage(job.input, o.limits, info, error)) {
      throw UsageError{"cannot read " + Quoted(job.input) + ": " + error};
    }
    if (first) firstSamples = info.samples;
    // Widened before the multiplication, which could overflow an int for very large pictures.
    job.pixels = static_cast<uint64_t>(info.width) * info.height;
    first = false;
    // Leading gaps hold the first frame there is.
    for (size_t at : held) kept[at].input = job.input;
    held.clear();
    kept.push_back(job);
  }
  if (!missing.empty()) {
    const std::string list =
        "missing frame" + std::string(missing.size() > 1 ? "s " : " ") +
        FrameRanges(missing) + " of " + Quoted(o.input);
    // `first` is still true if no frame of the range exists. Then skip and hold fail as well, and
    // the hint about them is left out.
    if (o.missing == Missing::Error || first) {
      throw UsageError{list +
                       (first ? "" : " (--missing skip or hold goes on)")};
    }
    std::cerr << "doreza render: warning: " << list
              << (o.missing == Missing::Skip ? ", skipped" : ", held") << "\n";
  }
  return kept;
}

// Settles everything that can be refused from the command line and the files before loading the
// module, and starts the effect before the first file is written. The helpers throw, so the order
// of the calls here is the order in which problems are reported.
int RunRender(const std::vector<std::string>& args) {
  const RenderOptions o = ParseOptions(args);
  const FramePattern inPattern = FindPattern(o.input);
  const FramePattern outPattern = FindPattern(o.output);
  if (o.frames && (!inPattern.found || !outPattern.found)) {
    throw UsageError{
        "--frames needs a frame number pattern (#### or %04d) in both "
        "INPUT and OUTPUT"};
  }
  // A file whose real name contains a pattern, such as "a#.png", is rendered as a single picture
  // if it exists.
  if (!o.frames && inPattern.found && !fs::exists(o.input)) {
    throw UsageError{Quoted(o.input) +
                     " looks like a sequence; give --frames FIRST-LAST"};
  }
  CheckOutputPlace(o.output);
  Samples firstSamples = Samples::U8;
  const std::vector<Job> jobs = PlanJobs(o, inPattern, outPattern, firstSamples);
  // The first readable input decides for the whole run, as one simulated host serves all frames.
  const App app = ChooseApp(o.app, o.depth, firstSamples);
  // The result is dropped; the call is made for its exception, so that an impossible host and
  // depth stop the run before the module loads.
  ChooseFormat(app, o.depth, firstSamples);  // refuses impossible pairs now

  std::string error;
  const std::string modulePath =
      o.plugin.empty() ? PluginModule::DefaultPath() : o.plugin;
  auto module = PluginModule::Load(modulePath, error);
  if (!module) throw UsageError{error};
  SimulatedHost host(*module, app);
  if (PF_Err err = StartEffect(host)) {
    throw PluginFailure{"the plug-in failed to start: PF_Err " +
                            std::to_string(err),
                        err};
  }
  // Controls not given keep the values the effect declared.
  Run run{host, o, o.controls, app};

  // Installed before the first write, so that no partial file exists without it.
  InstallPartialFileCleanup();
  std::vector<std::string> folders;
  for (const Job& job : jobs) {
    // Taken from the resolved target, since symlinked outputs may lead to different folders. Each
    // folder is handled once, and before rendering starts, when this run has no partial files of
    // its own.
    const std::string folder = fs::path(job.target).parent_path().string();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
      RemoveStalePartials(folder);
    }
  }

  if (!o.frames) {
    RenderOne(run, jobs.front());
    std::cout << "wrote " << o.output << "\n";
    return 0;
  }
  Progress progress(static_cast<int>(jobs.size()));
  for (size_t i = 0; i < jobs.size(); ++i) {
    try {
      RenderOne(run, jobs[i]);
    } catch (...) {
      progress.Abandon();
      throw;
    }
    progress.Done(static_cast<int>(i + 1), jobs[i].output);
  }
  std::cout << "wrote " << jobs.size() << " frames, " << jobs.front().output
            << " to " << jobs.back().output << "\n";
  return 0;
}

}  // namespace

int Render(const std::vector<std::string>& args) {
  // Looked for before parsing, because ParseOptions treats every double-dash argument as an option
  // with a value.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      PrintHelp(std::cout);
      return 0;
    }
  }
  try {
    return RunRender(args);
  } catch (const UsageError& e) {
    std::cerr << "doreza render: " << e.message << "\n";
    return kExitUsage;
  } catch (const PluginFailure& e) {
    std::cerr << "doreza render: " << e.message << "\n";
    return kExitPluginFailure;
  } catch (const std::exception& e) {
    std::cerr << "doreza render: " << e.what() << "\n";
    return kExitUsage;
  }
}

}  // namespace host::cli
