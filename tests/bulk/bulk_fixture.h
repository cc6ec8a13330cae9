// The SDK running in this process with one simulated Kestrin head looking at a conveyor, the
// fake aggregate and grain-counting modules found by the algorithm factory, and a tool of
// kind 16 or 14 made by the application as the begin exports make it.
#pragma once

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capi/open_device.h"
#include "kestrin_tool_fixture.h"
#include "detect/aggregate_result.h"
#include "detect/eye_device_sink.h"
#include "detect/grains_result.h"
#include "fakes/fake_algo_modules.h"
#include "kernel/safe.h"
#include "qxld/qxld_results.h"
#include "sdk/application.h"
#include "sdk/device_center.h"
#include "sdk/sdk_app.h"
#include "sim/sim_conveyor.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "tools/bulk/bulk_work_loop.h"
#include "support/test_env.h"

namespace qxbulk {

using namespace std::chrono_literals;

constexpr uint32_t kFrameMicros = 5000;  // the conveyor's frames at 200 per second

// What a sink saw of one result.
struct SSeen {
    int32_t nState;
    int32_t nPoints;
    bool bNullPoints;
    uint64_t nTimeStamp;
    uint64_t nFrameIndex;
    double dTotal;
    double dStep;
    double dFirstX;
    int32_t nGrains;
    int32_t nLaserPoints;
    double dFirstLaserX;
    std::vector<SQxLdGrainInfo> vetGrains;
    uint32_t Frame() const { return static_cast<uint32_t>(nFrameIndex); }
};

class RecordingSink final : public IQxEyeDeviceSink {
public:
    void OnDetectResult(IQxDetectResult* pIResult) override
    {
        SSeen s{};
        if (auto* pAggregate = dynamic_cast<CQxDetectAggregateResult*>(pIResult)) {
            s.nState = pAggregate->GetWorkState();
            const SQxLd3DPosition* p = pAggregate->Get3DResult(&s.nPoints);
            s.bNullPoints = p == nullptr;
            s.dFirstX = p != nullptr ? p[0].dX : 0;
            pAggregate->GetStep(&s.dTotal, &s.dStep);
        } else if (auto* pGrains = dynamic_cast<CQxTrellonDetectGrainsResult*>(pIResult)) {
            s.nState = pGrains->GetWorkState();
            const auto* p = static_cast<const SQxLd3DPosition*>(pGrains->GetProcLaserResult(&s.nPoints));
            s.bNullPoints = p == nullptr;
            s.dFirstX = p != nullptr ? p[0].dX : 0;
            const auto* pLaser = static_cast<const SQxLd3DPosition*>(pGrains->GetLaserResult(&s.nLaserPoints));
            s.dFirstLaserX = pLaser != nullptr ? pLaser[0].dX : 0;
            const auto* pInfo = static_cast<const SQxLdGrainInfo*>(pGrains->GetGrainsResult(&s.nGrains));
            if (pInfo != nullptr) {
                s.vetGrains.assign(pInfo, pInfo + s.nGrains);
            }
        } else {
            return;
        }
        s.nTimeStamp = pIResult->GetTimeStamp();
        s.nFrameIndex = pIResult->GetFrameIndex();
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetSeen.push_back(std::move(s));
    }
    void OnLaserResult(IQxDetectLaserResult*, bool) override {}
    std::vector<SSeen> Seen()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetSeen;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetSeen.size();
    }

private:
    std::mutex m_oLock;
    std::vector<SSeen> m_vetSeen;
};

