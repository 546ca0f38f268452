// doreza render: image files through the effect as a host renders footage.
// Each frame is read, handed to the plug-in in the host's own pixel format,
// converted back to the output file's convention and written beside its
// final name, then renamed into place.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "effect/param_table.h"
#include "host/tool/cli.h"
#include "host/tool/cli_options.h"
#include "host/tool/frame_pattern.h"
#include "host/tool/render_file.h"
#include "host/tool/render_plan.h"
#include "host/tool/render_progress.h"
#include "platform/files/replace_file.h"

namespace host::cli {
namespace {

namespace fs = std::filesystem;

// The last string of each row is only help text. A default changed in RenderOptions or in the
// effect's parameters must be changed here by hand. This table has its own "--host" row because
// its default differs from the shared one; HostApp still finds the value, as the name is the same.
constexpr Option kOptions[] = {
    {"--host", "ae|premiere", "host to simulate",
     "ae, or premiere for half and float input or --depth 32f"},
    {"--depth", "8|16|32f",
     "render depth; ae has 8 and 16, premiere 8 and 32f",
     "the input's, or the nearest the host has"},
    {"--background", "black|white", "Background Color", "black"},
    {"--black-level", "V", "Black Level, 0..255", "0"},
    {"--softness", "V", "Softness, 0..255", "255"},
    {"--remove-matting", "on|off", "Remove Color Matting", "on"},
    {"--clip-hdr", "on|off", "Clip HDR Results", "on"},
    {"--frames", "FIRST-LAST",
     "render these frames of a sequence: INPUT and OUTPUT hold #### or %04d "
     "for the number",
     "the frames of INPUT that exist"},
    {"--missing", "error|skip|hold",
     "a missing frame of --frames stops the run before anything is written, "
     "is left out, or repeats the frame before it",
     "error"},
    {"--max-pixels", "N", "refuse frames declaring more pixels", "268435456"},
    kPluginOption,
};

constexpr Command kRender{
    "render", "INPUT OUTPUT [options]",
    "Renders an image file (or a numbered sequence) through the Doreza\n"
    "effect in a simulated After Effects or Premiere Pro.",
    kOptions,
    "Reads PNG, TIFF, OpenEXR, JPEG, DPX and Targa; writes the type the\n"
    "OUTPUT extension names (.png .tif .exr .dpx .tga), with the input's\n"
    "sample depth where the type holds it. PNG, Targa, DPX and\n"
    "unassociated TIFF are straight alpha; OpenEXR and associated TIFF\n"
    "premultiplied."};

// Each control option sets the effect parameter of that row of its table.
struct ControlOption {
  const char* option;
  doreza::ParamIndex param;
};
// Each name must also be a row of kOptions, or Parse refuses it before Read looks here. The type
// of the parameter's row, not this table, decides how the value is parsed.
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
  // The whole text must be a number: "12x" stops at 'x' and is refused. strtod also accepts "nan"
  // and "inf", so isfinite is needed; a NaN would otherwise pass the range check below, because
  // both of its comparisons are false.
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
  // strtoull sets errno on overflow but does not clear it on success, so an older ERANGE would
  // make a good number look too large.
  errno = 0;
  const unsigned long long value = std::strtoull(begin, &end, 10);
  // The first character must be a digit because strtoull skips leading spaces and accepts a sign:
  // "-1" would come back as the largest value instead of an error.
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
  switch (row.type) {
    case PF_Param_POPUP:
      return ParseChoice(option, row.choices, text);
    case PF_Param_FLOAT_SLIDER:
      return ParseLevel(option, text, row.min, row.max);
    // Every other parameter type is treated as a checkbox: "on" gives 1 and "off" gives 0.
    default:
      return ParseSwitch(option, text) ? 1 : 0;
  }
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

// "10-20" reads 10, steps over the '-', reads 20 and must then be at the end of the text. "7-7" is
// one frame. A failed second number is -1, which is below any valid first, so the same comparison
// refuses it and "5-3".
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

// Fields are set only for options that were given; the others keep what RenderOptions starts with.
// This is why HostApp is called only when "--host" is present: its fallback would otherwise fix
// the host before ChooseApp can weigh the depth and the input's samples.
RenderOptions Read(const ParsedArgs& args) {
  if (args.positional.size() != 2) {
    throw UsageError("needs exactly INPUT and OUTPUT (doreza render --help)");
  }
  RenderOptions o;
  o.input = args.positional[0];
  o.output = args.positional[1];
  if (args.Has("--host")) o.app = HostApp(args);
  if (args.Has("--depth")) {
    o.depth = Choice<Depth>(args, "--depth",
                            {{"8", Depth::D8},
                             {"16", Depth::D16},
                             {"32f", Depth::D32f}});
  }
  for (const ControlOption& control : kControlOptions) {
    if (!args.Has(control.option)) continue;
    const doreza::ParamRow& row = doreza::Param(control.param);
    // Stored under the parameter's name in the effect's table, not under the option's name.
    o.controls[row.name] =
        ParseControl(control.option, row, args.Value(control.option));
  }
  if (args.Has("--frames")) o.frames = ParseFrames(args.Value("--frames"));
  if (args.Has("--missing")) {
    o.missing = Choice<Missing>(args, "--missing",
                                {{"error", Missing::Error},
                                 {"skip", Missing::Skip},
                                 {"hold", Missing::Hold}});
  }
  if (args.Has("--max-pixels")) {
    const std::string text = args.Value("--max-pixels");
    o.limits.maxPixels = ParseCount("--max-pixels", text);
    // ParseCount accepts anything that fits 64 bits, so the smaller limit of what a frame can
    // address is checked separately.
    if (o.limits.maxPixels > kAddressablePixels) {
      throw UsageError{"--max-pixels takes at most " +
                       std::to_string(kAddressablePixels) +
                       ", the most a frame here can address, not '" + text +
                       "'"};
    }
  }
  return o;
}

// The order matters: options, patterns, output place, frames, jobs, host and format are all
// settled before the module is loaded, so a usage error in them ends the run before the plug-in
// starts or a frame is rendered. Exceptions pass through to Run, which turns them into one line
// and a status.
int RenderFiles(const ParsedArgs& args) {
  const RenderOptions o = Read(args);
  const FramePattern inPattern = FindPattern(o.input);
  const FramePattern outPattern = FindPattern(o.output);
  CheckOutputPlace(o.output);
  const std::vector<int> frames = FramesToRender(o, inPattern, outPattern);
  Samples firstSamples = Samples::U8;
  const std::vector<Job> jobs =
      PlanJobs(o, inPattern, outPattern, frames, firstSamples);
  const App app = ChooseApp(o.app, o.depth, firstSamples);
  ChooseFormat(app, o.depth, firstSamples);  // refuses impossible pairs now

  StartedEffect effect = StartPlugin(PluginPath(args), app);
  // Controls not given keep the values the effect declared.
  RenderRun run{*effect.host, o, app, frames.empty()};

  platform::files::RemoveTemporaryOnSignals();
  std::vector<std::string> folders;
  // Each target folder is swept once, however many jobs share it, and before the first RenderFile,
  // so the sweep never runs while this run is writing its own files.
  for (const Job& job : jobs) {
    const std::string folder = fs::path(job.target).parent_path().string();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
      platform::files::RemoveStaleTemporaries(folder);
    }
  }

  if (run.single) {
    RenderFile(run, jobs.front());
    std::cout << "wrote " << o.output << "\n";
    return kExitSuccess;
  }
  Progress progress(static_cast<int>(jobs.size()));
  for (size_t i = 0; i < jobs.size(); ++i) {
    try {
      RenderFile(run, jobs[i]);
    } catch (...) {
      // The progress display is given up before the exception goes on to Run, which prints the
      // error line. This loop does not take back the frames already rendered.
      progress.Abandon();
      throw;
    }
    progress.Done(static_cast<int>(i + 1), jobs[i].output);
  }
  std::cout << "wrote " << jobs.size() << " frames, " << jobs.front().output
            << " to " << jobs.back().output << "\n";
  return kExitSuccess;
}

}  // namespace

// kRender is private to this file; this copy is the one that kSubcommands in cli_main.cpp names.
const Command kRenderCommand = kRender;

int Render(const std::vector<std::string>& args) {
  return Run(kRender, args, RenderFiles);
}

}  // namespace host::cli
