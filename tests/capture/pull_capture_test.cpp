// The head capture over a Trellon head of the sibling library, whose blocks the capture
// pulls on its own thread; the blocks are real ones the Xilinx head made from simulated frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "capture/capture_fixture.h"
#include "detect/detect_laser_result.h"
#include "head/chain/trellon_device_defaults.h"
#include "head/frames/logistics_obj_info_data_block.h"
#include "kernel/surface_collection.h"
#include "sim/sim_logistics.h"

namespace {

// A kind-2 head as the capture uses it: capture switches, the picture-transfer flag and a
// queue of blocks handed out through the pull slot.
class PullDevice final : public TQxTrellonDeviceDefaults<IQxTrellonDevice> {
public:
    bool IsCapturing() override { return m_bCapturing; }
    int WaitStopSignal() override { return 0; }
    int EnableTransPicMode(bool bEnable) override
    {
        m_bTransPic = bEnable;
        return 0;
    }
    bool IsEnableTransPicMode() override { return m_bTransPic; }
    int StartCapture(int32_t nMode, IQxEyeDeviceDataCallBack*, IQxSignal**) override
    {
        // Mode and count are noted before the refusal, so a refused start is counted too, while
        // m_bCapturing stays false.
        m_nMode = nMode;
        ++m_nStarts;
        if (m_nRefuseStart != 0) {
            return m_nRefuseStart;
        }
        m_bCapturing = true;
        return 0;
    }
    int StopCapture() override
    {
        ++m_nStops;
        m_bCapturing = false;
        return 0;
    }
    // Pull slot: pParam is the address of a block pointer. The queue's reference moves to the
    // caller, who has to release it; an empty queue gives a timeout code and leaves pParam
    // untouched.
    int ReservedA(void* pParam, int32_t nTimeOut) override
    {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            // Counted whether or not a block is waiting, so a fetch from an empty queue after the
            // stop shows too.
            if (!m_bCapturing) {
                ++m_nFetchedWhileStopped;
            }
            if (!m_queBlocks.empty()) {
                *static_cast<IQxDataBlock**>(pParam) = m_queBlocks.front();
                m_queBlocks.pop_front();
                return 0;
            }
        }
        // Sleeps outside the lock so that Push and Queued are not held up, and for at most 5 ms: a
        // timeout of 100 still gives 5.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(nTimeOut, 5)));
        return QXLD_E_TIMEOUT;
    }
    void Push(IQxDataBlock* pIBlock)
    {
        // The queue takes its own reference, so the caller may drop its block right after the
        // call.
        pIBlock->AddRef();
        std::lock_guard<std::mutex> guard(m_oLock);
        m_queBlocks.push_back(pIBlock);
    }
    size_t Queued()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_queBlocks.size();
    }
    ~PullDevice() override
    {
        // Blocks nobody fetched, such as the frame pushed after the stop, still hold the queue's
        // reference.
        for (IQxDataBlock* p : m_queBlocks) {
            p->Release();
        }
    }

    // These are atomic because the device is called from the capture's thread while the test
    // thread reads them.
    std::atomic<bool> m_bCapturing{false};
    std::atomic<bool> m_bTransPic{false};
    std::atomic<int> m_nStarts{0};
    std::atomic<int> m_nStops{0};
    std::atomic<int> m_nFetchedWhileStopped{0};
    int32_t m_nMode = 0;
    int m_nRefuseStart = 0;

private:
    std::mutex m_oLock;
    std::deque<IQxDataBlock*> m_queBlocks;
};

