// doreza describe: load the module, register it, send about, global set-up
// and parameter set-up, and show what the host saw.

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/cli.h"
#include "host/simulated_host.h"

namespace host::cli {
namespace {

using nlohmann::ordered_json;

// An empty plugin path means the default module, which Describe looks up after parsing.
struct DescribeOptions {
  App app = App::AfterEffects;
  bool json = false;
  std::string plugin;
};

// Prints its own message before returning false, so the caller only has to choose the exit status.
// `out` may be partly filled by then.
bool ParseOptions(const std::vector<std::string>& args, DescribeOptions& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      out.json = true;
    } else if (arg == "--host" && i + 1 < args.size()) {
      // The increment steps over the value so that the loop does not read it as an option. An
      // option that comes last fails the bounds test in its condition and falls through to the
      // final branch, hence "unknown or incomplete" there.
      const std::string& value = args[++i];
      if (value == "ae") {
        out.app = App::AfterEffects;
      } else if (value == "premiere") {
        out.app = App::Premiere;
      } else {
        std::cerr << "doreza describe: --host must be ae or premiere, not '"
                  << value << "'\n";
        return false;
      }
    } else if (arg == "--plugin" && i + 1 < args.size()) {
      out.plugin = args[++i];
    } else {
      std::cerr << "doreza describe: unknown or incomplete option '" << arg
                << "'\n";
      return false;
    }
  }
  return true;
}

// "A|B" gives two entries and an empty list gives none. Because getline reports nothing after a
// final separator, "A|" gives one entry, not two.
std::vector<std::string> SplitChoices(const std::string& list) {
  std::vector<std::string> choices;
  std::stringstream stream(list);
  for (std::string choice; std::getline(stream, choice, '|');) {
    choices.push_back(choice);
  }
  return choices;
}

// Keys keep the order they are inserted in, and PrintTable walks them in that order, so moving a
// line here also moves a column of the text output.
ordered_json ParamJson(const DeclaredParam& p) {
  const PF_ParamDef& d = p.def;
  ordered_json j;
  j["index"] = p.index;
  j["name"] = std::string(d.name);
  j["type"] = d.param_type;
  j["id"] = d.uu.id;
  // The type decides which member of the union `d.u` holds data; reading another member would give
  // meaningless numbers.
  switch (d.param_type) {
    case PF_Param_NO_DATA:
      j["ui_flags"] = d.ui_flags;
      j["ui_width"] = d.ui_width;
      j["ui_height"] = d.ui_height;
      break;
    case PF_Param_POPUP:
      j["choices"] = SplitChoices(p.choices);
      j["value"] = d.u.pd.value;
      j["default"] = d.u.pd.dephault;
      break;
    case PF_Param_FLOAT_SLIDER:
      j["valid_min"] = d.u.fs_d.valid_min;
      j["valid_max"] = d.u.fs_d.valid_max;
      j["slider_min"] = d.u.fs_d.slider_min;
      j["slider_max"] = d.u.fs_d.slider_max;
      j["value"] = d.u.fs_d.value;
      j["default"] = d.u.fs_d.dephault;
      j["precision"] = d.u.fs_d.precision;
      j["display_flags"] = d.u.fs_d.display_flags;
      break;
    case PF_Param_CHECKBOX:
      j["value"] = d.u.bd.value;
      j["default"] = d.u.bd.dephault;
      break;
    default:
      break;
  }
  return j;
}

