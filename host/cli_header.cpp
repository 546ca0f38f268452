// doreza header: the effect's header drawn as the host shows it, after the
// clicks asked for, into a PNG file.

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/cli.h"
#include "host/header_events.h"
#include "host/simulated_host.h"

namespace host::cli {
namespace {

constexpr int kExitPluginFailure = 1;
constexpr int kExitUsage = 2;
// Bounds --width as well as --click, which accepts the same distance to either side of zero, so a
// click may lie outside the header.
constexpr int kMaxWidth = 10000;
// The --scale error message spells this limit out as text, so change both together.
constexpr double kMaxScale = 16;

struct HeaderOptions {
  std::string output, plugin;
  App app = App::AfterEffects;
  // Left unset rather than defaulted to 400, so that ParseOptions can tell an explicit --width
  // from none and refuse it for Premiere Pro.
  std::optional<int> width;
  double scale = 1;
  std::vector<A_long> clicks;
};

// Thrown by the parsing functions and caught in Header, which adds the program's prefix and exits
// with kExitUsage.
struct UsageError {
  std::string message;
};

void PrintHelp(std::ostream& out) {
  out << "usage: doreza header OUTPUT.png [options]\n"
         "\n"
         "Draws the effect's header as the host shows it, with the update\n"
         "notice of the user's own settings, into a PNG file.\n"
         "\n"
         "  --host ae|premiere   host to simulate (default ae): the title row\n"
         "                       of After Effects or Premiere Pro's control\n"
         "                       area (the size the plug-in asks for)\n"
         "  --width W            width of the After Effects title row\n"
         "                       (default 400; the row is 22 high)\n"
         "  --scale S            draw S times as fine (default 1)\n"
         "  --click X            click at x = X after the first draw; repeat\n"
         "                       for more clicks, sent in order; the header\n"
         "                       is drawn again after the last\n"
         "  --plugin PATH        module to load (default: Doreza.so beside\n"
         "                       this program)\n";
}

long ParseInteger(const std::string& option, const std::string& text,
                  long min, long max) {
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would reject good input.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // `end` must reach the terminator, so "12px" fails. Empty text is tested separately because
  // strtol would stop at its terminator and look successful.
  if (text.empty() || *end != '\0' || errno != 0 || value < min ||
      value > max) {
    throw UsageError{option + " takes a whole number from " +
                     std::to_string(min) + " to " + std::to_string(max) +
                     ", not '" + text + "'"};
  }
  return value;
}

HeaderOptions ParseOptions(const std::vector<std::string>& args) {
  HeaderOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = arg == "--host" || arg == "--width" ||
                            arg == "--scale" || arg == "--click" ||
                            arg == "--plugin";
    // Tested once here, which is why the branches below can use args[++i] without a bounds check
    // of their own.
    if (takesValue && i + 1 >= args.size()) {
      throw UsageError{arg + " needs a value"};
    }
    if (arg == "--host") {
      const std::string& value = args[++i];
      if (value == "ae") {
        options.app = App::AfterEffects;
      } else if (value == "premiere") {
        options.app = App::Premiere;
      } else {
        throw UsageError{"--host must be ae or premiere, not '" + value + "'"};
      }
    } else if (arg == "--width") {
      options.width =
          static_cast<int>(ParseInteger(arg, args[++i], 1, kMaxWidth));
    } else if (arg == "--scale") {
      const std::string& value = args[++i];
      char* end = nullptr;
      const double scale = std::strtod(value.c_str(), &end);
      // Written as !(scale > 0) so that NaN, for which every comparison is false, is refused along
      // with zero and negatives. Infinity fails the upper limit.
      if (value.empty() || *end != '\0' || !(scale > 0) || scale > kMaxScale) {
        throw UsageError{"--scale takes a number above 0 and up to 16, not '" +
                         value + "'"};
      }
      options.scale = scale;
    } else if (arg == "--click") {
      options.clicks.push_back(static_cast<A_long>(
          ParseInteger(arg, args[++i], -kMaxWidth, kMaxWidth)));
    } else if (arg == "--plugin") {
      options.plugin = args[++i];
    } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
      // A lone "-" does not get here; the size test passes it on as the output name.
      throw UsageError{"unknown option '" + arg + "'"};
    } else if (options.output.empty()) {
      options.output = arg;
    } else {
      throw UsageError{"more than one output file: '" + options.output +
                       "' and '" + arg + "'"};
    }
  }
  if (options.output.empty()) throw UsageError{"no OUTPUT.png given"};
  // Tested after the loop, so the order of --host and --width on the command line does not matter.
  if (options.app == App::Premiere && options.width) {
    throw UsageError{
        "--width sets the After Effects title row; Premiere Pro's control "
        "area has the size the plug-in asks for"};
  }
  return options;
}

