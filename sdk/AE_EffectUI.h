// Custom-UI events: what the host sends to an effect that draws its own
// controls, and what the effect answers.
#pragma once

#include "AE_Effect.h"

// Defines the record that travels with a PF_Cmd_EVENT command. The host fills PF_EventExtra with
// the window context, the event type and the parameter concerned; the effect reads the union
// member that suits the type and answers in the same record, mainly through evt_out_flags.
enum {
  PF_Window_NONE = -1,
  PF_Window_COMP = 0,
  PF_Window_LAYER,
  PF_Window_EFFECT,
  PF_Window_PREVIEW,
};
typedef A_long PF_WindowType;

// The handle is a pointer to a pointer, so the window is read as (*contextH)->w_type. A zeroed
// context reads as PF_Window_COMP, because NONE is -1.
typedef struct PF_Context {
  A_u_long magic;
  PF_WindowType w_type;
  A_long reserved_flt;
  void* reserved_info;
  void* reserved_ptr;
} PF_Context, *PF_ContextPtr, **PF_ContextH;

enum {
  PF_Event_NEW_CONTEXT = 0,
  PF_Event_ACTIVATE,
  PF_Event_DO_CLICK,
  PF_Event_DRAG,
  PF_Event_DRAW,
  PF_Event_DEACTIVATE,
  PF_Event_CLOSE_CONTEXT,
  PF_Event_IDLE,
  // Keeps slot 8 occupied, so that ADJUST_CURSOR stays 9 and KEYDOWN stays 10.
  PF_Event_KEYDOWN_OBSOLETE,
  PF_Event_ADJUST_CURSOR,
  PF_Event_KEYDOWN,
  PF_Event_MOUSE_EXITED,
};
typedef A_long PF_EventType;

enum {
  PF_EA_NONE = 0,
  PF_EA_PARAM_TITLE,
  PF_EA_CONTROL,
};
typedef A_long PF_EffectArea;

enum {
  PF_EO_NONE = 0,
  // Separate bits that can be combined: HANDLED_EVENT with UPDATE_NOW is 1 | 8 = 9.
  PF_EO_HANDLED_EVENT = 1L << 0,
  PF_EO_ALWAYS_UPDATE = 1L << 1,
  PF_EO_NEVER_UPDATE = 1L << 2,
  PF_EO_UPDATE_NOW = 1L << 3,
};
typedef A_long PF_EventOutFlags;
typedef A_long PF_EventInFlags;

enum {
  PF_Cursor_NONE = 0,
  PF_Cursor_CUSTOM,
  PF_Cursor_ARROW,
  PF_Cursor_FINGER_POINTER = 23,
};
typedef A_long PF_CursorType;

typedef A_long PF_Modifiers;

typedef struct {
  A_u_long when;
  PF_Point screen_point;
  A_long num_clicks;
  PF_Modifiers modifiers;
  A_long continue_refcon[4];
  PF_Boolean send_drag;
  PF_Boolean last_time;
} PF_DoClickEventInfo;

typedef struct {
  PF_Rect update_rect;
  A_long depth;
} PF_DrawEventInfo;

typedef struct {
  PF_Point screen_point;
  PF_Modifiers modifiers;
  PF_CursorType set_cursor;
} PF_AdjustCursorEventInfo;

// The members share storage, so e_type must be checked before one is read. The largest member also
// fixes where effect_win and the fields after it lie in PF_EventExtra.
typedef union {
  PF_DoClickEventInfo do_click;
  PF_DrawEventInfo draw;
  PF_AdjustCursorEventInfo adjust_cursor;
} PF_EventUnion;

typedef struct {
  PF_ParamIndex index;
  PF_EffectArea area;
  PF_Rect current_frame;
  PF_Rect param_title_frame;
  A_long horiz_offset;
} PF_EffectWindowInfo;

typedef struct PF_EventExtra {
  PF_ContextH contextH;
  PF_EventType e_type;
  PF_EventUnion u;
  PF_EffectWindowInfo effect_win;
  void* cbs;
  PF_EventInFlags evt_in_flags;
  PF_EventOutFlags evt_out_flags;
} PF_EventExtra;
