// The host callbacks that are no tool's (the plain and the colour capture, the device status
// notifier) under the end contract, on simulated Kestrin heads over loopback. Table 1: while a
// callback is held inside a device export, another thread stops it (or clears the notifier),
// closes its device or destroys the SDK; or the callback itself calls its own stop, its device's
// close or QxLd_Destroy. The call returns with no callback running and none begun after, a refused
// call answers its code, and the device runs again afterwards. Table 2: two heads whose callbacks
// stop or end each other's runs at the same moment: both calls return, one of them QXLD_E_BUSY.
//
// A hang ends the program with a message naming the case (the watchdog of each case).
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <qxld/qxld.h>

#include "capi/host_call_probe.h"
#include "capi/open_device.h"
#include "sim/sim_color_camera.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "support/test_env.h"

namespace callback_end_test {

using namespace std::chrono_literals;
using qxhostcall::CHostCall;
using qxhostcall::CWatchdog;
using qxhostcall::HoldHeadCommand;
using qxhostcall::SGate;
using qxhostcall::SLetGo;
using qxhostcall::SRecorder;

constexpr uint32_t kRegisterRead = 1;   // the head command a device export waits in
constexpr uint32_t kStatusPush = 10004;  // a typed push the head reports as status 22
constexpr int kStatusOfPush = 22;

// A recorder whose first result may call a host export of its own (fnInside) and keep its code.
struct SCaseRecorder : SRecorder {
    int (*fnInside)(void*) = nullptr;
    void* hInside = nullptr;
    std::atomic<int> nInsideCode{-12345};
    std::atomic<bool> bInsideDone{false};
};

void OnFrame(const SQxLdImageData*, const SQxLdImageData*, const SQxLdImageData*, const SQxLdFrameInfo*, void* pUser)
{
    static_cast<SRecorder*>(pUser)->OnResult();
}
void OnColor(const SQxLdImageData*, const SQxLdFrameInfo*, void* pUser) { static_cast<SRecorder*>(pUser)->OnResult(); }
void OnStatus(int nStatus, void* pUser) { static_cast<SRecorder*>(pUser)->OnCallback(nStatus == kStatusOfPush); }

int DeviceExport(void* h)
{
    int nError = 0;
    QxLd_GetTriggerMode(h, &nError);
    return nError;
}

// A kind of callback: how it is set, ended and made to come.
struct SKind {
    const char* szName;
    int (*fnStart)(void* h, SRecorder* p);
    int (*fnStop)(void* h);
    // Its calls come from typed pushes of the head, not from the stream. They run on the thread
    // that reads the head's replies too: a device export there waits out its time-out, so such a
    // callback is held in itself rather than inside an export.
    bool bPushed;
};

const SKind kKinds[] = {
    {"Capture", [](void* h, SRecorder* p) { return QxLd_StartCapture(h, OnFrame, p); },
     [](void* h) { return QxLd_StopCapture(h); }, false},
    {"RGBCapture", [](void* h, SRecorder* p) { return QxLd_StartRGBCapture(h, OnColor, p); },
     [](void* h) { return QxLd_StopRGBCapture(h); }, false},
    {"StatusNotify", [](void* h, SRecorder* p) { return QxLd_SetDeviceStatusNotify(h, OnStatus, p); },
     [](void* h) { return QxLd_SetDeviceStatusNotify(h, nullptr, nullptr); }, true},
};

inline void PrintTo(const SKind& k, std::ostream* os) { *os << k.szName; }

// Where the call comes from and what it is.
enum class EWay { StopWhileHeld, CloseWhileHeld, DestroyWhileHeld, OwnStopInside, CloseInside, DestroyInside };

const char* Name(EWay e)
{
    switch (e) {
    case EWay::StopWhileHeld: return "StopWhileHeld";
    case EWay::CloseWhileHeld: return "CloseWhileHeld";
    case EWay::DestroyWhileHeld: return "DestroyWhileHeld";
    case EWay::OwnStopInside: return "OwnStopInside";
    case EWay::CloseInside: return "CloseInside";
    case EWay::DestroyInside: return "DestroyInside";
    }
    return "?";
}

// The test's own loopback address with its last part moved on by n: one address per head.
std::string HeadAddress(size_t n)
{
    const std::string strBase = qxtest::UniqueLoopback();
    const size_t nDot = strBase.rfind('.');
    const unsigned nLast = static_cast<unsigned>(std::stoul(strBase.substr(nDot + 1)));
    return strBase.substr(0, nDot + 1) + std::to_string(1 + (nLast - 1 + n) % 254);
}

// Two Kestrin heads, each streaming frames with side images and carrying a colour camera.
class CallbackEndTest : public qxtest::WorkDirTest {
protected:
    struct SHead {
        std::string strName;
        std::unique_ptr<CQxSimHead> pHead;
        std::unique_ptr<CQxSimStream> pStream;
        std::unique_ptr<CQxSimColorCamera> pColor;
        QxLdDeviceHandle h = nullptr;
    };

