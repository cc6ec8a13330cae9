// A group of Dalbox boxes of the fake sibling library: the one-after-another scan of static
// heads, the box commands of the threshold, blocks that are no laser frames, and the laser
// standard kept in the master's custom data.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "capture/algo_factory.h"
#include "capture/product_data_reader.h"
#include "fakes/fake_entries.h"
#include "fakes/fake_op_log.h"
#include "fusion/mul_dev_laser_result.h"
#include "fusion/multi_eye_source_data.h"
#include "fusion/multi_source_fixture.h"
#include "head/mul_dev_product_record.h"
#include "kernel/device_notify.h"
#include "kernel/event.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/verify_utils.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_errors.h"
#include "fusion/mul_dev_head_ops.h"
#include "head/chain/dalbox_device.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace multi_source_dalbox_test {

// Drives a multi-head source over fake boxes loaded from a shared library at run time, so that
// blocks, finish signals and stored data can be injected by hand. The fixture looks up the
// library's entries by name, creates boxes with group records and builds the source over borrowed
// pointers to them. A test then starts the source, feeds a box chosen by its position and pulls
// joined results through a gather bounded by a stop event. Finish signals are handled on another
// thread, so tests wait for an effect before checking it, and the status recorder guards its list
// with a lock.
class StatusRecorder final : public IQxMulDevNotify {
public:
    void OnDeviceStatus(int nStatus) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetStatus.push_back(nStatus);
        // Sticky: a single notification on the constructing thread keeps the flag true, whatever
        // thread later ones use.
        m_bOnCallerThread = m_bOnCallerThread || std::this_thread::get_id() == m_idCaller;
    }
    // Returns a copy made under the lock, so a test can compare it while notifications still
    // arrive.
    std::vector<int> Statuses()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetStatus;
    }
    // Taken at construction, so the recorder must be created on the thread that calls the source.
    std::thread::id m_idCaller = std::this_thread::get_id();
    bool m_bOnCallerThread = false;

private:
    std::mutex m_oLock;
    std::vector<int> m_vetStatus;
};