class Receiver final : public IQxDataCaptureCallBack {
public:
    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection* pICollection, const SQxFrameProps* pProps) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetFrames.push_back(pProps->nFrameIndex);
        m_nSlots = pICollection->GetCount();
        QxRef<IQxSurface> left;
        m_bLeft = pICollection->GetSurface(0, left.Out());
    }
    void OnCaptureData(IQxUnknown*, IQxDetectResult* pIResult) override
    {
        auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(pIResult);
        int32_t n = 0;
        if (pILaser != nullptr) {
            pILaser->Get3DResult(keResultDataType_PointDColor, &n);
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetPoints.push_back(n);
    }
    void OnCaptureLaserBlock(IQxDevice*, IQxDataBlock* pIBlock) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // True for a frame block with images, false for a block such as the object information.
        m_vetRaw.push_back(dynamic_cast<IQxTrellonResultBlock*>(pIBlock) != nullptr);
    }
    bool IsCaptureLaserBlock() override { return m_bRaw; }

    template <typename T>
    T Get(const T& v)
    {
        // v is a member of this object, passed by reference and copied once the lock is held, so
        // callbacks cannot change it during the copy.
        std::lock_guard<std::mutex> guard(m_oLock);
        return v;
    }

    std::mutex m_oLock;
    std::vector<uint64_t> m_vetFrames;
    std::vector<int32_t> m_vetPoints;
    std::vector<bool> m_vetRaw;
    uint32_t m_nSlots = 0;
    bool m_bLeft = false;
    bool m_bRaw = false;
};

class PullCapture : public qxtest::HeadCaptureTest {
protected:
    void SetUp() override
    {
        HeadCaptureTest::SetUp();
        // The simulated head opened here serves to make real frame blocks; the capture under test
        // runs over m_pDevice2.
        OpenDevice();
        m_pDevice2 = QxRef<PullDevice>(new PullDevice());
        ASSERT_TRUE(QxCreateTrellonDataCapture(m_pDevice2.Get(), m_pICapture.Out()));
        // QxRef takes over the reference from new, so the count is 1 until a start adds the
        // capture's own.
        m_pReceiver = QxRef<Receiver>(new Receiver());
    }
    void TearDown() override
    {
        // The capture goes first, since its thread calls into the device.
        m_pICapture.Reset();
        m_pDevice2.Reset();
        HeadCaptureTest::TearDown();
    }
    void PushFrame(uint32_t nIndex, bool bWith3D = true)
    {
        QxRef<IQxTrellonResultBlock> block(Block(Frame(nIndex, 100 * nIndex, bWith3D)));
        m_pDevice2->Push(block.Get());
    }
    // The object-information block of a logistics head: not image-bearing.
    void PushObjInfo()
    {
        const std::vector<uint8_t> bytes = QxSimObjInfoMessage(std::vector<SQxSimParcel>(2));
        QxRef<IQxMemBlock> message;
        ASSERT_TRUE(QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), message.Out()));
        SQxMemBlockInfo info{};
        message->Lock(&info);
        std::memcpy(info.pData, bytes.data(), bytes.size());
        message->Unlock();
        QxRef<IQxLogisticsObjInfoDataBlock> block;
        ASSERT_TRUE(QxCreateLogisticsObjInfoDataBlock(message.Get(), block.Out()));
        m_pDevice2->Push(block.Get());
    }
    // An empty queue means that the last block was fetched and not that it was delivered, so the
    // tests also wait on the receiver's lists.
    bool Drained() { return qxtest::WaitUntil([&] { return m_pDevice2->Queued() == 0; }, std::chrono::seconds(5)); }

    QxRef<PullDevice> m_pDevice2;
    QxRef<IQxDataCapture> m_pICapture;
    QxRef<Receiver> m_pReceiver;
};

TEST_F(PullCapture, StopBeforeAnyStartLeavesTheDeviceAlone)
{
    EXPECT_FALSE(static_cast<CQxTrellonDataCapture*>(m_pICapture.Get())->IsPushMode());
    EXPECT_EQ(m_pICapture->StopCapture(), 0);
    EXPECT_EQ(m_pDevice2->m_nStops.load(), 0);
}

