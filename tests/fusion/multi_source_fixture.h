// Several simulated heads on loopback, each with its own address (derived from the test's
// name) and stream, opened as head devices, with multi-device product records in their flash;
// and the group source over them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "capture/algo_factory.h"
#include "fusion/mul_dev_laser_result.h"
#include "fusion/multi_eye_source_data.h"
#include "head/head_timing.h"
#include "head/xilinx_device_info.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/event.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface_collection.h"
#include "kernel/surface_pool.h"
#include "sim/sim_head.h"
#include "sim/sim_head_group.h"
#include "sim/sim_stream.h"
#include "support/test_env.h"

namespace multi_source_fixture {

// Group data of one head: index, order, Y range (none when dLow > dHigh) and an offset along
// the group's Y in the convert matrix.
struct SHeadPlan {
    int32_t nGroupIndex = 1;
    int32_t nOrder = -1;  // -1: none stored
    double dYLow = 1.0;
    double dYHigh = 0.0;
    double dOffsetY = 0.0;
    bool bProduct = true;
    const double* pdPose = nullptr;  // a whole convert matrix (12 doubles) instead of the offset
    // Version 4 stamps in 10 us ticks wrapping every 5.24 s; scripted stamps take version 1
    // (10 ns ticks in 31 bits).
    uint32_t nHardwareVersion = 4;
};

inline SQxMulDevProductData ProductOf(const SHeadPlan& p)
{
    SQxMulDevProductData s;
    s.nGroupIndex = p.nGroupIndex;
    s.dConvertMatrix[0] = s.dConvertMatrix[5] = s.dConvertMatrix[10] = 1.0;
    s.dConvertMatrix[7] = p.dOffsetY;
    if (p.pdPose != nullptr) {
        std::copy(p.pdPose, p.pdPose + 12, s.dConvertMatrix);
    }
    s.bHasOrder = p.nOrder != -1;
    s.nOrder = p.nOrder;
    s.bHasYRange = p.dYLow <= p.dYHigh;
    s.dYRange[0] = p.dYLow;
    s.dYRange[1] = p.dYHigh;
    return s;
}

// One gathered result of the source, or null; the stop event is set after nStopAfterMs (a
// gather that waits longer fails the test by its result, never hangs it).
inline QxRef<CQxTrellonDetectMulDevLaserResult> GatherWithin(CQxMultiEyeSourceData* pSource, IQxEvent* pIStop,
                                                             int nStopAfterMs, int* pnCode = nullptr)
{
    pIStop->Reset();
    std::mutex oLock;
    std::condition_variable oCond;
    bool bDone = false;
    std::thread oWatch([&] {
        std::unique_lock<std::mutex> lock(oLock);
        if (!oCond.wait_for(lock, std::chrono::milliseconds(nStopAfterMs), [&] { return bDone; })) {
            pIStop->Set();
        }
    });
    IQxDetectResult* pIResult = nullptr;
    const int nCode = pSource->GetAutoDetectResult(&pIResult, pIStop);
    {
        std::lock_guard<std::mutex> guard(oLock);
        bDone = true;
    }
    oCond.notify_all();
    oWatch.join();
    if (pnCode != nullptr) {
        *pnCode = nCode;
    }
    return QxRef<CQxTrellonDetectMulDevLaserResult>(static_cast<CQxTrellonDetectMulDevLaserResult*>(pIResult));
}

class MultiSourceTest : public qxtest::WorkDirTest {
protected:
    struct SHead {
        std::unique_ptr<CQxSimHead> pHead;
        std::unique_ptr<CQxSimStream> pStream;
        QxRef<IQxDevice> device;
    };

    void SetUp() override
    {
        QxLogUtils::Init();
        SQxHeadTiming sTiming;
        sTiming.nCommandTimeoutMs = 1000;
        sTiming.nConnectTries = 2;
        sTiming.nConnectRetrySleepMs = 20;
        sTiming.nOneWayPrevWaitMs = 500;
        QxHeadTiming::SetForTest(sTiming);
        ASSERT_TRUE(QxCreateRandomMemPool(60.0, m_pool.Out()));
        ASSERT_TRUE(QxCreateSurfacePool(m_pool.Get(), m_surfaces.Out()));
        ASSERT_TRUE(QxGetEyeAlgoFactory(m_factory.Out()));
        ASSERT_TRUE(QxKernel::QxCreateEvent(true, false, m_stop.Out()));
    }

    void TearDown() override
    {
        if (m_source) {
            m_source->StopAutoDetect();
        }
        m_source.Reset();
        for (SHead& h : m_heads) {
            if (h.device) {
                h.device->Close();
                h.device->Stop();
            }
            h.device.Reset();
        }
        for (SHead& h : m_heads) {
            h.pStream.reset();
            h.pHead->Stop();
        }
        m_heads.clear();
        m_factory.Reset();
        m_surfaces.Reset();
        m_pool.Reset();
        QxHeadTiming::ResetForTest();
        QxLogUtils::Destroy();
    }

    // The address of head k of this test: the test's own loopback address, the last number
    // counted up.
    static std::string AddressOf(size_t k)
    {
        const std::string strBase = qxtest::UniqueLoopback();
        const size_t nDot = strBase.rfind('.');
        const int nLast = std::stoi(strBase.substr(nDot + 1));
        return strBase.substr(0, nDot + 1) + std::to_string((nLast - 1 + static_cast<int>(k)) % 254 + 1);
    }