// Sends the commands in the order a host does and goes on after a failure, so the description
// still shows what the later commands produced. `status` keeps the last error and is not touched
// on success, so the caller must set it to 0 first.
ordered_json Collect(SimulatedHost& host, int& status) {
  ordered_json out;
  Registration reg;
  host.Register(reg);
  out["registration"] = {
      {"name", reg.name},
      {"match_name", reg.matchName},
      {"category", reg.category},
      {"entry_point", reg.entryPoint},
      // The kind is a FourCC packed most significant byte first.
      {"kind", FourCC(__builtin_bswap32(static_cast<uint32_t>(reg.kind)))},
      {"api_version", {reg.apiMajor, reg.apiMinor}},
      {"reserved", reg.reserved},
      {"support_url", reg.supportUrl}};

  // Cleared before each command, so that the fields read after a Send come from that command and
  // not from the one before.
  host.ResetOutData();
  if (PF_Err err = host.Send(PF_Cmd_ABOUT)) status = err;
  out["about"] = std::string(host.outData().return_msg);

  host.ResetOutData();
  if (PF_Err err = host.Send(PF_Cmd_GLOBAL_SETUP)) status = err;
  out["version_word"] = host.outData().my_version;
  out["out_flags"] = host.outData().out_flags;
  out["out_flags2"] = host.outData().out_flags2;
  ordered_json formats = ordered_json::array();
  for (PrPixelFormat f : host.pixelFormats().Declared()) {
    formats.push_back(FourCC(f));
  }
  out["pixel_formats"] = formats;

  host.ResetOutData();
  if (PF_Err err = host.Send(PF_Cmd_PARAMS_SETUP)) status = err;
  out["num_params"] = host.outData().num_params;
  ordered_json params = ordered_json::array();
  for (const DeclaredParam& p : host.declaredParams()) {
    params.push_back(ParamJson(p));
  }
  out["params"] = params;
  return out;
}

// dump() would put quotes around a string, so strings are taken out as they are; numbers and
// arrays print as JSON.
std::string Scalar(const ordered_json& v) {
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// Expects every key that Collect writes. The object is const, and looking up a missing key in a
// const JSON object is an error that inserts nothing, so the two functions have to change
// together.
void PrintTable(const ordered_json& d) {
  const auto& r = d["registration"];
  std::printf("Effect        %s (match name %s, category %s)\n",
              Scalar(r["name"]).c_str(), Scalar(r["match_name"]).c_str(),
              Scalar(r["category"]).c_str());
  std::printf("Entry point   %s, kind %s, API %s, reserved %s\n",
              Scalar(r["entry_point"]).c_str(), Scalar(r["kind"]).c_str(),
              r["api_version"].dump().c_str(), Scalar(r["reserved"]).c_str());
  std::printf("Support URL   %s\n", Scalar(r["support_url"]).c_str());
  std::string about = d["about"].get<std::string>();
  // The about text may separate its lines with carriage returns, while getline below splits at
  // newlines. Without this step the terminal would overprint the lines.
  for (char& c : about) {
    if (c == '\r') c = '\n';
  }
  std::printf("About\n");
  std::stringstream lines(about);
  for (std::string line; std::getline(lines, line);) {
    std::printf("  %s\n", line.c_str());
  }
  std::printf("Version word  %s\n", Scalar(d["version_word"]).c_str());
  std::printf("Out flags     %s, flags2 %s\n", Scalar(d["out_flags"]).c_str(),
              Scalar(d["out_flags2"]).c_str());
  std::printf("Pixel formats %s\n", d["pixel_formats"].dump().c_str());
  std::printf("Parameters    %s\n", Scalar(d["num_params"]).c_str());
  for (const auto& p : d["params"]) {
    std::string details;
    for (auto it = p.begin(); it != p.end(); ++it) {
      // These two already lead the row.
      if (it.key() == "index" || it.key() == "name") continue;
      details.append(" ").append(it.key()).append("=").append(
          Scalar(it.value()));
    }
    // The quotes are joined to the name first so that the 22-column padding counts them.
    std::string quoted;
    quoted.append("\"").append(p["name"].get<std::string>()).append("\"");
    std::printf("  %-2s %-22s%s\n", Scalar(p["index"]).c_str(),
                quoted.c_str(), details.c_str());
  }
}

}  // namespace

int Describe(const std::vector<std::string>& args) {
  DescribeOptions options;
  if (!ParseOptions(args, options)) return 2;
  const std::string path =
      options.plugin.empty() ? PluginModule::DefaultPath() : options.plugin;
  std::string error;
  auto module = PluginModule::Load(path, error);
  if (!module) {
    std::cerr << "doreza describe: " << error << "\n";
    return 2;
  }
  // Declared after `module`, so it is destroyed before the module it was built on.
  SimulatedHost host(*module, options.app);
  int status = 0;
  const ordered_json description = Collect(host, status);
  if (options.json) {
    std::cout << description.dump(2) << "\n";
  } else {
    PrintTable(description);
  }
  // Checked after printing: a plug-in error changes the exit status to 1 but does not hold back
  // the description.
  if (status != 0) {
    std::cerr << "doreza describe: the plug-in reported error " << status
              << "\n";
    return 1;
  }
  return 0;
}

}  // namespace host::cli
