/*
 * Implements the suite as static functions that reach their object through one process-wide
 * pointer, because the calls carry nothing that leads to it. Constructing an object makes it the
 * active one. Add and clear calls then change its declared list, provided their effect_ref matches
 * the expected one, while format queries read what SetFormat stored. Setters, getters and the
 * calls that use this state share one mutex.
 */
#include "host/simulated/pixel_format_suite.h"

#include <atomic>

namespace host {
namespace {

std::atomic<PixelFormatSuite*> gActiveSuite{nullptr};

}  // namespace

PixelFormatSuite::PixelFormatSuite() {
  suite_.AddSupportedPixelFormat = &AddThunk;
  suite_.ClearSupportedPixelFormats = &ClearThunk;
  suite_.NewWorldOfPixelFormat = &NewWorldThunk;
  suite_.DisposeWorld = &DisposeWorldThunk;
  suite_.GetPixelFormat = &GetThunk;
  // The newest object takes over all calls, even those made through an older object's table.
  gActiveSuite.store(this);
}

PixelFormatSuite::~PixelFormatSuite() {
  PixelFormatSuite* self = this;
  // Clears the pointer only if it still names this object, so destroying an older suite leaves a
  // newer one active.
  gActiveSuite.compare_exchange_strong(self, nullptr);
}

void PixelFormatSuite::ExpectEffectRef(PF_ProgPtr effect_ref) {
  std::lock_guard lock(mutex_);
  effectRef_ = effect_ref;
}

std::vector<PrPixelFormat> PixelFormatSuite::Declared() const {
  std::lock_guard lock(mutex_);
  return declared_;
}

int PixelFormatSuite::ClearCount() const {
  std::lock_guard lock(mutex_);
  return clears_;
}

void PixelFormatSuite::SetFormat(const PF_EffectWorld* world,
                                 PrPixelFormat format) {
  std::lock_guard lock(mutex_);
  formats_[world] = format;
}

void PixelFormatSuite::FailGetPixelFormat(PF_Err err) {
  std::lock_guard lock(mutex_);
  getError_ = err;
}

PF_Err PixelFormatSuite::AddThunk(PF_ProgPtr effect_ref, PrPixelFormat format) {
  PixelFormatSuite* self = gActiveSuite.load();
  if (self == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  std::lock_guard lock(self->mutex_);
  // Until ExpectEffectRef is called the expected value is null, so only a null effect_ref passes.
  if (effect_ref != self->effectRef_) return PF_Err_BAD_CALLBACK_PARAM;
  self->declared_.push_back(format);
  return PF_Err_NONE;
}

PF_Err PixelFormatSuite::ClearThunk(PF_ProgPtr effect_ref) {
  PixelFormatSuite* self = gActiveSuite.load();
  if (self == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  std::lock_guard lock(self->mutex_);
  if (effect_ref != self->effectRef_) return PF_Err_BAD_CALLBACK_PARAM;
  self->declared_.clear();
  // Counted apart from the list, since an empty list alone cannot show that a clear took place.
  ++self->clears_;
  return PF_Err_NONE;
}

PF_Err PixelFormatSuite::NewWorldThunk(PF_ProgPtr, A_u_long, A_u_long,
                                       PF_WorldFlags, PrPixelFormat,
                                       PF_EffectWorld*) {
  return PF_Err_UNRECOGNIZED_PARAM_TYPE;  // not offered by this host
}

PF_Err PixelFormatSuite::DisposeWorldThunk(PF_ProgPtr, PF_EffectWorld*) {
  return PF_Err_UNRECOGNIZED_PARAM_TYPE;
}

PF_Err PixelFormatSuite::GetThunk(PF_EffectWorld* world,
                                  PrPixelFormat* format) {
  PixelFormatSuite* self = gActiveSuite.load();
  if (self == nullptr) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  std::lock_guard lock(self->mutex_);
  // Checked before the lookup, so a forced error also hits known worlds; setting PF_Err_NONE ends
  // it.
  if (self->getError_ != PF_Err_NONE) return self->getError_;
  // Worlds are matched by address, so a copy of a known world is not found.
  auto found = self->formats_.find(world);
  if (found == self->formats_.end()) return PF_Err_BAD_CALLBACK_PARAM;
  *format = found->second;
  return PF_Err_NONE;
}

}  // namespace host
