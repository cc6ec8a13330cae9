/*
 * Filters and sums in a single pass, so the mean covers the rejected points too.
 */
#include "detect/bulk_height_filter.h"

bool QxBulkFilterByHeight(const SQxLd3DPosition* pPoints, int32_t nCount, double dHeight,
                          std::vector<SQxLd3DPosition>* pvetKept)
{
    pvetKept->clear();
    if (pPoints == nullptr || nCount <= 0) {
        return false;
    }
    pvetKept->reserve(static_cast<size_t>(nCount));
    double dSumZ = 0;
    for (int32_t i = 0; i < nCount; ++i) {
        const SQxLd3DPosition& s = pPoints[i];
        dSumZ += s.dZ;
        if (s.dZ < dHeight) {
            pvetKept->push_back(s);
            // Taken after the push, size() - 1 is the point's own place: kept points 0 and 2
            // become 0 and 1.
            pvetKept->back().nIndex = static_cast<int32_t>(pvetKept->size() - 1);
        }
    }
    // With z of 1, 2 and 9 and a height of 3, two points are kept but the mean is 4, so the result
    // is false.
    return dHeight > dSumZ / nCount;
}