    void SetUp() override
    {
        std::string strList = "[Global]\nDeviceCount=2\n";
        for (size_t i = 0; i < 2; ++i) {
            SHead s;
            s.strName = "Head" + std::to_string(i);
            SQxSimHeadConfig cfg;
            cfg.strAddress = HeadAddress(i);
            cfg.strName = s.strName;
            cfg.nWidth = 320;
            cfg.nHeight = 256;
            s.pHead = std::make_unique<CQxSimHead>(cfg);
            std::string strError;
            ASSERT_TRUE(s.pHead->Start(&strError)) << strError;
            SQxSimStreamConfig sStream;
            sStream.dRate = 50.0;
            sStream.sFrame.sLeft = {64, 32, 10, 20, false, 1};
            sStream.sFrame.sRight = {64, 32, 12, 20, false, 60};
            s.pStream = std::make_unique<CQxSimStream>(*s.pHead, sStream);
            SQxSimColorCameraConfig sColor;
            sColor.dRate = 40.0;
            sColor.bEnabled = false;
            sColor.nWidth = sColor.nSensorWidth = 40;
            sColor.nHeight = sColor.nSensorHeight = 40;
            s.pColor = std::make_unique<CQxSimColorCamera>(*s.pHead, sColor, s.pStream.get());
            strList += "Device" + std::to_string(i) + "=" + cfg.strAddress + "\n";
            m_vetHeads.push_back(std::move(s));
        }
        m_oDir.WriteFile("DeviceList.ini", strList);
        QxLd_SetOutputImageFormat(keLdImage_BGR24);
        ASSERT_NO_FATAL_FAILURE(InitAndOpen());
    }

    void TearDown() override
    {
        m_oGate.Let();
        QxLd_Destroy();
        for (SHead& s : m_vetHeads) {
            s.pColor.reset();
            s.pStream.reset();
            s.pHead->Stop();
        }
        QxLd_SetOutputImageFormat(keLdImage_Unknown);
    }

    void InitAndOpen()
    {
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        for (SHead& s : m_vetHeads) {
            ASSERT_NO_FATAL_FAILURE(Reopen(s));
        }
    }
    void Reopen(SHead& s)
    {
        s.h = qxcapi::OpenSearched(0x10, s.strName.c_str(), nullptr);
        ASSERT_NE(s.h, nullptr) << s.strName;
    }

    // What makes the kind's next call come: a status push, or the stream's own frames.
    void Poke(const SKind& k, SHead& s)
    {
        if (k.bPushed) {
            s.pStream->PushTyped(kStatusPush);
        }
    }
    // Pokes until the recorder has a result; false after a while.
    bool WaitResult(const SKind& k, SHead& s, SRecorder& r, int nResults = 1)
    {
        return qxtest::WaitUntil(
            [&] {
                if (r.nResults.load() >= nResults) {
                    return true;
                }
                Poke(k, s);
                return false;
            },
            10s);
    }

