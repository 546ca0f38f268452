// The effect API's records, commands, flags and error numbers, written for
// this project under the names the public effect SDK gives them. Only what
// the plug-in and our simulated host use is declared; the values are the
// SDK's published ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "A.h"
#include "SPBasic.h"

#define PF_Err_NONE 0
#define PF_Err_OUT_OF_MEMORY 4
#define PF_Err_INTERNAL_STRUCT_DAMAGED 512
#define PF_Err_INVALID_INDEX 513
#define PF_Err_UNRECOGNIZED_PARAM_TYPE 514
#define PF_Err_INVALID_CALLBACK 515
#define PF_Err_BAD_CALLBACK_PARAM 516

// Lengths leave out the terminating zero: the name arrays below hold 32 characters for 31 of text,
// and return_msg adds the one itself. The name arrays spell out 32, so changing these two name
// lengths does not resize them.
#define PF_MAX_EFFECT_NAME_LEN 31
#define PF_MAX_EFFECT_PARAM_NAME_LEN 31
#define PF_MAX_EFFECT_MSG_LEN 255

// The version of the host API, not the effect's own, which PF_VERSION packs.
#define PF_AE_PLUG_IN_VERSION 13
#define PF_AE_PLUG_IN_SUBVERS 29

// The major version is split: its low three bits sit at bits 19 to 21, the next four at bits 26 to
// 29. Version 9 thus gives 1 << 26 plus 1 << 19. Each field is masked, so a value too large wraps
// silently: a subvers of 16 packs as 0. The limits are 127, 15, 15, 3 and 511. PF_VERSION(1, 2, 0,
// PF_Stage_RELEASE, 5) is 524288 + 65536 + 1536 + 5 = 591365.
#define PF_VERSION(vers, subvers, bugvers, stage, build)                      \
  (A_u_long)((((A_u_long)(vers) >> 3) & 0xF) << 26 |                          \
             ((A_u_long)(vers) & 0x7) << 19 | ((A_u_long)(subvers) & 0xF) << 15 | \
             ((A_u_long)(bugvers) & 0xF) << 11 | ((A_u_long)(stage) & 0x3) << 9 | \
             ((A_u_long)(build) & 0x1FF))

#define PF_Stage_DEVELOP 0
#define PF_Stage_ALPHA 1
#define PF_Stage_BETA 2
#define PF_Stage_RELEASE 3

typedef A_long PF_Err;
typedef A_long PF_ParamIndex;
typedef A_long PF_ParamValue;
typedef A_FpLong PF_FpLong;
typedef A_FpShort PF_FpShort;
typedef A_long PF_Fixed;
typedef A_u_char PF_Boolean;

// The struct is never defined here, so a pixel pointer cannot be indexed or dereferenced; the row
// kernels cast it through void* to bytes first.
typedef struct _PF_PixelOpaque* PF_PixelPtr;
typedef struct _PF_ProgressInfo* PF_ProgPtr;
typedef void* PF_Handle;

// Numbers follow from position, and the host sends them as plain integers. PF_Cmd_UNUSED_0 keeps 2
// occupied so that PF_Cmd_GLOBAL_SETDOWN stays 3 and PF_Cmd_RENDER 11; removing or inserting an
// entry shifts all those after it.
enum {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP,
  PF_Cmd_UNUSED_0,
  PF_Cmd_GLOBAL_SETDOWN,
  PF_Cmd_PARAMS_SETUP,
  PF_Cmd_SEQUENCE_SETUP,
  PF_Cmd_SEQUENCE_RESETUP,
  PF_Cmd_SEQUENCE_FLATTEN,
  PF_Cmd_SEQUENCE_SETDOWN,
  PF_Cmd_DO_DIALOG,
  PF_Cmd_FRAME_SETUP,
  PF_Cmd_RENDER,
  PF_Cmd_FRAME_SETDOWN,
  PF_Cmd_USER_CHANGED_PARAM,
  PF_Cmd_UPDATE_PARAMS_UI,
  PF_Cmd_EVENT,
  PF_Cmd_NUM_CMDS
};
typedef A_long PF_Cmd;

// Out-flags written at global set-up and during events.
enum {
  PF_OutFlag_NONE = 0,
  PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1L << 8,
  PF_OutFlag_PIX_INDEPENDENT = 1L << 10,
  PF_OutFlag_CUSTOM_UI = 1L << 15,
  PF_OutFlag_REFRESH_UI = 1L << 17,
  PF_OutFlag_DEEP_COLOR_AWARE = 1L << 25,
};
typedef A_long PF_OutFlags;

