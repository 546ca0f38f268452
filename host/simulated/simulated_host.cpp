/*
 * Plays the host's side of the plug-in interface: it fills the input record and the callbacks,
 * calls the module's entry points and records what the plug-in does in return. The C callbacks
 * carry no object, so add_param finds its host through a global pointer and registration finds its
 * record through thread-local ones. Accepted parameters gather in params_, and the reasons for
 * refused ones in refusals_. Ordinary commands share one out-record, while each render fills its
 * own and publishes it under a lock.
 */
#include "host/simulated/simulated_host.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace host {
namespace {

// The host that takes add_param calls: the one last constructed or last to send a command.
std::atomic<SimulatedHost*> gActiveHost{nullptr};
// Register sets these three just before it calls the entry point. Being thread-local, they keep
// registrations on different threads apart.
thread_local Registration* tRegistration = nullptr;
thread_local PF_Err tRegistrationResult = PF_Err_NONE;
thread_local PF_PluginDataPtr tRegistrationPointer = nullptr;

// The size limit includes the terminating zero, so longer text is cut to PF_MAX_EFFECT_MSG_LEN
// characters. The result is still vsnprintf's count for the uncut text.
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
  // Set ahead of the pointer check, so a registration refused for a wrong pointer still shows that
  // the call came and what it passed.
  r.called = true;
  r.hostPointer = inPtr;
  // The host finds its record of the plug-in through this pointer alone.
  if (inPtr != tRegistrationPointer) return PF_Err_BAD_CALLBACK_PARAM;
  r.name = name ? name : "";
  r.matchName = matchName ? matchName : "";
  r.category = category ? category : "";
  r.entryPoint = entryPoint ? entryPoint : "";
  r.kind = kind;
  r.apiMajor = apiMajor;
  r.apiMinor = apiMinor;
  r.reserved = reserved;
  r.supportUrl = supportUrl ? supportUrl : "";
  // The result Register's caller chose, so a host that turns down a complete registration can be
  // played too.
  return tRegistrationResult;
}

}  // namespace

std::string FourCC(uint32_t code) {
  std::string text(4, ' ');
  // Lowest byte first: 0x61724742 yields 0x42, 0x47, 0x72, 0x61, which reads "BGra".
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
  return text;
}

SimulatedHost::SimulatedHost(const PluginModule& module, App app)
    : module_(module), app_(app) {
  suites_.Provide(kPFPixelFormatSuite, kPFPixelFormatSuiteVersion1,
                  pixelFormats_.Suite());
  utils_.ansi.sprintf = &AnsiSprintf;
  inData_.inter.add_param = &AddParamThunk;
  inData_.utils = &utils_;
  inData_.effect_ref = reinterpret_cast<PF_ProgPtr>(&effectInstance_);
  // The format suite is told the same effect_ref the plug-in receives in its input record, so the
  // two must be set together.
  pixelFormats_.ExpectEffectRef(inData_.effect_ref);
  inData_.appl_id =
      app == App::Premiere ? kPremiereApplId : kAfterEffectsApplId;
  // Major version in the upper 16 bits, minor in the lower: 13 and 5 would give 0x000D0005.
  inData_.version = (PF_AE_PLUG_IN_VERSION << 16) | PF_AE_PLUG_IN_SUBVERS;
  inData_.pica_basicP = suites_.Basic();
  gActiveHost.store(this);
}

SimulatedHost::~SimulatedHost() {
  SimulatedHost* self = this;
  // Clears the pointer only if it still names this host, so a host made later stays active. The
  // exchange overwrites its first argument when it fails, hence the local copy of `this`.
  gActiveHost.compare_exchange_strong(self, nullptr);
}

PF_PluginDataPtr SimulatedHost::registrationPointer() const {
  return reinterpret_cast<PF_PluginDataPtr>(
      const_cast<int*>(&registrationRecord_));
}

PF_Err SimulatedHost::Register(Registration& out, PF_Err callbackResult) {
  tRegistration = &out;
  tRegistrationResult = callbackResult;
  tRegistrationPointer = registrationPointer();
  const PF_Err result =
      module_.entry()(registrationPointer(), &RecordRegistration,
                      const_cast<SPBasicSuite*>(suites_.Basic()),
                      app_ == App::Premiere ? "Premiere Pro" : "After Effects",
                      "24.0");
  // `out` belongs to the caller, so the pointer to it must not outlast the call.
  tRegistration = nullptr;
  return result;
}

// The module writes straight into outData_ without renderMutex_, so this must not overlap a
// render.
PF_Err SimulatedHost::Send(PF_Cmd cmd, PF_ParamDef* params[],
                           PF_LayerDef* output, void* extra) {
  gActiveHost.store(this);
  return module_.effectMain()(cmd, &inData_, &outData_, params, output, extra);
}

PF_Err SimulatedHost::SendRender(PF_ParamDef* params[], PF_LayerDef* output) {
  gActiveHost.store(this);
  // Starts zeroed, so the effect sees none of the flags that global set-up left in outData_, and
  // parallel renders do not write into one record.
  PF_OutData out{};
  const PF_Err err = module_.effectMain()(PF_Cmd_RENDER, &inData_, &out,
                                          params, output, nullptr);
  // Held for the copy alone; the effect itself runs outside the lock. The copy replaces the whole
  // of outData_, including what earlier commands left there.
  std::lock_guard lock(renderMutex_);
  outData_ = out;
  return err;
}

