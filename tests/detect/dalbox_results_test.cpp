// The pooled results of the Dalbox work-piece slot and agricultural detections, filled from
// the packets a head sends: records, counts that do not fit, pixel cuts and images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "detect/asparagus_result.h"
#include "detect/cow_nipple_result.h"
#include "detect/red_dates_result.h"
#include "detect/workpiece_slot_result.h"
#include "fakes/fake_laser_packet.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"

namespace dalbox_results_test {

// Little-endian packet bytes written at offsets, growing as needed.
class Packet {
public:
    // Starts with nSize zero bytes, so fields a test does not write read as 0.
    explicit Packet(size_t nSize = 0) : m_vet(nSize, 0) {}
    // Writes v at a byte offset and returns the packet for chaining. The type of v sets the width:
    // 4.5 takes eight bytes, int32_t{3} four. It grows the packet when the value passes the end
    // and never shrinks it. The copy is bytewise because an offset such as 12 is not aligned for a
    // double.
    template <class T>
    Packet& At(size_t nOffset, T v)
    {
        if (m_vet.size() < nOffset + sizeof(T)) {
            m_vet.resize(nOffset + sizeof(T), 0);
        }
        std::memcpy(m_vet.data() + nOffset, &v, sizeof(T));
        return *this;
    }
    Packet& Append(const std::vector<uint8_t>& vet)
    {
        m_vet.insert(m_vet.end(), vet.begin(), vet.end());
        return *this;
    }
    // Cutting a packet leaves the counts written in it unchanged, which is how the tests get
    // counts that promise more than is there.
    Packet& Resize(size_t n)
    {
        m_vet.resize(n, 0);
        return *this;
    }
    const uint8_t* Data() const { return m_vet.data(); }
    // The slot result takes a signed length. The other results are given the unsigned one from
    // Size.
    int32_t Length() const { return static_cast<int32_t>(m_vet.size()); }
    uint32_t Size() const { return static_cast<uint32_t>(m_vet.size()); }

private:
    std::vector<uint8_t> m_vet;
};

class DalboxResultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QxCreateRandomMemPool(1.0, m_memPool.Out()));
        ASSERT_TRUE(QxCreateSurfacePool(m_memPool.Get(), m_surfacePool.Out()));
    }
    static std::vector<uint8_t> Png() { return QxFakeScenePng(16, 8, 1); }
    // Says whether a result holds an image and checks how it hands it over: only the left pointer
    // is written, and the return value agrees with it. The reference received is released before
    // returning.
    template <class R>
    static bool HasImage(R& r)
    {
        IQxSurface* pILeft = nullptr;
        auto* pIRight = reinterpret_cast<IQxSurface*>(0x10);
        const bool b = r.GetLRSurface(&pILeft, &pIRight);
        EXPECT_EQ(pIRight, reinterpret_cast<IQxSurface*>(0x10)) << "the right out-pointer is not written";
        EXPECT_EQ(b, pILeft != nullptr);
        SafeRelease(&pILeft);
        return b;
    }

    QxRef<IQxRandomMemBlockPool> m_memPool;
    QxRef<IQxSurfacePool> m_surfacePool;
};

// Slot packet: 4 unread bytes, L, L lines of 96 bytes, P, P points of 40 bytes.
Packet SlotPacket(uint32_t nLines, uint32_t nPoints)
{
    Packet p;
    p.At<uint32_t>(0, 0xDEADBEEF).At<uint32_t>(4, nLines);
    for (uint32_t i = 0; i < nLines; ++i) {
        const size_t r = 8 + 96 * i;
        // The first eight bytes of a line record stay zero. The line's value is at 8 and ten
        // doubles fill 16 to 95.
        p.At(r + 8, 0.25 + i);
        for (int k = 0; k < 10; ++k) {
            p.At(r + 16 + 8 * k, 10.0 * (i + 1) + k + 0.5);
        }
    }
    // The point count has no fixed place. It follows the last line: at 8 without lines, at 200
    // with two.
    const size_t nAt = 8 + 96 * nLines;
    p.At<uint32_t>(nAt, nPoints);
    for (uint32_t j = 0; j < nPoints; ++j) {
        const size_t r = nAt + 4 + 40 * j;
        for (int k = 0; k < 5; ++k) {
            // Point 2 holds -300.9 to -304.9. The negative fractions tell cutting toward zero from
            // rounding down.
            p.At(r + 8 * k, -(100.0 * (j + 1) + k + 0.9));
        }
    }
    return p;
}