class DalboxGroup : public qxtest::WorkDirTest {
protected:
    // The library is opened first because Entry needs its handle. It is not closed between tests,
    // so its recorded state outlives a fixture and is reset before use.
    void SetUp() override
    {
        QxLogUtils::Init();
        const std::string strPath = std::string(QXLD_FAKES_DIR) + "/libQxDalboxDevice.so";
        m_pLibrary = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_pLibrary, nullptr) << dlerror();
        Entry<decltype(&QxFakeReset)>("QxFakeReset")();
        ASSERT_TRUE(QxCreateRandomMemPool(20.0, m_pool.Out()));
        ASSERT_TRUE(QxGetEyeAlgoFactory(m_factory.Out()));
        ASSERT_TRUE(QxKernel::QxCreateEvent(true, false, m_stop.Out()));
    }

    // Stops the source while its boxes still exist, then releases it before them, because it was
    // built over raw pointers from m_boxes. The library stays loaded, so the code behind the boxes
    // is still mapped when they are released.
    void TearDown() override
    {
        if (m_source) {
            m_source->StopAutoDetect();
        }
        m_source.Reset();
        m_boxes.clear();
        m_factory.Reset();
        m_pool.Reset();
        QxLogUtils::Destroy();
    }

    // Fn is the pointer type of the header's declaration, so the arguments are checked at compile
    // time although the symbol is found by name at run time.
    template <typename Fn>
    Fn Entry(const char* szName)
    {
        void* p = dlsym(m_pLibrary, szName);
        EXPECT_NE(p, nullptr) << szName;
        return reinterpret_cast<Fn>(p);
    }

    // A box with a group record of that index (-1: none).
    IQxDevice* AddBox(int32_t nGroupIndex)
    {
        SQxLdEyeDeviceInfoEx sInfo{};
        sInfo.sBase.nDeviceType = QXLD_DEVICE_DALBOX;
        QxRef<IQxDevice> box;
        EXPECT_TRUE(Entry<decltype(&QxCreateDalboxDevice)>("QxCreateDalboxDevice")(&sInfo, nullptr, nullptr, box.Out()));
        if (nGroupIndex >= 0) {
            SQxMulDevProductData s;
            s.nGroupIndex = nGroupIndex;
            const std::vector<uint8_t> vet = QxMulDevProduct::Encode(s);
            EXPECT_EQ(box->WriteExtendData(kQxMulDevProductExtendOffset, vet.data(), static_cast<uint32_t>(vet.size())),
                      0);
        }
        // The list owns the box and the caller gets a borrowed pointer. Growth of the list moves
        // the references, not the boxes, so earlier pointers stay valid until TearDown.
        m_boxes.push_back(std::move(box));
        return m_boxes.back().Get();
    }

    // Gives box i the group index i, so a position in m_boxes also names the head in the scan
    // order the tests expect.
    void MakeGroup(size_t nBoxes)
    {
        for (size_t i = 0; i < nBoxes; ++i) {
            AddBox(static_cast<int32_t>(i));
        }
        std::vector<IQxDevice*> vet;
        for (auto& b : m_boxes) {
            vet.push_back(b.Get());
        }
        ASSERT_TRUE(QxCreateMultiEyeSourceData(m_pool.Get(), m_factory.Get(), nullptr, vet, m_source.Out()));
    }

    // Tests read 0 as a block taken by a streaming box and 1 as a box that is not streaming.
    int Deliver(size_t k, uint64_t nIndex, bool bNoLaser = false)
    {
        return Entry<decltype(&QxFakeDalboxDeliverBlock)>("QxFakeDalboxDeliverBlock")(m_boxes[k].Get(), nIndex,
                                                                                     bNoLaser ? 1 : 0);
    }
    // Gives 0 when a finish signal was registered to receive it, and 1 after a stop has cancelled
    // it.
    int Finish(size_t k) { return Entry<decltype(&QxFakeDalboxRaiseFinish)>("QxFakeDalboxRaiseFinish")(m_boxes[k].Get()); }
    std::string LastOp(const char* szOp, int* pnCount = nullptr)
    {
        // Zeroed so that an operation with no recorded text yields an empty string.
        char sz[256] = {};
        const int n = Entry<decltype(&QxFakeLastOp)>("QxFakeLastOp")(szOp, sz, sizeof(sz));
        if (pnCount != nullptr) {
            *pnCount = n;
        }
        return sz;
    }
    // Polls by delivering, so it is not a passive check: the first success leaves a frame of index
    // 1000 queued, which the next gather returns.
    bool Streams(size_t k)
    {
        return qxtest::WaitUntil([&] { return Deliver(k, 1000) == 0; }, std::chrono::seconds(5));
    }

    QxRef<CQxTrellonDetectMulDevLaserResult> Gather(int nStopAfterMs = 5000)
    {
        return multi_source_fixture::GatherWithin(m_source.Get(), m_stop.Get(), nStopAfterMs);
    }

    void* m_pLibrary = nullptr;
    QxRef<IQxRandomMemBlockPool> m_pool;
    QxRef<IQxEyeAlgoFactory> m_factory;
    QxRef<IQxEvent> m_stop;
    std::vector<QxRef<IQxDevice>> m_boxes;
    QxRef<CQxMultiEyeSourceData> m_source;
};

