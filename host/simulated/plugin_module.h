// Loads a plug-in module the way a host does and finds its two entry points.
#pragma once

#include <memory>
#include <string>

#include "AE_Effect.h"

namespace host {

using PluginEntryFunction = PF_Err (*)(PF_PluginDataPtr, PF_PluginDataCB2,
                                       SPBasicSuite*, const char*,
                                       const char*);
using EffectMainFunction = PF_Err (*)(PF_Cmd, PF_InData*, PF_OutData*,
                                      PF_ParamDef*[], PF_LayerDef*, void*);

class PluginModule {
 public:
  // Empty on failure, with `error` naming the problem.
  static std::unique_ptr<PluginModule> Load(const std::string& path,
                                            std::string& error);
  // Doreza.so in the folder of the running program, where the build puts it.
  static std::string DefaultPath();

  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  PluginEntryFunction entry() const { return entry_; }
  EffectMainFunction effectMain() const { return effectMain_; }
  const std::string& path() const { return path_; }

 private:
  PluginModule() = default;
  void* handle_ = nullptr;
  PluginEntryFunction entry_ = nullptr;
  EffectMainFunction effectMain_ = nullptr;
  std::string path_;
};

}  // namespace host