TEST_F(DalboxResultsTest, SlotResultFillsLinesAndPoints)
{
    CQxDetectWorkPieceSlotResult r;
    Packet p = SlotPacket(2, 3);
    ASSERT_EQ(r.ParseData(p.Data(), p.Length(), m_surfacePool.Get()), 0);
    int32_t n3 = 0;
    int32_t n2 = 0;
    const SQxLd3DLineResult* p3 = r.GetLine3DResult(&n3);
    const SQxLd2DLineResult* p2 = r.GetLine2DResult(&n2);
    ASSERT_EQ(n3, 2);
    ASSERT_EQ(n2, 2);
    // Line 1: start x, y, z 20.5, 21.5, 22.5; start pixel 23.5, 24.5; end 25.5..27.5; end pixel 28.5, 29.5.
    EXPECT_EQ(p3[1].sStart.dX, 20.5);
    EXPECT_EQ(p3[1].sStart.dZ, 22.5);
    EXPECT_EQ(p3[1].sEnd.dX, 25.5);
    EXPECT_EQ(p3[1].sEnd.dZ, 27.5);
    EXPECT_EQ(p3[1].dValue, 1.25);
    EXPECT_EQ(p2[1].nLeftStartX, 23);
    EXPECT_EQ(p2[1].nLeftStartY, 24);
    EXPECT_EQ(p2[1].nLeftEndX, 28);
    EXPECT_EQ(p2[1].nLeftEndY, 29);
    // The packet carries one pixel for each end of a line, which goes to the left side. The right
    // side stays 0.
    EXPECT_EQ(p2[1].nRightStartX, 0);
    EXPECT_EQ(p2[1].nRightEndY, 0);
    EXPECT_EQ(p2[1].dValue, 1.25);

    const SQxLd3DPosition* q3 = r.Get3DResult(&n3);
    const SQxLd2DPosition* q2 = r.Get2DResult(&n2);
    ASSERT_EQ(n3, 3);
    ASSERT_EQ(n2, 3);
    // Slot points are numbered by their place in the packet, as it carries no index for them.
    EXPECT_EQ(q3[2].nIndex, 2);
    // The two pixel values come first in a point record, so x is its third double and z its fifth.
    EXPECT_EQ(q3[2].dX, -302.9);
    EXPECT_EQ(q3[2].dZ, -304.9);
    EXPECT_EQ(q2[2].nIndex, 2);
    EXPECT_EQ(q2[2].nLeftX, -300) << "toward zero";
    EXPECT_EQ(q2[2].nLeftY, -301);
    EXPECT_EQ(q2[2].nRightX, 0);
    EXPECT_FALSE(HasImage(r));
    char szName[256] = {};
    r.GetName(szName);
    EXPECT_STREQ(szName, "WorkPiece Slot");
    EXPECT_EQ(r.GetType(), 7);
}

