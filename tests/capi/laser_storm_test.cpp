// A storm of host threads on one laser-line tool while it streams: workers call a table of its
// exports (copy-outs into real buffers, getters, setters, single detections), one thread stops
// and restarts the run, another ends and begins the tool. It runs a few seconds, or
// QXLD_STORM_SECONDS; a watchdog ends the process on a hang, and every row must have
// succeeded at least once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/laser_fixture.h"

namespace {

using namespace std::chrono_literals;
using qxtest::BatchLog;

constexpr int kCapacity = 4096;

double StormSeconds()
{
    const char* sz = std::getenv("QXLD_STORM_SECONDS");
    const double d = sz != nullptr ? std::atof(sz) : 0.0;
    return d > 0.0 ? d : 3.0;
}

// One export of the table: fn returns 0 when the call did what it is for.
struct SStormRow {
    const char* szName;
    std::function<int(QxLdDeviceHandle)> fn;
    std::atomic<uint64_t> nCalls{0};
    std::atomic<uint64_t> nZero{0};
};

class LaserStorm : public qxtest::LaserHeadTest {
protected:
    void _ShapeStream(SQxSimStreamConfig& s) override
    {
        s.sFrame.sLeft = {16, 8, 100, 200, false, 1};
        s.sFrame.sRight = {16, 8, 90, 200, false, 50};
    }
};

// The table the workers call; each call has buffers of its own.
std::vector<std::unique_ptr<SStormRow>> MakeRows()
{
    std::vector<std::unique_ptr<SStormRow>> vet;
    auto add = [&](const char* szName, std::function<int(QxLdDeviceHandle)> fn) {
        auto p = std::make_unique<SStormRow>();
        p->szName = szName;
        p->fn = std::move(fn);
        vet.push_back(std::move(p));
    };
    add("DetectLaser", [](QxLdDeviceHandle h) { return QxLd_DetectLaser(h, 0); });
    add("GetLaser3DResult", [](QxLdDeviceHandle h) {
        std::vector<SQxLd3DPosition> vet(kCapacity);
        int n = kCapacity;
        const int nRet = QxLd_GetLaser3DResult(h, vet.data(), &n);
        return nRet == 0 && n > 0 ? 0 : -1;
    });
    add("GetLaser2DResult", [](QxLdDeviceHandle h) {
        std::vector<SQxLd2DPosition> vet(kCapacity);
        int n = kCapacity;
        const int nRet = QxLd_GetLaser2DResult(h, vet.data(), &n);
        return nRet == 0 && n > 0 ? 0 : -1;
    });
    add("GetLaser2DFResult", [](QxLdDeviceHandle h) {
        std::vector<SQxLd2DPositionF> vet(kCapacity);
        int n = kCapacity;
        const int nRet = QxLd_GetLaser2DFResult(h, vet.data(), &n);
        return nRet == 0 && n > 0 ? 0 : -1;
    });
    add("GetLaserResultPointCount", [](QxLdDeviceHandle h) { return QxLd_GetLaserResultPointCount(h) > 0 ? 0 : -1; });
    add("GetLaserImageResult", [](QxLdDeviceHandle h) {
        SQxLdImageData* pLeft = nullptr;
        SQxLdImageData* pRight = nullptr;
        const int nRet = QxLd_GetLaserImageResult(h, &pLeft, &pRight);
        const bool bPixels = nRet == 0 && pLeft != nullptr && pLeft->pData != nullptr && pRight != nullptr;
        QxLd_ReleaseImage(&pLeft);
        QxLd_ReleaseImage(&pRight);
        return bPixels ? 0 : -1;
    });
    add("GetLaserSlot3DResult", [](QxLdDeviceHandle h) {
        SQxLd3DPosition aPeaks[16]{};
        SQxLd3DPosition aValleys[16]{};
        int nPeaks = 16;
        int nValleys = 16;
        return QxLd_GetLaserSlot3DResult(h, aPeaks, &nPeaks, aValleys, &nValleys);
    });
    add("GetLaserSlotResultPeakPonitCount", [](QxLdDeviceHandle h) {
        QxLd_GetLaserSlotResultPeakPonitCount(h);
        return 0;
    });
    add("SetLaserMinSlotDeep", [](QxLdDeviceHandle h) {
        static std::atomic<int> s_nTurn{0};
        return QxLd_SetLaserMinSlotDeep(h, (s_nTurn++ & 1) != 0 ? 50.0 : 2.0);
    });
    add("SetLaserLineFixedStep", [](QxLdDeviceHandle h) { return QxLd_SetLaserLineFixedStep(h, 0.0); });
    add("GetLaserLineFixedStep", [](QxLdDeviceHandle h) {
        double d = -1.0;
        return QxLd_GetLaserLineFixedStep(h, &d);
    });
    add("ConfigLaserObjRunSpeedValue", [](QxLdDeviceHandle h) { return QxLd_ConfigLaserObjRunSpeedValue(h, 100.0); });
    // Did its work when it saw the run going.
    add("IsAutoDetecting", [](QxLdDeviceHandle h) {
        int nStatus = 1;
        return QxLd_IsAutoDetecting(h, &nStatus) && nStatus == 0 ? 0 : -1;
    });
    return vet;
}

TEST_F(LaserStorm, HostThreadsCallTheToolWhileItStreams)
{
    const double dSeconds = StormSeconds();
    auto vetRows = MakeRows();
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    BatchLog oLog;
    ASSERT_EQ(QxLd_StartAutoDetect(m_hDevice, 0, &BatchLog::OnPlain, &oLog), 0);

    std::atomic<bool> bStop{false};
    std::atomic<uint64_t> nRestarts{0};
    std::atomic<uint64_t> nRebegins{0};
    std::mutex oLock;
    std::condition_variable oCond;
    bool bFinished = false;
    // A hang leaves the threads unjoinable: the watchdog says where the calls stood and ends
    // the process.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(oLock);
        const auto tpLimit = std::chrono::steady_clock::now() + std::chrono::duration<double>(dSeconds) + 120s;
        if (!oCond.wait_until(lock, tpLimit, [&] { return bFinished; })) {
            std::fprintf(stderr, "LaserStorm: hang; calls per row:\n");
            for (const auto& p : vetRows) {
                std::fprintf(stderr, "  %s %llu (%llu zero)\n", p->szName,
                             static_cast<unsigned long long>(p->nCalls.load()),
                             static_cast<unsigned long long>(p->nZero.load()));
            }
            std::abort();
        }
    });

    std::vector<std::thread> vetThreads;
    constexpr int kWorkers = 4;
    for (int w = 0; w < kWorkers; ++w) {
        vetThreads.emplace_back([&, w] {
            for (size_t i = static_cast<size_t>(w); !bStop; ++i) {
                SStormRow& r = *vetRows[i % vetRows.size()];
                const int nRet = r.fn(m_hDevice);
                ++r.nCalls;
                r.nZero += nRet == 0 ? 1 : 0;
            }
        });
    }
    // Paces the togglers: a phase lasts until what it waits for happened or the storm is over,
    // at most tLimit.
    auto fnWaitFor = [&](const std::function<bool()>& fnDone, std::chrono::milliseconds tLimit) {
        qxtest::WaitUntil([&] { return bStop || fnDone(); }, tLimit);
    };
    auto fnZeros = [&] {
        std::vector<uint64_t> vet;
        for (const auto& p : vetRows) {
            vet.push_back(p->nZero);
        }
        return vet;
    };
    std::atomic<uint64_t> nCycles{0};
    // Stops the run until every row succeeded again (a single detection needs a head that does
    // not stream), then starts it until it delivered.
    vetThreads.emplace_back([&] {
        while (!bStop) {
            QxLd_StopAutoDetect(m_hDevice);
            const std::vector<uint64_t> vetBefore = fnZeros();
            fnWaitFor([&] {
                for (size_t i = 0; i < vetRows.size(); ++i) {
                    if (vetRows[i]->nZero == vetBefore[i]) {
                        return false;
                    }
                }
                return true;
            }, 1s);
            const size_t nBatches = oLog.nBatches;
            if (QxLd_StartAutoDetect(m_hDevice, 0, &BatchLog::OnPlain, &oLog) == 0) {
                ++nRestarts;
            }
            // A loaded machine may take long for the first line of a run.
            fnWaitFor([&] { return oLog.nBatches > nBatches; }, 60s);
            ++nCycles;
        }
    });
    // Ends and begins the tool after each stop and start.
    vetThreads.emplace_back([&] {
        while (!bStop) {
            const uint64_t nBefore = nCycles;
            fnWaitFor([&] { return nCycles > nBefore; }, 60s);
            QxLd_EndDetectLaser(m_hDevice);
            if (QxLd_BeginDetectLaser(m_hDevice) == 0) {
                ++nRebegins;
            }
        }
    });

    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(dSeconds);
    while (std::chrono::steady_clock::now() < tpEnd) {
        std::this_thread::sleep_for(50ms);
    }
    // Every thread has had a turn: the run was stopped and started, the tool ended and begun.
    EXPECT_TRUE(qxtest::WaitUntil([&] { return nCycles >= 2 && nRebegins >= 1; }, 60s));
    bStop = true;
    for (std::thread& t : vetThreads) {
        t.join();
    }
    QxLd_StopAutoDetect(m_hDevice);
    QxLd_EndDetectLaser(m_hDevice);
    {
        std::lock_guard<std::mutex> lock(oLock);
        bFinished = true;
    }
    oCond.notify_all();
    watchdog.join();

    for (const auto& p : vetRows) {
        std::printf("LaserStorm: %-34s %8llu calls, %8llu did their work\n", p->szName,
                    static_cast<unsigned long long>(p->nCalls.load()), static_cast<unsigned long long>(p->nZero.load()));
        SCOPED_TRACE(p->szName);
        EXPECT_GT(p->nCalls.load(), 0u);
        EXPECT_GT(p->nZero.load(), 0u) << "no call of this row did its work";
    }
    EXPECT_GT(oLog.nBatches.load(), 0u);
    EXPECT_GT(nRestarts.load(), 0u);
    EXPECT_GT(nRebegins.load(), 0u);
}

}  // namespace
