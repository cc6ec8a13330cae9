// The host-side laser result made by the detect factory from Dalbox laser packets: the three
// header forms, lazy decoding per data type, after-processing, images, and short or
// inconsistent packets.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cmath>
#include <cstring>
#include <ostream>
#include <thread>
#include <vector>

#include "detect/detect_factory.h"
#include "detect/laser_result.h"
#include "fakes/fake_laser_packet.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_points.h"

namespace {

// Builds laser packets from a known scene, has the detect factory wrap them in results and
// compares the decoded points, pixels and images with the scene. Make is the usual way in: it
// hands packet and frame info to CreateResult and returns the result with a reference the caller
// must release. Nothing is checked at creation; decoding happens inside the first getter call for
// a data type, and LastConvertResult then tells how it went. The later tests cover what outlasts a
// single decode: cached records, pooled objects, the factory's lifetime and two threads reading at
// once.
SQxDetectFrameInfo SceneFrame(uint64_t nIndex) { return QxFakeSceneFrame(nIndex); }

// Computes the pixels independently of the code under test. For x = 2, y = 1, z = 100 the scale w
// is 10, so the left pixel is (28, 14) and the right column is 28 - 1000 = -972.
SQxLd2DPosition Expected2D(int32_t nIndex, double x, double y, double z)
{
    const double w = 1000.0 / z;
    // Adds a half and then cuts toward zero, which is not symmetric: 28.0 stays 28, but -972.0
    // becomes -971.5 and then -971. Using std::round here would make the right columns differ by
    // one.
    const auto r = [](double v) { return static_cast<int32_t>(std::trunc(v + 0.5)); };
    const double u = x * w + 8.0;
    return {nIndex, r(u), r(y * w + 4.0), r(u - 100000.0 / z), r(y * w + 4.0)};
}

// Returns a reference that the caller has to release, which the tests do by putting it into a
// QxRef. The check is an EXPECT because gtest's ASSERT macros need a function returning void.
IQxMemBlock* Block(const std::vector<uint8_t>& bytes)
{
    IQxMemBlock* p = QxFakePacketBlock(bytes);
    EXPECT_NE(p, nullptr);
    return p;
}

class LaserResultTest : public ::testing::Test {
protected:
    // A fatal failure here keeps gtest from running the test body, so the tests can use m_factory
    // without checking it.
    void SetUp() override { ASSERT_TRUE(CreateDetectFactory(m_factory.Out())); }

    // A laser result of kind 0 over the packet.
    CQxDetectLaserResult* Make(const std::vector<uint8_t>& bytes, uint64_t nIndex = 3, int nKind = 0)
    {
        // This reference and the frame info below end with the function, before anything is
        // decoded. The result therefore has to work from what it kept itself.
        QxRef<IQxMemBlock> packet(Block(bytes));
        const SQxDetectFrameInfo f = SceneFrame(nIndex);
        IQxDetectResult* p = nullptr;
        EXPECT_TRUE(m_factory->CreateResult(nKind, packet.Get(), nullptr, &f, &p));
        // Gives null if the factory made some other class, so callers test the pointer before
        // relying on it.
        return dynamic_cast<CQxDetectLaserResult*>(p);
    }

