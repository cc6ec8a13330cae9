// Local detection against a streaming simulated head: the fake laser-scan module loaded for
// its device, and a receiver that records what a data-source capture hands on.
#pragma once

#include <dlfcn.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "capture/algo_factory.h"
#include "capture/data_capture.h"
#include "detect/detect_laser_result.h"
#include "fakes/fake_algo_modules.h"
#include "head_capture/capture_fixture.h"
#include "kernel/surface.h"
#include "kernel/surface_collection.h"

namespace qxtest {

// Per callback: "D<points>" for OnCaptureData, "I<surfaces>" for OnCaptureImage.
class LaserReceiver final : public IQxDataCaptureCallBack {
public:
    void OnCaptureImage(IQxUnknown* pISource, IQxSurfaceCollection* pICollection, const SQxFrameProps* pProps) override
    {
        // The sum of both values is kept, so a total of zero shows that frame index and time stamp
        // were zero in every image call.
        _Add("I" + std::to_string(pICollection->GetCount()), pISource, pProps->nFrameIndex + pProps->nTimeStamp);
    }
    void OnCaptureData(IQxUnknown* pISource, IQxDetectResult* pIResult) override
    {
        // Stays -1 if the result is of another type, so "D-1" marks a wrong type and "D0" an empty
        // laser result.
        int32_t nCount = -1;
        if (auto* p = dynamic_cast<IQxDetectLaserResult*>(pIResult)) {
            p->Get3DResult(0, &nCount);
        }
        _Add("D" + std::to_string(nCount), pISource, 0);
    }
    void OnCaptureLaserBlock(IQxDevice*, IQxDataBlock*) override {}

    std::vector<std::string> Calls()
    {
        // A copy is returned, so a test can walk it while the capture thread goes on adding calls.
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetCalls;
    }
    bool WaitCalls(size_t n, int nMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        // Waits for at least n calls, counting those already recorded, and returns false when the
        // time runs out.
        return m_cv.wait_for(lock, std::chrono::milliseconds(nMs), [&] { return m_vetCalls.size() >= n; });
    }
    IQxUnknown* Source()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_pISource;
    }
    uint64_t PropsSum()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_nPropsSum;
    }

private:
    void _Add(std::string str, IQxUnknown* pISource, uint64_t nProps)
    {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_vetCalls.push_back(std::move(str));
            m_pISource = pISource;
            m_nPropsSum += nProps;
        }
        // Notified after the lock is released, so the woken waiter can take the mutex at once.
        m_cv.notify_all();
    }
    std::mutex m_oLock;
    std::condition_variable m_cv;
    std::vector<std::string> m_vetCalls;
    // Last source seen, held without a reference and meant for comparing pointers.
    IQxUnknown* m_pISource = nullptr;
    uint64_t m_nPropsSum = 0;
};

class LaserScanTest : public CaptureTest {
protected:
    void SetUp() override
    {
        // Overwrites the value, because a test may have pointed the variable elsewhere and it
        // lasts for the whole process.
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
        CaptureTest::SetUp();
        ASSERT_TRUE(QxGetEyeAlgoFactory(m_pFactory.Out()));
    }
    void TearDown() override
    {
        m_pFactory.Reset();
        CaptureTest::TearDown();
    }

    SQxSimStreamConfig StreamConfig() override
    {
        SQxSimStreamConfig c = CaptureTest::StreamConfig();
        // A test that wants another rate sets m_dRate before it opens the device.
        c.dRate = m_dRate;
        return c;
    }

    // A hook of the laser-scan module (loaded by then).
    template <typename Fn>
    static Fn ScanHook(const char* szName)
    {
        const std::string strPath = std::string(QXLD_FAKES_DIR) + "/libAlgoLaserScan.so";
        // RTLD_NOLOAD finds the library if it is already in the process and does not load it, so
        // the hook reaches the same instance the adapter uses; otherwise null is returned.
        void* h = dlopen(strPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr) {
            return nullptr;
        }
        Fn fn = reinterpret_cast<Fn>(dlsym(h, szName));
        // Gives back the reference dlopen just took. The function pointer stays usable as long as
        // the module's loader keeps the library open.
        dlclose(h);
        return fn;
    }
    static int ScanCalls() { return ScanHook<int (*)()>("fakeScanCalls")(); }
    static SQxFakeScanCall LastScan() { return ScanHook<FnFakeScanLastCall>("fakeScanLastCall")(); }

    // Mean byte of an image filled to 1536 x 2048 (what the module computes from it).
    static double FilledMean(IQxSurface* pISurface)
    {
        SQxSurfaceLock s{};
        EXPECT_TRUE(pISurface->Lock(&s));
        uint64_t nSum = 0;
        for (uint32_t r = 0; r < s.nFrameHeight; ++r) {
            for (uint32_t c = 0; c < s.nFrameWidth * s.nChannels; ++c) {
                nSum += s.pData[size_t(r) * s.nPitch + c];
            }
        }
        // Divides by the full 1536 x 2048 and not by the frame's own size, so pixels outside a
        // smaller frame count as zero: a frame of half the width with all bytes 100 gives 50.
        const double dBytes = 1536.0 * 2048.0 * s.nChannels;
        pISurface->Unlock();
        return double(nSum) / dBytes;
    }

    // The records of a result against the fake module's answer for node g = kept[i].
    static void ExpectNodes(IQxDetectLaserResult* pIResult, const std::vector<int>& vetKept, double dXOffset,
                            double dYSign)
    {
        QxRef<IQxSurface> left, right;
        ASSERT_TRUE(pIResult->GetLRSurface(left.Out(), right.Out()));
        const double dLeftMean = FilledMean(left.Get());
        const double dRightMean = FilledMean(right.Get());
        int32_t n3 = -1, n2 = -1;
        const auto* p3 = static_cast<const SQxLd3DPosition*>(pIResult->Get3DResult(0, &n3));
        const auto* p2 = static_cast<const SQxLd2DPosition*>(pIResult->Get2DResult(0, &n2));
        ASSERT_EQ(n3, int32_t(vetKept.size()));
        ASSERT_EQ(n2, n3);
        ASSERT_NE(p3, nullptr);
        ASSERT_NE(p2, nullptr);
        for (int i = 0; i < n3; ++i) {
            // Position i and node g differ after filtering. With vetKept {0, 3, 4}, record 1 must
            // have index 1 but the values of node 3: z = 103, left point (30, 60), right point
            // (90, 120).
            const int g = vetKept[i];
            EXPECT_EQ(p3[i].nIndex, i);
            EXPECT_NEAR(p3[i].dX, 1.5 * g + dLeftMean + dXOffset, 1e-9) << i;
            EXPECT_NEAR(p3[i].dY, dYSign * (2.0 * g + 1.0 + dRightMean), 1e-9) << i;
            EXPECT_DOUBLE_EQ(p3[i].dZ, 100.0 + g) << i;
            EXPECT_EQ(p2[i].nIndex, i);
            EXPECT_EQ(p2[i].nLeftX, 10 * g);
            EXPECT_EQ(p2[i].nLeftY, 20 * g);
            EXPECT_EQ(p2[i].nRightX, 30 * g);
            EXPECT_EQ(p2[i].nRightY, 40 * g);
        }
    }

    double m_dRate = 200.0;
    QxRef<IQxEyeAlgoFactory> m_pFactory;
};

}  // namespace qxtest
