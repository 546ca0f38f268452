// Basic scalar types of the host API, under the names the effect SDK uses.
#pragma once

#include <cstdint>

typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef uint8_t A_u_char;
typedef uint8_t A_Boolean;
typedef double A_FpLong;
typedef float A_FpShort;
typedef int32_t A_Err;

enum {
  A_Err_NONE = 0,
  A_Err_GENERIC = 1,
  A_Err_MISSING_SUITE = 13,
};
