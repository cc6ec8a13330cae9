// The pooled peak/valley result filled from the head's peak/valley packets: the records it
// reads, packets whose counts do not match their length, and what survives its reuse.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "detect/laser_peak_valley_result.h"
#include "fakes/fake_laser_packet.h"
#include "kernel/pool.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_errors.h"

namespace {

// Decodes peak/valley packets built from known points and compares what comes out with what went
// in. Slot makes a point, QxFakePeakValleyPacket packs the points into bytes, SetPeakValleyData
// reads them, and ExpectGroup or ExpectEmpty checks what the peak and valley getters return in 3D
// and in 2D. Within each test the same result object is used more than once, so the checks also
// show what an earlier packet leaves behind.
SQxFakeSlotPoint Slot(int32_t nIndex, double dLeftX, double dZ)
{
    SQxFakeSlotPoint s;
    s.nIndex = nIndex;
    s.dLeftX = dLeftX;
    s.dLeftY = 10.9;
    s.dRightX = dLeftX - 20.5;
    s.dRightY = -10.9;
    s.dX = nIndex * 1.5;
    s.dY = -2.25;
    s.dZ = dZ;
    return s;
}

// The 3D and 2D records of a group run in parallel: same count, same order, same nIndex. The
// asserts on the counts come first because the loop indexes both arrays by the wanted size. A
// failed assert leaves only this helper, and the calling test goes on.
void ExpectGroup(const std::vector<SQxFakeSlotPoint>& vetWant, const SQxLd3DPosition* p3D, int32_t n3D,
                 const SQxLd2DPosition* p2D, int32_t n2D)
{
    ASSERT_EQ(n3D, static_cast<int32_t>(vetWant.size()));
    ASSERT_EQ(n2D, n3D);
    // An empty group must give null pointers as well as a zero count.
    if (vetWant.empty()) {
        EXPECT_EQ(p3D, nullptr);
        EXPECT_EQ(p2D, nullptr);
        return;
    }
    for (size_t i = 0; i < vetWant.size(); ++i) {
        const SQxFakeSlotPoint& w = vetWant[i];
        EXPECT_EQ(p3D[i].nIndex, w.nIndex);
        EXPECT_EQ(p3D[i].dX, w.dX);
        EXPECT_EQ(p3D[i].dY, w.dY);
        EXPECT_EQ(p3D[i].dZ, w.dZ);
        EXPECT_EQ(p2D[i].nIndex, w.nIndex);
        // Truncated toward zero.
        EXPECT_EQ(p2D[i].nLeftX, static_cast<int32_t>(w.dLeftX));
        // The fixed rows of Slot tell truncation from other conversions: 10.9 and -10.9 become 10
        // and -10, where rounding would give 11 and -11 and floor would give -11 for the right
        // one.
        EXPECT_EQ(p2D[i].nLeftY, 10);
        EXPECT_EQ(p2D[i].nRightX, static_cast<int32_t>(w.dRightX));
        EXPECT_EQ(p2D[i].nRightY, -10);
    }
}

void ExpectEmpty(CQxDetectLaserPeakValleyResult& r)
{
    // Starts at -1 so that the first getter has to write the zero itself.
    int32_t n = -1;
    EXPECT_EQ(r.GetPeak3DResult(&n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r.GetValley3DResult(&n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r.GetPeak2DResult(&n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r.GetValley2DResult(&n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST(LaserPeakValleyResult, FillsBothGroupsFromAPacket)
{
    const struct {
        const char* szName;
        std::vector<SQxFakeSlotPoint> vetPeaks;
        std::vector<SQxFakeSlotPoint> vetValleys;
    } kCases[] = {
        {"peaks and valleys", {Slot(3, 120.6, 101.0), Slot(9, 130.2, 102.5)}, {Slot(5, 125.0, 95.0)}},
        {"valleys only", {}, {Slot(1, 5.5, 90.0), Slot(2, 6.5, 91.0)}},
        {"negative pixel", {Slot(0, -3.7, 100.0)}, {}},
        {"nothing found", {}, {}},
    };
    // One object takes all the cases in turn, so their order matters: "valleys only" comes after a
    // packet with two peaks, which must be gone by then, and "nothing found" must clear the point
    // of the case before it.
    CQxDetectLaserPeakValleyResult r;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        const std::vector<uint8_t> vet = QxFakePeakValleyPacket(c.vetPeaks, c.vetValleys);
        ASSERT_EQ(r.SetPeakValleyData(vet.data(), static_cast<uint32_t>(vet.size())), 0);
        int32_t n3D = -1;
        int32_t n2D = -1;
        const SQxLd3DPosition* p3D = r.GetPeak3DResult(&n3D);
        const SQxLd2DPosition* p2D = r.GetPeak2DResult(&n2D);
        ExpectGroup(c.vetPeaks, p3D, n3D, p2D, n2D);
        p3D = r.GetValley3DResult(&n3D);
        p2D = r.GetValley2DResult(&n2D);
        ExpectGroup(c.vetValleys, p3D, n3D, p2D, n2D);
    }
    EXPECT_EQ(r.GetType(), 3);
    char szName[256] = {};
    r.GetName(szName);
    EXPECT_STREQ(szName, "Laser");
}

TEST(LaserPeakValleyResult, CountsThatOverrunThePacketAreRefused)
{
    const std::vector<uint8_t> vetGood = QxFakePeakValleyPacket({Slot(3, 12.0, 100.0), Slot(4, 13.0, 101.0)},
                                                                {Slot(7, 15.0, 90.0)});
    // The peak count word takes 4 bytes and the two peak records 104 bytes each, so the valley
    // count is at 212. With its one valley record the packet ends at 212 + 4 + 104 = 320.
    const uint32_t nValleyCountAt = 4 + 2 * 104;
    // Works on a copy, so a case differs from the good packet in one word only. Four peaks would
    // need 4 + 416 bytes, more than the 320 there are. With 0x7FFFFFFF the product with 104 wraps
    // to -104 in 32 bits, so a length check done in that width would let it pass.
    const auto WithWord = [&](uint32_t nOffset, int32_t nValue) {
        std::vector<uint8_t> vet = vetGood;
        std::memcpy(vet.data() + nOffset, &nValue, 4);
        return vet;
    };
    const struct {
        const char* szName;
        std::vector<uint8_t> vetPacket;
    } kCases[] = {
        {"two peaks more than sent", WithWord(0, 4)},
        {"peak count near the int32 limit", WithWord(0, 0x7FFFFFFF)},
        {"negative peak count", WithWord(0, -1)},
        {"valley count beyond the end", WithWord(nValleyCountAt, 2)},
        {"negative valley count", WithWord(nValleyCountAt, -5)},
        {"last record cut short", std::vector<uint8_t>(vetGood.begin(), vetGood.end() - 1)},
        {"no valley count", std::vector<uint8_t>(vetGood.begin(), vetGood.begin() + nValleyCountAt)},
        {"shorter than a count", {1, 0}},
    };
    CQxDetectLaserPeakValleyResult r;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        // A good packet first: a refused one must not leave its points behind either.
        ASSERT_EQ(r.SetPeakValleyData(vetGood.data(), static_cast<uint32_t>(vetGood.size())), 0);
        EXPECT_EQ(r.SetPeakValleyData(c.vetPacket.data(), static_cast<uint32_t>(c.vetPacket.size())),
                  QXLD_E_NULL_INPUT);
        ExpectEmpty(r);
    }
    // A null pointer or a zero length has a code of its own, different from the one for a packet
    // whose counts do not fit.
    EXPECT_EQ(r.SetPeakValleyData(nullptr, 8), QXLD_E_INVALID_ARG);
    EXPECT_EQ(r.SetPeakValleyData(vetGood.data(), 0), QXLD_E_INVALID_ARG);
}

TEST(LaserPeakValleyResult, ReuseFromThePoolKeepsImageTimeStampAndFlag)
{
    auto* pIAlloc = new CQxElementAllocOf<CQxDetectLaserPeakValleyResult>();
    QxRef<IQxPool<IQxDetectLaserPeakValleyResult>> pool;
    ASSERT_TRUE(QxCreatePool<IQxDetectLaserPeakValleyResult>(pIAlloc, 4, pool.Out()));
    pIAlloc->Release();

    QxRef<IQxSurface> surface;
    ASSERT_EQ(QxRequestSurface(nullptr, SQxSurfaceDesc{8, 4, 0, keLdImage_Mono8, 0, 0}, surface.Out()), 0);
    const std::vector<uint8_t> vet = QxFakePeakValleyPacket({Slot(1, 2.0, 3.0)}, {});

    // Held as a raw pointer because the test must choose the moment the element goes back to the
    // pool.
    IQxDetectLaserPeakValleyResult* pIFirst = nullptr;
    ASSERT_TRUE(pool->GetElement(nullptr, &pIFirst));
    auto* pFirst = dynamic_cast<CQxDetectLaserPeakValleyResult*>(pIFirst);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_TRUE(pFirst->GetResultFlag());
    EXPECT_EQ(pFirst->GetTimeStamp(), 0u);
    ASSERT_EQ(pFirst->SetPeakValleyData(vet.data(), static_cast<uint32_t>(vet.size())), 0);
    pFirst->SetResultSurface(surface.Get());
    pFirst->SetTimeStamp(77);
    pFirst->SetResultFlag(false);
    pIFirst->Release();

    IQxDetectLaserPeakValleyResult* pIAgain = nullptr;
    ASSERT_TRUE(pool->GetElement(nullptr, &pIAgain));
    // The checks below mean something only if this is the same object. The released pointer is
    // compared by address and not used otherwise.
    ASSERT_EQ(pIAgain, pIFirst);
    auto* pAgain = dynamic_cast<CQxDetectLaserPeakValleyResult*>(pIAgain);
    ExpectEmpty(*pAgain);
    // Only the points are cleared on reuse. The time stamp, the flag and the image stay as the
    // last user set them, so whoever takes an element must set them again.
    EXPECT_EQ(pAgain->GetTimeStamp(), 77u);
    EXPECT_FALSE(pAgain->GetResultFlag());

    // The image goes to the first out-pointer only.
    IQxSurface* pILeft = nullptr;
    // The address of a local serves as a marker that is compared but never dereferenced. If it is
    // still there after the call, the second out-pointer was not written.
    int nMarker = 0;
    auto* pMarker = reinterpret_cast<IQxSurface*>(&nMarker);
    IQxSurface* pIRight = pMarker;
    EXPECT_TRUE(pAgain->GetLRSurface(&pILeft, &pIRight));
    EXPECT_EQ(pILeft, surface.Get());
    EXPECT_EQ(pIRight, pMarker);
    SafeRelease(&pILeft);
    pAgain->SetResultSurface(nullptr);
    // Without an image the call returns false, and it accepts null for the second out-pointer.
    EXPECT_FALSE(pAgain->GetLRSurface(&pILeft, nullptr));
    EXPECT_EQ(pILeft, nullptr);
    pIAgain->Release();
}

}  // namespace
