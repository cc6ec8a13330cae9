// Dalbox laser lines behind the result-block interface, made by the detect factory: the seven
// output types, the output block's reuse, after-processing, images, and packets that are
// empty, short or larger than the block's minimum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "detect/dalbox_detect_laser_block.h"
#include "detect/detect_factory.h"
#include "fakes/fake_laser_packet.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_points.h"
#include "support/log_capture.h"

namespace dalbox_laser_block_test {

// The scene's frame with stamps beyond 32 bits.
SQxDetectFrameInfo BlockFrame(uint64_t nIndex)
{
    // Index 3 gives the stamps 0x500000003 and 0x700000003. A stamp cut to 32 bits on its way
    // through the block would come out as 3.
    SQxDetectFrameInfo f = QxFakeSceneFrame(nIndex);
    f.nTimeStamp = 0x500000000ull + nIndex;
    f.nFrameIndex = 0x700000000ull + nIndex;
    return f;
}

// The left pixel expected for a scene point: scaled by 1000 / z, shifted by 8 and 4, then rounded
// by adding 0.5 and cutting toward zero. With x = 1, y = 2 and z = 100 the scale is 10 and the
// pixel is 18, 24. For negatives this is not std::round: -1.2 gives 0, not -1.
SQxLd2DPoint LeftPixel(double x, double y, double z)
{
    const double w = 1000.0 / z;
    const auto r = [](double v) { return static_cast<int32_t>(std::trunc(v + 0.5)); };
    return {r(x * w + 8.0), r(y * w + 4.0)};
}

// A pool whose requests all fail.
class RefusingMemPool final : public IQxRandomMemBlockPool {
public:
    // Fails without writing the out-pointer, so a block using this pool has to go by the return
    // value.
    bool RequestBlock(uint32_t, IQxMemBlock**) override { return false; }
    bool ReturnBlock(IQxMemBlock*) override { return false; }
    void Update() override {}
    uint32_t Query() override { return 0; }
};

class DalboxLaserBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CreateDetectFactory(m_factory.Out()));
        ASSERT_TRUE(QxCreateRandomMemPool(1.0, m_memPool.Out()));
        // The surface pool is built on the memory pool, so that one has to exist first.
        ASSERT_TRUE(QxCreateSurfacePool(m_memPool.Get(), m_surfacePool.Out()));
    }
    static QxRef<IQxMemBlock> Packet(const std::vector<uint8_t>& bytes)
    {
        return QxRef<IQxMemBlock>(QxFakePacketBlock(bytes));
    }
    // Makes a laser block over the given packet bytes, with the fixture's pool unless another is
    // passed. Creation succeeds even for packets that cannot be converted; their error shows up
    // only in Convert. The local packet ref and frame end with this call, so the block must work
    // without the caller keeping them.
    QxRef<CQxDalboxDetectLaserBlock> Make(const std::vector<uint8_t>& bytes, IQxRandomMemBlockPool* pIPool = nullptr)
    {
        QxRef<IQxMemBlock> packet = Packet(bytes);
        const SQxDetectFrameInfo f = BlockFrame(3);
        IQxTrellonResultBlock* pIBlock = nullptr;
        EXPECT_TRUE(m_factory->CreateDalboxLaserBlock(packet.Get(), pIPool != nullptr ? pIPool : m_memPool.Get(),
                                                      m_surfacePool.Get(), &f, &pIBlock));
        QxRef<CQxDalboxDetectLaserBlock> ref;
        *ref.Out() = dynamic_cast<CQxDalboxDetectLaserBlock*>(pIBlock);
        return ref;
    }
    // The frame index is fixed at 3 to match BlockFrame(3) in Make and the scenes the tests build
    // with QxFakeLaserScene(n, 3). Changing one of them alone breaks the comparisons.
    static std::vector<uint8_t> ScenePacket(int32_t nPoints, EQxFakePacketHeader eHeader = EQxFakePacketHeader::None,
                                            bool bImages = false)
    {
        SQxFakeLaserFrame f;
        f.eHeader = eHeader;
        f.nPoints = nPoints;
        f.nFrameIndex = 3;
        f.bImages = bImages;
        return QxFakeLaserPacket(f);
    }

    QxRef<IQxDetectFactory> m_factory;
    QxRef<IQxRandomMemBlockPool> m_memPool;
    QxRef<IQxSurfacePool> m_surfacePool;
};

