// doreza describe: load the module, register it, send about, global set-up
// and parameter set-up, and show what the host saw.

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <iterator>
#include <span>
#include <sstream>

#include "host/tool/cli.h"
#include "host/tool/cli_options.h"
#include "host/simulated/simulated_host.h"

namespace host::cli {
namespace {

using nlohmann::ordered_json;

constexpr Option kOptions[] = {
    kHostOption,
    {"--json", "", "print one JSON object instead of a table"},
    kPluginOption,
};

constexpr Command kDescribe{
    "describe", "[options]",
    "Loads the module as a host does, registers it, sends global set-up,\n"
    "parameter set-up and about, and prints what the host saw: the\n"
    "registration, the about text, the flags, the pixel formats and every\n"
    "parameter, the input layer the host supplies at index 0 included.",
    kOptions,
    "--json prints one object with the keys registration, about,\n"
    "version_word, out_flags, out_flags2, pixel_formats, num_params and\n"
    "params."};

// Empty items between bars are kept, a last empty one is not: "A||B" gives "A", "", "B", while
// "A|" gives only "A". An empty list gives no choices.
std::vector<std::string> SplitChoices(const std::string& list) {
  std::vector<std::string> choices;
  std::stringstream stream(list);
  for (std::string choice; std::getline(stream, choice, '|');) {
    choices.push_back(choice);
  }
  return choices;
}

// Writes index, name, type and id for every parameter, then the fields of the union member that
// its type selects; reading another member would give meaningless values. Types without a case
// keep just the four common keys. The keys stay in the order they are added here, and PrintTable
// prints them in that order.
ordered_json ParamJson(const DeclaredParam& p) {
  const PF_ParamDef& d = p.def;
  ordered_json j;
  j["index"] = p.index;
  j["name"] = std::string(d.name);
  j["type"] = d.param_type;
  j["id"] = d.uu.id;
  switch (d.param_type) {
    case PF_Param_NO_DATA:
      j["ui_flags"] = d.ui_flags;
      j["ui_width"] = d.ui_width;
      j["ui_height"] = d.ui_height;
      break;
    case PF_Param_POPUP:
      // Taken from the host's copy, because AddParam cleared the pointer inside the definition.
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

// The host supplies index 0, the layer the effect is applied to; the
// plug-in declares the others.
ordered_json InputLayerJson() {
  ordered_json j;
  j["index"] = 0;
  j["name"] = "(input layer)";
  j["type"] = PF_Param_LAYER;
  return j;
}

// Expects an effect that has already been through set-up, and sends about itself. Everything
// either output form shows is gathered here, so a value added to the description belongs in this
// object first.
ordered_json Collect(StartedEffect& effect) {
  SimulatedHost& host = *effect.host;
  const Registration& reg = effect.registration;
  ordered_json out;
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
  // Set-up left its flags and the parameter count in the out-record.
  const PF_OutData setup = host.outData();
  // The copy has to be taken before this reset: about answers in the same record, and the flags,
  // version word and parameter count would be lost.
  host.ResetOutData();
  if (PF_Err err = host.Send(PF_Cmd_ABOUT)) {
    throw PluginFailure("the plug-in failed to answer about: PF_Err " +
                        std::to_string(err));
  }
  // Read from the live record, which now holds about's answer; the values that follow come from
  // the copy made before it.
  out["about"] = std::string(host.outData().return_msg);
  out["version_word"] = setup.my_version;
  out["out_flags"] = setup.out_flags;
  out["out_flags2"] = setup.out_flags2;
  ordered_json formats = ordered_json::array();
  for (PrPixelFormat f : host.pixelFormats().Declared()) {
    // No byte swap here, unlike the kind above: these codes carry their first character in the
    // lowest byte, which is the order FourCC reads.
    formats.push_back(FourCC(f));
  }
  out["pixel_formats"] = formats;
  // The plug-in's own count, not the length of the params array, so a difference between the two
  // stays visible in the output.
  out["num_params"] = setup.num_params;
  ordered_json params = ordered_json::array({InputLayerJson()});
  for (const DeclaredParam& p : host.declaredParams()) {
    params.push_back(ParamJson(p));
  }
  out["params"] = params;
  return out;
}

// Flag words as the SDK names their bits.
struct BitName {
  long bit;
  const char* name;
};
constexpr BitName kOutFlagNames[] = {
    {PF_OutFlag_DISPLAY_ERROR_MESSAGE, "DISPLAY_ERROR_MESSAGE"},
    {PF_OutFlag_PIX_INDEPENDENT, "PIX_INDEPENDENT"},
    {PF_OutFlag_CUSTOM_UI, "CUSTOM_UI"},
    {PF_OutFlag_REFRESH_UI, "REFRESH_UI"},
    {PF_OutFlag_DEEP_COLOR_AWARE, "DEEP_COLOR_AWARE"},
};
constexpr BitName kOutFlag2Names[] = {
    {PF_OutFlag2_SUPPORTS_THREADED_RENDERING, "SUPPORTS_THREADED_RENDERING"},
};
constexpr BitName kUiFlagNames[] = {
    {PF_PUI_TOPIC, "TOPIC"},
    {PF_PUI_CONTROL, "CONTROL"},
    {PF_PUI_STD_CONTROL_ONLY, "STD_CONTROL_ONLY"},
    {PF_PUI_NO_ECW_UI, "NO_ECW_UI"},
    {PF_PUI_ECW_SEPARATOR, "ECW_SEPARATOR"},
    {PF_PUI_DISABLED, "DISABLED"},
    {PF_PUI_DONT_ERASE_TOPIC, "DONT_ERASE_TOPIC"},
    {PF_PUI_DONT_ERASE_CONTROL, "DONT_ERASE_CONTROL"},
};
// PF_Param_LAYER (0) to PF_Param_FLOAT_SLIDER, in the SDK's order.
constexpr const char* kParamTypeNames[] = {
    "LAYER", "SLIDER", "FIX_SLIDER", "ANGLE",   "CHECKBOX",    "COLOR",
    "POINT", "POPUP",  "CUSTOM",     "NO_DATA", "FLOAT_SLIDER"};

// Eight digits is a minimum, not a limit: 0x5 prints as 0x00000005, and a wider value takes as
// many digits as it needs, for which the buffer has room.
std::string Hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08lx", value);
  return text;
}

// "0x02008400 (PIX_INDEPENDENT | CUSTOM_UI | DEEP_COLOR_AWARE)"; bits
// without a name stay in hex among the names.
std::string FlagsText(long value, std::span<const BitName> names) {
  // Where long has 64 bits, a flag word with its top bit set arrives sign-extended, as
  // 0xffffffff80000000; the mask brings it back to 0x80000000 so the upper half is not listed as
  // unnamed bits.
  const unsigned long bits = static_cast<unsigned long>(value) & 0xffffffffUL;
  // Each name found removes its bit from this word, and what remains is printed as one hex number.
  // With a single name A for bit 1, the value 5 gives "0x00000005 (A | 0x00000004)".
  unsigned long unnamed = bits;
  std::string list;
  for (const BitName& name : names) {
    const unsigned long bit = static_cast<unsigned long>(name.bit);
    if ((bits & bit) == 0) continue;
    list += (list.empty() ? "" : " | ") + std::string(name.name);
    unnamed &= ~bit;
  }
  if (unnamed != 0) list += (list.empty() ? "" : " | ") + Hex(unnamed);
  return Hex(bits) + " (" + (list.empty() ? "none" : list) + ")";
}

// The type is the position in kParamTypeNames, so that table must keep its order: 4 gives
// CHECKBOX, 10 gives FLOAT_SLIDER, and 11 lies past the end and prints as a number.
std::string ParamTypeText(long type) {
  if (type >= 0 && type < static_cast<long>(std::size(kParamTypeNames))) {
    return kParamTypeNames[type];
  }
  return std::to_string(type);
}

// The header's slot has no name: it is a control the effect draws itself.
bool IsHeaderSlot(const ordered_json& p) {
  // The key is tested before it is read, since reading a missing key of a const JSON object is
  // undefined.
  return p["type"] == PF_Param_NO_DATA && p.contains("ui_flags") &&
         (p["ui_flags"].get<long>() & (PF_PUI_TOPIC | PF_PUI_CONTROL)) != 0;
}

// dump() would put quotes around a string and escape it, so strings are taken out directly;
// numbers and arrays print as JSON.
std::string Scalar(const ordered_json& v) {
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// Works only from the object Collect built, so the table and --json cannot show different data.
// The keys are read from a const object without a check; one renamed in Collect must be renamed
// here as well.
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
  // The text may separate its lines with carriage returns, which getline would not split on and a
  // terminal would overprint. A "\r\n" pair becomes two breaks and so shows a blank line.
  for (char& c : about) {
    if (c == '\r') c = '\n';
  }
  std::printf("About\n");
  std::stringstream lines(about);
  for (std::string line; std::getline(lines, line);) {
    std::printf("  %s\n", line.c_str());
  }
  std::printf("Version word  %s\n", Scalar(d["version_word"]).c_str());
  std::printf("Out flags     %s\n",
              FlagsText(d["out_flags"].get<long>(), kOutFlagNames).c_str());
  std::printf("Out flags2    %s\n",
              FlagsText(d["out_flags2"].get<long>(), kOutFlag2Names).c_str());
  std::printf("Pixel formats %s\n", d["pixel_formats"].dump().c_str());
  std::printf("Parameters    %s\n", Scalar(d["num_params"]).c_str());
  for (const auto& p : d["params"]) {
    std::string details;
    // Index and name have their own columns; each remaining key becomes " key=value", with the
    // type and the UI flags turned from numbers into names.
    for (auto it = p.begin(); it != p.end(); ++it) {
      if (it.key() == "index" || it.key() == "name") continue;
      std::string value = Scalar(it.value());
      if (it.key() == "type") value = ParamTypeText(it.value().get<long>());
      if (it.key() == "ui_flags") {
        value = FlagsText(it.value().get<long>(), kUiFlagNames);
      }
      details.append(" ").append(it.key()).append("=").append(value);
    }
    std::string quoted;
    // Tested first because the header's slot has no name and would otherwise print as an empty
    // pair of quotes.
    if (IsHeaderSlot(p)) {
      quoted = "(effect header)";
    } else if (p["index"] == 0) {
      quoted = p["name"].get<std::string>();  // the host's, not a name
    } else {
      quoted.append("\"").append(p["name"].get<std::string>()).append("\"");
    }
    std::printf("  %-2s %-22s%s\n", Scalar(p["index"]).c_str(),
                quoted.c_str(), details.c_str());
  }
}

}  // namespace

// The extern declaration in cli.h gives this constant external linkage; without it, a const at
// namespace scope would be visible in this source file alone.
const Command kDescribeCommand = kDescribe;

int Describe(const std::vector<std::string>& args) {
  return Run(kDescribe, args, [](const ParsedArgs& parsed) {
    if (!parsed.positional.empty()) {
      throw UsageError("takes no file, not " + Quoted(parsed.positional[0]));
    }
    StartedEffect effect = StartPlugin(PluginPath(parsed), HostApp(parsed));
    // Collected completely before anything is printed, so a failure in about throws without
    // leaving half a description on standard output.
    const ordered_json description = Collect(effect);
    if (parsed.Has("--json")) {
      std::cout << description.dump(2) << "\n";
    } else {
      PrintTable(description);
    }
    return kExitSuccess;
  });
}

}  // namespace host::cli
