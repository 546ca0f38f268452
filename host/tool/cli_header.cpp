// doreza header: the effect's header drawn as the host shows it, after the
// clicks asked for, into an image file.

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "doreza_version.h"
#include "host/tool/cli.h"
#include "host/tool/cli_options.h"
#include "host/simulated/header_events.h"
#include "host/tool/header_preview.h"
#include "host/notice_stand_in/notice_stand_in.h"
#include "host/simulated/simulated_host.h"
#include "platform/files/replace_file.h"
#include "updater/version.h"

namespace host::cli {
namespace {

// Also bounds click coordinates, in both directions.
constexpr int kMaxWidth = 10000;
// The limit is repeated as "16" in the --scale help text and in its error message; change them
// together.
constexpr double kMaxScale = 16;
constexpr int kDefaultWidth = 400;
// The module whose updater is a stand-in showing any notice.
constexpr char kNoticeModule[] = "DorezaNotices.so";

// The defaults named here are text. The values used when --width or --scale is absent are
// kDefaultWidth and HeaderOptions::scale, and must be kept equal to them.
constexpr Option kOptions[] = {
    {"--host", "ae|premiere",
     "host to simulate: the title row of After Effects or Premiere Pro's "
     "control area (the size the plug-in asks for)",
     "ae"},
    {"--width", "W", "width of the After Effects title row (22 high)", "400"},
    {"--scale", "S", "draw S times as fine, above 0 and up to 16", "1"},
    {"--click", "X Y",
     "click at X, Y in the header after the first draw; the clicks go in "
     "order and the header is drawn again after the last",
     nullptr, true},
    {"--live", "",
     "run the updater as a host does, with your own settings: it may save "
     "them and start an update check",
     "a preview that changes nothing and sends nothing"},
    {"--state", "none|available|downloading|restart|updated|failed",
     "draw this update notice, through a stand-in updater in " 
     "DorezaNotices.so beside this program",
     "the notice of your settings"},
    {"--latest", "X.Y.Z", "the version the notice names",
     "one minor version above the running one"},
    kPluginOption,
};

constexpr Command kHeader{
    "header", "OUTPUT.png [options]",
    "Draws the effect's header as the host shows it, with the update notice\n"
    "of your settings, into a PNG file. By default it is a preview: your\n"
    "settings are read but not written, no update check starts, and\n"
    "nothing a click starts leaves this machine.",
    kOptions};

// An empty state means the notice of the user's settings, which differs from Step::None, a request
// to draw no notice. An empty latest means the version is worked out in PutNoticeInEnvironment.
struct HeaderOptions {
  std::string output;
  App app = App::AfterEffects;
  std::optional<int> width;
  double scale = 1;
  std::vector<std::pair<A_long, A_long>> clicks;
  bool live = false;
  std::optional<updater::Step> state;
  std::string latest;
};

long ParseInteger(const std::string& option, const std::string& text,
                  long min, long max) {
  // strtol reports overflow through errno and never clears it, so an old error would make a good
  // number look bad. The end pointer catches trailing text: for "12px" it stops at the p.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < min ||
      value > max) {
    throw UsageError(option + " takes whole numbers from " +
                     std::to_string(min) + " to " + std::to_string(max) +
                     ", not '" + text + "'");
  }
  return value;
}

// A version the updater reads, its numbers not negative: what a release
// could be named.
bool IsVersion(const std::string& text) {
  const std::optional<updater::Version> version = updater::ParseVersion(text);
  return version && version->major >= 0 && version->minor >= 0 &&
         version->patch >= 0;
}

// The patch number starts again at zero: major 2 and minor 3 give "2.4.0".
std::string NextMinorVersion() {
  return std::to_string(kVersionMajor) + "." +
         std::to_string(kVersionMinor + 1) + ".0";
}

// Checks everything that can be judged from the command line alone and throws at the first
// problem, before any module is loaded. The order matters: the host is needed to judge --width,
// live to judge --state, and state to judge --latest.
HeaderOptions Read(const ParsedArgs& args) {
  HeaderOptions o;
  if (args.positional.empty()) throw UsageError("no OUTPUT file given");
  if (args.positional.size() > 1) {
    throw UsageError("one OUTPUT file, not also " + Quoted(args.positional[1]));
  }
  o.output = args.positional[0];
  o.app = HostApp(args);
  if (args.Has("--width")) {
    if (o.app == App::Premiere) {
      throw UsageError(
          "--width sets the After Effects title row; Premiere Pro's control "
          "area has the size the plug-in asks for");
    }
    o.width = static_cast<int>(
        ParseInteger("--width", args.Value("--width"), 1, kMaxWidth));
  }
  if (args.Has("--scale")) {
    const std::string value = args.Value("--scale");
    char* end = nullptr;
    const double scale = std::strtod(value.c_str(), &end);
    // Written as !(scale > 0) so that NaN, which strtod accepts and which fails every comparison,
    // is refused too; infinity falls to the upper limit.
    if (value.empty() || *end != '\0' || !(scale > 0) || scale > kMaxScale) {
      throw UsageError("--scale takes a number above 0 and up to 16, not '" +
                       value + "'");
    }
    o.scale = scale;
  }
  const std::vector<std::string>& clicks = args.Values("--click");
  // The values of all clicks arrive in one flat list, two to a click: 10 20 30 40 becomes (10, 20)
  // and (30, 40).
  for (size_t i = 0; i + 1 < clicks.size(); i += 2) {
    o.clicks.emplace_back(
        static_cast<A_long>(
            ParseInteger("--click", clicks[i], -kMaxWidth, kMaxWidth)),
        static_cast<A_long>(
            ParseInteger("--click", clicks[i + 1], -kMaxWidth, kMaxWidth)));
  }
  o.live = args.Has("--live");
  if (args.Has("--state")) {
    const std::string word = args.Value("--state");
    o.state = NoticeStepNamed(word);
    if (!o.state) {
      throw UsageError(
          "--state must be none, available, downloading, restart, updated "
          "or failed, not '" + word + "'");
    }
    if (o.live) throw UsageError("--state draws a preview; leave out --live");
    if (args.Has(kPluginOption.name)) {
      throw UsageError(std::string("--state draws through ") + kNoticeModule +
                       " beside doreza; leave out --plugin");
    }
  }
  if (args.Has("--latest")) {
    o.latest = args.Value("--latest");
    // The other two steps have no use for a chosen version: PutNoticeInEnvironment puts the
    // running version in for Updated and clears it for None.
    const bool named = o.state && *o.state != updater::Step::None &&
                       *o.state != updater::Step::Updated;
    if (!named) {
      throw UsageError(
          "--latest goes with --state available, downloading, restart or "
          "failed");
    }
    if (!IsVersion(o.latest)) {
      throw UsageError("--latest takes a version X.Y.Z, not '" + o.latest +
                       "'");
    }
  }
  return o;
}

// The frame the host gives the header, from what the plug-in declared.
PF_Rect HeaderFrame(const SimulatedHost& host, const HeaderOptions& o) {
  if (o.app == App::AfterEffects) {
    return AfterEffectsTitleRow(o.width.value_or(kDefaultWidth));
  }
  for (const DeclaredParam& p : host.declaredParams()) {
    if ((p.def.ui_flags & PF_PUI_CONTROL) && p.def.ui_width > 0 &&
        p.def.ui_height > 0) {
      return PremiereControlArea(p.def.ui_width, p.def.ui_height);
    }
  }
  return PremiereControlArea();
}

void Check(PF_Err err, const std::string& what) {
  if (err != PF_Err_NONE) {
    throw PluginFailure(what + " failed with error " + std::to_string(err));
  }
}

// The notice for the stand-in updater, which reads it when the header asks.
void PutNoticeInEnvironment(const HeaderOptions& o) {
  const char* word = "none";
  for (const NoticeStepName& name : kNoticeSteps) {
    if (name.step == *o.state) word = name.word;
  }
  // The two lines after this one override its result, so they have to stay below it. For available
  // without --latest, the next minor version remains.
  std::string version = o.latest.empty() ? NextMinorVersion() : o.latest;
  if (*o.state == updater::Step::Updated) version = kVersionText;
  if (*o.state == updater::Step::None) version.clear();
  // The final 1 replaces a value inherited from the shell, which would otherwise decide the
  // notice.
  setenv(kNoticeStepVariable, word, 1);
  setenv(kNoticeVersionVariable, version.c_str(), 1);
}

bool EndsWithPng(const std::string& path) {
  const size_t dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a directory, as in "out.d/header", and the
  // file has no extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
    return false;
  }
  std::string extension = path.substr(dot);
  // Lower-cased for the comparison only, so "header.PNG" passes and the file keeps the name as
  // typed.
  for (char& c : extension) c = static_cast<char>(std::tolower(c));
  return extension == ".png";
}


