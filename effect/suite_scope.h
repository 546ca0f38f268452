// Holds one host suite for the length of a command branch, and releases it
// on every way out, exceptions included.
#pragma once

#include "AE_Effect.h"

namespace doreza {

template <typename Suite>
class SuiteScope {
 public:
  // Throws the integer A_Err_MISSING_SUITE (13) when the host cannot supply
  // the suite, after telling the user through `out_data` when there is one.
  SuiteScope(const PF_InData* in_data, PF_OutData* out_data, const char* name,
             A_long version)
      : basic_(in_data->pica_basicP), name_(name), version_(version) {
    const void* suite = nullptr;
    if (basic_ == nullptr || basic_->AcquireSuite(name, version, &suite) != 0 ||
        suite == nullptr) {
      if (out_data != nullptr) {
        out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
        in_data->utils->ansi.sprintf(out_data->return_msg,
                                     "Not able to acquire AEFX Suite.");
      }
      throw static_cast<PF_Err>(A_Err_MISSING_SUITE);
    }
    suite_ = static_cast<const Suite*>(suite);
  }

  ~SuiteScope() { basic_->ReleaseSuite(name_, version_); }

  SuiteScope(const SuiteScope&) = delete;
  SuiteScope& operator=(const SuiteScope&) = delete;

  const Suite* operator->() const { return suite_; }

 private:
  const SPBasicSuite* basic_;
  const char* name_;
  A_long version_;
  const Suite* suite_ = nullptr;
};

}  // namespace doreza