TEST_F(DalboxGroup, StaticHeadsScanOneAfterAnotherOnTheirFinishSignals)
{
    MakeGroup(3);
    QxRef<StatusRecorder> status(new StatusRecorder());
    m_source->SetStatusNotify(status.Get());
    m_source->SetMulDevType(1);
    m_source->SetStaticDevScanMode(0);
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    EXPECT_EQ(LastOp("SetTriggerMode"), "1");
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(Streams(k));
        // While head k scans, the heads after it must refuse blocks. For k = 0 that checks heads 1
        // and 2; for k = 2 the loop is empty.
        for (size_t j = k + 1; j < 3; ++j) {
            EXPECT_EQ(Deliver(j, 0), 1) << "head " << j << " streams too early";
        }
        Deliver(k, 7);
        // The result holds the oldest frame of the head that scans now: first the probe of
        // Streams, then 7, each alone and joined without overlap work.
        for (uint64_t n : {1000u, 7u}) {
            QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
            ASSERT_TRUE(r);
            ASSERT_EQ(r->Pairs().size(), 1u);
            EXPECT_EQ(r->Pairs()[0].pIResultBlock->GetFrameIndex(), n);
            EXPECT_EQ(r->Pairs()[0].pIDevice, m_boxes[k].Get());
            EXPECT_TRUE(r->IsUseAllPoint());
        }
        // Checked before each finish, so the status cannot have come from an earlier head; it is
        // due after the last one.
        EXPECT_TRUE(status->Statuses().empty());
        ASSERT_EQ(Finish(k), 0);
    }
    ASSERT_TRUE(qxtest::WaitUntil([&] { return !status->Statuses().empty(); }, std::chrono::seconds(5)));
    // The wait above ends at the first status. The extra 50 ms lets a wrong second one arrive
    // before the list is compared with exactly one entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(status->Statuses(), std::vector<int>{1});
    EXPECT_FALSE(status->m_bOnCallerThread);
    // One finish callback per started head, three here; stopping brings the count back to 0.
    EXPECT_EQ(m_source->CallBackCount(), 3u);
    // Nothing queued: the gather ends with the stop event.
    EXPECT_FALSE(Gather(100));
    EXPECT_EQ(m_source->StopAutoDetect(), 0);
    EXPECT_EQ(m_source->CallBackCount(), 0u);
}

TEST_F(DalboxGroup, HostStopDuringAScanStartsNoFurtherHead)
{
    MakeGroup(2);
    m_source->SetMulDevType(1);
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    ASSERT_TRUE(Streams(0));
    ASSERT_EQ(m_source->StopAutoDetect(), 0);
    // The stop cancelled the finish signal: the next head never starts.
    EXPECT_EQ(Finish(0), 1);
    // Gives a wrongly started second head time to begin streaming before the probe below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Deliver(1, 0), 1);
}

// The host stops and starts the scan again while the task thread hands over the finish of the
// old scan's first head: that finish moves the new scan nowhere, and the new scan's own finish
// signal is kept and moves it on.
TEST_F(DalboxGroup, HostRestartDuringAFinishHandOverKeepsTheNewScansSignal)
{
    MakeGroup(2);
    QxRef<StatusRecorder> status(new StatusRecorder());
    m_source->SetStatusNotify(status.Get());
    m_source->SetMulDevType(1);
    m_source->SetStaticDevScanMode(0);
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    ASSERT_TRUE(Streams(0));
    std::atomic<int> nHandled{0};
    // -1 means the restart has not run; otherwise it holds the failing stop code or the start
    // code.
    std::atomic<int> nRestart{-1};
    bool bRestarted = false;  // task thread only
    // Called with false before a finish is handled and with true afterwards. The first false call
    // restarts the scan in between, so the finish in hand belongs to the old scan; the flag lets
    // the second finish pass undisturbed.
    m_source->SetFinishHookForTest([&](bool bHandled) {
        if (bHandled) {
            ++nHandled;
        } else if (!bRestarted) {
            bRestarted = true;
            const int nStop = m_source->StopAutoDetect();
            nRestart = nStop != 0 ? nStop : m_source->StartAutoDetect(0);
        }
    });
    ASSERT_EQ(Finish(0), 0);
    // Waits until the old finish has been fully processed, otherwise the checks below could pass
    // merely because it had not acted yet.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return nHandled.load() == 1; }, std::chrono::seconds(5)));
    ASSERT_EQ(nRestart.load(), 0);
    // The stop cleared the old callback and the new scan registered one for its head 0; 2 would
    // mean the next head was started too.
    EXPECT_EQ(m_source->CallBackCount(), 1u);
    EXPECT_EQ(Deliver(1, 0), 1) << "the old scan's finish started the next head";
    ASSERT_EQ(Finish(0), 0) << "the new scan's finish signal was lost";
    ASSERT_TRUE(Streams(1));
    ASSERT_EQ(Finish(1), 0);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return !status->Statuses().empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(status->Statuses(), std::vector<int>{1});
}

