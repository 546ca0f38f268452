// Premiere Pro pixel formats: FourCCs stored little-endian, so 'BGra' reads
// as the bytes B, G, r, a in memory order.
#pragma once

#include <cstdint>

#define MAKE_PIXEL_FORMAT_FOURCC(ch0, ch1, ch2, ch3)                         \
  ((uint32_t)(uint8_t)(ch0) | ((uint32_t)(uint8_t)(ch1) << 8) |             \
   ((uint32_t)(uint8_t)(ch2) << 16) | ((uint32_t)(uint8_t)(ch3) << 24))

enum PrPixelFormat : uint32_t {
  PrPixelFormat_BGRA_4444_8u = MAKE_PIXEL_FORMAT_FOURCC('b', 'g', 'r', 'a'),
  PrPixelFormat_BGRA_4444_16u = MAKE_PIXEL_FORMAT_FOURCC('b', 'g', 'r', 'A'),
  PrPixelFormat_BGRA_4444_32f = MAKE_PIXEL_FORMAT_FOURCC('B', 'G', 'r', 'a'),
  PrPixelFormat_ARGB_4444_8u = MAKE_PIXEL_FORMAT_FOURCC('a', 'r', 'g', 'b'),
  PrPixelFormat_Invalid = MAKE_PIXEL_FORMAT_FOURCC('b', 'a', 'd', 'f'),
};