// Coordinates of record k of a type: three floats or doubles at its start.
template <class T>
void ExpectCoordinates(const uint8_t* p3D, size_t nStride, const std::vector<SQxLd3DPosition>& vetScene)
{
    for (size_t k = 0; k < vetScene.size(); ++k) {
        // The coordinates are copied out because the records are addressed as raw bytes at a
        // stride that differs by type. Exact equality holds since each expected value goes through
        // a single cast to T.
        T xyz[3];
        std::memcpy(xyz, p3D + k * nStride, sizeof(xyz));
        EXPECT_EQ(xyz[0], static_cast<T>(vetScene[k].dX)) << k;
        EXPECT_EQ(xyz[1], static_cast<T>(vetScene[k].dY)) << k;
        EXPECT_EQ(xyz[2], static_cast<T>(vetScene[k].dZ)) << k;
    }
}

TEST_F(DalboxLaserBlockTest, EveryOutputTypeConvertsThePacketsPoints)
{
    const std::vector<SQxLd3DPosition> vetScene = QxFakeLaserScene(8, 3);
    struct Case {
        EQxResultDataType eType;
        // Size in bytes of one 3D record of the type. It is the stride between records and also
        // locates the 2D records behind them.
        size_t n3D;
        bool bDouble;
    };
    const Case aCases[] = {{keResultDataType_PointF, 12, false},      {keResultDataType_PointFPad, 16, false},
                           {keResultDataType_PointFColor, 16, false}, {keResultDataType_PointFColor2, 16, false},
                           {keResultDataType_PointFColorIntensity, 32, false}, {keResultDataType_PointDColor, 32, true}};
    for (EQxFakePacketHeader eHeader :
         {EQxFakePacketHeader::None, EQxFakePacketHeader::Short, EQxFakePacketHeader::Long}) {
        SCOPED_TRACE(static_cast<int>(eHeader));
        // One block serves all the types in turn. Each conversion may reuse the same output
        // memory, so pointers from one type are read before the next type is asked for.
        auto block = Make(ScenePacket(8, eHeader));
        int n3 = 0;
        int n2 = 0;
        const auto* p3 = static_cast<const SQxLd3DPosition*>(block->Get3DPoints(keResultDataType_Position, &n3));
        const auto* p2 = static_cast<const SQxLd2DPosition*>(block->Get2DPoints(keResultDataType_Position, &n2));
        ASSERT_EQ(n3, 8);
        ASSERT_EQ(n2, 8);
        // Eight 3D records of 32 bytes put the first 2D record 256 bytes after the first 3D one.
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(p2), reinterpret_cast<const uint8_t*>(p3) + 8 * 32)
            << "2D records right after the 3D ones";
        for (int k = 0; k < 8; ++k) {
            const SQxLd3DPosition& s = vetScene[static_cast<size_t>(k)];
            EXPECT_EQ(p3[k].nIndex, k);
            EXPECT_EQ(p3[k].dX, s.dX);
            EXPECT_EQ(p3[k].dZ, s.dZ);
            EXPECT_EQ(p2[k].nIndex, k);
            const SQxLd2DPoint left = LeftPixel(s.dX, s.dY, s.dZ);
            EXPECT_EQ(p2[k].nLeftX, left.nX);
            EXPECT_EQ(p2[k].nLeftY, left.nY);
        }
        for (const Case& c : aCases) {
            SCOPED_TRACE(c.eType);
            const auto* q3 = static_cast<const uint8_t*>(block->Get3DPoints(c.eType, &n3));
            const auto* q2 = static_cast<const SQxLd2DPointPair*>(block->Get2DPoints(c.eType, &n2));
            ASSERT_EQ(n3, 8);
            // The 2D records follow directly for these types as well, for instance 96 bytes on for
            // eight 12-byte records.
            ASSERT_EQ(reinterpret_cast<const uint8_t*>(q2), q3 + 8 * c.n3D);
            if (c.bDouble) {
                ExpectCoordinates<double>(q3, c.n3D, vetScene);
            } else {
                ExpectCoordinates<float>(q3, c.n3D, vetScene);
            }
            // Record 5 stands for the rest, and a record other than the first also checks the 2D
            // stride.
            const SQxLd3DPosition& s5 = vetScene[5];
            const SQxLd2DPoint left = LeftPixel(s5.dX, s5.dY, s5.dZ);
            EXPECT_EQ(q2[5].sLeft.nX, left.nX);
            EXPECT_EQ(q2[5].sLeft.nY, left.nY);
        }
        EXPECT_EQ(block->GetPointCount(), 8u);
    }
}