    std::vector<SHead> m_vetHeads;
    SGate m_oGate;
};

class CallbackEndTable : public CallbackEndTest, public ::testing::WithParamInterface<std::tuple<SKind, EWay>> {};

TEST_P(CallbackEndTable, ReturnsWithNoCallbackRunningAndTheDeviceRunsAgain)
{
    const auto& [k, eWay] = GetParam();
    CWatchdog oDog(std::string("CallbackEndTable ") + k.szName + "_" + Name(eWay));
    SHead& s = m_vetHeads[0];
    const QxLdDeviceHandle h = s.h;
    SCaseRecorder r;
    r.pGate = &m_oGate;
    const bool bHeld = eWay == EWay::StopWhileHeld || eWay == EWay::CloseWhileHeld || eWay == EWay::DestroyWhileHeld;
    if (bHeld && k.bPushed) {
        r.fnFirst = [](SRecorder* p) {
            p->pGate->Arm();
            p->pGate->Pass();
        };
    } else if (bHeld) {
        HoldHeadCommand(*s.pHead, kRegisterRead, m_oGate);
        r.fnExport = DeviceExport;
        r.hExport = h;
        r.fnFirst = [](SRecorder* p) {
            p->pGate->Arm();
            p->fnExport(p->hExport);
        };
    } else {
        r.hInside = h;
        switch (eWay) {
        case EWay::OwnStopInside: r.fnInside = k.fnStop; break;
        case EWay::CloseInside: r.fnInside = [](void* hDevice) { return QxLd_CloseDevice(hDevice); }; break;
        default:
            r.fnInside = [](void*) {
                QxLd_Destroy();
                return 0;
            };
            break;
        }
        r.fnFirst = [](SRecorder* p) {
            auto* c = static_cast<SCaseRecorder*>(p);
            c->nInsideCode = c->fnInside(c->hInside);
            c->bInsideDone = true;
        };
    }
    ASSERT_EQ(k.fnStart(h, &r), 0);
    Poke(k, s);

    if (bHeld) {
        ASSERT_TRUE(m_oGate.WaitHeld()) << "the callback never reached the hold";
        std::atomic<int> nCode{-12345};
        {
            CHostCall oCall(r, [&] {
                switch (eWay) {
                case EWay::StopWhileHeld: nCode = k.fnStop(h); break;
                case EWay::CloseWhileHeld: nCode = QxLd_CloseDevice(h); break;
                default:
                    QxLd_Destroy();
                    nCode = 0;
                    break;
                }
            });
            SLetGo oLetOnFailure{m_oGate};
            ASSERT_TRUE(oCall.WaitReturnedOrWaiting());
            EXPECT_FALSE(oCall.Returned()) << "the call returned while the callback was held";
            m_oGate.Let();
            ASSERT_TRUE(qxtest::WaitUntil([&] { return oCall.Returned(); }, 20s));
            EXPECT_EQ(oCall.InsideAtReturn(), 0) << "a callback was still running when the call returned";
        }
        EXPECT_EQ(nCode.load(), 0);
    } else {
        ASSERT_TRUE(qxtest::WaitUntil([&] { return r.bInsideDone.load(); }, 20s)) << "the call inside never returned";
        switch (eWay) {
        case EWay::OwnStopInside:
            EXPECT_EQ(r.nInsideCode.load(), 0);
            r.bReturned = true;
            break;
        case EWay::CloseInside:
            EXPECT_EQ(r.nInsideCode.load(), QXLD_E_FAILED) << "the close from inside the callback was not refused";
            break;
        default: break;
        }
        if (eWay != EWay::OwnStopInside) {
            // Refused: the device still runs, and a stop from here ends the callbacks.
            EXPECT_TRUE(WaitResult(k, s, r, 2)) << "the device stopped delivering after a refused call";
            EXPECT_EQ(k.fnStop(h), 0);
            r.bReturned = true;
        }
    }
    // Nothing more reaches the old callback.
    for (int i = 0; i < 3; ++i) {
        Poke(k, s);
    }
    if (eWay == EWay::CloseWhileHeld) {
        ASSERT_NO_FATAL_FAILURE(Reopen(s));
    } else if (eWay == EWay::DestroyWhileHeld) {
        ASSERT_NO_FATAL_FAILURE(InitAndOpen());
    }
    SRecorder rNew;
    ASSERT_EQ(k.fnStart(s.h, &rNew), 0);
    EXPECT_TRUE(WaitResult(k, s, rNew)) << "the device does not run again";
    EXPECT_EQ(k.fnStop(s.h), 0);
    EXPECT_EQ(r.nLate.load(), 0) << "a callback began after the call returned";
    EXPECT_EQ(r.nEntries.load(), r.nExits.load());
}

INSTANTIATE_TEST_SUITE_P(Kinds, CallbackEndTable,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::Values(EWay::StopWhileHeld, EWay::CloseWhileHeld,
                                                              EWay::DestroyWhileHeld, EWay::OwnStopInside,
                                                              EWay::CloseInside, EWay::DestroyInside)),
                         [](const ::testing::TestParamInfo<std::tuple<SKind, EWay>>& info) {
                             return std::string(std::get<0>(info.param).szName) + "_" + Name(std::get<1>(info.param));
                         });

// Table 2: each head's first callback waits for the other's, then ends the other head's run.
struct SCross {
    const char* szName;
    int (*fnStart)(void* h, SRecorder* p);
    int (*fnEndOther)(void* h);  // what each callback calls on the other head
    int (*fnStop)(void* h);      // the test's own stop afterwards
    bool bTool;                  // a laser tool, begun first
    bool bCodes;                 // the end answers a code
};

