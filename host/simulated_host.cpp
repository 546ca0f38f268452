/*
 * Plays the host for a loaded plug-in module: the constructor fills the in-record with callbacks,
 * version and suites, Register runs the entry point, and Send passes commands to the effect. The
 * registration callback finds its target through thread-local pointers, while add_param reaches
 * its object through the process-wide gActiveHost. Send sets that pointer again, so several hosts
 * can take turns, but their commands must not overlap. The in- and out-records live as long as the
 * host, and what one command leaves in them is there for the next.
 */
#include "host/simulated_host.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace host {
namespace {

std::atomic<SimulatedHost*> gActiveHost{nullptr};
// Set only while Register runs. RecordRegistration dereferences it unchecked, so the plug-in must
// call back on the same thread before its entry point returns.
thread_local Registration* tRegistration = nullptr;
thread_local PF_Err tRegistrationResult = PF_Err_NONE;

// Stands for the host's private per-instance record; never dereferenced.
struct EffectInstance {
  int unused;
} gEffectInstance;

// Cuts the text to fit return_msg but returns vsnprintf's count, which is the full length; a
// result above PF_MAX_EFFECT_MSG_LEN therefore means the text was cut.
A_long AnsiSprintf(A_char* buffer, const A_char* format, ...) {
  va_list args;
  va_start(args, format);
  // Every buffer the plug-in hands us is a return_msg.
  const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
  va_end(args);
  return n;
}

PF_Err RecordRegistration(PF_PluginDataPtr inPtr, const A_char* name,
                          const A_char* matchName, const A_char* category,
                          const A_char* entryPoint, A_long kind,
                          A_long apiMajor, A_long apiMinor, A_long reserved,
                          const A_char* supportUrl) {
  Registration& r = *tRegistration;
  r.called = true;
  r.hostPointer = inPtr;
  r.name = name ? name : "";
  r.matchName = matchName ? matchName : "";
  r.category = category ? category : "";
  r.entryPoint = entryPoint ? entryPoint : "";
  r.kind = kind;
  r.apiMajor = apiMajor;
  r.apiMinor = apiMinor;
  r.reserved = reserved;
  r.supportUrl = supportUrl ? supportUrl : "";
  return tRegistrationResult;
}

}  // namespace

// Takes the lowest byte first: 0x61724742 gives 0x42, 0x47, 0x72, 0x61, which reads "BGra".
std::string FourCC(uint32_t code) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
  return text;
}

SimulatedHost::SimulatedHost(const PluginModule& module, App app)
    : module_(module), app_(app) {
  suites_.Provide(kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1,
                  pixelFormats_.Suite());
  utils_.ansi.sprintf = &AnsiSprintf;
  inData_.inter.add_param = &AddParamThunk;
  // This points into the object itself, as gActiveHost does, so a copied host would still refer to
  // the old one; the class deletes copying.
  inData_.utils = &utils_;
  inData_.effect_ref = reinterpret_cast<PF_ProgPtr>(&gEffectInstance);
  inData_.appl_id =
      app == App::Premiere ? kPremiereApplId : kAfterEffectsApplId;
  inData_.version = (PF_AE_PLUG_IN_VERSION << 16) | PF_AE_PLUG_IN_SUBVERS;
  inData_.pica_basicP = suites_.Basic();
  gActiveHost.store(this);
}

SimulatedHost::~SimulatedHost() {
  SimulatedHost* self = this;
  // Clears the pointer only if it still names this host, so destroying an older host leaves a
  // newer one active. A failed exchange writes to its first argument, hence the local copy.
  gActiveHost.compare_exchange_strong(self, nullptr);
}

PF_Err SimulatedHost::Register(Registration& out, PF_Err callbackResult) {
  tRegistration = &out;
  tRegistrationResult = callbackResult;
  // Static, because out.hostPointer keeps this address after Register returns.
  static int hostToken;
  const PF_Err result =
      module_.entry()(reinterpret_cast<PF_PluginDataPtr>(&hostToken),
                      &RecordRegistration,
                      const_cast<SPBasicSuite*>(suites_.Basic()),
                      app_ == App::Premiere ? "Premiere Pro" : "After Effects",
                      "24.0");
  tRegistration = nullptr;
  return result;
}

PF_Err SimulatedHost::Send(PF_Cmd cmd, PF_ParamDef* params[],
                           PF_LayerDef* output, void* extra) {
  gActiveHost.store(this);
  return module_.effectMain()(cmd, &inData_, &outData_, params, output, extra);
}

void SimulatedHost::ResetOutData() { std::memset(&outData_, 0, sizeof outData_); }

// The count runs over the host's whole life: after two add_param calls, nth = 3 hits the next one.
// Zero never matches, since the counter is raised before the comparison.
void SimulatedHost::FailAddParam(int nth, PF_Err err) {
  failAddParamAt_ = nth;
  failAddParamWith_ = err;
}

void SimulatedHost::ThrowFromAddParam(CallbackThrow kind) {
  throwFromAddParam_ = kind;
}

PF_Err SimulatedHost::AddParamThunk(PF_ProgPtr, PF_ParamIndex index,
                                    PF_ParamDefPtr def) {
  SimulatedHost* self = gActiveHost.load();
  if (self == nullptr || def == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return self->AddParam(index, *def);
}

PF_Err SimulatedHost::AddParam(PF_ParamIndex index, const PF_ParamDef& def) {
  // Counted before the throws, so a call that throws uses up a number too.
  ++addParamCalls_;
  if (throwFromAddParam_ == CallbackThrow::Integer) throw PF_Err{7};
  if (throwFromAddParam_ == CallbackThrow::Standard) {
    throw std::runtime_error("host callback failed");
  }
  if (addParamCalls_ == failAddParamAt_) return failAddParamWith_;
  DeclaredParam declared;
  // -1 appends: the parameter takes the next index after the input layer.
  declared.index = index == -1 ? static_cast<PF_ParamIndex>(params_.size() + 1)
                               : index;
  declared.def = def;
  // The text must be copied before the pointer is cleared below; declared.choices is then the only
  // record of it.
  if (def.param_type == PF_Param_POPUP && def.u.pd.u.namesptr != nullptr) {
    declared.choices = def.u.pd.u.namesptr;
  }
  // The pointers inside the definition belong to the plug-in's command.
  if (def.param_type == PF_Param_POPUP) declared.def.u.pd.u.namesptr = nullptr;
  if (def.param_type == PF_Param_CHECKBOX) declared.def.u.bd.u.nameptr = nullptr;
  params_.push_back(declared);
  return PF_Err_NONE;
}

}  // namespace host