    QxRef<IQxDetectFactory> m_factory;
};

struct HeaderCase {
    EQxFakePacketHeader eHeader;
    const char* szName;
};

// gtest finds this by argument-dependent lookup and prints the name of the case instead of its raw
// bytes.
void PrintTo(const HeaderCase& c, std::ostream* pOut) { *pOut << c.szName; }

class HeaderForms : public LaserResultTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderForms, DecodeToTheScenePointsAndTheirPixels)
{
    // The frame index 3 is given twice, here for the points in the packet and as Make's default
    // for the frame info. The scene to compare with must be built with the same 3.
    SQxFakeLaserFrame f;
    f.eHeader = GetParam().eHeader;
    f.nPoints = 6;
    f.nFrameIndex = 3;
    QxRef<CQxDetectLaserResult> r(Make(QxFakeLaserPacket(f)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetType(), 0);
    EXPECT_EQ(r->GetFrameIndex(), 3u);
    EXPECT_EQ(r->GetTimeStamp(), 3000u);
    int32_t n3 = -1;
    int32_t n2 = -1;
    const auto* p3 = static_cast<const SQxLd3DPosition*>(r->Get3DResult(keResultDataType_Position, &n3));
    const auto* p2 = static_cast<const SQxLd2DPosition*>(r->Get2DResult(keResultDataType_Position, &n2));
    ASSERT_EQ(n3, 6);
    ASSERT_EQ(n2, 6);
    const std::vector<SQxLd3DPosition> scene = QxFakeLaserScene(6, 3);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(p3[i].nIndex, i);
        EXPECT_DOUBLE_EQ(p3[i].dX, scene[i].dX);
        EXPECT_DOUBLE_EQ(p3[i].dY, scene[i].dY);
        EXPECT_DOUBLE_EQ(p3[i].dZ, scene[i].dZ);
        const SQxLd2DPosition e = Expected2D(i, scene[i].dX, scene[i].dY, scene[i].dZ);
        EXPECT_EQ(std::memcmp(&p2[i], &e, sizeof(e)), 0) << "point " << i << " (index written too)";
    }
    // The pointers start at a non-null dummy, so finding null afterwards proves that the call
    // writes both of them even when it returns false.
    IQxSurface* pLeft = reinterpret_cast<IQxSurface*>(0x1);
    IQxSurface* pRight = reinterpret_cast<IQxSurface*>(0x1);
    EXPECT_FALSE(r->GetLRSurface(&pLeft, &pRight));
    EXPECT_EQ(pLeft, nullptr);
    EXPECT_EQ(pRight, nullptr);
    char szName[256] = {};
    r->GetName(szName);
    EXPECT_STREQ(szName, "Laser");
}

INSTANTIATE_TEST_SUITE_P(Forms, HeaderForms,
                         ::testing::Values(HeaderCase{EQxFakePacketHeader::None, "None"},
                                           HeaderCase{EQxFakePacketHeader::Short, "Short"},
                                           HeaderCase{EQxFakePacketHeader::Long, "Long"}),
                         [](const auto& info) { return std::string(info.param.szName); });

// The first word decides: with a top byte of 1, version 0 means a 12-byte header and version 5 a
// 4-byte one. With a top byte of 0 there is no header, so the packet's data starts at once.
TEST(LaserPacketHeader, TopByteAndVersionChooseTheHeaderSize)
{
    EXPECT_EQ(QxLaserPacketHeaderSize(0x01000000u), 12u);
    EXPECT_EQ(QxLaserPacketHeaderSize(0x01000005u), 4u);
    EXPECT_EQ(QxLaserPacketHeaderSize(0x00000005u), 0u);
}

// A point count of zero must not end the decoding early, because the images come after the points.
TEST_F(LaserResultTest, NoPointsWithTwoImagesDecodesBothImages)
{
    SQxFakeLaserFrame f;
    f.nPoints = 0;
    f.bImages = true;
    QxRef<CQxDetectLaserResult> r(Make(QxFakeLaserPacket(f)));
    int32_t n = -1;
    EXPECT_EQ(r->Get3DResult(keResultDataType_Position, &n), nullptr);
    EXPECT_EQ(n, 0);
    QxRef<IQxSurface> left;
    QxRef<IQxSurface> right;
    ASSERT_TRUE(r->GetLRSurface(left.Out(), right.Out()));
    ASSERT_TRUE(right);
    for (IQxSurface* s : {left.Get(), right.Get()}) {
        SQxSurfaceDesc d{};
        ASSERT_TRUE(s->GetDesc(&d));
        EXPECT_EQ(d.nFrameWidth, 16u);
        EXPECT_EQ(d.nFrameHeight, 8u);
    }
    SQxSurfaceLock l{};
    ASSERT_TRUE(right->Lock(&l));
    // Rows are found by the pitch, which may be larger than the width of 16. The pixel at column 5
    // of row 2 must be 5 + 2 + 1 = 8.
    EXPECT_EQ(l.pData[2 * l.nPitch + 5], (5 + 2 + 1) & 0xFF) << "the right picture of the frame";
    right->Unlock();
}

