// Host suites an effect acquires through the basic suite: pixel formats
// (Premiere Pro), the custom-UI drawing reference and the application's
// colours.
#pragma once

#include "AE_Effect.h"
#include "AE_EffectUI.h"
#include "DrawbotSuite.h"
#include "PrSDKPixelFormat.h"

// Gives the effect typed views of the function tables it acquires by name and version number
// through the basic suite. Calls report failure through the returned PF_Err and deliver results
// through pointer arguments. The order and signatures of the members are a binary contract with
// the host: moving one would make the effect call a different function.
#define kPFPixelFormatSuite "PF Pixel Format Suite"
#define kPFPixelFormatSuiteVersion1 1

typedef struct PF_PixelFormatSuite1 {
  // Each call adds one format, and the global set-up test expects 32-bit float BGRA before 8-bit
  // BGRA.
  PF_Err (*AddSupportedPixelFormat)(PF_ProgPtr effect_ref,
                                    PrPixelFormat pixel_format);
  PF_Err (*ClearSupportedPixelFormats)(PF_ProgPtr effect_ref);
  // A world made here has to go back through DisposeWorld, or its pixels stay allocated.
  PF_Err (*NewWorldOfPixelFormat)(PF_ProgPtr effect_ref, A_u_long width,
                                  A_u_long height, PF_WorldFlags flags,
                                  PrPixelFormat pixel_format,
                                  PF_EffectWorld* world);
  PF_Err (*DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
  PF_Err (*GetPixelFormat)(PF_EffectWorld* world, PrPixelFormat* pixel_format);
} PF_PixelFormatSuite1;

#define kPFEffectCustomUISuite "PF Effect Custom UI Suite"
#define kPFEffectCustomUISuiteVersion1 1
#define kPFEffectCustomUISuiteVersion2 2

typedef struct PF_EffectCustomUISuite1 {
  PF_Err (*PF_GetDrawingReference)(const PF_ContextH effect_contextH,
                                   DRAWBOT_DrawRef* referenceP0);
} PF_EffectCustomUISuite1;

// Begins with the same member as version 1. The version 1 table ends there, so reading the second
// pointer from it would run past its end.
typedef struct PF_EffectCustomUISuite2 {
  PF_Err (*PF_GetDrawingReference)(const PF_ContextH effect_contextH,
                                   DRAWBOT_DrawRef* referenceP0);
  PF_Err (*PF_GetContextAsyncManager)(PF_InData* in_data,
                                      PF_EventExtra* extra,
                                      void** managerPP0);
} PF_EffectCustomUISuite2;

#define kPFAppSuite "PF AE App Suite"
#define kPFAppSuiteVersion1 1

enum {
  PF_App_Color_NONE = -1,
  PF_App_Color_FRAME = 0,
  PF_App_Color_FILL,
  PF_App_Color_TEXT,
  PF_App_Color_LIGHT_TINGE,
  PF_App_Color_DARK_TINGE,
  PF_App_Color_HILITE,
  PF_App_Color_SHADOW,
  PF_App_Color_BUTTON_FRAME,
  PF_App_Color_BUTTON_FILL,
  PF_App_Color_BUTTON_TEXT,
  PF_App_Color_BUTTON_LIGHT_TINGE,
  PF_App_Color_BUTTON_DARK_TINGE,
  PF_App_Color_BUTTON_HILITE,
  PF_App_Color_BUTTON_SHADOW,
  PF_App_Color_BUTTON_PRESSED_FRAME,
  PF_App_Color_BUTTON_PRESSED_FILL,
  PF_App_Color_BUTTON_PRESSED_TEXT,
  PF_App_Color_BUTTON_PRESSED_LIGHT_TINGE,
  PF_App_Color_BUTTON_PRESSED_DARK_TINGE,
  PF_App_Color_BUTTON_PRESSED_HILITE,
  PF_App_Color_BUTTON_PRESSED_SHADOW,
  PF_App_Color_FRAME_DISABLED,
  PF_App_Color_FILL_DISABLED,
  // Counting up from FRAME = 0 already gives 23 here. An entry inserted higher up would shift the
  // ones between it and this line off the host's numbers.
  PF_App_Color_TEXT_DISABLED = 23,
};
typedef A_long PF_App_ColorType;

typedef struct {
  // Channels are 16-bit integers while Drawbot takes floats, so divide by 65535 when passing a
  // colour on: 32768 becomes about 0.5.
  A_u_short red, green, blue;
} PF_App_Color;

typedef struct PFAppSuite1 {
  PF_Err (*PF_AppGetBgColor)(PF_App_Color* bg_colorP);
  PF_Err (*PF_AppGetColor)(PF_App_ColorType color_type,
                           PF_App_Color* app_colorP);
} PFAppSuite1;
