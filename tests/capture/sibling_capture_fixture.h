// Captures of sibling devices through the capture engine: a device of a fake sibling library
// (loaded by dlopen, scripted through its hooks), a receiver and a test-data notify that
// record what reaches them.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "capture/data_capture_engine.h"
#include "capture/recording_notify.h"
#include "capture/test_factory.h"
#include "detect/detect_result.h"
#include "fakes/fake_entries.h"
#include "kernel/global_setting.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_collection.h"
#include "qxld/qxld_device.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace qxtest {

using namespace std::chrono_literals;

// Waits on a condition variable for pred, up to the time-out.
template <typename Pred>
bool WaitFor(std::mutex& oLock, std::condition_variable& oCond, std::chrono::milliseconds tTimeout, Pred pred)
{
    // The predicate runs under the lock and is tested before the first wait, so an event that came
    // earlier is not missed. On a time-out the result is the predicate's last answer.
    std::unique_lock<std::mutex> lock(oLock);
    return oCond.wait_for(lock, tTimeout, pred);
}

// What reached a receiver: per image the left frame index, the surface count and the frame
// information; per result its frame index.
class RecordingReceiver final : public IQxDataCaptureCallBack {
public:
    struct Image {
        uint64_t nLeftIndex;
        uint32_t nSurfaces;
        SQxFrameProps sProps;
    };

    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection* pICollection, const SQxFrameProps* pProps) override
    {
        // The index stays ~0 when the collection has no surface 0, which a test can tell from a
        // real frame index of 0. The frame information is copied, so nothing points at pProps
        // after the callback.
        Image sImage{~0ull, pICollection->GetCount(), *pProps};
        QxRef<IQxSurface> oLeft;
        if (pICollection->GetSurface(0, oLeft.Out())) {
            sImage.nLeftIndex = oLeft->GetFrameIndex();
        }
        {
            // Locked just for the push; the calls into the collection and the surface are made
            // without holding m_oLock.
            std::lock_guard<std::mutex> guard(m_oLock);
            m_vetImages.push_back(sImage);
        }
        m_oCond.notify_all();
    }
    void OnCaptureData(IQxUnknown*, IQxDetectResult* pIResult) override
    {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            // Keeps the index alone and takes no reference, so recording does not prolong the life
            // of a result.
            m_vetResults.push_back(pIResult->GetFrameIndex());
        }
        m_oCond.notify_all();
    }
    void OnCaptureLaserBlock(IQxDevice*, IQxDataBlock*) override {}

    std::vector<Image> Images()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetImages;
    }
    std::vector<uint64_t> Results()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetResults;
    }
    // The lists are never cleared, so n counts from the creation of the receiver.
    bool WaitImages(size_t n, std::chrono::milliseconds tTimeout = 5s)
    {
        return WaitFor(m_oLock, m_oCond, tTimeout, [&] { return m_vetImages.size() >= n; });
    }
    bool WaitResults(size_t n, std::chrono::milliseconds tTimeout = 5s)
    {
        return WaitFor(m_oLock, m_oCond, tTimeout, [&] { return m_vetResults.size() >= n; });
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_oCond;
    std::vector<Image> m_vetImages;
    std::vector<uint64_t> m_vetResults;
};

// What reached the test-data notify, in order.
// One fake sibling library, its device, the engine, and optionally a test factory with a
// recording notify published in the global settings.
class SiblingCaptureTest : public WorkDirTest {
protected:
    // The engine goes before the device it works with, and the factory is withdrawn from the
    // global settings before the test drops its own reference. The log is destroyed last, so it is
    // still there while the others are released. The receiver and the notify are members and
    // outlast all of this.
    void TearDown() override
    {
        m_oEngine.Reset();
        m_oDevice.Reset();
        QxPublishTestFactory(nullptr);
        m_oFactory.Reset();
        QxLogUtils::Destroy();
    }