void SimulatedHost::ResetOutData() { std::memset(&outData_, 0, sizeof outData_); }

// Calls are counted over the host's whole life. With nth 3, the third call returns `err` and adds
// nothing to refusals_; the initial 0 matches no call, as counting starts at 1.
void SimulatedHost::FailAddParam(int nth, PF_Err err) {
  failAddParamAt_ = nth;
  failAddParamWith_ = err;
}

void SimulatedHost::ThrowFromAddParam(CallbackThrow kind) {
  throwFromAddParam_ = kind;
}

PF_Err SimulatedHost::AddParamThunk(PF_ProgPtr effect_ref, PF_ParamIndex index,
                                    PF_ParamDefPtr def) {
  SimulatedHost* self = gActiveHost.load();
  if (self == nullptr || def == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  return self->AddParam(effect_ref, index, *def);
}

PF_Err SimulatedHost::Refuse(PF_Err err, const std::string& why) {
  refusals_.push_back("add_param " + std::to_string(addParamCalls_) + ": " +
                      why);
  return err;
}

namespace {

// The number of choices in a pop-up's "A|B|C" list.
int CountChoices(const char* list) {
  // One more than the number of bars: "A|B|C" has two and gives 3, and an empty list gives 1.
  int count = 1;
  for (const char* c = list; *c != '\0'; ++c) count += *c == '|';
  return count;
}

// Equal neighbours pass; a NaN anywhere fails, since its comparisons are false.
bool Ordered(float a, float b, float c, float d) {
  return a <= b && b <= c && c <= d;
}

}  // namespace

// Checks what a host checks before it takes a parameter; a definition it
// cannot hold fails the add with the SDK's error for the fault.
PF_Err SimulatedHost::AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index,
                               const PF_ParamDef& def) {
  // Counted before anything can fail, so calls that throw or are refused use up a number too. The
  // forced faults come next and strike valid definitions as well.
  ++addParamCalls_;
  if (throwFromAddParam_ == CallbackThrow::Integer) throw PF_Err{7};
  if (throwFromAddParam_ == CallbackThrow::Standard) {
    throw std::runtime_error("host callback failed");
  }
  if (addParamCalls_ == failAddParamAt_) return failAddParamWith_;
  if (effect_ref != inData_.effect_ref) {
    return Refuse(PF_Err_BAD_CALLBACK_PARAM, "not this effect's effect_ref");
  }
  // -1 appends: the parameter takes the next index after the input layer.
  const auto next = static_cast<PF_ParamIndex>(params_.size() + 1);
  if (index != -1 && index != next) {
    return Refuse(PF_Err_INVALID_INDEX,
                  "index " + std::to_string(index) + " is not the next, " +
                      std::to_string(next));
  }
  // RenderParams later compares this name as a C string, which would read past the field if no
  // terminator were present.
  if (std::memchr(def.name, '\0', sizeof def.name) == nullptr) {
    return Refuse(PF_Err_BAD_CALLBACK_PARAM, "name not terminated");
  }
  switch (def.param_type) {
    case PF_Param_NO_DATA:
    case PF_Param_CHECKBOX:
      break;
    case PF_Param_POPUP: {
      const PF_PopupDef& pd = def.u.pd;
      // The null test has to come first, as CountChoices reads the list.
      if (pd.u.namesptr == nullptr || pd.num_choices < 1 ||
          CountChoices(pd.u.namesptr) != pd.num_choices) {
        return Refuse(PF_Err_BAD_CALLBACK_PARAM,
                      "choice list does not hold num_choices entries");
      }
      if (pd.dephault < 1 || pd.dephault > pd.num_choices) {
        return Refuse(PF_Err_BAD_CALLBACK_PARAM, "pop-up default not a choice");
      }
      break;
    }
    case PF_Param_FLOAT_SLIDER: {
      const PF_FloatSliderDef& fs = def.u.fs_d;
      if (!Ordered(fs.valid_min, fs.slider_min, fs.slider_max, fs.valid_max)) {
        return Refuse(PF_Err_BAD_CALLBACK_PARAM,
                      "slider ranges out of order");
      }
      // Negated rather than written as two outside tests, so that a NaN default is refused too.
      if (!(fs.dephault >= fs.slider_min && fs.dephault <= fs.slider_max)) {
        return Refuse(PF_Err_BAD_CALLBACK_PARAM,
                      "slider default outside its range");
      }
      break;
    }
    default:
      return Refuse(PF_Err_UNRECOGNIZED_PARAM_TYPE,
                    "type " + std::to_string(def.param_type) +
                        " is not one this host holds");
  }
  DeclaredParam declared;
  declared.index = next;
  declared.def = def;
  // The text is copied before the pointer to it is cleared below.
  if (def.param_type == PF_Param_POPUP && def.u.pd.u.namesptr != nullptr) {
    declared.choices = def.u.pd.u.namesptr;
  }
  // The pointers inside the definition belong to the plug-in's command.
  if (def.param_type == PF_Param_POPUP) declared.def.u.pd.u.namesptr = nullptr;
  if (def.param_type == PF_Param_CHECKBOX) declared.def.u.bd.u.nameptr = nullptr;
  // Reached only by a definition that passed, so a refused one leaves its index to the next call.
  params_.push_back(declared);
  return PF_Err_NONE;
}

}  // namespace host