// A separate word with its own bit meanings: these belong in out_flags2, never in out_flags.
enum {
  PF_OutFlag2_NONE = 0,
  PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1L << 27,
};
typedef A_long PF_OutFlags2;

enum {
  PF_WorldFlag_DEEP = 1L << 0,
  PF_WorldFlag_WRITEABLE = 1L << 1,
};
typedef A_long PF_WorldFlags;

// Field order is memory order, alpha at the lowest address, so reordering the fields would swap
// channels in the host's buffers.
typedef struct {
  A_u_char alpha, red, green, blue;
} PF_Pixel;
typedef PF_Pixel PF_Pixel8;

// After Effects' full scale here is 32768, not the 65535 the type can hold.
typedef struct {
  A_u_short alpha, red, green, blue;
} PF_Pixel16;

typedef struct {
  PF_FpShort alpha, red, green, blue;
} PF_PixelFloat, PF_Pixel32;

typedef struct {
  A_long left, top, right, bottom;
} PF_Rect, PF_LRect, PF_UnionableRect;

typedef struct {
  A_long h, v;
} PF_Point;

typedef struct {
  A_long num, den;
} PF_RationalScale;

typedef struct PF_LayerDef {
  void* reserved0;
  void* reserved1;
  PF_WorldFlags world_flags;
  PF_PixelPtr data;
  // The distance in bytes between row starts, which may include padding, so it cannot be derived
  // from width. The kernels widen the row number to 64 bits before multiplying: row 40000 at 64000
  // bytes is 2560000000, past the range of A_long.
  A_long rowbytes;
  A_long width;
  A_long height;
  PF_UnionableRect extent_hint;
  void* platform_ref;
  A_long reserved_long1;
  void* reserved_long4;
  PF_RationalScale pix_aspect_ratio;
  void* reserved_ptr;
  A_long reserved2;
  A_long reserved3;
} PF_LayerDef, PF_EffectWorld;

// ---- Parameters -----------------------------------------------------------

enum {
  // Counting restarts at 0 after the -1, which makes PF_Param_FLOAT_SLIDER 10.
  PF_Param_RESERVED = -1,
  PF_Param_LAYER = 0,
  PF_Param_SLIDER,
  PF_Param_FIX_SLIDER,
  PF_Param_ANGLE,
  PF_Param_CHECKBOX,
  PF_Param_COLOR,
  PF_Param_POINT,
  PF_Param_POPUP,
  PF_Param_CUSTOM,
  PF_Param_NO_DATA,
  PF_Param_FLOAT_SLIDER,
};
typedef A_long PF_ParamType;

enum {
  PF_PUI_NONE = 0,
  PF_PUI_TOPIC = 1L << 0,
  PF_PUI_CONTROL = 1L << 1,
  PF_PUI_STD_CONTROL_ONLY = 1L << 2,
  PF_PUI_NO_ECW_UI = 1L << 3,
  PF_PUI_ECW_SEPARATOR = 1L << 4,
  PF_PUI_DISABLED = 1L << 5,
  PF_PUI_DONT_ERASE_TOPIC = 1L << 6,
  PF_PUI_DONT_ERASE_CONTROL = 1L << 7,
};
typedef A_long PF_ParamUIFlags;

typedef A_long PF_ParamFlags;
typedef A_long PF_ValueDisplayFlags;
typedef A_long PF_FSliderFlags;

typedef struct {
  // Choices count from 1, in the default as well, so 0 names no choice.
  PF_ParamValue value;
  A_short num_choices;
  A_short dephault;
  union {
    A_long id;
    // All choices in one string, separated by vertical bars; num_choices must agree with it, as 2
    // does for "Black|White".
    const A_char* namesptr;
  } u;
} PF_PopupDef;

typedef struct {
  PF_ParamValue value;
  PF_Boolean dephault;
  // The two reserved fields fill the bytes after dephault up to offset 8, where the union starts.
  A_char reserved;
  A_short reserved1;
  union {
    A_long id;
    const A_char* nameptr;
  } u;
} PF_CheckBoxDef;

typedef struct {
  PF_FpLong value;
  PF_FpLong phase;
  A_char value_desc[32];
  PF_FpShort valid_min, valid_max;
  PF_FpShort slider_min, slider_max;
  PF_FpShort dephault;
  A_short precision;
  A_short display_flags;
  PF_FSliderFlags fs_flags;
  PF_FpShort curve_tolerance;
  PF_Boolean useExponent;
  PF_FpShort exponent;
} PF_FloatSliderDef;

