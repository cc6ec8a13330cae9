// QxLd_Destroy while a capture still streams from a simulated head and a host thread asks for
// the debug profile: the test factory that capture, device and host threads reach through the
// global settings must outlive every use of it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "capi/open_device.h"
#include "capture/test_factory.h"
#include "qxld/qxld_capture.h"
#include "qxld/qxld_sdk.h"
#include "qxld/qxld_service.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "support/test_env.h"
#include "support/sim_head_start.h"

namespace shutdown_factory_test {

using namespace std::chrono_literals;

std::atomic<int> g_nFrames{0};

void CountFrame(const SQxLdImageData*, const SQxLdImageData*, const SQxLdImageData*, const SQxLdFrameInfo*, void*)
{
    ++g_nFrames;
}

// A notify that only counts, so the frame path has a test host to report to.
class CountingNotify final : public IQxTestDataNotify {
public:
    void OnTestResult(IQxDevice*, IQxDetectResult*) override { ++nCalls; }
    void OnIntValue(IQxDevice*, int64_t) override { ++nCalls; }
    void OnDoubleValue(IQxDevice*, double) override { ++nCalls; }
    void OnDoublePair(IQxDevice*, double, double) override { ++nCalls; }
    void OnSecondDoubleValue(IQxDevice*, double) override { ++nCalls; }
    void OnBlockQueue(IQxDevice*, void*) override { ++nCalls; }
    void OnData(IQxDevice*, int, const void*) override { ++nCalls; }
    std::atomic<int> nCalls{0};
};

// Stands in front of the SDK's factory and records each call against its reference count:
// the last Release does not free it (the test does), it marks the end, and a call that comes
// later, or is still running then, is a use of a freed object.
class WatchedFactory final : public IQxTestFactory {
public:
    explicit WatchedFactory(IQxTestFactory* pIInner) : m_inner(QxRef<IQxTestFactory>::Share(pIInner)) {}

    int32_t Release() override
    {
        const int32_t nAfter = _DecrementRef();
        if (nAfter == 0) {
            nBusyAtEnd = nBusy.load();
            bEnded = true;
        }
        return nAfter;
    }

    bool GetTestEye(IQxTestEye** pp) override { return _Use([&] { return m_inner->GetTestEye(pp); }); }
    bool GetTestDataSaver(IQxTestDataSaver** pp) override
    {
        return _Use([&] { return m_inner->GetTestDataSaver(pp); });
    }
    bool GetTestDataNotify(IQxTestDataNotify** pp) override
    {
        return _Use([&] { return m_inner->GetTestDataNotify(pp); });
    }
    void SetTestDataNotify(IQxTestDataNotify* p) override { m_inner->SetTestDataNotify(p); }
    bool GetDebugProfile(IQxDebugProfile** pp) override
    {
        return _Use([&] { return m_inner->GetDebugProfile(pp); });
    }

    std::atomic<int> nUses{0};
    std::atomic<int> nLateUses{0};
    std::atomic<int> nBusy{0};
    std::atomic<int> nBusyAtEnd{0};
    std::atomic<bool> bEnded{false};

private:
    template <typename Fn>
    bool _Use(Fn fn)
    {
        ++nBusy;
        ++nUses;
        bool bResult = false;
        if (bEnded) {
            ++nLateUses;
        } else {
            bResult = fn();
        }
        --nBusy;
        return bResult;
    }

    QxRef<IQxTestFactory> m_inner;  // kept to the test's end, so a late use still finds it
};

class ShutdownWhileCapturing : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qxtest::StartSmallSimHead(&m_pHead));
        SQxSimStreamConfig sStream;
        sStream.dRate = 500.0;
        sStream.sFrame.sLeft = {64, 32, 10, 20, false, 1};
        sStream.sFrame.sRight = {64, 32, 12, 20, false, 60};
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + m_pHead->Config().strAddress + "\n");
    }

    void TearDown() override
    {
        m_pStream.reset();
        m_pHead->Stop();
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
};

TEST_F(ShutdownWhileCapturing, TestFactoryOutlivesEveryUse)
{
    for (int nRound = 0; nRound < 4; ++nRound) {
        SCOPED_TRACE(nRound);
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        QxRef<CountingNotify> notify(new CountingNotify());
        std::unique_ptr<WatchedFactory> pWatched;
        {
            QxRef<IQxTestFactory> sdk = QxGetTestFactory();
            ASSERT_TRUE(sdk);
            sdk->SetTestDataNotify(notify.Get());
            pWatched = std::make_unique<WatchedFactory>(sdk.Get());
        }
        QxPublishTestFactory(pWatched.get());
        pWatched->Release();  // the settings hold the only reference now
        // A failed step still ends the SDK before the factory is freed.
        bool bDestroyed = false;
        const std::shared_ptr<void> destroyOnFailure(nullptr, [&](void*) {
            if (!bDestroyed) {
                QxLd_Destroy();
            }
        });

        QxLdDeviceHandle hDevice = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(hDevice, nullptr);
        g_nFrames = 0;
        ASSERT_EQ(QxLd_StartCapture(hDevice, &CountFrame, nullptr), 0);
        ASSERT_TRUE(qxtest::WaitUntil([] { return g_nFrames.load() >= 5; }, 5s));

        // A host thread that asks for the debug profile (which needs no SDK) all along.
        std::atomic<bool> bStop{false};
        std::atomic<int> nQueries{0};
        std::thread host([&] {
            while (!bStop) {
                void* p = nullptr;
                QxLd_QueryInterface(QXLD_IID_DEBUG_PROFILE, &p);
                ++nQueries;
            }
        });
        EXPECT_TRUE(qxtest::WaitUntil([&] { return nQueries.load() > 0; }, 5s));
        // No stop: the capture is still running when the SDK goes.
        QxLd_Destroy();
        bDestroyed = true;
        std::this_thread::sleep_for(2ms);
        bStop = true;
        host.join();

        EXPECT_TRUE(pWatched->bEnded) << "the SDK gave its reference back";
        EXPECT_GT(pWatched->nUses.load(), 0) << "the capture and the host used the factory";
        EXPECT_EQ(pWatched->nLateUses.load(), 0) << "used after its last release";
        EXPECT_EQ(pWatched->nBusyAtEnd.load(), 0) << "released while in use";
        EXPECT_GT(notify->nCalls.load(), 0) << "the capture reported to the test host";
    }
}

}  // namespace shutdown_factory_test