TEST_F(DalboxLaserBlockTest, OutputBlockIsReusedUntilItIsTooSmall)
{
    auto block = Make(ScenePacket(8));
    ASSERT_NE(block->Get3DPoints(keResultDataType_Position, nullptr), nullptr);
    // The minimum is laid out for 2048 points: 2048 * 52 = 106496, with 32 bytes for the 3D and 20
    // for the 2D record of each point.
    EXPECT_EQ(block->OutputBlockSize(), 106496u);
    const void* p = block->Get3DPoints(keResultDataType_PointFPad, nullptr);
    EXPECT_EQ(block->OutputBlockSize(), 106496u) << "type 2 after 0 reuses the block";

    auto other = Make(ScenePacket(8));
    ASSERT_NE(other->Get3DPoints(keResultDataType_PointFPad, nullptr), nullptr);
    // 2048 * 32 = 65536, since this type needs 16 bytes for the 3D record and 16 for the pixel
    // pair. That is too little for type 0, so the next call has to get a larger block.
    EXPECT_EQ(other->OutputBlockSize(), 65536u);
    ASSERT_NE(other->Get3DPoints(keResultDataType_Position, nullptr), nullptr);
    EXPECT_EQ(other->OutputBlockSize(), 106496u) << "0 after 2 replaces it";
    EXPECT_NE(p, nullptr);
    for (int t = 0; t <= 6; ++t) {
        // Bytes per point are the 3D record plus its 2D record: 12 + 16 = 28 for type 1, 16 + 16 =
        // 32 for types 2 to 4 and 32 + 16 = 48 for types 5 and 6.
        EXPECT_EQ(QxDalboxLaserBlockMinSize(t), 2048u * (t == 0 ? 52 : t == 1 ? 28 : t <= 4 ? 32 : 48)) << t;
    }
    // A type outside the known ones has no minimum.
    EXPECT_EQ(QxDalboxLaserBlockMinSize(7), 0u);
}

// More points than the block's minimum: the block is sized from the packet's count.
TEST_F(DalboxLaserBlockTest, LargePacketsGetABlockOfTheirSize)
{
    for (EQxResultDataType eType : {keResultDataType_Position, keResultDataType_PointF, keResultDataType_PointDColor}) {
        SCOPED_TRACE(eType);
        // 5000 points exceed the 2048 of the minimum. As type 0 they need 5000 * 52 = 260000
        // bytes, well over 106496.
        auto block = Make(ScenePacket(5000));
        int n = 0;
        const auto* p3 = static_cast<const uint8_t*>(block->Get3DPoints(eType, &n));
        const auto* p2 = static_cast<const uint8_t*>(block->Get2DPoints(eType, &n));
        ASSERT_EQ(n, 5000);
        ASSERT_NE(p3, nullptr);
        // The distance between the pointers is the 3D part. At least 16 bytes for each 2D record
        // must fit behind it, a lower bound that holds for type 0 with its 20 bytes too.
        EXPECT_GE(block->OutputBlockSize(), static_cast<uint32_t>(p2 - p3) + 5000u * 16u);
        // The last record's x, read inside that type's own stride (a float record is 12 bytes).
        const double dWant = QxFakeLaserScene(5000, 3)[4999].dX;
        if (eType == keResultDataType_PointF) {
            float f = 0.0f;
            std::memcpy(&f, p3 + 4999 * 12, sizeof(f));
            EXPECT_EQ(f, static_cast<float>(dWant));
        } else {
            double x = 0.0;
            // In a position record x starts 8 bytes in, after the index and its padding. In the
            // double colour record it comes first.
            std::memcpy(&x, p3 + (eType == keResultDataType_Position ? 4999 * 32 + 8 : 4999 * 32), sizeof(x));
            EXPECT_EQ(x, dWant);
        }
    }
}

