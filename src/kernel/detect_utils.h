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

// ---- distance range <-> rectangle pair ----------------------------------------------------
//
// Geometry of the two conversions below (the heads' stereo model as these functions see it):
// - k = Q[11] * (1 / Q[14]) of the 4 x 4 reprojection matrix Q (row by row); a point at
//   distance z has the disparity d(z) = k / z. The right-image offset is the part of that
//   disparity the head already took out when it cropped the right image: the columns of one
//   point differ by xL - xR = d - offset.
// - The laser sits midway between the two cameras and the image centre is the optical axis,
//   so the line at disparity d shows at left column W / 2 + d / 2 and at right column
//   W / 2 - d / 2 + offset (W: the width of the resolution handed in).
// - A distance range [near, far] has the disparities between d(near) and d(far), lo <= hi.
//   Its pair: left columns [W / 2 + r(lo / 2) - M, W / 2 + r(hi / 2) + M), right columns
//   [W / 2 - r(hi / 2) + offset - M, W / 2 - r(lo / 2) + offset + M), with the margin
//   M = kDistanceMargin and r() rounding half away from zero. Both rectangles have the same
//   width, (hi - lo) / 2 + 2M, and their left edges differ by (lo + hi) / 2 - offset.
// - Back from a pair: its shift s = left.nLeft - right.nLeft and width w = left.nRight -
//   left.nLeft give lo = s + offset - (w - 2M) and hi = s + offset + (w - 2M). A pair that
//   was widened (a head's minimum width) stands for the wider range it covers. The smaller
//   of k / lo and k / hi is the near distance. A disparity of 0 or of the sign opposite to
//   k's stands for no distance in front of the head: that output is 0.
inline constexpr int32_t kDistanceMargin = 16;

// Sets the horizontal pairs of both rectangles for the range [dNear, dFar] (see above); the
// vertical pairs stay as they came. Nothing changes when a distance is not positive and
// finite, Q[11] / Q[14] is not finite or zero, or an argument is null.
void QueryROIFromDistance(double dNear, double dFar, const double* pdQMatrix, int32_t nOffset,
                          const SQxVideoResolution* pResolution, SQxLdROIRect* pLeft, SQxLdROIRect* pRight);

// The range a pair stands for (see above) into *pdNear and *pdFar. Both are 0 when Q[11] / Q[14]
// is not finite or zero; nothing is written for a null argument.
void QueryDistanceFromROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight, const double* pdQMatrix,
                          int32_t nOffset, double* pdNear, double* pdFar);

}  // namespace QxDetectUtils
