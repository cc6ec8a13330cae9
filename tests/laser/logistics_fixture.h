// A logistics head on the simulated head: parameters, memory and colour model of
// CQxSimLogisticsHead, laser lines and box records pushed by the test, colour frames queued for
// the next laser line, and the fake parcel processor and code reader loaded by name.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_fixture.h"
#include "capture/data_capture_engine.h"
#include "detect/eye_device_sink.h"
#include "fakes/fake_algo_modules.h"
#include "head/frames/logistics_addition_data.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_results.h"
#include "sdk/trellon_device_sink.h"
#include "sim/sim_color_camera.h"
#include "sim/sim_frame_builder.h"
#include "sim/sim_logistics.h"
#include "sim/sim_logistics_head.h"
#include "sim/sim_stream.h"
#include "support/log_capture.h"
#include "tools/logistics/detect_logistics.h"

namespace logistics_fixture {

constexpr uint32_t kImageWidth = 160;
constexpr uint32_t kImageHeight = 120;

template <typename Fn>
Fn ModuleHook(const char* szName)
{
    const std::string strPath = std::string(QXLD_FAKES_DIR) + "/libAlgoLogistics.so";
    void* h = dlopen(strPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) {
        return nullptr;
    }
    Fn fn = reinterpret_cast<Fn>(dlsym(h, szName));
    dlclose(h);
    return fn;
}

// What one logistics callback carried, copied out during the call.
struct SCode {
    std::string strText;
    bool bImage;
    int32_t nWidth, nHeight;
    uint8_t nFirstPixel;
};
struct SBox {
    std::vector<SQxLd3DPoint> vetPoints;
    std::vector<SCode> vetQR, vetBar;
    bool bClip;
    int32_t nClipWidth, nClipHeight;
    double dBrightShare;  // share of cut-out pixels at 200 or more
};
struct SCall {
    int32_t nState;
    double dTotleStep;
    bool bReset;
    uint64_t nTimeStamp;
    std::vector<SBox> vetBoxes;
    std::vector<SQxLd3DPosition> vetPoints;  // the frame's points
};

class CallbackLog {
public:
    static void OnLogistics(int32_t nState, const SQxLdLogisticsResultData* pData, void* pUser)
    {
        auto* pLog = static_cast<CallbackLog*>(pUser);
        SCall s{nState, pData->dTotleStep, pData->bAdditionFlag != 0, pData->nTimeStamp, {}, {}};
        if (pData->p3DPositions != nullptr && pData->n3DPositionCnt > 0) {
            s.vetPoints.assign(pData->p3DPositions, pData->p3DPositions + pData->n3DPositionCnt);
        }
        for (int32_t i = 0; i < pData->nObjCount; ++i) {
            const SQxLogisticsObjInfo& o = pData->pObjects[i];
            SBox b{};
            b.vetPoints.assign(o.pPoints, o.pPoints + o.nPointCount);
            for (uint32_t k = 0; k < o.nCodeInfoACount; ++k) {
                b.vetQR.push_back(Code(o.pCodeInfoA[k]));
            }
            for (uint32_t k = 0; k < o.nCodeInfoBCount; ++k) {
                b.vetBar.push_back(Code(o.pCodeInfoB[k]));
            }
            b.bClip = o.bHasClipImage != 0;
            if (b.bClip) {
                b.nClipWidth = o.sClipImage.nWidth;
                b.nClipHeight = o.sClipImage.nHeight;
                const int64_t n = int64_t(o.sClipImage.nWidth) * o.sClipImage.nHeight;
                int64_t nBright = 0;
                const int nChannels = o.sClipImage.nChannels > 0 ? o.sClipImage.nChannels : 1;
                for (int64_t p = 0; p < n; ++p) {
                    nBright += o.sClipImage.pData[p * nChannels] >= 200;
                }
                b.dBrightShare = n > 0 ? double(nBright) / double(n) : 0.0;
            }
            s.vetBoxes.push_back(std::move(b));
        }
        {
            std::lock_guard<std::mutex> guard(pLog->m_oLock);
            pLog->m_vetCalls.push_back(std::move(s));
        }
        pLog->m_cvCalls.notify_all();
    }
    // Waits until n callbacks came; the bound only keeps a lost callback from hanging the test.
    bool WaitCount(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_cvCalls.wait_for(lock, std::chrono::minutes(2), [&] { return m_vetCalls.size() >= n; });
    }
    std::vector<SCall> Calls()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetCalls;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetCalls.size();
    }

private:
    static SCode Code(const SQxLogisticsCodeInfo& c)
    {
        SCode s{c.szText, c.bHasImage != 0, 0, 0, 0};
        if (s.bImage) {
            s.nWidth = c.sImage.nWidth;
            s.nHeight = c.sImage.nHeight;
            s.nFirstPixel = c.sImage.pData[0];
        }
        return s;
    }
    std::mutex m_oLock;
    std::condition_variable m_cvCalls;
    std::vector<SCall> m_vetCalls;
};

