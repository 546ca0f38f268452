// The "PF AE App Suite": the host's interface colours.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "AE_EffectSuites.h"

namespace host {

class SuiteTable;

// The greys of the host's panels, as 16-bit channels.
inline constexpr PF_App_Color kPanelGrey = {0x2626, 0x2626, 0x2626};
inline constexpr PF_App_Color kTextGrey = {0xB9B9, 0xB9B9, 0xB9B9};
inline constexpr PF_App_Color kDisabledTextGrey = {0x6E6E, 0x6E6E, 0x6E6E};

class AppSuite {
 public:
  AppSuite();
  ~AppSuite();
  AppSuite(const AppSuite&) = delete;
  AppSuite& operator=(const AppSuite&) = delete;

  void ProvideTo(SuiteTable& suites) const;

  // Every PF_AppGetColor call fails with `err` (0: answers again).
  void FailGetColor(PF_Err err);
  // The colour types asked for, in order.
  std::vector<PF_App_ColorType> Asked() const;

 private:
  static PF_Err GetBgColorThunk(PF_App_Color* color);
  static PF_Err GetColorThunk(PF_App_ColorType type, PF_App_Color* color);
  PF_Err GetColor(PF_App_ColorType type, PF_App_Color* color);

  mutable std::mutex mutex_;
  PF_Err failWith_ = PF_Err_NONE;
  std::vector<PF_App_ColorType> asked_;
};

}  // namespace host
