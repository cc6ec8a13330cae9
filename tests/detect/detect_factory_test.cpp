// The detect factory's pooled results: laser kinds from their pool and back, the kinds it
// refuses, and a packet that will not lock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "detect/circle_result.h"
#include "detect/detect_3d_model_object_result.h"
#include "detect/detect_factory.h"
#include "detect/infrared_mark_result.h"
#include "detect/laser_object_result.h"
#include "detect/laser_result.h"
#include "detect/pooled_packet_result.h"
#include "detect/workpiece_slot_result.h"
#include "fakes/fake_dalbox_packets.h"
#include "fakes/fake_laser_packet.h"
#include "fakes/fake_shape_packet.h"
#include "kernel/mem_block.h"
#include "kernel/pool.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "support/log_capture.h"

namespace detect_factory_test {

// Wraps a packet's bytes in a block whose reference the test keeps in a local, so the block
// outlives each CreateResult call that reads it.
QxRef<IQxMemBlock> PacketOf(const std::vector<uint8_t>& bytes)
{
    return QxRef<IQxMemBlock>(QxFakePacketBlock(bytes));
}

// Takes the point count and frame index as separate inputs because the tests compare both: the
// count shows which packet filled a result, and the index is a decoy against the caller's frame
// information.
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
    // Fails without touching the info structure, so a caller has no data pointer or size to work
    // with after this returns false.
    bool Lock(SQxMemBlockInfo*) override { return false; }
    // Counts instead of doing nothing, so a test can check that a failed Lock is not followed by
    // an Unlock; the count must stay 0.
    void Unlock() override { ++m_nUnlocks; }
    std::chrono::steady_clock::time_point GetTime() override { return {}; }
    void Detach() override {}
    int m_nUnlocks = 0;
};

class DetectFactoryTest : public ::testing::Test {
protected:
    // A new factory for each test means new pools, which the exact element and free counts further
    // down depend on.
    void SetUp() override { ASSERT_TRUE(CreateDetectFactory(m_factory.Out())); }
    QxRef<IQxDetectFactory> m_factory;
};