void OnLaser(const SQxLd3DPosition*, const SQxLd2DPosition*, uint32_t, uint64_t, double, double, const SQxLdImageData*,
             const SQxLdImageData*, void* pUser)
{
    static_cast<SRecorder*>(pUser)->OnResult();
}

const SCross kCrosses[] = {
    {"StopCapture", [](void* h, SRecorder* p) { return QxLd_StartCapture(h, OnFrame, p); },
     [](void* h) { return QxLd_StopCapture(h); }, [](void* h) { return QxLd_StopCapture(h); }, false, true},
    {"StopAutoDetect", [](void* h, SRecorder* p) { return QxLd_StartAutoDetect(h, 0, OnLaser, p); },
     [](void* h) { return QxLd_StopAutoDetect(h); }, [](void* h) { return QxLd_StopAutoDetect(h); }, true, true},
    {"EndDetectLaser", [](void* h, SRecorder* p) { return QxLd_StartAutoDetect(h, 0, OnLaser, p); },
     [](void* h) {
         QxLd_EndDetectLaser(h);
         return 0;
     },
     [](void* h) {
         QxLd_EndDetectLaser(h);
         return 0;
     },
     true, false},
};

inline void PrintTo(const SCross& c, std::ostream* os) { *os << c.szName; }

// What one head's callback does: meet the other's first callback, then end the other's run.
struct SCrossRecorder : SRecorder {
    std::barrier<>* pMeet = nullptr;
    int (*fnEndOther)(void*) = nullptr;
    void* hOther = nullptr;
    std::atomic<int> nCode{-12345};
    std::atomic<bool> bDone{false};
};

class CallbacksEndEachOther : public CallbackEndTest, public ::testing::WithParamInterface<SCross> {};

TEST_P(CallbacksEndEachOther, BothReturnAndOneAnswersBusy)
{
    const SCross& c = GetParam();
    CWatchdog oDog(std::string("CallbacksEndEachOther ") + c.szName);
    std::barrier<> oMeet(2);
    SCrossRecorder r[2];
    for (int i = 0; i < 2; ++i) {
        if (c.bTool) {
            ASSERT_EQ(QxLd_BeginDetectLaser(m_vetHeads[i].h), 0);
        }
        r[i].pMeet = &oMeet;
        r[i].fnEndOther = c.fnEndOther;
        r[i].hOther = m_vetHeads[1 - i].h;
        r[i].fnFirst = [](SRecorder* p) {
            auto* x = static_cast<SCrossRecorder*>(p);
            x->pMeet->arrive_and_wait();
            x->nCode = x->fnEndOther(x->hOther);
            x->bDone = true;
        };
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(c.fnStart(m_vetHeads[i].h, &r[i]), 0);
    }
    ASSERT_TRUE(qxtest::WaitUntil([&] { return r[0].bDone.load() && r[1].bDone.load(); }, 20s))
        << "the callbacks that end each other's runs did not both return";
    if (c.bCodes) {
        const std::vector<int> vetCodes{std::min(r[0].nCode.load(), r[1].nCode.load()),
                                        std::max(r[0].nCode.load(), r[1].nCode.load())};
        EXPECT_EQ(vetCodes, (std::vector<int>{QXLD_E_BUSY, 0})) << "one waits, the other answers busy";
    }
    // The runs end for good (a start waits for a stop the SDK's finisher still makes); each head
    // runs again.
    for (int i = 0; i < 2; ++i) {
        SHead& s = m_vetHeads[i];
        EXPECT_EQ(c.fnStop(s.h), 0);
        r[i].bReturned = true;
        EXPECT_EQ(r[i].nEntries.load(), r[i].nExits.load());
    }
    for (int i = 0; i < 2; ++i) {
        SHead& s = m_vetHeads[i];
        SRecorder rNew;
        ASSERT_EQ(QxLd_StartCapture(s.h, OnFrame, &rNew), 0) << s.strName;
        EXPECT_TRUE(qxtest::WaitUntil([&] { return rNew.nResults.load() >= 1; }, 10s)) << s.strName;
        EXPECT_EQ(QxLd_StopCapture(s.h), 0);
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r[i].nLate.load(), 0) << "a callback began after the run was ended";
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, CallbacksEndEachOther, ::testing::ValuesIn(kCrosses),
                         [](const ::testing::TestParamInfo<SCross>& info) { return std::string(info.param.szName); });