// Runs from the cheapest check to the costliest step: options, file name, whether the output can
// be replaced, then the plug-in, and the file last. An error at any point before the commit leaves
// an existing picture as it was.
int DrawHeader(const ParsedArgs& args) {
  const HeaderOptions o = Read(args);
  // The canvas writes PNG only; another name would hide what the file holds.
  if (!EndsWithPng(o.output)) {
    throw UsageError(Quoted(o.output) +
                     ": the header is written as PNG; give a name ending "
                     "in .png");
  }
  // Refused now rather than after the plug-in has drawn.
  const std::string why = platform::files::WhyNotReplaceable(o.output);
  if (!why.empty()) {
    throw UsageError("cannot write " + Quoted(o.output) + ": " + why);
  }

  // Declared ahead of effect, so it exists before the module starts and is destroyed only after
  // the effect is gone.
  std::unique_ptr<HeaderPreview> preview;
  if (!o.live) preview = std::make_unique<HeaderPreview>();
  if (o.state) PutNoticeInEnvironment(o);
  StartedEffect effect = StartPlugin(
      PluginPath(args, o.state ? kNoticeModule : "Doreza.so"), o.app);

  HeaderPanel panel(*effect.host, HeaderFrame(*effect.host, o), o.scale);
  Check(panel.Draw(), "drawing");
  if (!o.clicks.empty()) {
    for (const auto& [x, y] : o.clicks) {
      Check(panel.Click(x, y), "the click at " + std::to_string(x) + ", " +
                                   std::to_string(y));
    }
    // Drawn once after the last click, not after each, so the picture shows their combined result.
    Check(panel.Draw(), "drawing");
  }
  // The last event is a draw with or without clicks, so the flag tells whether the drawing was
  // handled. A plug-in can return no error and still have ignored the event.
  if (!(panel.lastEvent().evt_out_flags & PF_EO_HANDLED_EVENT)) {
    throw PluginFailure("the plug-in did not draw its header");
  }
  // Into a temporary file renamed over the old picture when complete: a
  // full disk leaves the old one whole.
  platform::files::RemoveTemporaryOnSignals();
  platform::files::FileReplacement file;
  std::string error, writeError;
  // Each step runs only if the one before succeeded, so Commit never puts an incomplete picture in
  // place of the old one.
  const bool written =
      file.Begin(o.output, error) &&
      panel.canvas().WritePng(
          [&](const unsigned char* data, size_t size) {
            return file.Write(data, size, writeError);
          },
          error) &&
      file.Commit(error);
  if (!written) {
    // A failed write is reported by its own message, kept apart from error because it is the
    // underlying cause; error serves when beginning, encoding or committing failed.
    throw UsageError("cannot write " + Quoted(o.output) + ": " +
                     (writeError.empty() ? error : writeError));
  }
  std::cout << "wrote " << o.output << "\n";
  return kExitSuccess;
}

}  // namespace

const Command kHeaderCommand = kHeader;

int Header(const std::vector<std::string>& args) {
  return Run(kHeader, args, DrawHeader);
}

}  // namespace host::cli