// The frame the host gives the header, from what the plug-in declared.
PF_Rect HeaderFrame(const SimulatedHost& host, const HeaderOptions& options) {
  if (options.app == App::AfterEffects) {
    return AfterEffectsTitleRow(options.width.value_or(400));
  }
  // The first parameter that asks for a control area and gives a positive size wins. The list is
  // filled by PF_Cmd_PARAMS_SETUP, so this must not run before that command. With no such
  // parameter the default area is used.
  for (const DeclaredParam& p : host.declaredParams()) {
    if ((p.def.ui_flags & PF_PUI_CONTROL) &&
        p.def.ui_width > 0 && p.def.ui_height > 0) {
      return PremiereControlArea(p.def.ui_width, p.def.ui_height);
    }
  }
  return PremiereControlArea();
}

int Fail(const std::string& message) {
  std::cerr << "doreza header: " << message << "\n";
  return kExitPluginFailure;
}

}  // namespace

int Header(const std::vector<std::string>& args) {
  // Scanned before any parsing, so help is shown even when other arguments are wrong or the output
  // is missing.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      PrintHelp(std::cout);
      return 0;
    }
  }
  HeaderOptions options;
  try {
    options = ParseOptions(args);
  } catch (const UsageError& e) {
    std::cerr << "doreza header: " << e.message << "\n";
    return kExitUsage;
  }

  const std::string path =
      options.plugin.empty() ? PluginModule::DefaultPath() : options.plugin;
  std::string error;
  auto module = PluginModule::Load(path, error);
  if (!module) {
    std::cerr << "doreza header: " << error << "\n";
    return kExitUsage;
  }

  SimulatedHost host(*module, options.app);
  Registration registration;
  if (PF_Err err = host.Register(registration)) {
    return Fail("registration failed with error " + std::to_string(err));
  }
  // Global set-up comes before parameter set-up, and the first failure ends the run, since drawing
  // depends on both.
  for (const PF_Cmd cmd : {PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP}) {
    host.ResetOutData();
    if (PF_Err err = host.Send(cmd)) {
      return Fail("set-up command " + std::to_string(cmd) +
                  " failed with error " + std::to_string(err));
    }
  }

  // Built only after set-up because HeaderFrame reads the declared parameters.
  HeaderPanel panel(host, HeaderFrame(host, options), options.scale);
  if (PF_Err err = panel.Draw()) {
    return Fail("drawing failed with error " + std::to_string(err));
  }
  // Without clicks the first drawing is the result. Otherwise the clicks go out in order and one
  // more drawing shows the state they leave; a failing click stops the rest.
  if (!options.clicks.empty()) {
    for (const A_long x : options.clicks) {
      if (PF_Err err = panel.Click(x)) {
        return Fail("the click at " + std::to_string(x) +
                    " failed with error " + std::to_string(err));
      }
    }
    if (PF_Err err = panel.Draw()) {
      return Fail("drawing failed with error " + std::to_string(err));
    }
  }
  // The last event is a drawing on both paths, so this flag belongs to the picture about to be
  // saved. A plug-in that returns no error but leaves the event unhandled would otherwise yield a
  // PNG without a header.
  if (!(panel.lastEvent().evt_out_flags & PF_EO_HANDLED_EVENT)) {
    return Fail("the plug-in did not draw its header");
  }
  // A file that cannot be written exits with 2, because the output path is the user's input; 1 is
  // kept for the plug-in.
  if (!panel.canvas().WritePng(options.output, error)) {
    std::cerr << "doreza header: cannot write " << options.output << ": "
              << error << "\n";
    return kExitUsage;
  }
  return 0;
}

}  // namespace host::cli