// Results made under one laser kind must be reusable under another. All five kinds report type 0,
// and a result first made as kind 20 is later handed out for kind 0 at the same address.
TEST_F(DetectFactoryTest, LaserKindsShareOnePoolAndComeBackRefilled)
{
    for (int eKind : {0, 1, 17, 20, 21}) {
        SCOPED_TRACE(eKind);
        QxRef<IQxMemBlock> packet = PacketOf(LaserPacket(4, 1));
        SQxDetectFrameInfo f{};
        // The packet itself was built with frame index 1, so reading back 11 shows that the
        // caller's frame information decides the index.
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
    // Taken while the first result is still out, so the pool has to supply a different object. It
    // stays held until the end, leaving the first one as the result that comes back on the next
    // request.
    IQxDetectResult* pIHeld = nullptr;
    ASSERT_TRUE(m_factory->CreateResult(0, first.Get(), nullptr, nullptr, &pIHeld));
    EXPECT_NE(pIHeld, pIFirst);
    pIFirst->Release();

    // Differs from the first packet in both point count (6 against 4) and frame, so anything left
    // over from the earlier filling would show. The expected index is again the caller's 22, not
    // the packet's 2.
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

// A kind can have a pool and still be refused here: 2 to 10 are pooled, as the last test shows,
// yet CreateResult does not build them from a packet. The packet is a valid laser packet, so the
// refusal comes from the kind alone.
TEST_F(DetectFactoryTest, RefusedKindsWriteNothing)
{
    QxRef<IQxMemBlock> packet = PacketOf(LaserPacket(4, 1));
    for (int eKind : {-1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 22, 23, 24}) {
        // A marker address that is only compared, never dereferenced. If it is still there after
        // the call, the output was not written, which a null start value could not show.
        auto* pIResult = reinterpret_cast<IQxDetectResult*>(0x99);
        EXPECT_FALSE(m_factory->CreateResult(eKind, packet.Get(), nullptr, nullptr, &pIResult)) << eKind;
        EXPECT_EQ(pIResult, reinterpret_cast<IQxDetectResult*>(0x99)) << eKind;
    }
    // Kind 0 with this packet would otherwise succeed, so the missing output pointer is the sole
    // reason for this refusal.
    EXPECT_FALSE(m_factory->CreateResult(0, packet.Get(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(CreateDetectFactory(nullptr));
}

// A packet that will not lock: the element goes back to its pool and null is written.
TEST_F(DetectFactoryTest, PacketThatWillNotLockReturnsTheElement)
{
    auto* pIAlloc = new CQxElementAllocOf<CQxDetectWorkPieceSlotResult>();
    IQxPool<IQxDetectWorkPieceSlotResult>* pIPool = nullptr;
    ASSERT_TRUE(QxCreatePool<IQxDetectWorkPieceSlotResult>(pIAlloc, 0xFFFFFFFFu, &pIPool));
    // Drops the test's own reference to the allocator. Elements are still taken from the pool
    // after this point, so the pool has to keep the allocator alive by itself.
    pIAlloc->Release();
    QxRef<IQxPool<IQxDetectWorkPieceSlotResult>> pool(pIPool);
    // The element and free counts are read through the concrete pool class; this pointer owns
    // nothing and is valid only while the reference above holds the pool.
    auto* pPool = dynamic_cast<CQxPool<IQxDetectWorkPieceSlotResult>*>(pIPool);
    ASSERT_NE(pPool, nullptr);

    // The step that QxTakePacketResult runs on the taken element with the packet's bytes. It
    // adapts the unsigned size to ParseData's signed one.
    const auto fnParse = [](CQxDetectWorkPieceSlotResult& r, const uint8_t* p, uint32_t n) {
        return r.ParseData(p, static_cast<int32_t>(n), nullptr);
    };
    QxRef<UnlockableBlock> locked(new UnlockableBlock());
    // Starts at the marker so that the null expected afterwards must have been written by the
    // call. A packet that will not lock clears the output, unlike a missing packet, which leaves
    // it alone.
    auto* pIResult = reinterpret_cast<IQxDetectResult*>(0x99);
    EXPECT_FALSE(QxTakePacketResult<CQxDetectWorkPieceSlotResult>(pIPool, locked.Get(), &pIResult, fnParse));
    EXPECT_EQ(pIResult, nullptr);
    // One element in total and one free: the element was made before the lock was tried, then
    // given back when the lock failed.
    EXPECT_EQ(pPool->ElementCount(), 1u);
    EXPECT_EQ(pPool->FreeCount(), 1u) << "back in the pool";
    EXPECT_EQ(locked->m_nUnlocks, 0);

    std::vector<uint8_t> bytes(12, 0);
    QxRef<IQxMemBlock> packet = PacketOf(bytes);
    // Here the free count goes from 1 to 0, and back to 1 on Release. A leaked element from the
    // failed call would have left nothing free to take.
    ASSERT_TRUE(QxTakePacketResult<CQxDetectWorkPieceSlotResult>(pIPool, packet.Get(), &pIResult, fnParse));
    EXPECT_EQ(pPool->FreeCount(), 0u) << "the same element handed out";
    EXPECT_EQ(pIResult->GetType(), 7);
    pIResult->Release();
    EXPECT_EQ(pPool->FreeCount(), 1u);
    pIResult = reinterpret_cast<IQxDetectResult*>(0x99);
    // The packet is checked before the pool is used, so the output keeps its marker and the free
    // count stays at 1.
    EXPECT_FALSE(QxTakePacketResult<CQxDetectWorkPieceSlotResult>(pIPool, nullptr, &pIResult, fnParse));
    EXPECT_EQ(pIResult, reinterpret_cast<IQxDetectResult*>(0x99)) << "nothing taken without a packet";
    EXPECT_EQ(pPool->FreeCount(), 1u);
}

// The kinds decoded from a box packet: each from its own pool, back to it on release, refilled
// from the next packet; a broken packet still gives the whole entries before the fault, logged
// with its code; no packet or one that will not lock takes nothing.
struct SPacketKind {
    // The value passed to CreateResult and to the pool count query.
    int eKind;
    // What GetType reports, which need not equal the kind: kind 19 gives 18.
    int nType;
    // The scene's packet with nEntries entries (objects or marks), of frame nFrame.
    std::vector<uint8_t> (*fnPacket)(int nEntries, uint64_t nFrame);
    // Reads the entry count through the concrete class, since the result classes offer it in
    // different ways.
    int32_t (*fnCount)(IQxDetectResult* pIResult);
    int nFull;  // entries of the whole scene
    // A broken packet, the entries decoded from it and the decoder's code.
    std::vector<uint8_t> (*fnBroken)();
    int nBrokenKept;
    int nBrokenCode;
};

// Cuts the scene to its first nEntries circles. The frame number is ignored, so a frame index seen
// on the result cannot come from here. Asking for more than the scene holds would add default
// entries.
std::vector<uint8_t> CirclePacketOf(int nEntries, uint64_t)
{
    std::vector<SQxFakeCircleObject> vet = QxFakeCircleScene();
    vet.resize(static_cast<size_t>(nEntries));
    return QxFakeCirclePacket(EQxFakePacketHeader::Short, vet, {});
}
// Passing -1 leaves the count word to the packet builder, which makes it fit the marks given. The
// empty image list leaves the last mark at the packet's end, where CutPacketOf needs it.
std::vector<uint8_t> MarkPacketOf(int nEntries, uint64_t)
{
    std::vector<SQxCircleMarkPosInfo> vet = QxFakeMarkScene();
    vet.resize(static_cast<size_t>(nEntries));
    return QxFakeMarkPacket(EQxFakePacketHeader::Long, vet, -1, {});
}
// The one builder that passes nFrame into the packet, so for kind 11 the packet and the caller's
// frame information carry the same number.
std::vector<uint8_t> ModelPacketOf(int nEntries, uint64_t nFrame)
{
    return QxFakeModelScenePacket(nEntries, nFrame);
}
// The scene less the last 3 bytes: its last entry is cut.
template <std::vector<uint8_t> (*fnPacket)(int, uint64_t), int nEntries>
std::vector<uint8_t> CutPacketOf()
{
    // The builder is a template argument, not a parameter, so each instance is a plain function
    // that fits the table's fnBroken pointer.
    std::vector<uint8_t> vet = fnPacket(nEntries, 1);
    // Three bytes are less than one entry, so just the last one becomes incomplete: two circles
    // leave 1 whole entry and three marks leave 2.
    vet.resize(vet.size() - 3);
    return vet;
}
// Three objects followed by a 2D count of 5.
std::vector<uint8_t> BrokenModelPacket()
{
    // The fault lies after the objects, so all three are kept and the decoder answers
    // QXLD_E_INVALID_ARG rather than the short-packet code of the cut packets.
    SQxFakeModelPacket s;
    s.vetObject.resize(3);
    s.n2DCount = 5;
    return QxFakeModelPacketOf(s);
}
int32_t CircleCount(IQxDetectResult* p)
{
    return dynamic_cast<CQxDetectCircleResult*>(p)->GetResultCount();
}
int32_t MarkCount(IQxDetectResult* p)
{
    // Starting at -1 keeps a count that was never written from passing for an empty result.
    int n = -1;
    dynamic_cast<CQxDetectInfraredMarkResult*>(p)->Get3DResult(&n);
    return n;
}
int32_t ModelCount(IQxDetectResult* p)
{
    return dynamic_cast<CQxDetect3DModelObjectResult*>(p)->GetResultCount();
}

// Each row pairs a kind with the builder and count function of its own result class; a mismatched
// pair would make the cast in the count function yield null. Kinds 18 and 19 differ in the first
// column only.
const SPacketKind kPacketKinds[] = {
    {11, 11, ModelPacketOf, ModelCount, 2, BrokenModelPacket, 3, QXLD_E_INVALID_ARG},
    {12, 12, CirclePacketOf, CircleCount, 2, CutPacketOf<CirclePacketOf, 2>, 1, QXLD_E_SHORT_PACKET},
    {18, 18, MarkPacketOf, MarkCount, 3, CutPacketOf<MarkPacketOf, 3>, 2, QXLD_E_SHORT_PACKET},
    {19, 18, MarkPacketOf, MarkCount, 3, CutPacketOf<MarkPacketOf, 3>, 2, QXLD_E_SHORT_PACKET},
};

TEST_F(DetectFactoryTest, BoxPacketKindsComeFromTheirPoolsAndGoBackRefilled)
{
    for (const SPacketKind& k : kPacketKinds) {
        SCOPED_TRACE(k.eKind);
        QxRef<IQxMemBlock> whole = PacketOf(k.fnPacket(k.nFull, 5));
        SQxDetectFrameInfo f{};
        f.nFrameIndex = 5;
        f.nTimeStamp = 5000;
        IQxDetectResult* pIFirst = nullptr;
        ASSERT_TRUE(m_factory->CreateResult(k.eKind, whole.Get(), nullptr, &f, &pIFirst));
        ASSERT_NE(pIFirst, nullptr);
        EXPECT_EQ(pIFirst->GetType(), k.nType);
        EXPECT_EQ(k.fnCount(pIFirst), k.nFull);
        // For the other kinds the packet builders ignore the frame number, so 5 can only have come
        // from f. Kind 11's packet was itself built with frame 5, so a match would not tell the
        // two sources apart.
        if (k.eKind != 11) {
            EXPECT_EQ(pIFirst->GetFrameIndex(), 5u) << "the frame's information is copied in";
        }
        IQxDetectResult* pIHeld = nullptr;
        ASSERT_TRUE(m_factory->CreateResult(k.eKind, whole.Get(), nullptr, &f, &pIHeld));
        EXPECT_NE(pIHeld, pIFirst) << "a result in use is not handed out twice";
        pIFirst->Release();

        // One entry after a packet of two or three: if refilling added to the old entries instead
        // of replacing them, the count would exceed 1.
        QxRef<IQxMemBlock> smaller = PacketOf(k.fnPacket(1, 6));
        IQxDetectResult* pINext = nullptr;
        ASSERT_TRUE(m_factory->CreateResult(k.eKind, smaller.Get(), nullptr, &f, &pINext));
        EXPECT_EQ(pINext, pIFirst) << "the released result is handed out again";
        EXPECT_EQ(k.fnCount(pINext), 1) << "holding the new packet only";
        pINext->Release();
        pIHeld->Release();
    }
}

// A decoding error does not make CreateResult fail: the caller gets true and a partly filled
// result, and the log is where the error code shows.
TEST_F(DetectFactoryTest, BrokenBoxPacketsGiveTheirWholeEntriesAndAreLogged)
{
    for (const SPacketKind& k : kPacketKinds) {
        SCOPED_TRACE(k.eKind);
        QxRef<IQxMemBlock> cut = PacketOf(k.fnBroken());
        // Made anew for each kind and before the call, so the single expected line belongs to this
        // packet. Kinds 12, 18 and 19 log the same code and would add up in a shared capture.
        qxtest::LogCapture log;
        IQxDetectResult* pIResult = nullptr;
        ASSERT_TRUE(m_factory->CreateResult(k.eKind, cut.Get(), nullptr, nullptr, &pIResult));
        ASSERT_NE(pIResult, nullptr);
        EXPECT_EQ(k.fnCount(pIResult), k.nBrokenKept);
        EXPECT_EQ(log.Count("decoded with " + std::to_string(k.nBrokenCode)), 1);
        pIResult->Release();
    }
}

TEST_F(DetectFactoryTest, BoxPacketKindsWithoutAPacketTakeNothing)
{
    for (const SPacketKind& k : kPacketKinds) {
        SCOPED_TRACE(k.eKind);
        QxRef<IQxMemBlock> whole = PacketOf(k.fnPacket(k.nFull, 1));
        // Taken and released at once to leave the pool with exactly one free element. Both
        // refusals below must then leave the counts at 1 and 1.
        IQxDetectResult* pIFree = nullptr;
        ASSERT_TRUE(m_factory->CreateResult(k.eKind, whole.Get(), nullptr, nullptr, &pIFree));
        pIFree->Release();

        size_t nElements = 0, nFree = 0;
        ASSERT_TRUE(QxGetDetectResultPoolCounts(m_factory.Get(), k.eKind, &nElements, &nFree));
        EXPECT_EQ(nElements, 1u);
        EXPECT_EQ(nFree, 1u);

        auto* pIResult = reinterpret_cast<IQxDetectResult*>(0x99);
        EXPECT_FALSE(m_factory->CreateResult(k.eKind, nullptr, nullptr, nullptr, &pIResult));
        EXPECT_EQ(pIResult, reinterpret_cast<IQxDetectResult*>(0x99)) << "nothing written";
        QxRef<UnlockableBlock> locked(new UnlockableBlock());
        qxtest::LogCapture log;
        // The output still holds the marker from the refused null packet, so the null seen next
        // was written by this call.
        EXPECT_FALSE(m_factory->CreateResult(k.eKind, locked.Get(), nullptr, nullptr, &pIResult));
        EXPECT_EQ(pIResult, nullptr);
        EXPECT_EQ(log.Count("does not lock"), 1);
        EXPECT_EQ(locked->m_nUnlocks, 0);
        ASSERT_TRUE(QxGetDetectResultPoolCounts(m_factory.Get(), k.eKind, &nElements, &nFree));
        EXPECT_EQ(nElements, 1u) << "nothing new made";
        EXPECT_EQ(nFree, 1u) << "nothing kept out of the pool";

        IQxDetectResult* pINext = nullptr;
        ASSERT_TRUE(m_factory->CreateResult(k.eKind, whole.Get(), nullptr, nullptr, &pINext));
        EXPECT_EQ(pINext, pIFree) << "the one free result is still the pool's";
        pINext->Release();
    }
}

// Every pooled class has its pool, empty until a result is asked for; other kinds have none.
TEST_F(DetectFactoryTest, EachPooledKindHasItsOwnPool)
{
    // Runs one step past both ends of the pooled kinds and through the gap from 13 to 16, so a
    // shifted range would show.
    for (int eKind = -1; eKind <= 24; ++eKind) {
        SCOPED_TRACE(eKind);
        const bool bPooled = (eKind >= 0 && eKind <= 12) || (eKind >= 17 && eKind <= 21);
        // Seeded with 7 so that the zeros expected for a pooled kind must have been written by the
        // query.
        size_t nElements = 7, nFree = 7;
        const bool bAnswer = QxGetDetectResultPoolCounts(m_factory.Get(), eKind, &nElements, &nFree);
        EXPECT_EQ(bAnswer, bPooled);
        if (bPooled) {
            EXPECT_EQ(nElements, 0u);
            EXPECT_EQ(nFree, 0u);
        }
    }
    // Kind 2 is obtained through its own function because CreateResult refuses it, yet it is
    // counted in the factory's pool for kind 2 like the rest.
    IQxDetectLaserObjectResult* pIObject = nullptr;
    ASSERT_TRUE(QxGetLaserObjectResult(m_factory.Get(), &pIObject));
    size_t nElements = 0, nFree = 0;
    ASSERT_TRUE(QxGetDetectResultPoolCounts(m_factory.Get(), 2, &nElements, &nFree));
    EXPECT_EQ(nElements, 1u);
    EXPECT_EQ(nFree, 0u);
    pIObject->Release();
    ASSERT_TRUE(QxGetDetectResultPoolCounts(m_factory.Get(), 2, &nElements, &nFree));
    EXPECT_EQ(nFree, 1u) << "back in its pool";
    // Kind 0 is pooled, so it is the missing element-count pointer that gets this refused.
    EXPECT_FALSE(QxGetDetectResultPoolCounts(m_factory.Get(), 0, nullptr, &nFree));
}

}  // namespace detect_factory_test
