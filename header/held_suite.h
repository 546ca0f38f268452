// One host suite held for the length of a scope, if the host has it. Unlike
// the effect's SuiteScope a missing suite is not an error here: the header
// carries on without it (fallback colours, nothing drawn).
#pragma once

#include "SPBasic.h"

namespace doreza::header {

template <typename Suite>
class HeldSuite {
 public:
  HeldSuite(const SPBasicSuite* basic, const char* name, int32_t version)
      : basic_(basic), name_(name), version_(version) {
    const void* suite = nullptr;
    if (basic_ != nullptr && basic_->AcquireSuite(name, version, &suite) == 0 &&
        suite != nullptr) {
      suite_ = static_cast<const Suite*>(suite);
    }
  }
  ~HeldSuite() {
    if (suite_ != nullptr) basic_->ReleaseSuite(name_, version_);
  }
  HeldSuite(const HeldSuite&) = delete;
  HeldSuite& operator=(const HeldSuite&) = delete;

  explicit operator bool() const { return suite_ != nullptr; }
  const Suite* operator->() const { return suite_; }
  const Suite* get() const { return suite_; }

 private:
  const SPBasicSuite* basic_;
  const char* name_;
  int32_t version_;
  const Suite* suite_ = nullptr;
};

}  // namespace doreza::header
