// The rectangle the logistics rectangle export hands out for the kernel's four values.
#include <gtest/gtest.h>

#include <climits>

#include "sdk/exports/logistics_frame.h"

namespace logistics_rect_test {

// Feeds four kernel values to LogisticsRectOf and compares the resulting corners, including sums
// that would overflow a 32-bit integer.
TEST(LogisticsRect, FarCornersAreSumsHeldInsideTheIntRange)
{
    struct Case {
        const char* szName;
        int32_t nKernel[4];
        SQxLdRect sExpected;
    };
    // The values pair up as start and extent: 10 + 20 gives 30, and 30 + 40 gives 70. INT32_MAX -
    // 5 plus 100 is held at INT32_MAX, while plus 5 reaches it exactly. Extents may be negative.
    const Case cases[] = {
        {"plain", {10, 20, 30, 40}, {10, 30, 30, 70}},
        {"negative", {-10, 4, -30, -5}, {-10, -6, -30, -35}},
        {"past the top", {INT32_MAX - 5, 100, INT32_MAX, 1}, {INT32_MAX - 5, INT32_MAX, INT32_MAX, INT32_MAX}},
        {"past the bottom", {INT32_MIN + 3, -50, -1, INT32_MIN}, {INT32_MIN + 3, INT32_MIN, -1, INT32_MIN}},
        {"just inside", {INT32_MAX - 5, 5, INT32_MIN + 5, -5}, {INT32_MAX - 5, INT32_MAX, INT32_MIN + 5, INT32_MIN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const SQxLdRect s = qxexp::LogisticsRectOf(c.nKernel);
        EXPECT_EQ(s.nX0, c.sExpected.nX0);
        EXPECT_EQ(s.nX1, c.sExpected.nX1);
        EXPECT_EQ(s.nY0, c.sExpected.nY0);
        EXPECT_EQ(s.nY1, c.sExpected.nY1);
    }
}

}  // namespace logistics_rect_test