// A hook of a fake module the factory loaded.
template <typename Fn>
Fn Hook(const char* szLibrary, const char* szName)
{
    const std::string strPath = std::string(QXLD_FAKES_DIR) + "/" + szLibrary;
    void* h = dlopen(strPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << strPath;
    if (h == nullptr) {
        return nullptr;
    }
    auto fn = reinterpret_cast<Fn>(dlsym(h, szName));
    dlclose(h);
    EXPECT_NE(fn, nullptr) << szName;
    return fn;
}

template <typename Fn>
Fn AggregateHook(const char* szName)
{
    return Hook<Fn>("libAlgoAggregate.so", szName);
}

template <typename Fn>
Fn CounterHook(const char* szName)
{
    return Hook<Fn>("libAlgoCounter.so", szName);
}

class BulkToolTest : public qxkestrin::KestrinToolTest {
protected:
    void SetUp() override
    {
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
        SQxSimStreamConfig sStream;
        sStream.dRate = 200.0;
        sStream.fnShapeFrame = [this](uint32_t nIndex, SQxSimLaserFrame& f) {
            _AwaitTool(nIndex);
            std::lock_guard<std::mutex> guard(m_oSceneLock);
            QxSimConveyor::Apply(m_sConveyor, nIndex, f);
        };
        StartHead(sStream);
        OpenHead();
    }

    void SetConveyor(const SQxSimConveyor& c)
    {
        std::lock_guard<std::mutex> guard(m_oSceneLock);
        m_sConveyor = c;
    }
    // A conveyor whose loads lie on the given frames; belt at 1000, loads at 700.
    static SQxSimConveyor Loads(std::vector<std::pair<uint32_t, uint32_t>> vetFrames)
    {
        SQxSimConveyor c;
        c.vetLoadFrames = std::move(vetFrames);
        return c;
    }

    // Starts a run into a new sink and lets the head stream until pred holds.
    template <typename Pred>
    QxRef<RecordingSink> RunUntil(Pred pred, bool bStop = true)
    {
        QxRef<RecordingSink> sink(new RecordingSink());
        m_pTool->SetResultSink(sink.Get());
        EXPECT_EQ(m_pTool->StartAutoDetect(true), 0);
        EXPECT_TRUE(qxtest::WaitUntil([&] { return pred(sink.Get()); }, 20s));
        _EndPace();
        if (bStop) {
            EXPECT_EQ(m_pTool->StartAutoDetect(false), 0);
        }
        return sink;
    }
    // Runs until n results reached the sink.
    QxRef<RecordingSink> RunCount(size_t n)
    {
        return RunUntil([n](RecordingSink* s) { return s->Count() >= n; });
    }
    // Runs until a result of frame nFrame or later reached the sink.
    QxRef<RecordingSink> RunPast(uint32_t nFrame)
    {
        return RunUntil([nFrame](RecordingSink* s) {
            const std::vector<SSeen> v = s->Seen();
            return !v.empty() && v.back().Frame() >= nFrame;
        });
    }

    // As RunUntil, with the head sending each frame only once the tool is done with the ones
    // before: no frame waits behind another or arrives while a load is counted, however slowly
    // the tool's threads run, so none is dropped.
    template <typename Pred>
    QxRef<RecordingSink> RunPaced(Pred pred)
    {
        {
            std::lock_guard<std::mutex> guard(m_oPaceLock);
            m_pPacedLoop = dynamic_cast<CQxBulkWorkLoop*>(m_pTool.Get());
            EXPECT_NE(m_pPacedLoop, nullptr);
        }
        return RunUntil(pred);
    }
    void TearDown() override
    {
        _EndPace();
        KestrinToolTest::TearDown();
    }

    std::mutex m_oSceneLock;
    SQxSimConveyor m_sConveyor;

private:
    // The head's stream thread, before it shapes frame nIndex of a start.
    void _AwaitTool(uint32_t nIndex)
    {
        const bool bReady = qxtest::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> guard(m_oPaceLock);
                if (m_pPacedLoop == nullptr) {
                    return true;
                }
                if (nIndex == 0) {
                    m_nDoneAtStart = m_pPacedLoop->FramesDone();
                }
                return m_pPacedLoop->FramesDone() - m_nDoneAtStart >= nIndex;
            },
            20s);
        if (!bReady) {
            ADD_FAILURE() << "the tool never took frame " << nIndex - 1;  // the frame goes anyway
        }
    }
    // The pace lasts one run: the head streams freely again before the tool stops or goes.
    void _EndPace()
    {
        std::lock_guard<std::mutex> guard(m_oPaceLock);
        m_pPacedLoop = nullptr;
    }

    std::mutex m_oPaceLock;
    CQxBulkWorkLoop* m_pPacedLoop = nullptr;  // while a run is paced; the tool outlives the pace
    uint64_t m_nDoneAtStart = 0;              // FramesDone of the tool at frame 0 of the run
};

}  // namespace qxbulk