class LogisticsTest : public qxtest::HeadCaptureTest {
protected:
    void Configure(SQxSimHeadConfig& c) override
    {
        c.nWidth = kImageWidth;
        c.nHeight = kImageHeight;
        c.nFrameHeaderVersion = m_nFrameHeaderVersion;
    }
    void SetUp() override
    {
        HeadCaptureTest::SetUp();
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
        // The module may not be loaded yet; the first tool loads it.
        if (auto fn = ModuleHook<void (*)()>("fakeLogisticsReset")) {
            fn();
        }
    }
    void TearDown() override
    {
        if (m_pTool) {
            m_pTool->StartAutoDetect(false);
            m_pTool->ClearResultSink();
        }
        m_pTool.Reset();
        m_pSink.Reset();
        if (m_pEngine && Dev() != nullptr) {
            m_pEngine->RemoveCapture(Dev());
        }
        m_pEngine.Reset();
        if (Dev() != nullptr) {
            Dev()->Stop();
        }
        m_pDevice.Reset();
        m_pColor.reset();
        m_pStream.reset();
        m_pLogistics.reset();
        HeadCaptureTest::TearDown();
    }

    // The head's logistics side, a stream of pushed frames and (bColor) a colour camera whose
    // frames wait for the next laser line; then the device and an engine.
    void OpenHead(SQxSimLogisticsConfig sConfig = {}, bool bColor = false)
    {
        m_pLogistics = std::make_unique<CQxSimLogisticsHead>(*m_pHead, sConfig);
        SQxSimStreamConfig c;
        c.dRate = 0;
        c.sFrame.sLeft.nWidth = 0;
        c.sFrame.sRight.nWidth = 0;
        c.sFrame.bLongLayout = true;
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, c);
        if (bColor) {
            SQxSimColorCameraConfig sColor;
            sColor.nWidth = kImageWidth;
            sColor.nHeight = kImageHeight;
            m_pColor = std::make_unique<CQxSimColorCamera>(*m_pHead, sColor);
            m_sModel = ColorModel();
            m_pLogistics->SetColorModel(m_sModel);
        }
        CQxXilinxTrellonDevice* p = OpenDevice();
        if (bColor) {
            EXPECT_EQ(p->EnableRotateRGBImage(false), 0);
            EXPECT_EQ(p->SetCaptureMode(2), 0);
        }
        ASSERT_TRUE(QxCreateDataCaptureEngine(m_pEngine.Out()));
    }

    // Belt 1 m below the head, focal 1000 px, the colour camera 5 mm beside the left one and
    // its image shifted by (3, 2) pixels by the forward map.
    static SQxSimColorModel ColorModel()
    {
        SQxSimColorModel m;
        const double dQ[16] = {1, 0, 0, -(kImageWidth / 2.0), 0, 1, 0, -(kImageHeight / 2.0), 0, 0, 0, 1000.0,
                               0, 0, 1.0 / 60.0, 0};
        std::memcpy(m.dQ, dQ, sizeof(dQ));
        m.dTu = 5.0;
        m.dTv = 0.0;
        m.nShiftU = 3;
        m.nShiftV = 2;
        m.nWidth = kImageWidth;
        m.nHeight = kImageHeight;
        return m;
    }

    CQxDetectLogistics* NewTool()
    {
        const SQxDetectCreateParam sParam{nullptr, m_pEngine.Get(), m_pSurfacePool.Get(), nullptr};
        QxRef<IQxDetect> tool;
        if (!QxCreateDetectLogistics(&sParam, Dev(), tool.Out())) {
            return nullptr;
        }
        m_pTool = QxRef<CQxDetectLogistics>::Share(static_cast<CQxDetectLogistics*>(tool.Get()));
        return m_pTool.Get();
    }

    // A sink for the logistics callback on the tool, then automatic detection.
    void Start()
    {
        const SQxVideoResolution sRes{static_cast<int32_t>(kImageWidth), static_cast<int32_t>(kImageHeight)};
        m_pSink = QxRef<CQxTrellonDeviceSink>(
            new CQxTrellonDeviceSink(&CallbackLog::OnLogistics, &m_oLog, sRes, sRes, m_pSurfacePool.Get()));
        m_pTool->SetResultSink(m_pSink.Get());
        ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
    }

    // One laser line of scan nScan (the last one of the scan with bLast). Heads of the first
    // frame header versions carry the scan number where the encoder count goes; later ones
    // carry it in the frame word and nEncoder as the count.
    void Line(uint32_t nIndex, uint16_t nScan, bool bLast, uint32_t nTimeStamp = 1000, uint16_t nEncoder = 0)
    {
        SQxSimLaserFrame f;
        f.sLeft.nWidth = 0;
        f.sRight.nWidth = 0;
        f.bLongLayout = true;
        f.nTimeStamp = nTimeStamp;
        if (m_nFrameHeaderVersion >= 2) {
            f.nFrameWord = (uint32_t{nScan} << 16) | (nIndex & 0xFFFFu);
            f.nFlagWord = nEncoder | (bLast ? 0x10000u : 0u);
        } else {
            f.nFrameWord = nIndex;
            f.nFlagWord = nScan | (bLast ? 0x10000u : 0u);
        }
        f.vetPoints = {{0.0f, 0.0f, 970.0f, 100}, {0.0f, 10.0f, 970.0f, 100}};
        m_pStream->PushLaserFrame(f);
    }
    void Records(int32_t nScan, const std::vector<SQxSimParcel>& vetParcels)
    {
        SQxSimBoxRecordsOptions sOptions;
        sOptions.bFloatPoints = true;
        sOptions.dGridStep = 5;
        m_pStream->PushTypedRaw(QxSimBoxRecordsMessage(nScan, vetParcels, m_sBelt, sOptions));
    }
    // A colour frame of the parcels (grey, one byte per pixel) queued for the next laser line.
    void Color(uint32_t nFrameWord, const std::vector<SQxSimParcel>& vetParcels, double dTravel = 0,
               uint16_t nEncoder = 17)
    {
        QxSimFrames::SQxSimColorPush s;
        s.nKind = 10;
        s.nFrameWord = nFrameWord;
        s.nEncoder = nEncoder;
        s.nWidth = kImageWidth;
        s.nHeight = kImageHeight;
        s.nOriX = 0;
        s.nOriY = 0;
        s.nChannels = 1;
        std::vector<uint8_t> v = QxSimFrames::ColorPush(s);
        const std::vector<uint8_t> vetPixels = CQxSimLogisticsHead::ColorImage(m_sModel, vetParcels, m_sBelt, dTravel);
        std::memcpy(v.data() + (v.size() - vetPixels.size()), vetPixels.data(), vetPixels.size());
        m_pHead->Push(17, v);
    }
    // Waits for n callbacks.
    bool WaitCalls(size_t n)
    {
        return m_oLog.WaitCount(n);
    }
    // Parameter numbers the head was sent, in order.
    std::vector<uint32_t> ParamIds()
    {
        std::vector<uint32_t> v;
        for (const SQxSimParamCall& c : m_pLogistics->Calls()) {
            v.push_back(c.nId);
        }
        return v;
    }

    uint32_t m_nFrameHeaderVersion = 0;  // set before SetUp runs
    std::unique_ptr<CQxSimLogisticsHead> m_pLogistics;
    std::unique_ptr<CQxSimStream> m_pStream;
    std::unique_ptr<CQxSimColorCamera> m_pColor;
    SQxSimColorModel m_sModel;
    SQxSimBelt m_sBelt;
    QxRef<IQxDataCaptureEngine> m_pEngine;
    QxRef<CQxDetectLogistics> m_pTool;
    QxRef<CQxTrellonDeviceSink> m_pSink;
    CallbackLog m_oLog;
};

}  // namespace logistics_fixture
