// The engine's routing of operations to capture objects, by device kind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "capture/data_capture_engine.h"
#include "head/chain/base_device_defaults.h"
#include "kernel/safe.h"
#include "kernel/surface_collection.h"
#include "qxld/qxld_errors.h"

namespace {

// A device that answers its kind and leaves the rest to the defaults. The kind is what the engine
// goes by when it decides whether a capture exists.
class KindDevice final : public TQxDeviceDefaults<IQxDevice> {
public:
    explicit KindDevice(int nKind) : m_nKind(nKind) {}
    int GetDeviceType() override { return m_nKind; }

private:
    int m_nKind;
};

// Ignores what it is given; the tests use it for its reference count, which shows whether a
// refused start kept it.
class NullCallBack final : public IQxDataCaptureCallBack {
public:
    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection*, const SQxFrameProps*) override {}
    void OnCaptureData(IQxUnknown*, IQxDetectResult*) override {}
    void OnCaptureLaserBlock(IQxDevice*, IQxDataBlock*) override {}
};

// A capture whose destruction asks the engine about another device, as a capture that stops
// a stream and joins its thread would need other lookups to go on meanwhile.
class LookupOnDestroyCapture final : public IQxDataCapture {
public:
    LookupOnDestroyCapture(IQxDataCaptureEngine* pIEngine, IQxDevice* pIOther) : m_pIEngine(pIEngine), m_pIOther(pIOther)
    {
    }
    ~LookupOnDestroyCapture() override
    {
        // Shared with the thread, because a blocked lookup can outlive this destructor and would
        // otherwise set a promise that is gone. For the same reason the thread copies the two
        // pointers instead of capturing this.
        auto spDone = std::make_shared<std::promise<void>>();
        std::future<void> done = spDone->get_future();
        std::thread([e = m_pIEngine, o = m_pIOther, spDone] {
            e->StopCapture(o);
            spDone->set_value();
        }).detach();
        // If the engine destroyed the capture while holding its map lock, StopCapture in the
        // thread would block and this wait would time out, leaving false. The thread is detached
        // because joining it would then hang the test.
        m_bLookupWentOn = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    }
    int GetImage(IQxSurfaceCollection**) override { return 0; }
    int Detect(int, IQxDetectResult**) override { return 0; }
    int StartAutoDetect(int, IQxDataCaptureCallBack*, IQxSignal**) override { return 0; }
    int StopAutoDetect() override { return 0; }
    int StartCapture(IQxDataCaptureCallBack*) override { return 0; }
    int StopCapture() override { return 0; }

    // Static, since it is read after the object has been destroyed.
    static inline std::atomic<bool> m_bLookupWentOn{false};

private:
    IQxDataCaptureEngine* m_pIEngine;
    IQxDevice* m_pIOther;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QxCreateDataCaptureEngine(m_pEngine.Out())); }
    // The creators set by the tests capture locals by reference, so none may stay installed beyond
    // its test.
    void TearDown() override { QxSetDeviceCaptureCreatorForTest(nullptr); }
    QxRef<IQxDataCaptureEngine> m_pEngine;
};

TEST_F(EngineTest, KindWithoutCaptureIsRefusedForDetectAndStartsButNotForGetImageAndStops)
{
    int nMade = 0;
    // Returning false tells the engine that the device has no capture; the count shows how often
    // it asked.
    QxSetDeviceCaptureCreatorForTest([&](IQxDevice*, IQxDataCapture**) {
        ++nMade;
        return false;
    });
    for (int nKind : {0, 5, 7}) {
        SCOPED_TRACE(nKind);
        QxRef<KindDevice> device(new KindDevice(nKind));
        QxRef<NullCallBack> callBack(new NullCallBack());
        IQxDetectResult* pIResult = nullptr;
        EXPECT_EQ(m_pEngine->Detect(device.Get(), 0, &pIResult), QXLD_E_NOT_SUPPORTED);
        EXPECT_EQ(pIResult, nullptr);
        EXPECT_EQ(m_pEngine->StartCapture(device.Get(), callBack.Get()), QXLD_E_NOT_SUPPORTED);
        EXPECT_EQ(m_pEngine->StartAutoDetect(device.Get(), 0, callBack.Get(), nullptr), QXLD_E_NOT_SUPPORTED);
        EXPECT_EQ(callBack->RefCount(), 1);  // nothing kept the receiver

        // A marker address that is never dereferenced. GetImage answers 0 for such a device but
        // leaves the output untouched, so callers can't take 0 as proof of a collection.
        auto* pISentinel = reinterpret_cast<IQxSurfaceCollection*>(0x1234);
        IQxSurfaceCollection* pICollection = pISentinel;
        EXPECT_EQ(m_pEngine->GetImage(device.Get(), &pICollection), 0);
        EXPECT_EQ(pICollection, pISentinel);
    }
    // Kept as a baseline, because the calls in the loop above already asked the creator.
    const int nMadeByAsks = nMade;
    QxRef<KindDevice> never(new KindDevice(4));
    EXPECT_EQ(m_pEngine->StopCapture(never.Get()), 0);
    EXPECT_EQ(m_pEngine->StopAutoDetect(never.Get()), 0);
    EXPECT_EQ(nMade, nMadeByAsks);  // stops make nothing
    // The missing output is reported as null input, ahead of the answer that this creator would
    // give for the device.
    EXPECT_EQ(m_pEngine->Detect(never.Get(), 0, nullptr), QXLD_E_NULL_INPUT);
}

TEST_F(EngineTest, RemoveCaptureDestroysTheCaptureOutsideTheMapLock)
{
    QxRef<KindDevice> device(new KindDevice(4));
    QxRef<KindDevice> other(new KindDevice(4));
    int nMade = 0;
    QxSetDeviceCaptureCreatorForTest([&](IQxDevice* pIDevice, IQxDataCapture** ppICapture) {
        ++nMade;
        if (pIDevice != device.Get()) {
            return false;
        }
        *ppICapture = new LookupOnDestroyCapture(m_pEngine.Get(), other.Get());
        return true;
    });
    IQxSurfaceCollection* pICollection = nullptr;
    // GetImage serves here as the operation that makes the capture; the fake answers 0 and
    // delivers no collection.
    ASSERT_EQ(m_pEngine->GetImage(device.Get(), &pICollection), 0);
    EXPECT_EQ(nMade, 1);
    EXPECT_EQ(m_pEngine->RemoveCapture(device.Get()), 0);
    // The flag is set in the destructor, so this also requires the capture to be destroyed before
    // RemoveCapture returns.
    EXPECT_TRUE(LookupOnDestroyCapture::m_bLookupWentOn.load());
    // Removed: the next operation makes a fresh capture; removing twice is harmless.
    ASSERT_EQ(m_pEngine->GetImage(device.Get(), &pICollection), 0);
    // Two captures for two requests: the destructor's StopCapture on the other device added none.
    EXPECT_EQ(nMade, 2);
    EXPECT_EQ(m_pEngine->RemoveCapture(device.Get()), 0);
    EXPECT_EQ(m_pEngine->RemoveCapture(device.Get()), 0);
}

}  // namespace