// The members share the same bytes, so only the one that param_type in PF_ParamDef names may be
// read.
typedef union {
  PF_LayerDef ld;
  PF_PopupDef pd;
  PF_CheckBoxDef bd;
  PF_FloatSliderDef fs_d;
} PF_ParamDefUnion;

typedef struct PF_ParamDef {
  union {
    A_long id;
    A_long change_flags;
  } uu;
  PF_ParamUIFlags ui_flags;
  A_short ui_width;
  A_short ui_height;
  PF_ParamType param_type;
  A_char name[32];
  PF_ParamFlags flags;
  A_long unused;
  PF_ParamDefUnion u;
} PF_ParamDef, *PF_ParamDefPtr, **PF_ParamDefH;

// An array of pointers to definitions; entry 0 is the effect's input layer, and added parameters
// follow from 1.
typedef PF_ParamDef** PF_ParamList;

// ---- Callbacks ------------------------------------------------------------

typedef struct {
  // Takes no buffer length: the formatted text and its terminating zero must fit the caller's
  // array, 256 characters for return_msg.
  A_long (*sprintf)(A_char* buffer, const A_char* format, ...);
} PF_ANSICallbacks;

typedef struct _PF_UtilCallbacks {
  PF_ANSICallbacks ansi;
} PF_UtilCallbacks;

typedef struct {
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index,
                      PF_ParamDefPtr def);
} PF_InteractCallbacks;

// ---- Command records ------------------------------------------------------

typedef struct PF_InData {
  PF_InteractCallbacks inter;
  struct _PF_UtilCallbacks* utils;
  PF_ProgPtr effect_ref;
  A_long quality;
  A_u_long version;
  A_long serial_num;
  A_long appl_id;
  A_long num_params;
  A_long reserved;
  A_long what_cpu;
  A_long what_fpu;
  A_long current_time;
  A_long time_step;
  A_long total_time;
  A_long local_time_step;
  // Units per second for the time fields: a current_time of 50 at a scale of 25 is 2 seconds.
  A_u_long time_scale;
  A_long field;
  PF_Fixed shutter_angle;
  A_long width;
  A_long height;
  PF_Rect extent_hint;
  A_long output_origin_x;
  A_long output_origin_y;
  // Render resolution as a fraction, 1/2 at half resolution; distances given in full-size pixels
  // must be scaled by it.
  PF_RationalScale downsample_x;
  PF_RationalScale downsample_y;
  PF_RationalScale pixel_aspect_ratio;
  A_long in_flags;
  PF_Handle global_data;
  PF_Handle sequence_data;
  PF_Handle frame_data;
  A_long start_sampL;
  A_long dur_sampL;
  A_long total_sampL;
  const SPBasicSuite* pica_basicP;
  A_long pre_effect_source_origin_x;
  A_long pre_effect_source_origin_y;
  PF_Fixed shutter_phase;
} PF_InData;

typedef struct PF_OutData {
  A_u_long my_version;
  A_char name[32];
  PF_Handle global_data;
  // Counts the input layer too: four added controls make 5.
  A_long num_params;
  PF_Handle sequence_data;
  A_long flat_sdata_size;
  PF_Handle frame_data;
  A_long width;
  A_long height;
  PF_Point origin;
  // Flags set at global set-up must match those in the plug-in's PiPL resource.
  PF_OutFlags out_flags;
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
  A_long start_sampL;
  A_long dur_sampL;
  PF_OutFlags2 out_flags2;
} PF_OutData;

// ---- Registration ---------------------------------------------------------

#define PF_PluginDataEntryFunction_VERSION 2

typedef struct PF_PluginData* PF_PluginDataPtr;

typedef PF_Err (*PF_PluginDataCB2)(PF_PluginDataPtr inPtr,
                                   const A_char* inNameZ,
                                   const A_char* inMatchNameZ,
                                   const A_char* inCategoryZ,
                                   const A_char* inEntryPointNameZ,
                                   A_long inkind,
                                   A_long inApiVersionMajor,
                                   A_long inApiVersionMinor,
                                   A_long inReservedInfo,
                                   const A_char* inSupportURL);

// Marks the module's entry points: the only symbols it exports.
#if defined(_WIN32)
#define DllExport __declspec(dllexport)
#else
// Keeps the symbol exported when the build hides symbols by default. It does not stop C++ name
// mangling, so an entry point looked up by name also needs extern "C".
#define DllExport __attribute__((visibility("default")))
#endif

#include "AE_EffectUI.h"
