// Holds one host suite for the length of a command branch, and releases it
// on every way out, exceptions included. The effect cannot go on without
// the suite, so a missing one is an error here.
#pragma once

#include "AE_Effect.h"
#include "header/held_suite.h"

namespace doreza {

template <typename Suite>
class SuiteScope {
 public:
  // Throws the integer A_Err_MISSING_SUITE (13) when the host cannot supply
  // the suite, after telling the user through `out_data` when there is one.
  SuiteScope(const PF_InData* in_data, PF_OutData* out_data, const char* name,
             A_long version)
      : held_(in_data->pica_basicP, name, version) {
    if (!held_) {
      if (out_data != nullptr) {
        out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
        in_data->utils->ansi.sprintf(out_data->return_msg,
                                     "Not able to acquire AEFX Suite.");
      }
      throw static_cast<PF_Err>(A_Err_MISSING_SUITE);
    }
  }

  const Suite* operator->() const { return held_.get(); }

 private:
  header::HeldSuite<Suite> held_;
};

}  // namespace doreza
