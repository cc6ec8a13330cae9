// Detection-ROI rules of the heads: when a rectangle pair is acceptable, and how a pair is
// brought into a form a head takes. Every rectangle is {left, right, top, bottom} in pixels
// with exclusive right and bottom (width = right - left, height = bottom - top).
//
// The rules (callers rely on exactly these):
// - A rectangle is valid for a resolution W x H when 0 <= left < right <= W and
//   0 <= top < bottom <= H.
// - A minimum width, when given (pointer not null, value not 0), is first lowered to W when
//   it exceeds W (the caller sees the lowered value); a narrower rectangle is invalid.
// - Flag 0x1000 asks for left and width to be multiples of 4, flag 0x2000 for top and height
//   to be even (the colour camera's raster).
// - A pair is valid when both rectangles are and they have the same width and the same
//   height: a head takes one width and one height for both sensors.
// Failures answer -79924 (-79993 for a null argument); nothing is logged.
// Thread safety: no state; every function may be called from any thread.
#pragma once

#include <cstdint>

#include "qxld/qxld_types.h"

namespace QxDetectUtils {

constexpr int kInvalidROI = -79924;
constexpr uint32_t kFlagAlign4 = 0x1000;
constexpr uint32_t kFlagEvenRows = 0x2000;

// 0 when the rectangle is valid for the resolution under the flags and minimum width.
int IsValidDetectROI(const SQxLdROIRect* pROI, const SQxVideoResolution* pResolution, uint32_t nFlags,
                     uint32_t* pnMinWidth);

// 0 when the pair is valid (see above). nDeviceValue (the head's detection-capability word)
// and byRawFlag (pair in raw sensor coordinates) are taken for the callers' shape: no rule
// of these heads depends on them.
int IsValidDetectROIEx(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight, const SQxVideoResolution* pResolution,
                       uint32_t nDeviceValue, uint8_t byRawFlag, uint32_t* pnMinWidth);

// Brings both rectangles, in place, into a valid pair for the resolution:
// 1. swaps reversed edges and clips each rectangle to the resolution;
// 2. the common width is the larger width, at least the minimum width (when given) and at
//    least 1, at most W; the common height likewise (at least 1, at most H);
// 3. each rectangle keeps its left and top and takes the common size; one that would end
//    beyond W (H) moves left (up) until it ends at W (H).
// The result passes IsValidDetectROIEx. nMode, nFlagWord and bRaw are taken for the
// callers' shape and change nothing. Null arguments leave everything as it was.
void FormatDetectROI(const SQxVideoResolution* pResolution, SQxLdROIRect* pLeft, SQxLdROIRect* pRight,
                     int32_t nMode, uint32_t nFlagWord, bool bRaw, uint32_t* pnMinWidth);

}  // namespace QxDetectUtils