TEST_F(DalboxResultsTest, SlotResultEmptyPacketAndImage)
{
    CQxDetectWorkPieceSlotResult r;
    Packet full = SlotPacket(1, 1);
    // The result is filled first, so the empty packet has to clear lines and points left from
    // before.
    ASSERT_EQ(r.ParseData(full.Data(), full.Length(), m_surfacePool.Get()), 0);
    Packet empty = SlotPacket(0, 0);
    ASSERT_EQ(empty.Length(), 12);
    ASSERT_EQ(r.ParseData(empty.Data(), empty.Length(), m_surfacePool.Get()), 0);
    int32_t n = -1;
    EXPECT_EQ(r.GetLine3DResult(&n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r.GetLine2DResult(&n), nullptr);
    EXPECT_EQ(r.Get3DResult(&n), nullptr);
    EXPECT_EQ(r.Get2DResult(&n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(HasImage(r));

    Packet withImage = SlotPacket(0, 1);
    // The image has no length field. Whatever follows the last point is taken as the image.
    withImage.Append(Png());
    ASSERT_EQ(r.ParseData(withImage.Data(), withImage.Length(), nullptr), 0);
    EXPECT_FALSE(HasImage(r)) << "no pool, no image";
    ASSERT_EQ(r.ParseData(withImage.Data(), withImage.Length(), m_surfacePool.Get()), 0);
    EXPECT_TRUE(HasImage(r));
    r.Reset();
    EXPECT_FALSE(HasImage(r));
    EXPECT_EQ(r.ParseData(nullptr, 12, nullptr), -1);
}

// Counts that ask for more than the packet holds are refused with nothing read past it.
TEST_F(DalboxResultsTest, SlotCountsBeyondThePacketAreRefused)
{
    CQxDetectWorkPieceSlotResult r;
    Packet good = SlotPacket(1, 1);
    struct Case {
        const char* szWhy;
        Packet p;
    };
    // Each packet ends inside or just before something it announces. The second claims two lines
    // but has room for one and a count. With the largest counts, sizes worked out in 32 bits would
    // wrap.
    const Case aCases[] = {
        {"no line count", Packet(6)},
        {"lines past the end", SlotPacket(2, 0).Resize(8 + 96 + 4)},
        {"no point count", SlotPacket(1, 0).Resize(8 + 96)},
        {"points past the end", SlotPacket(0, 2).Resize(12 + 40)},
        {"huge line count", Packet(12).At<uint32_t>(4, 0xFFFFFFFF)},
        {"huge point count", Packet(12).At<uint32_t>(8, 0xFFFFFFFF)},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        // Parsing a good packet before each case shows that the refusal clears the old lines and
        // points, not that there were none.
        ASSERT_EQ(r.ParseData(good.Data(), good.Length(), nullptr), 0);
        EXPECT_EQ(r.ParseData(c.p.Data(), c.p.Length(), nullptr), -79982);
        int32_t n = -1;
        EXPECT_EQ(r.GetLine3DResult(&n), nullptr);
        EXPECT_EQ(n, 0) << "left reset";
        EXPECT_EQ(r.Get2DResult(&n), nullptr);
    }
}

// Cow-nipple packet: A, N, A slots of 128 bytes.
Packet NipplePacket(int32_t nSlots, int32_t nValid, size_t nLength)
{
    // The length is set apart from the counts so that the two can disagree.
    Packet p(nLength);
    p.At(0, nSlots).At(4, nValid);
    // Only slots whose first 80 bytes lie inside nLength are written. Otherwise At would grow the
    // packet and undo the mismatch a test asks for.
    for (int32_t i = 0; i < nValid && 8 + 128 * static_cast<size_t>(i) + 80 <= nLength; ++i) {
        const size_t r = 8 + 128 * static_cast<size_t>(i);
        p.At(r, 40 + i).At(r + 8, -0.5).At(r + 16, 7.9).At(r + 32, 3.2).At(r + 40, -4.99);
        p.At(r + 56, 1.5 + i).At(r + 64, 2.5).At(r + 72, 3.5);
    }
    return p;
}

TEST_F(DalboxResultsTest, CowNipplePointsComeFromTheValidSlots)
{
    CQxDetectCowNippleResult r;
    // Two slots of 128 bytes after the 8-byte head make 264, so nothing is left for an image.
    Packet p = NipplePacket(2, 1, 264);
    ASSERT_EQ(r.ParseData(p.Data(), p.Size(), m_surfacePool.Get()), 0);
    int32_t n3 = 0;
    int32_t n2 = 0;
    const SQxLd3DPosition* p3 = r.Get3DResult(&n3);
    const SQxLd2DPosition* p2 = r.Get2DResult(&n2);
    // Two slots are present but only one is valid, and just that one becomes a point.
    ASSERT_EQ(n3, 1);
    ASSERT_EQ(n2, 1);
    // The index is the number stored in the slot, not its place in the packet.
    EXPECT_EQ(p3[0].nIndex, 40);
    EXPECT_EQ(p3[0].dX, 1.5);
    EXPECT_EQ(p3[0].dY, 2.5);
    EXPECT_EQ(p3[0].dZ, 3.5);
    EXPECT_EQ(p2[0].nIndex, 40);
    EXPECT_EQ(p2[0].nLeftX, 0) << "-0.5 toward zero";
    EXPECT_EQ(p2[0].nLeftY, 7);
    EXPECT_EQ(p2[0].nRightX, 3);
    EXPECT_EQ(p2[0].nRightY, -4);
    EXPECT_FALSE(HasImage(r));
    char szName[256] = {};
    r.GetName(szName);
    EXPECT_STREQ(szName, "Cow Nipple");

    // 36 bytes after the slots are the image: junk gives none, a picture gives one.
    Packet junk = NipplePacket(2, 1, 300);
    // An image that cannot be decoded does not fail the packet, and the points stay usable.
    EXPECT_EQ(r.ParseData(junk.Data(), junk.Size(), m_surfacePool.Get()), 0);
    EXPECT_FALSE(HasImage(r));
    Packet picture = NipplePacket(2, 1, 264);
    picture.Append(Png());
    EXPECT_EQ(r.ParseData(picture.Data(), picture.Size(), m_surfacePool.Get()), 0);
    EXPECT_TRUE(HasImage(r));
    // A result still holding an image gives it up before the next packet's.
    EXPECT_EQ(r.ParseData(p.Data(), p.Size(), m_surfacePool.Get()), 0);
    EXPECT_FALSE(HasImage(r));
}

TEST_F(DalboxResultsTest, CowNippleRefusesPacketsWhoseSlotsDoNotFit)
{
    CQxDetectCowNippleResult r;
    Packet good = NipplePacket(1, 1, 136);
    struct Case {
        const char* szWhy;
        Packet p;
    };
    // The valid count must lie between 0 and the slot count, and all slots must fit: three need 8
    // + 3 * 128 = 392 bytes, more than 264. For 0x7FFFFFFF slots the product cut to signed 32 bits
    // would be -128 and seem to fit. Below 16 bytes a packet is refused even without slots.
    const Case aCases[] = {
        {"more valid than slots", NipplePacket(1, 2, 400)},
        {"negative slots", NipplePacket(-1, -2, 400)},
        {"negative valid", NipplePacket(2, -1, 400)},
        {"slots past the end", NipplePacket(3, 1, 264)},
        {"huge slots", NipplePacket(0x7FFFFFFF, 1, 264)},
        {"under 16 bytes", NipplePacket(0, 0, 15)},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        ASSERT_EQ(r.ParseData(good.Data(), good.Size(), nullptr), 0);
        EXPECT_EQ(r.ParseData(c.p.Data(), c.p.Size(), nullptr), -1);
        int32_t n = 0;
        // Unlike the slot result, a refused packet leaves the points of the one before in place.
        EXPECT_NE(r.Get3DResult(&n), nullptr) << "unchanged";
        EXPECT_EQ(n, 1);
    }
    EXPECT_EQ(r.ParseData(nullptr, 200, nullptr), -1);
}

TEST_F(DalboxResultsTest, PixelRealsOutsideInt32AreClamped)
{
    CQxDetectCowNippleResult r;
    Packet p = NipplePacket(1, 1, 136);
    // The first slot starts at 8, so these replace its left x, left y and right x. Casting such
    // values straight to int32_t is undefined in C++, so they need a check first: not-a-number
    // gives 0 and the others the nearest limit.
    p.At(8 + 8, std::numeric_limits<double>::quiet_NaN()).At(8 + 16, 1e300).At(8 + 32, -1e300);
    p.At(8 + 40, std::numeric_limits<double>::infinity());
    ASSERT_EQ(r.ParseData(p.Data(), p.Size(), nullptr), 0);
    int32_t n = 0;
    const SQxLd2DPosition* p2 = r.Get2DResult(&n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(p2[0].nLeftX, 0);
    EXPECT_EQ(p2[0].nLeftY, INT32_MAX);
    EXPECT_EQ(p2[0].nRightX, INT32_MIN);
    EXPECT_EQ(p2[0].nRightY, INT32_MAX);

    CQxDetectAsparagusResult a;
    Packet q(104);
    // The second integer is cut from this double and follows the same rule.
    q.At(0, std::numeric_limits<double>::quiet_NaN());
    ASSERT_EQ(a.ParseData(q.Data(), q.Size(), nullptr), 0);
    int32_t nFirst = -1;
    int32_t nSecond = -1;
    a.GetAsparagusIntegers(&nFirst, &nSecond);
    EXPECT_EQ(nSecond, 0);
}

TEST_F(DalboxResultsTest, RedDatesAndAsparagusValues)
{
    CQxDetectRedDatesResult d;
    Packet p(104);
    // The 99.0 at offset 8 differs from the other values, so it would be noticed if it turned up
    // as the date value or in the triple that starts at 16.
    p.At(0, 4.5).At(8, 99.0).At(16, 1.0).At(24, 2.0).At(32, 3.0);
    for (int i = 0; i < 16; ++i) {
        p.At<uint8_t>(40 + static_cast<size_t>(i), static_cast<uint8_t>(0xC0 + i));
    }
    ASSERT_EQ(d.ParseData(p.Data(), p.Size(), m_surfacePool.Get()), 0);
    EXPECT_EQ(d.GetDateValue(), 4.5);
    double a[3] = {};
    d.GetDateTriple(&a[0], &a[1], &a[2]);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[1], 2.0);
    EXPECT_EQ(a[2], 3.0);
    uint8_t by[16] = {};
    d.GetDateBlock(by);
    EXPECT_EQ(by[0], 0xC0);
    EXPECT_EQ(by[15], 0xCF);
    EXPECT_FALSE(HasImage(d));
    // All 104 bytes are needed, although the last value checked here ends at 56.
    EXPECT_EQ(d.ParseData(p.Data(), 103, nullptr), -1);
    EXPECT_EQ(d.GetDateValue(), 4.5) << "unchanged";
    Packet withImage = p;
    withImage.Append(Png());
    ASSERT_EQ(d.ParseData(withImage.Data(), withImage.Size(), m_surfacePool.Get()), 0);
    EXPECT_TRUE(HasImage(d));
    d.Reset();
    EXPECT_FALSE(HasImage(d));
    EXPECT_EQ(d.GetDateValue(), 4.5) << "values stay after a reset";

    CQxDetectAsparagusResult s;
    Packet q(104);
    // The first integer is read from offset 16 as it is. The second is the double at 0 cut toward
    // zero, so 7.9 gives 7.
    q.At(0, 7.9).At(8, 12.25).At(16, int32_t{3});
    ASSERT_EQ(s.ParseData(q.Data(), q.Size(), nullptr), 0);
    int32_t nFirst = 0;
    int32_t nSecond = 0;
    s.GetAsparagusIntegers(&nFirst, &nSecond);
    EXPECT_EQ(nFirst, 3);
    EXPECT_EQ(nSecond, 7);
    EXPECT_EQ(s.GetAsparagusValue(), 12.25);
    EXPECT_EQ(s.ParseData(nullptr, 104, nullptr), -1);
    EXPECT_EQ(s.ParseData(q.Data(), 50, nullptr), -1);
    // The refused packets above leave the earlier values in place.
    s.GetAsparagusIntegers(&nFirst, &nSecond);
    EXPECT_EQ(nFirst, 3);
    char szName[256] = {};
    s.GetName(szName);
    EXPECT_STREQ(szName, "Asparagus");
    d.GetName(szName);
    EXPECT_STREQ(szName, "RedDates");
    EXPECT_EQ(s.GetType(), 10);
    EXPECT_EQ(d.GetType(), 9);
}

}  // namespace dalbox_results_test