// Two laser tools whose stops wait on each other through a tool's control: head 1's callback is
// held; head 0's callback stops head 1's tool (waits for that callback); a host thread stops head
// 0's tool (holds its control, waits for head 0's callback); then head 1's callback stops head
// 0's tool, whose control the host thread holds. That wait would close the cycle: it answers
// busy, every call returns, and both tools run again.
struct SControlCycleRecorder : SRecorder {
    SGate* pHold = nullptr;             // head 1: held here at its first result
    void* hOther = nullptr;             // the head whose tool this callback stops
    SRecorder* pOther = nullptr;        // that tool's recorder: told once the stop returned
    std::atomic<pid_t> nTid{0};
    std::atomic<int> nCode{-12345};
    std::atomic<bool> bDone{false};
};

TEST_F(CallbackEndTest, StopsWaitingOnEachOtherThroughAControl)
{
    CWatchdog oDog("StopsWaitingOnEachOtherThroughAControl");
    SGate oHold;
    SLetGo oLet{oHold};
    SControlCycleRecorder r[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(QxLd_BeginDetectLaser(m_vetHeads[i].h), 0);
        r[i].hOther = m_vetHeads[1 - i].h;
        r[i].pOther = &r[1 - i];
        r[i].fnFirst = [](SRecorder* p) {
            auto* x = static_cast<SControlCycleRecorder*>(p);
            x->nTid = static_cast<pid_t>(syscall(SYS_gettid));
            if (x->pHold != nullptr) {
                x->pHold->Pass();
            }
            x->nCode = QxLd_StopAutoDetect(x->hOther);
            x->pOther->bReturned = true;
            x->bDone = true;
        };
    }
    r[1].pHold = &oHold;
    oHold.Arm();
    ASSERT_EQ(QxLd_StartAutoDetect(m_vetHeads[1].h, 0, OnLaser, &r[1]), 0);
    ASSERT_TRUE(oHold.WaitHeld()) << "head 1 delivers no result";
    ASSERT_EQ(QxLd_StartAutoDetect(m_vetHeads[0].h, 0, OnLaser, &r[0]), 0);
    ASSERT_TRUE(qxtest::WaitUntil(
        [&] { return r[0].nTid.load() != 0 && qxhostcall::TaskSleeping(r[0].nTid.load()); }, 10s))
        << "head 0's callback does not wait in its stop of head 1's tool";
    std::atomic<int> nHostCode{-12345};
    {
        // The host's stop of head 0's tool: it holds the control while it waits for head 0's callback.
        CHostCall oHost(r[0], [&] { nHostCode = QxLd_StopAutoDetect(m_vetHeads[0].h); });
        ASSERT_TRUE(oHost.WaitReturnedOrWaiting());
        EXPECT_FALSE(oHost.Returned()) << "the host's stop did not wait for head 0's callback";
        oHold.Let();
    }
    ASSERT_TRUE(qxtest::WaitUntil([&] { return r[0].bDone.load() && r[1].bDone.load(); }, 20s));
    EXPECT_EQ(nHostCode.load(), 0);
    EXPECT_EQ(r[0].nCode.load(), 0) << "head 0's callback stops head 1's tool";
    EXPECT_EQ(r[1].nCode.load(), QXLD_E_BUSY) << "the wait for head 0's control would close the cycle";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r[i].nEntries.load(), r[i].nExits.load());
        EXPECT_EQ(r[i].nLate.load(), 0) << "head " << i << ": a callback began after its stop returned";
    }
    // A capture's start waits for the stop left to the finisher; then both tools run again.
    SRecorder rCapture;
    ASSERT_EQ(QxLd_StartCapture(m_vetHeads[0].h, OnFrame, &rCapture), 0);
    EXPECT_TRUE(qxtest::WaitUntil([&] { return rCapture.nResults.load() >= 1; }, 10s));
    EXPECT_EQ(QxLd_StopCapture(m_vetHeads[0].h), 0);
    for (int i = 0; i < 2; ++i) {
        SHead& s = m_vetHeads[i];
        SRecorder rNew;
        ASSERT_EQ(QxLd_StartAutoDetect(s.h, 0, OnLaser, &rNew), 0) << s.strName;
        EXPECT_TRUE(qxtest::WaitUntil([&] { return rNew.nResults.load() >= 1; }, 10s)) << s.strName;
        EXPECT_EQ(QxLd_StopAutoDetect(s.h), 0) << s.strName;
    }
}

}  // namespace callback_end_test
