// The detect factory's pooled results: laser kinds from their pool and back, the kinds it
// refuses, and a packet that will not lock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "detect/detect_factory.h"
#include "detect/laser_result.h"
#include "detect/pooled_packet_result.h"
#include "detect/workpiece_slot_result.h"
#include "fakes/fake_laser_packet.h"
#include "kernel/mem_block.h"
#include "kernel/pool.h"
#include "kernel/safe.h"

namespace detect_factory_test {

QxRef<IQxMemBlock> PacketOf(const std::vector<uint8_t>& bytes)
{
    return QxRef<IQxMemBlock>(QxFakePacketBlock(bytes));
}

std::vector<uint8_t> LaserPacket(int32_t nPoints, uint64_t nFrame)
{
    SQxFakeLaserFrame f;
    f.nPoints = nPoints;
    f.nFrameIndex = nFrame;
    return QxFakeLaserPacket(f);
}

// A packet block whose lock always fails.
class UnlockableBlock final : public IQxMemBlock {
public:
    bool Lock(SQxMemBlockInfo*) override { return false; }
    void Unlock() override { ++m_nUnlocks; }
    std::chrono::steady_clock::time_point GetTime() override { return {}; }
    void Detach() override {}
    int m_nUnlocks = 0;
};

class DetectFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CreateDetectFactory(m_factory.Out())); }
    QxRef<IQxDetectFactory> m_factory;
};

TEST_F(DetectFactoryTest, LaserKindsShareOnePoolAndComeBackRefilled)
{
    for (int eKind : {0, 1, 17, 20, 21}) {
        SCOPED_TRACE(eKind);
        QxRef<IQxMemBlock> packet = PacketOf(LaserPacket(4, 1));
        SQxDetectFrameInfo f{};
        f.nFrameIndex = 11;
        IQxDetectResult* pIResult = nullptr;
        ASSERT_TRUE(m_factory->CreateResult(eKind, packet.Get(), nullptr, &f, &pIResult));
        EXPECT_EQ(pIResult->GetType(), 0);
        EXPECT_EQ(pIResult->GetFrameIndex(), 11u);
        pIResult->Release();
    }
    QxRef<IQxMemBlock> first = PacketOf(LaserPacket(4, 1));
    IQxDetectResult* pIFirst = nullptr;
    ASSERT_TRUE(m_factory->CreateResult(20, first.Get(), nullptr, nullptr, &pIFirst));
    IQxDetectResult* pIHeld = nullptr;
    ASSERT_TRUE(m_factory->CreateResult(0, first.Get(), nullptr, nullptr, &pIHeld));
    EXPECT_NE(pIHeld, pIFirst);
    pIFirst->Release();

    QxRef<IQxMemBlock> second = PacketOf(LaserPacket(6, 2));
    SQxDetectFrameInfo f{};
    f.nFrameIndex = 22;
    IQxDetectResult* pINext = nullptr;
    ASSERT_TRUE(m_factory->CreateResult(0, second.Get(), nullptr, &f, &pINext));
    EXPECT_EQ(pINext, pIFirst) << "the released result is handed out again";
    int32_t n = 0;
    EXPECT_NE(dynamic_cast<IQxDetectLaserResult*>(pINext)->Get3DResult(0, &n), nullptr);
    EXPECT_EQ(n, 6) << "filled with the new packet";
    EXPECT_EQ(pINext->GetFrameIndex(), 22u);
    pINext->Release();
    pIHeld->Release();
}

TEST_F(DetectFactoryTest, RefusedKindsWriteNothing)
{
    QxRef<IQxMemBlock> packet = PacketOf(LaserPacket(4, 1));
    for (int eKind : {-1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 22, 23, 24}) {
        auto* pIResult = reinterpret_cast<IQxDetectResult*>(0x99);
        EXPECT_FALSE(m_factory->CreateResult(eKind, packet.Get(), nullptr, nullptr, &pIResult)) << eKind;
        EXPECT_EQ(pIResult, reinterpret_cast<IQxDetectResult*>(0x99)) << eKind;
    }
    EXPECT_FALSE(m_factory->CreateResult(0, packet.Get(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(CreateDetectFactory(nullptr));
}

// A packet that will not lock: the element goes back to its pool and null is written.
TEST_F(DetectFactoryTest, PacketThatWillNotLockReturnsTheElement)
{
    auto* pIAlloc = new CQxElementAllocOf<CQxDetectWorkPieceSlotResult>();
    IQxPool<IQxDetectWorkPieceSlotResult>* pIPool = nullptr;
    ASSERT_TRUE(QxCreatePool<IQxDetectWorkPieceSlotResult>(pIAlloc, 0xFFFFFFFFu, &pIPool));
    pIAlloc->Release();
    QxRef<IQxPool<IQxDetectWorkPieceSlotResult>> pool(pIPool);
    auto* pPool = dynamic_cast<CQxPool<IQxDetectWorkPieceSlotResult>*>(pIPool);
    ASSERT_NE(pPool, nullptr);

    const auto fnParse = [](CQxDetectWorkPieceSlotResult& r, const uint8_t* p, uint32_t n) {
        return r.ParseData(p, static_cast<int32_t>(n), nullptr);
    };
    QxRef<UnlockableBlock> locked(new UnlockableBlock());
    auto* pIResult = reinterpret_cast<IQxDetectResult*>(0x99);
    EXPECT_FALSE(QxTakePacketResult<CQxDetectWorkPieceSlotResult>(pIPool, locked.Get(), &pIResult, fnParse));
    EXPECT_EQ(pIResult, nullptr);
    EXPECT_EQ(pPool->ElementCount(), 1u);
    EXPECT_EQ(pPool->FreeCount(), 1u) << "back in the pool";
    EXPECT_EQ(locked->m_nUnlocks, 0);

    std::vector<uint8_t> bytes(12, 0);
    QxRef<IQxMemBlock> packet = PacketOf(bytes);
    ASSERT_TRUE(QxTakePacketResult<CQxDetectWorkPieceSlotResult>(pIPool, packet.Get(), &pIResult, fnParse));
    EXPECT_EQ(pPool->FreeCount(), 0u) << "the same element handed out";
    EXPECT_EQ(pIResult->GetType(), 7);
    pIResult->Release();
    EXPECT_EQ(pPool->FreeCount(), 1u);
    pIResult = reinterpret_cast<IQxDetectResult*>(0x99);
    EXPECT_FALSE(QxTakePacketResult<CQxDetectWorkPieceSlotResult>(pIPool, nullptr, &pIResult, fnParse));
    EXPECT_EQ(pIResult, reinterpret_cast<IQxDetectResult*>(0x99)) << "nothing taken without a packet";
    EXPECT_EQ(pPool->FreeCount(), 1u);
}

}  // namespace detect_factory_test