TEST_F(DalboxLaserBlockTest, AfterProcessingDropsAndMovesPoints)
{
    auto block = Make(ScenePacket(8));
    int n = 0;
    ASSERT_NE(block->Get3DPoints(keResultDataType_Position, &n), nullptr);
    EXPECT_EQ(n, 8) << "without after-processing every point is kept";

    SQxLaserResultAfterProcParam s;
    s.nFilterFlags = keFilterZ_KeepInside;
    s.sFilterZRange = {105.0, 120.0};  // the upper half of the scene
    // The total step is added to x of every kept point, as the 1000.0 in the check below shows.
    // The single step is only handed back by GetStep.
    s.dTotleStep = 1000.0;
    s.dStep = 2.0;
    // The type 0 points above were already converted without the filter. Asking for that type
    // again must apply the new parameters, not return the eight old records.
    block->SetAfterProcParam(&s);
    for (EQxResultDataType eType : {keResultDataType_Position, keResultDataType_PointF, keResultDataType_PointDColor}) {
        SCOPED_TRACE(eType);
        const auto* p3 = static_cast<const uint8_t*>(block->Get3DPoints(eType, &n));
        ASSERT_EQ(n, 4);
        if (eType == keResultDataType_Position) {
            const auto* q = reinterpret_cast<const SQxLd3DPosition*>(p3);
            EXPECT_EQ(q[0].dZ, 110.0);
            // The first record kept is point 4 of the scene, with x moved by the total step.
            EXPECT_EQ(q[0].dX, 1000.0 + QxFakeLaserScene(8, 3)[4].dX);
            // Kept points are numbered anew from 0, so the last of four has index 3 although it
            // was point 7.
            EXPECT_EQ(q[3].nIndex, 3);
        } else if (eType == keResultDataType_PointF) {
            float xyz[3];
            // The fourth and last kept record, at its 12-byte stride, shows that the kept points
            // are packed without gaps.
            std::memcpy(xyz, p3 + 3 * 12, sizeof(xyz));
            EXPECT_EQ(xyz[2], 110.0f);
        }
    }
    double dTotal = 0.0;
    double dStep = 0.0;
    EXPECT_EQ(block->GetStep(&dTotal, &dStep), 0);
    EXPECT_EQ(dTotal, 1000.0);
    EXPECT_EQ(dStep, 2.0);
}

TEST_F(DalboxLaserBlockTest, ImagesAreDecodedOnce)
{
    auto block = Make(ScenePacket(8, EQxFakePacketHeader::Short, true));
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    EXPECT_TRUE(block->GetLRSurface(&pILeft, &pIRight));
    ASSERT_NE(pILeft, nullptr);
    ASSERT_NE(pIRight, nullptr);
    // The caller owns a reference to each surface it is given and has to release it.
    SafeRelease(&pILeft);
    SafeRelease(&pIRight);
    block->Reset();
    // With nothing left to decode the call still returns true. Callers have to look at the
    // pointers, not at the result.
    EXPECT_TRUE(block->GetLRSurface(&pILeft, &pIRight));
    EXPECT_EQ(pILeft, nullptr) << "reset lets the images and the packet go";
    EXPECT_EQ(block->GetFrameIndex(), 0u);

    // An image longer than the bytes left is skipped.
    SQxFakeLaserFrame f;
    f.nPoints = 4;
    std::vector<uint8_t> bytes = QxFakeLaserPacket(f);
    // The first length claims 1000 bytes, and no image bytes follow it.
    const uint32_t anLie[2] = {1000, 0};
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(anLie), reinterpret_cast<const uint8_t*>(anLie) + 8);
    // The capture starts before the block is made, so the message is caught whenever the block
    // reads the image length.
    qxtest::LogCapture oLog;
    auto lying = Make(bytes);
    EXPECT_TRUE(lying->GetLRSurface(&pILeft, &pIRight));
    EXPECT_EQ(pILeft, nullptr);
    // Asking for images has also converted the points, and the bad image length does not cost the
    // packet its points.
    EXPECT_EQ(lying->GetPointCount(), 4u);
    EXPECT_EQ(oLog.Count("image of 1000 bytes exceeds"), 1);
}

