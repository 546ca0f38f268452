// doreza render: image files through the effect as a host renders footage.
// Each frame is read, handed to the plug-in in the host's own pixel format,
// converted back to the output file's convention and written beside its
// final name, then renamed into place.

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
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
#include "host/pixel_convert.h"
#include "host/render_frame.h"
#include "host/simulated_host.h"

namespace host::cli {
namespace {

namespace fs = std::filesystem;

constexpr int kExitPluginFailure = 1;
constexpr int kExitUsage = 2;

enum class Depth { D8, D16, D32f };

struct RenderOptions {
  std::string input, output, plugin;
  App app = App::AfterEffects;
  std::optional<Depth> depth;
  Controls controls;  // by the effect's parameter names
  std::optional<std::pair<int, int>> frames;
};

struct UsageError {
  std::string message;
};

void PrintHelp(std::ostream& out) {
  out << "usage: doreza render INPUT OUTPUT [options]\n"
         "\n"
         "Renders an image file (or a numbered sequence) through the Doreza\n"
         "effect in a simulated After Effects or Premiere Pro.\n"
         "\n"
         "  --host ae|premiere          host to simulate (default ae)\n"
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
constexpr ControlOption kControlOptions[] = {
    {"--background", doreza::kBackgroundColorParam},
    {"--black-level", doreza::kBlackLevelParam},
    {"--softness", doreza::kSoftnessParam},
    {"--remove-matting", doreza::kRemoveMattingParam},
    {"--clip-hdr", doreza::kClipHdrParam},
};

std::string Lower(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// A pop-up's choice number, from 1, for its name in any case.
double ParseChoice(const std::string& option, const char* choices,
                   const std::string& text) {
  std::string names;
  int number = 1;
  for (const char* start = choices;; ++number) {
    const char* end = std::strchr(start, '|');
    const std::string name =
        Lower(end ? std::string(start, end) : std::string(start));
    if (name == Lower(text)) return number;
    names += (number > 1 ? " or " : "") + name;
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
  if (text.empty() || end == begin || *end != '\0' || !std::isfinite(value)) {
    throw UsageError{option + " needs a number " + from + ", not '" + text +
                     "'"};
  }
  if (value < min || value > max) {
    throw UsageError{option + " must lie " + between + ", not " + text};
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
  switch (row.type) {
    case PF_Param_POPUP:
      return ParseChoice(option, row.choices, text);
    case PF_Param_FLOAT_SLIDER:
      return ParseLevel(option, text, row.min, row.max);
    default:
      return ParseSwitch(option, text) ? 1 : 0;
  }
}

const ControlOption* FindControlOption(const std::string& option) {
  for (const ControlOption& c : kControlOptions) {
    if (option == c.option) return &c;
  }
  return nullptr;
}

// A run of 1 to 9 decimal digits at `text[at]`, or -1.
int Digits(const std::string& text, size_t& at) {
  const size_t begin = at;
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
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      positional.push_back(arg);
      continue;
    }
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
      o.controls[row.name] = ParseControl(arg, row, value);
    } else if (arg == "--frames") {
      o.frames = ParseFrames(value);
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

PixelFormat ChooseFormat(App app, std::optional<Depth> depth,
                         Samples samples) {
  const bool premiere = app == App::Premiere;
  if (!depth) {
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
  return PixelFormat::Ae8;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The image libraries print their own diagnostics to stderr on damaged
// files; the error they return says the same, and we say it in one line.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

// The temporary file being written, removed if the run is interrupted.
char gPartialPath[4096];

void RemovePartialAndExit(int signal) {
  if (gPartialPath[0] != '\0') unlink(gPartialPath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Writes beside `path` and renames into place, so that `path` is either
// the complete new image or whatever it was before.
void WriteAtomically(const std::string& path, const Image& image) {
  const fs::path target(path);
  // Hidden, unique to this process, and with the type's extension.
  std::string name = ".";
  name.append(target.stem().string())
      .append(".doreza-")
      .append(std::to_string(getpid()))
      .append(target.extension().string());
  const fs::path partial = target.parent_path() / name;
  std::snprintf(gPartialPath, sizeof gPartialPath, "%s", partial.c_str());
  std::string error;
  bool ok;
  {
    QuietStderr quiet;
    ok = WriteImage(partial.string(), path, image, error);
  }
  std::error_code ec;
  if (ok) {
    fs::rename(partial, target, ec);
    if (ec) {
      ok = false;
      error = ec.message();
    }
  }
  if (!ok) fs::remove(partial, ec);
  gPartialPath[0] = '\0';
  if (!ok) throw UsageError{"cannot write " + Quoted(path) + ": " + error};
}

void CheckOutputPlace(const std::string& output) {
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
  if (!ChooseOutputType(output, Samples::U8, Alpha::Straight, type, error)) {
    throw UsageError{Quoted(output) + ": " + error};
  }
}

struct PluginFailure {
  std::string message;
  PF_Err err;
};

class Progress {
 public:
  explicit Progress(int total)
      : total_(total), terminal_(isatty(STDERR_FILENO) != 0) {}
  void Done(int count, const std::string& name) {
    if (terminal_) {
      constexpr int kBar = 30;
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
  void Abandon() {
    if (terminal_) std::fputc('\n', stderr);
  }

 private:
  int total_;
  bool terminal_;
};

void RenderOne(SimulatedHost& host, const RenderOptions& o,
               const Controls& controls, const std::string& input,
               const std::string& output) {
  Image image;
  std::string error;
  bool read;
  {
    QuietStderr quiet;
    read = ReadImage(input, image, error);
  }
  if (!read) {
    throw UsageError{"cannot read " + Quoted(input) + ": " + error};
  }
  OutputType type;
  if (!ChooseOutputType(output, image.samples, image.alpha, type, error)) {
    throw UsageError{Quoted(output) + ": " + error};
  }
  const PixelFormat format = ChooseFormat(o.app, o.depth, image.samples);
  World source(format, image.width, image.height);
  World target(format, image.width, image.height);
  ImageToWorld(image, source);
  if (PF_Err err = SendRender(host, &source, &target, controls)) {
    std::string message = "the plug-in failed to render " + Quoted(input) +
                          ": PF_Err " + std::to_string(err);
    if (host.outData().return_msg[0] != '\0') {
      message += std::string(" (") + host.outData().return_msg + ")";
    }
    throw PluginFailure{message, err};
  }
  WriteAtomically(output, WorldToImage(target, type.samples, type.alpha));
}

int Run(const std::vector<std::string>& args) {
  const RenderOptions o = ParseOptions(args);
  const FramePattern inPattern = FindPattern(o.input);
  const FramePattern outPattern = FindPattern(o.output);
  if (o.frames && (!inPattern.found || !outPattern.found)) {
    throw UsageError{
        "--frames needs a frame number pattern (#### or %04d) in both "
        "INPUT and OUTPUT"};
  }
  if (!o.frames && inPattern.found && !fs::exists(o.input)) {
    throw UsageError{Quoted(o.input) +
                     " looks like a sequence; give --frames FIRST-LAST"};
  }
  CheckOutputPlace(o.output);

  std::string error;
  const std::string modulePath =
      o.plugin.empty() ? PluginModule::DefaultPath() : o.plugin;
  auto module = PluginModule::Load(modulePath, error);
  if (!module) throw UsageError{error};
  SimulatedHost host(*module, o.app);
  if (PF_Err err = StartEffect(host)) {
    throw PluginFailure{"the plug-in failed to start: PF_Err " +
                            std::to_string(err),
                        err};
  }
  // Controls not given keep the values the effect declared.
  const Controls& controls = o.controls;

  std::signal(SIGINT, RemovePartialAndExit);
  std::signal(SIGTERM, RemovePartialAndExit);

  if (!o.frames) {
    RenderOne(host, o, controls, o.input, o.output);
    std::cout << "wrote " << o.output << "\n";
    return 0;
  }
  const auto [first, last] = *o.frames;
  Progress progress(last - first + 1);
  for (int frame = first; frame <= last; ++frame) {
    const std::string output = outPattern.Name(frame);
    try {
      RenderOne(host, o, controls, inPattern.Name(frame), output);
    } catch (...) {
      progress.Abandon();
      throw;
    }
    progress.Done(frame - first + 1, output);
  }
  std::cout << "wrote " << (last - first + 1) << " frames, "
            << outPattern.Name(first) << " to " << outPattern.Name(last)
            << "\n";
  return 0;
}

}  // namespace

int Render(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      PrintHelp(std::cout);
      return 0;
    }
  }
  try {
    return Run(args);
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
