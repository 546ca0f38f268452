// A host of our own that drives the plug-in module exactly as After Effects
// or Premiere Pro does: registration, commands with real records, suites.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "AE_Effect.h"
#include "host/pixel_format_suite.h"
#include "host/plugin_module.h"
#include "host/suite_table.h"

namespace host {

enum class App { AfterEffects, Premiere };

inline constexpr A_long kAfterEffectsApplId = 0x46585443;  // 'FXTC'
inline constexpr A_long kPremiereApplId = 0x50724D72;      // 'PrMr'

// What the plug-in passed to the registration callback.
struct Registration {
  bool called = false;
  std::string name, matchName, category, entryPoint, supportUrl;
  A_long kind = 0, apiMajor = 0, apiMinor = 0, reserved = 0;
  const void* hostPointer = nullptr;
};

// One parameter as the plug-in declared it through add_param.
struct DeclaredParam {
  PF_ParamIndex index = 0;
  PF_ParamDef def{};
  std::string choices;  // the popup's choice list, copied at declaration
};

// Ways to make a host callback misbehave, for the plug-in's failure paths.
enum class CallbackThrow { None, Integer, Standard };

class SimulatedHost {
 public:
  SimulatedHost(const PluginModule& module, App app);
  ~SimulatedHost();
  SimulatedHost(const SimulatedHost&) = delete;
  SimulatedHost& operator=(const SimulatedHost&) = delete;

  App app() const { return app_; }

  // Calls PluginDataEntryFunction2 with a recording callback that returns
  // `callbackResult`; the entry point's own result comes back.
  PF_Err Register(Registration& out, PF_Err callbackResult = PF_Err_NONE);

  // Sends one command through EffectMain with this host's records.
  PF_Err Send(PF_Cmd cmd, PF_ParamDef* params[] = nullptr,
              PF_LayerDef* output = nullptr, void* extra = nullptr);

  PF_InData& inData() { return inData_; }
  PF_OutData& outData() { return outData_; }
  // Zeroes the out-record, as the hosts hand a fresh one to each command.
  void ResetOutData();

  SuiteTable& suites() { return suites_; }
  PixelFormatSuite& pixelFormats() { return pixelFormats_; }

  const std::vector<DeclaredParam>& declaredParams() const { return params_; }
  // The n-th add_param (1-based) returns `err` instead of declaring.
  void FailAddParam(int nth, PF_Err err);
  void ThrowFromAddParam(CallbackThrow kind);

 private:
  static PF_Err AddParamThunk(PF_ProgPtr, PF_ParamIndex, PF_ParamDefPtr);
  PF_Err AddParam(PF_ParamIndex index, const PF_ParamDef& def);

  const PluginModule& module_;
  App app_;
  SuiteTable suites_;
  PixelFormatSuite pixelFormats_;
  PF_UtilCallbacks utils_{};
  PF_InData inData_{};
  PF_OutData outData_{};
  std::vector<DeclaredParam> params_;
  int addParamCalls_ = 0;
  int failAddParamAt_ = 0;
  PF_Err failAddParamWith_ = PF_Err_NONE;
  CallbackThrow throwFromAddParam_ = CallbackThrow::None;
};

std::string FourCC(uint32_t code);  // 'BGra' as bytes in memory order

}  // namespace host
