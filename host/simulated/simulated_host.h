// A host of our own that drives the plug-in module exactly as After Effects
// or Premiere Pro does: registration, commands with real records, suites.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AE_Effect.h"
#include "host/simulated/pixel_format_suite.h"
#include "host/simulated/plugin_module.h"
#include "host/simulated/suite_table.h"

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

  // What the host hands the plug-in as registration's opaque pointer; the
  // callback refuses any other.
  PF_PluginDataPtr registrationPointer() const;

  // Sends one command through EffectMain with this host's records. The
  // out-record keeps what earlier commands left in it, as the hosts' does.
  PF_Err Send(PF_Cmd cmd, PF_ParamDef* params[] = nullptr,
              PF_LayerDef* output = nullptr, void* extra = nullptr);

  // Sends PF_Cmd_RENDER with an out-record of its own. Several threads may
  // render at once, as in hosts with multi-frame rendering; the out-record
  // of the render that ended last is then outData().
  PF_Err SendRender(PF_ParamDef* params[], PF_LayerDef* output);

  PF_InData& inData() { return inData_; }
  PF_OutData& outData() { return outData_; }
  // Zeroes the out-record.
  void ResetOutData();

  SuiteTable& suites() { return suites_; }
  PixelFormatSuite& pixelFormats() { return pixelFormats_; }

  const std::vector<DeclaredParam>& declaredParams() const { return params_; }
  // Why each refused add_param was refused, in order ("add_param 3: ...").
  const std::vector<std::string>& refusals() const { return refusals_; }
  // The n-th add_param (1-based) returns `err` instead of declaring.
  void FailAddParam(int nth, PF_Err err);
  void ThrowFromAddParam(CallbackThrow kind);

 private:
  static PF_Err AddParamThunk(PF_ProgPtr, PF_ParamIndex, PF_ParamDefPtr);
  PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index,
                  const PF_ParamDef& def);
  PF_Err Refuse(PF_Err err, const std::string& why);

  const PluginModule& module_;
  App app_;
  SuiteTable suites_;
  PixelFormatSuite pixelFormats_;
  PF_UtilCallbacks utils_{};
  PF_InData inData_{};
  PF_OutData outData_{};
  std::mutex renderMutex_;  // guards outData_ while renders run
  // Stands for the host's private records of this effect instance and of
  // its registration; only their addresses are handed out.
  int effectInstance_ = 0;
  int registrationRecord_ = 0;
  std::vector<DeclaredParam> params_;
  std::vector<std::string> refusals_;
  int addParamCalls_ = 0;
  int failAddParamAt_ = 0;
  PF_Err failAddParamWith_ = PF_Err_NONE;
  CallbackThrow throwFromAddParam_ = CallbackThrow::None;
};

std::string FourCC(uint32_t code);  // 'BGra' as bytes in memory order

}  // namespace host