TEST_F(DalboxGroup, ThresholdGoesThroughTheBoxCommands)
{
    MakeGroup(2);
    EXPECT_EQ(m_source->SetThres(255), 0);
    EXPECT_EQ(LastOp("SendCommand"), "87,255,4,1,-1");
    EXPECT_EQ(m_source->GetThres(), 255);
    int nCount = 0;
    // One above the accepted 255. The command count stays at 1, so the value is refused before
    // anything is sent to a box.
    EXPECT_EQ(m_source->SetThres(256), -79960);
    LastOp("SendCommand", &nCount);
    EXPECT_EQ(nCount, 1);
    EXPECT_FALSE(m_source->IsSupportHighFrequenceFallingEdge());
}

TEST_F(DalboxGroup, BlocksThatAreNoLaserFramesAreIgnoredAndCounted)
{
    MakeGroup(2);
    m_source->SwitchExternTrigger(2);  // one frame of one head per result
    ASSERT_EQ(m_source->StartAutoDetect(0), 0);
    // The box accepts the block and returns 0; it is the source that drops it, so the gather below
    // ends empty on its stop event.
    ASSERT_EQ(Deliver(0, 3, true), 0);
    EXPECT_EQ(m_source->IgnoredBlocks(), 1u);
    EXPECT_FALSE(Gather(100));
    ASSERT_EQ(Deliver(1, 4), 0);
    QxRef<CQxTrellonDetectMulDevLaserResult> r = Gather();
    ASSERT_TRUE(r);
    // One pair shows that the dropped block of box 0 was not joined to the frame of box 1.
    EXPECT_EQ(r->Pairs().size(), 1u);
}

TEST_F(DalboxGroup, StandardIsReadCheckedAndCleared)
{
    MakeGroup(2);
    IQxDevice* pIMaster = m_boxes[0].Get();
    double dStandard[13] = {};
    // Nothing stored yet.
    EXPECT_EQ(m_source->GetStandard(dStandard), -1);
    // A longer stored area is read whole; its first 108 bytes are the record.
    std::vector<uint8_t> vet(200, 0x55);
    for (int i = 0; i < 13; ++i) {
        const double d = i * 1.5;
        std::memcpy(&vet[8 * i], &d, 8);
    }
    // The record is 13 doubles (104 bytes), a check byte over them at 104, then three bytes of
    // 0x01. The check byte must be computed after the doubles are written.
    vet[104] = QxVerifyUtils::XORDataCheck(vet.data(), 104);
    vet[105] = vet[106] = vet[107] = 0x01;
    ASSERT_EQ(pIMaster->WriteCustomData(1, vet.data(), static_cast<uint32_t>(vet.size())), 0);
    ASSERT_EQ(m_source->GetStandard(dStandard), 0);
    // The last double is 12 * 1.5 = 18.0, so the record was read through to its end.
    EXPECT_EQ(dStandard[12], 18.0);
    // An area of zeros passes the check byte but is no record.
    const std::vector<uint8_t> vetZeros(108, 0);
    ASSERT_EQ(pIMaster->WriteCustomData(1, vetZeros.data(), 108), 0);
    // A marker value: a refused read must leave the caller's array untouched.
    dStandard[0] = 42.0;
    EXPECT_EQ(m_source->GetStandard(dStandard), -1);
    EXPECT_EQ(dStandard[0], 42.0);
    // Cleared: 108 bytes of 0x01, refused by every read.
    ASSERT_EQ(m_source->ClearStandard(), 0);
    std::vector<uint8_t> vetStored(108);
    uint32_t nLength = 0;
    ASSERT_EQ(pIMaster->ReadCustomData(1, vetStored.data(), 108, &nLength), 0);
    // The three closing bytes are valid here, so the check byte must refuse it: 104 equal bytes,
    // an even number, XOR to 0, not 0x01.
    EXPECT_EQ(vetStored, std::vector<uint8_t>(108, 0x01));
    EXPECT_EQ(m_source->GetStandard(dStandard), -1);
}