TEST_F(PullCapture, ImageModeDeliversFramesAndNonImageBlocksRaw)
{
    m_pDevice2->m_bTransPic = false;
    ASSERT_EQ(m_pICapture->StartCapture(m_pReceiver.Get()), 0);
    // Image mode starts the device with -1, result mode below with the detect type 0.
    EXPECT_EQ(m_pDevice2->m_nMode, -1);
    EXPECT_TRUE(m_pDevice2->m_bTransPic.load());  // images need picture transfer
    EXPECT_EQ(m_pReceiver->RefCount(), 2);
    PushFrame(4);
    PushObjInfo();
    PushFrame(5);
    ASSERT_TRUE(Drained());
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pReceiver->Get(m_pReceiver->m_vetFrames).size() == 2; },
                                  std::chrono::seconds(5)));
    EXPECT_EQ(m_pReceiver->Get(m_pReceiver->m_nSlots), 3u);  // left, right, colour
    EXPECT_TRUE(m_pReceiver->Get(m_pReceiver->m_bLeft));
    const auto vetFrames = m_pReceiver->Get(m_pReceiver->m_vetFrames);
    // Compared as a difference: the two frames arrive in pushed order with no gap left by the
    // block between them.
    EXPECT_EQ(vetFrames[1], vetFrames[0] + 1);
    // Exactly one raw entry: the object information goes out raw even though the receiver did not
    // ask for raw blocks, and the frames do not.
    EXPECT_TRUE(qxtest::WaitUntil([&] { return m_pReceiver->Get(m_pReceiver->m_vetRaw) == std::vector<bool>{false}; },
                                  std::chrono::seconds(5)));

    // A second start is refused and changes nothing.
    EXPECT_EQ(m_pICapture->StartCapture(m_pReceiver.Get()), QXLD_E_BUSY);
    // The count stays at 1, so the refusal comes before the device is asked.
    EXPECT_EQ(m_pDevice2->m_nStarts.load(), 1);

    ASSERT_EQ(m_pICapture->StopCapture(), 0);
    EXPECT_FALSE(m_pDevice2->m_bTransPic.load());  // restored
    EXPECT_EQ(m_pReceiver->RefCount(), 1);
    // Nothing is fetched after the device stopped.
    PushFrame(6);
    // Ten times the longest idle wait in ReservedA, 5 ms, so a thread still pulling would have
    // taken frame 6 by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_pDevice2->Queued(), 1u);
    // Also covers the moment between the device's stop and the thread's end: the pulling has to be
    // over before the device is stopped.
    EXPECT_EQ(m_pDevice2->m_nFetchedWhileStopped.load(), 0);
}

TEST_F(PullCapture, ResultModeDeliversLaserResultsOrRawBlocksAsTheReceiverAsks)
{
    for (bool bRaw : {false, true}) {
        SCOPED_TRACE(bRaw);
        // A new receiver for each pass, so its lists start empty; m_bRaw is set before the start.
        m_pReceiver = QxRef<Receiver>(new Receiver());
        m_pReceiver->m_bRaw = bRaw;
        ASSERT_EQ(m_pICapture->StartAutoDetect(0, m_pReceiver.Get(), nullptr), 0);
        EXPECT_EQ(m_pDevice2->m_nMode, 0);
        PushFrame(7);
        PushObjInfo();
        ASSERT_TRUE(Drained());
        ASSERT_TRUE(qxtest::WaitUntil(
            [&] {
                // Both lists together must reach 2: one point count and one raw block in the first
                // pass, two raw blocks in the second.
                return m_pReceiver->Get(m_pReceiver->m_vetPoints).size() + m_pReceiver->Get(m_pReceiver->m_vetRaw).size() ==
                       2;
            },
            std::chrono::seconds(5)));
        ASSERT_EQ(m_pICapture->StopAutoDetect(), 0);
        if (bRaw) {
            EXPECT_TRUE(m_pReceiver->Get(m_pReceiver->m_vetPoints).empty());
            EXPECT_EQ(m_pReceiver->Get(m_pReceiver->m_vetRaw), (std::vector<bool>{true, false}));
        } else {
            EXPECT_EQ(m_pReceiver->Get(m_pReceiver->m_vetPoints), std::vector<int32_t>{int32_t(m_scene.nPoints)});
            EXPECT_EQ(m_pReceiver->Get(m_pReceiver->m_vetRaw), std::vector<bool>{false});
        }
        EXPECT_TRUE(m_pReceiver->Get(m_pReceiver->m_vetFrames).empty());
    }
}

TEST_F(PullCapture, RefusedStartReturnsTheDeviceCodeAndKeepsNothing)
{
    m_pDevice2->m_nRefuseStart = QXLD_E_OFFLINE;
    m_pDevice2->m_bTransPic = false;
    EXPECT_EQ(m_pICapture->StartCapture(m_pReceiver.Get()), QXLD_E_OFFLINE);
    EXPECT_FALSE(m_pDevice2->m_bTransPic.load());
    // Here a refused start keeps no reference, so no stop is needed to free the receiver.
    EXPECT_EQ(m_pReceiver->RefCount(), 1);
}

}  // namespace
