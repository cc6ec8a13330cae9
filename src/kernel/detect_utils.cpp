/*
 * Checks rectangle pairs against a resolution and turns arbitrary pairs into acceptable ones. The
 * pair check runs the single-rectangle check on left, then right, and compares their sizes only
 * after both passed. Formatting works in two passes over each axis: clip both rectangles, derive
 * one common size from the clipped results, then place both rectangles with that size. The
 * functions keep no state; what they change is the caller's rectangles and, in the checks, the
 * caller's minimum width.
 */
#include "kernel/detect_utils.h"

#include <algorithm>
#include <utility>

namespace QxDetectUtils {

namespace {

constexpr int kNullInput = -79993;

// Widened before the subtraction, because edges from a caller may lie so far apart that their
// difference overflows int32.
int64_t Width(const SQxLdROIRect& s) { return static_cast<int64_t>(s.nRight) - s.nLeft; }
int64_t Height(const SQxLdROIRect& s) { return static_cast<int64_t>(s.nBottom) - s.nTop; }

// Clips [nLow, nHigh) of one axis to [0, nSize] after putting the edges in order.
void ClipAxis(int32_t& nLow, int32_t& nHigh, int32_t nSize)
{
    // Edges (700, -20) on a size of 640 become (-20, 700) and then (0, 640). A range wholly
    // outside collapses to nothing, (700, 900) to (640, 640), and gets its extent back in
    // PlaceAxis. nSize must not be negative, or std::clamp has no defined result.
    if (nLow > nHigh) {
        std::swap(nLow, nHigh);
    }
    nLow = std::clamp(nLow, 0, nSize);
    nHigh = std::clamp(nHigh, 0, nSize);
}

// Gives [nLow, nLow + nSpan) inside [0, nSize] (nSpan <= nSize).
void PlaceAxis(int32_t& nLow, int32_t& nHigh, int32_t nSpan, int32_t nSize)
{
    // Needs a clipped nLow: with nSpan <= nSize the result then stays at or above 0. For the
    // collapsed (640, 640) and a span of 100, nLow becomes 540 and nHigh 640.
    nLow = std::min(nLow, nSize - nSpan);
    nHigh = nLow + nSpan;
}

}  // namespace

int IsValidDetectROI(const SQxLdROIRect* pROI, const SQxVideoResolution* pResolution, uint32_t nFlags,
                     uint32_t* pnMinWidth)
{
    if (pROI == nullptr || pResolution == nullptr) {
        return kNullInput;
    }
    const SQxLdROIRect& s = *pROI;
    if (s.nLeft < 0 || s.nLeft >= s.nRight || s.nRight > pResolution->nWidth || s.nTop < 0 || s.nTop >= s.nBottom ||
        s.nBottom > pResolution->nHeight) {
        return kInvalidROI;
    }
    // Lowering writes through the pointer, so in a pair check the right rectangle is measured
    // against the value the left one already lowered. A minimum of 800 on a width of 640 becomes
    // 640, which only a full-width rectangle meets.
    if (pnMinWidth != nullptr && *pnMinWidth != 0) {
        if (pResolution->nWidth >= 0 && *pnMinWidth > static_cast<uint32_t>(pResolution->nWidth)) {
            *pnMinWidth = static_cast<uint32_t>(pResolution->nWidth);
        }
        if (Width(s) < static_cast<int64_t>(*pnMinWidth)) {
            return kInvalidROI;
        }
    }
    if ((nFlags & kFlagAlign4) != 0 && (s.nLeft % 4 != 0 || Width(s) % 4 != 0)) {
        return kInvalidROI;
    }
    if ((nFlags & kFlagEvenRows) != 0 && (s.nTop % 2 != 0 || Height(s) % 2 != 0)) {
        return kInvalidROI;
    }
    return 0;
}

int IsValidDetectROIEx(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight, const SQxVideoResolution* pResolution,
                       uint32_t, uint8_t, uint32_t* pnMinWidth)
{
    if (pLeft == nullptr || pRight == nullptr || pResolution == nullptr) {
        return kNullInput;
    }
    // The flags are passed as 0, so a pair is not tested for alignment or even rows.
    int nResult = IsValidDetectROI(pLeft, pResolution, 0, pnMinWidth);
    if (nResult == 0) {
        nResult = IsValidDetectROI(pRight, pResolution, 0, pnMinWidth);
    }
    if (nResult != 0) {
        return nResult;
    }
    return Width(*pLeft) == Width(*pRight) && Height(*pLeft) == Height(*pRight) ? 0 : kInvalidROI;
}

void FormatDetectROI(const SQxVideoResolution* pResolution, SQxLdROIRect* pLeft, SQxLdROIRect* pRight, int32_t,
                     uint32_t, bool, uint32_t* pnMinWidth)
{
    // A size of 0 or less would leave no room for the span of at least 1 and break the
    // precondition of ClipAxis.
    if (pResolution == nullptr || pLeft == nullptr || pRight == nullptr || pResolution->nWidth <= 0 ||
        pResolution->nHeight <= 0) {
        return;
    }
    const int32_t nW = pResolution->nWidth;
    const int32_t nH = pResolution->nHeight;
    // Both rectangles must be clipped before the common size is taken, or an edge outside the
    // image would inflate it.
    for (SQxLdROIRect* p : {pLeft, pRight}) {
        ClipAxis(p->nLeft, p->nRight, nW);
        ClipAxis(p->nTop, p->nBottom, nH);
    }
    int64_t nWidth = std::max<int64_t>({Width(*pLeft), Width(*pRight), 1});
    if (pnMinWidth != nullptr) {
        nWidth = std::max<int64_t>(nWidth, *pnMinWidth);
    }
    // On a width of 640, left [600, 640) and right [100, 200) share a span of 100: left moves to
    // [540, 640), right stays.
    const int32_t nSpanX = static_cast<int32_t>(std::min<int64_t>(nWidth, nW));
    const int32_t nSpanY = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>({Height(*pLeft), Height(*pRight), 1}), nH));
    for (SQxLdROIRect* p : {pLeft, pRight}) {
        PlaceAxis(p->nLeft, p->nRight, nSpanX, nW);
        PlaceAxis(p->nTop, p->nBottom, nSpanY, nH);
    }
}

}  // namespace QxDetectUtils