    // Starts a simulated head with the plan's product record and opens it. nRegCapability:
    // the head's feature bits.
    IQxDevice* AddHead(const SHeadPlan& sPlan, uint32_t nRegCapability = 0, double dRate = 0.0)
    {
        SHead h;
        SQxSimHeadConfig sConfig;
        sConfig.strAddress = AddressOf(m_heads.size());
        sConfig.nRegCapability = nRegCapability;
        sConfig.nHardwareVersion = sPlan.nHardwareVersion;
        h.pHead = std::make_unique<CQxSimHead>(sConfig);
        std::string strError;
        EXPECT_TRUE(h.pHead->Start(&strError)) << strError;
        if (sPlan.bProduct) {
            QxSimGroup::SetProductData(*h.pHead, ProductOf(sPlan));
        }
        SQxSimStreamConfig sStream;
        sStream.dRate = dRate;
        sStream.sFrame.sLeft = {16, 8, 100, 200, false, 1};
        sStream.sFrame.sRight = {16, 8, 90, 200, false, 50};
        sStream.sFrame.vetPoints = m_vetPoints.empty() ? SQxSimScene{}.LaserLine() : m_vetPoints;
        if (m_fnShape) {
            sStream.fnShapeFrame = m_fnShape;
            m_fnShape = nullptr;
        }
        h.pStream = std::make_unique<CQxSimStream>(*h.pHead, sStream);
        // The full-width ROI streams without picture transfer.
        h.pHead->Registers().Poke(0x710004, 0, {0x00, 0x10, 0, 0});
        SQxNetCardInfo sCard{};
        SQxLdEyeDeviceInfoEx sInfo{};
        const std::vector<uint8_t> vet = h.pHead->Description();
        EXPECT_TRUE(ParseDeviceInfoReply(vet.data(), static_cast<uint32_t>(vet.size()), &sCard, &sInfo));
        sInfo.sNetCard = sCard;
        IQxKestrinDevice* pIHead = nullptr;
        EXPECT_TRUE(QxCreateXilinxTrellonDevice(&sInfo, m_surfaces.Get(), m_pool.Get(), &pIHead));
        h.device = QxRef<IQxDevice>(pIHead);
        SQxDeviceOpenParam sParam{};
        EXPECT_EQ(h.device->Open(&sParam), 0);
        m_heads.push_back(std::move(h));
        return m_heads.back().device.Get();
    }

    std::vector<IQxDevice*> Devices()
    {
        std::vector<IQxDevice*> vet;
        for (SHead& h : m_heads) {
            vet.push_back(h.device.Get());
        }
        return vet;
    }

    bool MakeSource(std::vector<IQxDevice*> vetDevices = {})
    {
        m_source.Reset();
        if (vetDevices.empty()) {
            vetDevices = Devices();
        }
        return QxCreateMultiEyeSourceData(m_pool.Get(), m_factory.Get(), m_surfaces.Get(), vetDevices, m_source.Out());
    }

    QxRef<CQxTrellonDetectMulDevLaserResult> Gather(int* pnCode = nullptr, int nStopAfterMs = 5000)
    {
        return GatherWithin(m_source.Get(), m_stop.Get(), nStopAfterMs, pnCode);
    }

    // The frame indexes of a result's records, in record order.
    static std::vector<uint64_t> IndexesOf(CQxTrellonDetectMulDevLaserResult* p)
    {
        std::vector<uint64_t> vet;
        for (const SQxBlockResultPair& s : p->Pairs()) {
            vet.push_back(s.pIResultBlock->GetFrameIndex());
        }
        return vet;
    }

    // Pushes the frames on head k.
    void Push(size_t k, const std::vector<uint32_t>& vetIndexes) { m_heads[k].pStream->PushIndexes(vetIndexes); }

    // The values the head's trigger-mode register was given, in order.
    std::vector<uint32_t> TriggerWrites(size_t k)
    {
        std::vector<uint32_t> vet;
        for (const SQxSimRegWrite& w : m_heads[k].pHead->Registers().Writes()) {
            if (w.nAddress == 0x10001C && w.vetData.size() >= 4) {
                vet.push_back(QxWire::GetU32LE(w.vetData.data()));
            }
        }
        return vet;
    }
    // Makes command nCommand of head k answer nCode from now on.
    void FailCommand(size_t k, uint32_t nCommand, int32_t nCode)
    {
        m_heads[k].pHead->SetCommand(nCommand, [nCode](const SQxSimPacket&, std::vector<uint8_t>&) { return nCode; });
    }
    void ClearWrites()
    {
        for (SHead& h : m_heads) {
            h.pHead->Registers().ClearWrites();
        }
    }

    QxRef<IQxRandomMemBlockPool> m_pool;
    QxRef<IQxSurfacePool> m_surfaces;
    QxRef<IQxEyeAlgoFactory> m_factory;
    QxRef<IQxEvent> m_stop;
    std::vector<SHead> m_heads;
    QxRef<CQxMultiEyeSourceData> m_source;
    std::vector<SQxSimPoint> m_vetPoints;  // the points of every head's frames (empty: the scene's line)
    std::function<void(uint32_t, SQxSimLaserFrame&)> m_fnShape;  // for the next AddHead's stream
};

}  // namespace multi_source_fixture
