// What the header looks like: colours, sizes and positions in pixels.
#pragma once

#include "DrawbotSuite.h"
#include "header/wordmark.h"

namespace doreza::header {

inline constexpr DRAWBOT_ColorRGBA kPremierePanel = {29.0f / 255, 29.0f / 255,
                                                     29.0f / 255, 1.0f};
inline constexpr DRAWBOT_ColorRGBA kSignal = {212.0f / 255, 1.0f,
                                              58.0f / 255, 1.0f};
inline constexpr DRAWBOT_ColorRGBA kTextFallback = {0.8f, 0.8f, 0.8f, 1.0f};
inline constexpr DRAWBOT_ColorRGBA kDimFallback = {0.45f, 0.45f, 0.45f, 1.0f};

inline constexpr float kWordmarkScale = 13.0f;  // pixels per wordmark unit
inline constexpr float kWordmarkDrawnWidth = kWordmarkScale * kWordmarkWidth;
inline constexpr float kBaselineBelowTop = 12.5f;
inline constexpr float kVersionGap = 8.0f;
inline constexpr float kPremiereNoticeGap = 10.0f;
inline constexpr float kAfterEffectsNoticeInset = 8.0f;
inline constexpr float kDefaultFontSize = 11.0f;

// Premiere Pro gives the header a control area of the size the parameter
// asks for; After Effects gives it the title row.
inline constexpr short kPremiereHeaderWidth = 440;
inline constexpr short kPremiereHeaderHeight = 22;

// A click this far left of the Premiere Pro notice still counts as on it.
inline constexpr float kPremiereNoticeSlop = 4.0f;
// In After Effects the notice owns the right 45 % of the header.
inline constexpr float kAfterEffectsNoticeShare = 0.45f;

}  // namespace doreza::header