TEST_F(DalboxGroup, StandardWithAnEmptyListWritesNothing)
{
    MakeGroup(2);
    IQxDevice* pIMaster = m_boxes[0].Get();
    const std::vector<SQxLdROIRect> vetTop{{0, 100, 0, 100}};
    EXPECT_EQ(m_source->SetStandard(10, vetTop, {}), -79986);
    EXPECT_EQ(m_source->SetStandard(10, {}, vetTop), -79986);
    // Preset to a non-zero value, so the 0 expected below must have been written by the read,
    // which asks for the length alone.
    uint32_t nLength = 7;
    ASSERT_EQ(pIMaster->ReadCustomData(1, nullptr, 0, &nLength), 0);
    EXPECT_EQ(nLength, 0u);
    // The box was asked for its detection with command data {10, 1}.
    int32_t nData[2] = {};
    uint32_t nSize = 0;
    EXPECT_GE(Entry<decltype(&QxFakeLastDalboxDetect)>("QxFakeLastDalboxDetect")(pIMaster, nData, sizeof(nData), &nSize),
              1);
    EXPECT_EQ(nSize, 8u);
    EXPECT_EQ(nData[0], 10);
    EXPECT_EQ(nData[1], 1);
}

// The threshold query fills a fixed 648-byte record: a box that replies fewer bytes gave no
// threshold, whatever the record's first word holds.
TEST_F(DalboxGroup, ShortThresholdReplyIsAFailedQuery)
{
    MakeGroup(2);
    // Stores a real threshold first, so that a 0 from GetThres means a failed query and not an
    // unset value.
    ASSERT_EQ(m_source->SetThres(200), 0);
    auto* pIBox = dynamic_cast<IQxDalboxDevice*>(m_boxes[0].Get());
    ASSERT_NE(pIBox, nullptr);
    auto fnReplyLength = Entry<decltype(&QxFakeSetDalboxReplyLength)>("QxFakeSetDalboxReplyLength");
    qxtest::LogCapture log;
    // No reply, just the first word, and one byte short of the full 648.
    for (int32_t nLength : {0, 4, 647}) {
        SCOPED_TRACE(nLength);
        ASSERT_EQ(fnReplyLength(m_boxes[0].Get(), 88, nLength), 0);
        EXPECT_EQ(m_source->GetThres(), 0);
        SQxDalboxNotifyData sReply;
        std::memset(sReply.byData, 0xAB, sizeof(sReply.byData));
        EXPECT_EQ(QxMulDevHead::QueryWholeReply(pIBox, 88, &sReply), QXLD_E_REG_LENGTH);
        // Two log lines per round: one from GetThres and one from the direct query. The length is
        // part of the text, so earlier rounds do not add to the count.
        EXPECT_EQ(log.Count("query 88 answered " + std::to_string(nLength) + " of 648 bytes"), 2);
    }
    // -1 brings back the full reply, and the stored 200 is read again.
    ASSERT_EQ(fnReplyLength(m_boxes[0].Get(), 88, -1), 0);
    EXPECT_EQ(m_source->GetThres(), 200);
}

}  // namespace multi_source_dalbox_test