TEST_F(DalboxLaserBlockTest, EmptyShortAndUnlendablePackets)
{
    struct Case {
        const char* szWhy;
        std::vector<uint8_t> bytes;
        int nCode;
    };
    std::vector<uint8_t> vetTruncated = ScenePacket(8);
    // One byte less than eight full records is enough for a refusal. The block does not fall back
    // to the seven complete ones.
    vetTruncated.resize(vetTruncated.size() - 1);
    const std::vector<uint8_t> vetLongHeaderOnly = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> vetBeyond = {8, 0, 0, 0, 1, 2, 3, 4};
    // The last four bytes are the count, 0xFFFFFFFF, which is -1 as a signed value. Taken as
    // unsigned or multiplied by the record size unchecked, it could pass for a size.
    const std::vector<uint8_t> vetNegative = {1, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    // Packets too short for even one 32-bit value answer -59998. Those that have it but lack a
    // count or the records it asks for answer -79982.
    const Case aCases[] = {
        {"no packet", {}, -59998},
        {"three bytes", {1, 0, 0}, -59998},
        {"header without a count", vetLongHeaderOnly, -79982},
        {"records cut short", vetTruncated, -79982},
        {"count beyond the packet", vetBeyond, -79982},
        {"negative count", vetNegative, -79982},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhy);
        auto block = Make(c.bytes);
        EXPECT_EQ(block->Convert(keResultDataType_Position), c.nCode);
        // Starting from -1 shows that the count is set to 0 on failure and not left as it was.
        int n = -1;
        EXPECT_EQ(block->Get3DPoints(keResultDataType_Position, &n), nullptr);
        EXPECT_EQ(n, 0);
    }

    // No images are decoded for a packet without points, and no old count survives it.
    auto block = Make(ScenePacket(6));
    // The count stays 0 until something converts the packet, which the next line does.
    ASSERT_EQ(block->GetPointCount(), 0u);
    ASSERT_NE(block->Get3DPoints(keResultDataType_Position, nullptr), nullptr);
    QxRef<IQxMemBlock> empty = Packet(ScenePacket(0, EQxFakePacketHeader::None, true));
    const SQxDetectFrameInfo f = BlockFrame(4);
    // Init puts a new packet into a block already in use. The six points of the old one must not
    // be reported for the empty packet.
    ASSERT_EQ(block->Init(m_memPool.Get(), empty.Get(), m_surfacePool.Get(), f.sLeftImageInfo, f.sRightImageInfo,
                          f.dQMatrix, f.nTimeStamp, f.nFrameIndex, f.nRightOffsetX),
              0);
    int n = -1;
    EXPECT_EQ(block->Get3DPoints(keResultDataType_Position, &n), nullptr);
    EXPECT_EQ(n, 0);
    IQxSurface* pILeft = nullptr;
    // The right pointer may be null when only the left image is wanted.
    block->GetLRSurface(&pILeft, nullptr);
    EXPECT_EQ(pILeft, nullptr);

    // A pool that lends no block: no points and -59998.
    QxRef<RefusingMemPool> refusing(new RefusingMemPool());
    auto starved = Make(ScenePacket(6), refusing.Get());
    EXPECT_EQ(starved->Convert(keResultDataType_PointF), -59998);
    EXPECT_EQ(starved->Get3DPoints(keResultDataType_PointF, &n), nullptr);
    EXPECT_EQ(n, 0);
    // An unknown type converts nothing.
    auto unknown = Make(ScenePacket(6));
    // An unknown type is no error: Convert answers 0, and only the null pointer and zero count
    // tell the caller that there are no points.
    EXPECT_EQ(unknown->Convert(7), 0);
    EXPECT_EQ(unknown->Get3DPoints(keResultDataType_PositionF, &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(DalboxLaserBlockTest, FrameDataAndTheOperationsItDoesNotOffer)
{
    auto block = Make(ScenePacket(2));
    EXPECT_EQ(block->GetFrameIndex(), 0x700000003ull);
    EXPECT_EQ(block->GetTimeStamp(), 0x500000003ull);
    EXPECT_EQ(block->GetRawFrameIndex(), 3u);
    EXPECT_EQ(block->GetRawTimeStamp(), 3u);
    EXPECT_EQ(block->ConvertPoints(keResultDataType_Position, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(block->GetEncoderValue(), 0u);
    // It starts as true so that the false below must have been written by the call.
    bool bValid = true;
    EXPECT_EQ(block->GetSwingAngle(&bValid), 0.0f);
    EXPECT_FALSE(bValid);
    EXPECT_TRUE(block->IsValidFrameIndex());
    char szName[256] = {};
    block->GetName(szName);
    EXPECT_STREQ(szName, "Laser");
    // With no arguments at all the factory refuses, while a missing packet alone is accepted and
    // reported by Convert.
    EXPECT_FALSE(m_factory->CreateDalboxLaserBlock(nullptr, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace dalbox_laser_block_test