    // Has to run before anything that uses Entry. "QxCorvaneDevice" becomes libQxCorvaneDevice.so
    // in the fakes folder.
    void Load(const char* szName)
    {
        QxLogUtils::Init();
        const std::string strPath = std::string(QXLD_FAKES_DIR) + "/lib" + szName + ".so";
        // RTLD_LOCAL keeps the library's symbols out of the global scope, so its functions are
        // reached through Entry and equal names in two fakes do not mix. RTLD_NOW makes an
        // unresolved symbol fail here and not at a first call.
        m_pLibrary = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_pLibrary, nullptr) << dlerror();
        // The fixture does not unload the library, so its static data can survive into the next
        // test of the same process; the hook is called before each use for that reason.
        Entry<decltype(&QxFakeReset)>("QxFakeReset")();
        ASSERT_TRUE(QxCreateDataCaptureEngine(m_oEngine.Out()));
    }

    void MakeCorvane()
    {
        Load("QxCorvaneDevice");
        SQxLdEyeDeviceInfoEx sInfo{};
        sInfo.sBase.nDeviceType = QXLD_DEVICE_CORVANE;
        sInfo.nModelCode = 0x2000;
        ASSERT_TRUE(Entry<decltype(&QxCreateSmartDevice)>("QxCreateSmartDevice")(&sInfo, nullptr, nullptr,
                                                                                   m_oDevice.Out()));
    }

    void MakeDalbox()
    {
        Load("QxDalboxDevice");
        SQxLdEyeDeviceInfoEx sInfo{};
        sInfo.sBase.nDeviceType = QXLD_DEVICE_DALBOX;
        ASSERT_TRUE(Entry<decltype(&QxCreateDalboxDevice)>("QxCreateDalboxDevice")(&sInfo, nullptr, nullptr,
                                                                                     m_oDevice.Out()));
    }

    // A test factory whose notify is m_oNotify, published before the capture is made.
    void UseNotify()
    {
        ASSERT_TRUE(QxCreateTestFactory(m_oFactory.Out()));
        // The notify is set before publishing, so whoever picks up the published factory finds it
        // complete.
        m_oFactory->SetTestDataNotify(m_oNotify.Get());
        QxPublishTestFactory(m_oFactory.Get());
    }

    // Looks a function up by name in the loaded library. Callers take the type from decltype of
    // the declaration, which checks the arguments without linking to the function. A missing
    // symbol is a non-fatal failure and gives null, because ASSERT cannot be used in a function
    // that returns a value.
    template <typename Fn>
    Fn Entry(const char* szName)
    {
        void* p = m_pLibrary != nullptr ? dlsym(m_pLibrary, szName) : nullptr;
        EXPECT_NE(p, nullptr) << szName;
        return reinterpret_cast<Fn>(p);
    }

    // Scripting hooks on m_oDevice.
    void SetPushMode(bool bPush)
    {
        // The scripting hooks answer 0 on success, here and in the helpers below.
        ASSERT_EQ(Entry<decltype(&QxFakeSetPushMode)>("QxFakeSetPushMode")(m_oDevice.Get(), bPush), 0);
    }
    void QueuePairs(int nCount, int nIntervalMs, uint64_t nFirst)
    {
        auto fnQueue = Entry<decltype(&QxFakeQueuePairs)>("QxFakeQueuePairs");
        ASSERT_EQ(fnQueue(m_oDevice.Get(), nCount, nIntervalMs, nFirst), 0);
    }
    void QueueResults(std::vector<uint64_t> vet)
    {
        ASSERT_EQ(Entry<decltype(&QxFakeQueueResults)>("QxFakeQueueResults")(m_oDevice.Get(), vet.data(),
                                                                           static_cast<int>(vet.size())),
                  0);
    }
    void SetAnswers(int nStart, int nStop)
    {
        auto fnSet = Entry<decltype(&QxFakeSetCaptureAnswers)>("QxFakeSetCaptureAnswers");
        ASSERT_EQ(fnSet(m_oDevice.Get(), nStart, nStop), 0);
    }
    void SetCapturing(bool b)
    {
        ASSERT_EQ(Entry<decltype(&QxFakeSetCapturing)>("QxFakeSetCapturing")(m_oDevice.Get(), b), 0);
    }
    // The field order is that of the array the hook fills.
    struct Counts {
        int nStarts, nStops, nLockedStarts, nLockedStops, nLastDetectType, nLocks, nUnlocks;
    };
    Counts DeviceCounts()
    {
        int n[7] = {};
        EXPECT_EQ(Entry<decltype(&QxFakeCaptureCounts)>("QxFakeCaptureCounts")(m_oDevice.Get(), n), 0);
        // Copied by position: n[0] becomes nStarts and n[4] nLastDetectType. A change to the
        // hook's order has to be repeated in Counts.
        return {n[0], n[1], n[2], n[3], n[4], n[5], n[6]};
    }

    void* m_pLibrary = nullptr;
    QxRef<IQxDataCaptureEngine> m_oEngine;
    QxRef<IQxDevice> m_oDevice;
    // Created with the fixture, so a test can hand it to a capture without making one.
    QxRef<RecordingReceiver> m_oReceiver{new RecordingReceiver()};
    QxRef<RecordingNotify> m_oNotify{new RecordingNotify()};
    QxRef<IQxTestFactory> m_oFactory;
};

}  // namespace qxtest