TEST_F(LaserResultTest, ImagesFollowThePointsAndOddTailsAreNotRead)
{
    const std::vector<uint8_t> png = QxFakeScenePng(16, 8, 0);
    // Each image is a 4-byte little-endian length followed by that many bytes. The tails break
    // this in turn: a length of 5 with nothing after it, a length of 0 that leaves the left image
    // out, and a length of 65535 with three bytes behind it.
    struct Case {
        const char* szName;
        std::vector<std::vector<uint8_t>> vetTail;  // appended raw after the points
        bool bLeft;
        bool bRight;
    } cases[] = {
        {"length word only", {{5, 0, 0, 0}}, false, false},
        {"empty left, right image", {{0, 0, 0, 0}}, false, true},
        {"left longer than the packet", {{0xFF, 0xFF, 0, 0, 1, 2, 3}}, false, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = QxFakeLaserPacketOf(EQxFakePacketHeader::None, QxFakeLaserScene(4, 0), {});
        for (const auto& t : c.vetTail) {
            bytes.insert(bytes.end(), t.begin(), t.end());
        }
        if (c.bRight) {
            const uint32_t n = static_cast<uint32_t>(png.size());
            // Writes the length low byte first, as the packet has it.
            for (int i = 0; i < 4; ++i) {
                bytes.push_back(static_cast<uint8_t>(n >> (8 * i)));
            }
            bytes.insert(bytes.end(), png.begin(), png.end());
        }
        QxRef<CQxDetectLaserResult> r(Make(bytes));
        int32_t n = 0;
        r->Get3DResult(keResultDataType_Position, &n);
        EXPECT_EQ(n, 4) << c.szName << ": the points stay";
        QxRef<IQxSurface> left;
        QxRef<IQxSurface> right;
        // The return value follows the left image alone: with only a right image the call returns
        // false and still hands the right one out.
        EXPECT_EQ(r->GetLRSurface(left.Out(), right.Out()), c.bLeft) << c.szName;
        EXPECT_EQ(static_cast<bool>(right), c.bRight) << c.szName;
    }
}

TEST_F(LaserResultTest, ShortAndEmptyPacketsGiveNoPointsAndTheirCode)
{
    std::vector<uint8_t> full = QxFakeLaserPacketOf(EQxFakePacketHeader::None, QxFakeLaserScene(4, 0), {});
    std::vector<uint8_t> cut(full.begin(), full.end() - 1);
    std::vector<uint8_t> negative = {0xFF, 0xFF, 0xFF, 0xFF};
    // Setting any flip mode is enough to send the decoding through after-processing, which reports
    // a short packet with a different code than the plain path does.
    SQxLaserResultAfterProcParam ap;
    ap.nYFlipMode = 1;
    // The code depends on how far the packet gets. Three bytes cannot hold the first word. The
    // bytes 0, 0, 0, 1 read as 0x01000000, which announces a 12-byte header in a packet of 8. The
    // unknown type fails although its packet is whole.
    struct Case {
        const char* szName;
        std::vector<uint8_t> bytes;
        bool bAfterProc;
        int32_t eType;
        int nCode;
    } cases[] = {
        {"three bytes", {1, 0, 0}, false, 0, QXLD_E_INVALID_ARG},
        {"cut, plain", cut, false, 0, -59997},
        {"cut, after-processing", cut, true, 0, QXLD_E_SHORT_PACKET},
        {"cut, type 1 plain", cut, false, 1, -59997},
        {"cut, type 1 after-processing", cut, true, 1, QXLD_E_SHORT_PACKET},
        {"negative count", negative, true, 0, QXLD_E_SHORT_PACKET},
        {"long header cut off", {0, 0, 0, 1, 4, 0, 0, 0}, false, 0, -59997},
        {"unknown type", full, false, 9, QXLD_E_FAILED},
    };
    for (const Case& c : cases) {
        QxRef<CQxDetectLaserResult> r(Make(c.bytes));
        if (c.bAfterProc) {
            r->SetAfterProcParam(&ap);
        }
        // Starts at -1, so the zero expected below must have been written by the failing call.
        int32_t n = -1;
        EXPECT_EQ(r->Get3DResult(c.eType, &n), nullptr) << c.szName;
        EXPECT_EQ(n, 0) << c.szName;
        EXPECT_EQ(r->LastConvertResult(), c.nCode) << c.szName;
    }
    // A packet-less result (the factory accepts a null block).
    IQxDetectResult* p = nullptr;
    // Creation succeeds without packet and frame info; the error shows only when data is asked
    // for.
    ASSERT_TRUE(m_factory->CreateResult(0, nullptr, nullptr, nullptr, &p));
    QxRef<CQxDetectLaserResult> r(dynamic_cast<CQxDetectLaserResult*>(p));
    int32_t n = -1;
    EXPECT_EQ(r->Get2DResult(0, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r->LastConvertResult(), QXLD_E_INVALID_ARG);
}

// A failed request must write a zero count instead of leaving the 4 of the conversion before, or a
// caller would loop over a null pointer. It must not spoil the result either: type 1 still
// converts afterwards.
TEST_F(LaserResultTest, AnUnknownTypeAfterAGoodConversionLeavesNoStaleCount)
{
    QxRef<CQxDetectLaserResult> r(
        Make(QxFakeLaserPacketOf(EQxFakePacketHeader::None, QxFakeLaserScene(4, 0), {})));
    int32_t n = -1;
    ASSERT_NE(r->Get3DResult(0, &n), nullptr);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(r->Get3DResult(2, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(r->Get2DResult(7, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_NE(r->Get3DResult(1, &n), nullptr);
    EXPECT_EQ(n, 4);
}

TEST_F(LaserResultTest, TypeOneHandsOutFloatPointsAndPixelPairsWithAndWithoutAfterProcessing)
{
    SQxFakeLaserFrame f;
    f.nPoints = 8;
    f.nFrameIndex = 2;
    const std::vector<SQxLd3DPosition> scene = QxFakeLaserScene(8, 2);
    SQxLaserResultAfterProcParam ap;
    // With z at 100 in the first four points, the range 90 to 105 keeps exactly those. They stay
    // at the front, so the kept point i can still be compared with scene point i.
    ap.nFilterFlags = keFilterZ_KeepInside;
    ap.sFilterZRange = {90.0, 105.0};  // keeps the lower half (z = 100)
    ap.nYFlipMode = 1;
    ap.dTotleStep = 1.5;
    for (bool bAfterProc : {false, true}) {
        QxRef<CQxDetectLaserResult> r(Make(QxFakeLaserPacket(f), 2));
        if (bAfterProc) {
            r->SetAfterProcParam(&ap);
        }
        int32_t n3 = -1;
        int32_t n2 = -1;
        const auto* p3 = static_cast<const SQxLd3DPointF*>(r->Get3DResult(keResultDataType_PointF, &n3));
        const auto* p2 = static_cast<const SQxLd2DPointPair*>(r->Get2DResult(keResultDataType_PointF, &n2));
        ASSERT_NE(p3, nullptr);
        ASSERT_NE(p2, nullptr);
        ASSERT_EQ(n3, bAfterProc ? 4 : 8);
        ASSERT_EQ(n2, n3);
        for (int i = 0; i < n3; ++i) {
            // After-processing adds dTotleStep to x and negates y.
            const double dShift = bAfterProc ? 1.5 : 0.0;
            EXPECT_FLOAT_EQ(p3[i].fX, static_cast<float>(scene[i].dX + dShift));
            EXPECT_FLOAT_EQ(p3[i].fY, static_cast<float>(bAfterProc ? -scene[i].dY : scene[i].dY));
            EXPECT_FLOAT_EQ(p3[i].fZ, static_cast<float>(scene[i].dZ));
            // The expected pixels come from the scene as sent, with or without after-processing,
            // so they must be computed before the shift and the flip. Otherwise they would no
            // longer lie on the object in the image.
            const SQxLd2DPosition e = Expected2D(i, scene[i].dX, scene[i].dY, scene[i].dZ);
            EXPECT_EQ(p2[i].sLeft.nX, e.nLeftX) << i;
            EXPECT_EQ(p2[i].sLeft.nY, e.nLeftY) << i;
            EXPECT_EQ(p2[i].sRight.nX, e.nRightX) << i;
        }
        // Type 0 after type 1 decodes again, with its own records.
        int32_t n0 = -1;
        const auto* p0 = static_cast<const SQxLd3DPosition*>(r->Get3DResult(keResultDataType_Position, &n0));
        ASSERT_EQ(n0, n3);
        // The indices run from 0 without gaps over the points that are left after filtering.
        EXPECT_EQ(p0[n0 - 1].nIndex, n0 - 1);
    }
}

TEST_F(LaserResultTest, DecodesOnceUntilTheAfterProcessingChanges)
{
    SQxFakeLaserFrame f;
    f.nPoints = 4;
    f.nFrameIndex = 1;
    QxRef<CQxDetectLaserResult> r(Make(QxFakeLaserPacket(f), 1));
    int32_t n = 0;
    const auto* p = static_cast<const SQxLd3DPosition*>(r->Get3DResult(0, &n));
    ASSERT_EQ(n, 4);
    EXPECT_DOUBLE_EQ(p[0].dX, 2.0);
    // The same address shows that the second call returned the stored records.
    EXPECT_EQ(r->Get3DResult(0, &n), p) << "no second decode";
    EXPECT_DOUBLE_EQ(p[0].dX, 2.0) << "the step is not added twice";

    SQxLaserResultAfterProcParam ap;
    ap.dTotleStep = 10.0;
    ap.dStep = 0.5;
    // Setting the parameters makes the stored records out of date, so the next getter call decodes
    // again and p has to be fetched anew.
    r->SetAfterProcParam(&ap);
    p = static_cast<const SQxLd3DPosition*>(r->Get3DResult(0, &n));
    // 2.0 from the packet plus the total step of 10.0. The single step of 0.5 is not added;
    // GetStep only reports it.
    EXPECT_DOUBLE_EQ(p[0].dX, 12.0);
    double dTotal = 0;
    double dStep = 0;
    r->GetStep(&dTotal, &dStep);
    EXPECT_DOUBLE_EQ(dTotal, 10.0);
    EXPECT_DOUBLE_EQ(dStep, 0.5);

    ap.nFilterFlags = keFilterZ_DropInside;
    // The range covers the z of every scene point, so dropping what is inside leaves nothing.
    ap.sFilterZRange = {0.0, 1000.0};
    r->SetAfterProcParam(&ap);
    r->Get3DResult(0, &n);
    EXPECT_EQ(n, 0) << "every point dropped";
}

TEST_F(LaserResultTest, AReleasedResultGoesBackToThePoolAndComesBackWithTheNextPacket)
{
    SQxFakeLaserFrame f;
    f.nPoints = 4;
    f.bImages = true;
    // Kept raw so that Release below gives up the last reference and sends the object back to the
    // pool. The address is compared later.
    CQxDetectLaserResult* pFirst = Make(QxFakeLaserPacket(f), 1, 20);
    ASSERT_NE(pFirst, nullptr);
    QxRef<IQxSurface> left;
    QxRef<IQxSurface> right;
    ASSERT_TRUE(pFirst->GetLRSurface(left.Out(), right.Out()));
    pFirst->Release();
    f.nPoints = 2;
    f.bImages = false;
    // Kind 17 gets the object that served kind 20, so these kinds draw from one pool.
    QxRef<CQxDetectLaserResult> second(Make(QxFakeLaserPacket(f), 9, 17));
    EXPECT_EQ(second.Get(), pFirst);
    // The 9 comes from the frame info passed by Make; the packet's own frame index was not set to
    // it.
    EXPECT_EQ(second->GetFrameIndex(), 9u);
    int32_t n = 0;
    second->Get3DResult(0, &n);
    EXPECT_EQ(n, 2);
    IQxSurface* pLeft = nullptr;
    IQxSurface* pRight = nullptr;
    EXPECT_FALSE(second->GetLRSurface(&pLeft, &pRight)) << "the old images went with the reset";
}

TEST_F(LaserResultTest, FactoryMakesLaserResultsForEveryLaserKind)
{
    QxRef<IQxMemBlock> packet(Block({0, 0, 0, 0}));
    for (int nKind : {0, 1, 17, 20, 21}) {
        IQxDetectResult* p = nullptr;
        ASSERT_TRUE(m_factory->CreateResult(nKind, packet.Get(), nullptr, nullptr, &p)) << nKind;
        EXPECT_EQ(p->GetType(), 0);
        p->Release();
    }
    for (int nKind : {2, 3, 22}) {
        // A refused kind must leave the out-pointer as it was, unlike GetLRSurface, which writes
        // null when it has no image.
        IQxDetectResult* p = reinterpret_cast<IQxDetectResult*>(0x1);
        EXPECT_FALSE(m_factory->CreateResult(nKind, packet.Get(), nullptr, nullptr, &p)) << nKind;
        EXPECT_EQ(p, reinterpret_cast<IQxDetectResult*>(0x1));
    }
    IQxDetect* pDetect = reinterpret_cast<IQxDetect*>(0x1);
    EXPECT_FALSE(m_factory->CreateDetect(2, &pDetect));
    EXPECT_EQ(pDetect, reinterpret_cast<IQxDetect*>(0x1));
}

TEST_F(LaserResultTest, AResultOutlivesItsFactory)
{
    SQxFakeLaserFrame f;
    QxRef<CQxDetectLaserResult> r(Make(QxFakeLaserPacket(f)));
    // Done before the first getter call, so both the decoding and the final release of the result
    // happen with the factory reference gone.
    m_factory.Reset();
    int32_t n = 0;
    r->Get3DResult(0, &n);
    EXPECT_EQ(n, 8);
}

// Two readers of one fresh result ask for two data types at the same moment; each gets the
// records of its own type, whole, and keeps them while the other converts.
TEST_F(LaserResultTest, TwoReadersOfDifferentTypesEachKeepTheirRecords)
{
    SQxFakeLaserFrame f;
    f.nPoints = 64;
    f.nFrameIndex = 2;
    const std::vector<SQxLd3DPosition> scene = QxFakeLaserScene(64, 2);
    constexpr int kRounds = 60;
    // Every round needs a result not yet decoded, because later reads would only find stored
    // records. All are made before the threads start, since a failing assert that returned past a
    // joinable std::thread would end the program.
    std::vector<QxRef<CQxDetectLaserResult>> vetResults;
    for (int i = 0; i < kRounds; ++i) {
        vetResults.emplace_back(Make(QxFakeLaserPacket(f), 2));
        ASSERT_TRUE(vetResults.back());
    }
    // Three parties: both readers and this thread. They meet twice a round, once to start reading
    // and once when the reading is done.
    std::barrier<> oStart(3);
    // A plain pointer is enough because the barrier orders the accesses: it is written while both
    // readers wait for the start of a round.
    CQxDetectLaserResult* r = nullptr;
    std::atomic<int> nWrong{0};
    auto fnRead = [&](int32_t eType) {
        for (int i = 0; i < kRounds; ++i) {
            oStart.arrive_and_wait();
            int32_t n3 = -1;
            int32_t n2 = -1;
            const void* p3 = r->Get3DResult(eType, &n3);
            const void* p2 = r->Get2DResult(eType, &n2);
            // The counts are checked first, so the loop cannot index past the 64 scene points.
            bool bSame = p3 != nullptr && p2 != nullptr && n3 == 64 && n2 == 64;
            // Read again after both readers converted: the records must not have moved or changed.
            for (int k = 0; bSame && k < n3; ++k) {
                if (eType == keResultDataType_Position) {
                    const auto& s = static_cast<const SQxLd3DPosition*>(p3)[k];
                    bSame = s.nIndex == k && s.dX == scene[k].dX && s.dZ == scene[k].dZ &&
                            static_cast<const SQxLd2DPosition*>(p2)[k].nIndex == k;
                } else {
                    const auto& s = static_cast<const SQxLd3DPointF*>(p3)[k];
                    bSame = s.fX == static_cast<float>(scene[k].dX) && s.fZ == static_cast<float>(scene[k].dZ);
                }
            }
            // Mismatches are counted instead of leaving the loop, because a reader that stopped
            // early would leave the other two waiting at the barrier. The counter is atomic since
            // both readers add to it.
            nWrong += bSame ? 0 : 1;
            oStart.arrive_and_wait();
        }
    };
    std::thread first(fnRead, keResultDataType_Position);
    std::thread second(fnRead, keResultDataType_PointF);
    for (int i = 0; i < kRounds; ++i) {
        r = vetResults[static_cast<size_t>(i)].Get();
        oStart.arrive_and_wait();  // both read
        oStart.arrive_and_wait();  // both done
    }
    first.join();
    second.join();
    EXPECT_EQ(nWrong.load(), 0);
}

}  // namespace
