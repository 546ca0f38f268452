// Premiere Pro's pixel format suite: records what the effect declares and
// reports the format of the worlds it renders into.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "AE_EffectSuites.h"

namespace host {

class PixelFormatSuite {
 public:
  PixelFormatSuite();
  ~PixelFormatSuite();
  PixelFormatSuite(const PixelFormatSuite&) = delete;
  PixelFormatSuite& operator=(const PixelFormatSuite&) = delete;

  const PF_PixelFormatSuite1* Suite() const { return &suite_; }

  // The effect_ref the host handed out; calls with any other are refused
  // with PF_Err_BAD_CALLBACK_PARAM and change nothing.
  void ExpectEffectRef(PF_ProgPtr effect_ref);

  // What the effect declared, in order, since its last clear.
  std::vector<PrPixelFormat> Declared() const;
  int ClearCount() const;

  // The format GetPixelFormat reports for `world` (PrPixelFormat_Invalid
  // and an error for worlds the host does not know).
  void SetFormat(const PF_EffectWorld* world, PrPixelFormat format);
  void FailGetPixelFormat(PF_Err err);

 private:
  static PF_Err AddThunk(PF_ProgPtr, PrPixelFormat);
  static PF_Err ClearThunk(PF_ProgPtr);
  static PF_Err NewWorldThunk(PF_ProgPtr, A_u_long, A_u_long, PF_WorldFlags,
                              PrPixelFormat, PF_EffectWorld*);
  static PF_Err DisposeWorldThunk(PF_ProgPtr, PF_EffectWorld*);
  static PF_Err GetThunk(PF_EffectWorld*, PrPixelFormat*);

  PF_PixelFormatSuite1 suite_{};
  mutable std::mutex mutex_;
  PF_ProgPtr effectRef_ = nullptr;
  std::vector<PrPixelFormat> declared_;
  int clears_ = 0;
  std::map<const PF_EffectWorld*, PrPixelFormat> formats_;
  PF_Err getError_ = PF_Err_NONE;
};

}  // namespace host
