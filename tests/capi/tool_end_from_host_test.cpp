// A host thread ends, closes or stops a tool while its result callback runs on the capture's
// thread (held by the test at a known point: inside an export of the tool or of the device, or
// just slow). The call must wait for the delivery in progress: when it returns no callback runs
// and none begins after; the tool is gone (or stopped) and nothing of it is touched after (ASan).
// A tool ended, its device closed and opened again, or stopped, begins and starts again and its
// new run delivers; the old callback is not called again.
//
// A hang ends the program with a message naming the case (the watchdog of each case).
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <qxld/qxld_3d_object.h>
#include <qxld/qxld_grain.h>
#include <qxld/qxld_circle.h>
#include <qxld/qxld_circle_mark_tool.h>
#include <qxld/qxld_counter.h>
#include <qxld/qxld_div_rebar.h>
#include <qxld/qxld_gangue.h>
#include <qxld/qxld_laser_tool.h>
#include <qxld/qxld_logistics_tool.h>

#include "capi/dalbox_tool_fixture.h"
#include "capi/tool_end_cases.h"
#include "capi/tool_rows.h"
#include "sim/sim_div_rebar.h"
#include "sim/sim_logistics.h"
#include "sim/sim_logistics_head.h"
#include "sim/sim_marks.h"
#include "support/loaded_fake.h"

namespace tool_end_from_host_test {

using namespace std::chrono_literals;
using namespace tool_end_cases;
using qxpushed::OnCircle;
using qxpushed::OnLaser;
using qxpushed::OnMarks;
using qxpushed::OnObjects;
using qxpushed::StopCounter;

// The lists are not read: the call itself is what gets recorded. pUser is the SRecorder handed to
// the start export, so two runs started with different recorders can be told apart by which
// recorder is called.
void OnGrains(const SQxLdResultList*, const SQxLdResultList*, int32_t, const SQxLdResultList*, void* pUser)
{
    static_cast<SRecorder*>(pUser)->OnResult();
}
// The same adapter for another callback signature; the block's content is not checked.
void OnBlock(const SQxLdDivRebarBlockData*, void* pUser) { static_cast<SRecorder*>(pUser)->OnResult(); }
// The parcel result is likewise ignored and the call alone is recorded.
void OnParcel(int32_t, const SQxLdLogisticsResultData*, void* pUser) { static_cast<SRecorder*>(pUser)->OnResult(); }

// The order of a row is name, feed, begin, start, stop, end, then an export of the tool and the
// point to hold it at: an operation name with command 0, or a null name with a head command
// number. The Grain row has neither. Rows that stop after the command leave the later fields at
// their defaults. The lambdas capture nothing, so they convert to plain function pointers.
const STool kTools[] = {
    {"Circle", EFeed::Circle, [](void* h) { return QxLd_BeginDetectCircle(h); },
     [](void* h, SRecorder* p) { return QxLd_StartAutoDetectCircle(h, OnCircle<SRecorder>, p); },
     [](void* h) { return QxLd_StopAutoDetectCircle(h); }, [](void* h) { return QxLd_EndDetectCircle(h); },
     [](void* h) { return QxLd_SetCircleDetectOutputParam(h, 2.5, 1); }, "SendCommand", 0},
    {"Model3D", EFeed::Model, [](void* h) { return QxLd_BeginDetect3DObject(h); },
     [](void* h, SRecorder* p) { return QxLd_StartAutoDetect3DObject(h, OnObjects<SRecorder>, p); },
     [](void* h) { return QxLd_StopAutoDetect3DObject(h); }, [](void* h) { return QxLd_EndDetect3DObject(h); },
     [](void* h) { return QxLd_ConfigDetect3DObjectDistance(h, 10, 90); }, "ConfigDetectDistance", 0},
    {"Gangue", EFeed::LoadLaser, [](void* h) { return QxLd_BeginDetectGangue(h); },
     [](void* h, SRecorder* p) { return QxLd_StartAutoDetectGangue(h, 0, OnLaser<SRecorder>, p); },
     [](void* h) { return QxLd_StopAutoDetectGangue(h); },
     [](void* h) {
         // This end export yields no status, while the row's function must return an int. The
         // constant 0 fills that place, so for such a row the result says nothing about how the
         // end went. The other rows with a two-statement end do the same.
         QxLd_EndDetectGangue(h);
         return 0;
     },
     [](void* h) { return QxLd_SetGanguePointInterval(h, 3); }, "SendCommand", 0},
    {"Counter", EFeed::Laser, [](void* h) { return QxLd_BeginDetectCounter(h, 1); },
     [](void* h, SRecorder* p) { return QxLd_CounterStartFromLaser(h, 0, OnLaser<SRecorder>, p); }, StopCounter,
     [](void* h) {
         QxLd_EndDetectCounter(h);
         return 0;
     },
     [](void* h) { return QxLd_EnableSimpleResultMode(h, 1); }, "SendCommand", 0},
    {"MarkOnKestrin", EFeed::Marks, [](void* h) { return QxLd_BeginDetectCircleMark(h, true); },
     [](void* h, SRecorder* p) { return QxLd_StartAutoDetectCircleMark(h, OnMarks<SRecorder>, p); },
     [](void* h) { return QxLd_StopAutoDetectCircleMark(h); },
     [](void* h) {
         QxLd_EndDetectCircleMark(h);
         return 0;
     },
     [](void* h) { return QxLd_SetCircleMarkDiameter(h, 9); }, nullptr, 100},
    {"LaserOnKestrin", EFeed::HeadLaser, [](void* h) { return QxLd_BeginDetectLaser(h); },
     [](void* h, SRecorder* p) { return QxLd_StartAutoDetect(h, 0, OnLaser<SRecorder>, p); },
     [](void* h) { return QxLd_StopAutoDetect(h); },
     [](void* h) {
         QxLd_EndDetectLaser(h);
         return 0;
     },
     [](void* h) { return QxLd_SetLaserThres(h, 10); }, nullptr, 2, QXLD_E_BAD_OBJECT_HANDLE,
     [](void* h, int) { return QxLd_DetectLaser(h, 0); }},
    // No export of the grain tool reaches the head while it runs.
    {"Grain", EFeed::HeadLaser, [](void* h) { return QxLd_BeginDetectGrains(h); },
     [](void* h, SRecorder* p) { return QxLd_StartAutoDetectGrains(h, 0, OnGrains, p); },
     [](void* h) { return QxLd_StopAutoDetectGrains(h); },
     [](void* h) {
         QxLd_EndDetectGrains(h);
         return 0;
     },
     nullptr, nullptr, 0, QXLD_E_NO_TOOL, [](void* h, int) { return QxLd_DetectGrainLaser(h); }},
};

// The tools of a head that carries a feature of its own (another project type).
const STool kDivRebarTools[] = {
    {"DivRebar", EFeed::DivRebar, [](void* h) { return QxLd_BeginDetectDivRebar(h); },
     [](void* h, SRecorder* p) { return QxLd_StartDivRebarAutoDetect(h, OnBlock, p); },
     [](void* h) { return QxLd_StopDivRebarAutoDetect(h); },
     [](void* h) {
         QxLd_EndDetectDivRebar(h);
         return 0;
     },
     [](void* h) { return QxLd_SetDivRebarScanDelay(h, 7); }, nullptr, 100},
};

// A table of its own because its row needs the simulated logistics head of LogisticsHostTest. A
// row added here runs in the three Logistics suites below without further changes.
const STool kLogisticsTools[] = {
    {"Logistics", EFeed::Parcels, [](void* h) { return QxLd_BeginDetectLogistics(h); },
     [](void* h, SRecorder* p) { return QxLd_StartLogisticsAutoDetect(h, OnParcel, p); },
     [](void* h) { return QxLd_StopLogisticsAutoDetect(h); },
     [](void* h) {
         QxLd_EndDetectLogistics(h);
         return 0;
     },
     [](void* h) { return QxLd_SetLogisticsFilterHeight(h, 12.5); }, nullptr, 100},
};

// Supplies the operations the shared case bodies call on a fixture, on top of those inherited from
// DalboxToolTest. They are public because the bodies are free functions that receive *this and
// call from outside the class.
class ToolHostTest : public qxpushed::DalboxToolTest {
public:
    void SetUp() override
    {
        // Set before the base SetUp so that the directory is already in place for whatever that
        // opens or loads. The last argument, 1, replaces a value the environment may already hold.
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);  // the grain module
        qxpushed::DalboxToolTest::SetUp();
    }
    // The tool's exports and the device's exports take the same handle here, so closing the device
    // acts on the very handle the tool was begun on.
    QxLdDeviceHandle DeviceHandle(const STool& t) { return Handle(t); }
    // Begins the tool; a load begins on the box for the tools that wait for one.
    void Begin(const STool& t)
    {
        // A failed assertion returns from Begin alone, not from the test. A caller that must not
        // go on without a tool has to check for the failure itself.
        ASSERT_EQ(t.fnBegin(Handle(t)), 0);
        // Must follow a successful begin: the load is meant for a tool that is already there to
        // wait for it.
        ASSERT_NO_FATAL_FAILURE(AfterBegin(t));
    }
    // Closes the device and opens it again; the box behind the new handle is the test's now.
    void Reopen(const STool& t)
    {
        // Tools on the head need a new handle and nothing more. The others also have the box
        // reference to exchange, which is why this branch returns early.
        if (OnHead(t)) {
            ASSERT_EQ(QxLd_CloseDevice(m_hKestrin), 0);
            // The member is overwritten at once because the closed handle must not be used again.
            // Handle(t) then gives the new one to later calls, and a failed open leaves null here
            // rather than the old value.
            m_hKestrin = qxcapi::OpenSearched(0x10, nullptr, nullptr);
            ASSERT_NE(m_hKestrin, nullptr);
            return;
        }
        ASSERT_EQ(QxLd_CloseDevice(m_hDalbox), 0);
        SQxLdOpenParam sParam{3, 7, false, {}};
        // Unlike the head, which is searched for without a name or parameters, the box is opened
        // by name and with an open parameter.
        m_hDalbox = qxcapi::OpenSearched(0x1, "Dalbox-A", &sParam);
        ASSERT_NE(m_hDalbox, nullptr);
        // The test holds its own reference on the box, separate from the handle, so closing the
        // handle does not give it back. It is released here, once, before the pointer is
        // overwritten; skipping this would leak the old box, and doing it twice would release a
        // reference the test does not own.
        static_cast<IQxUnknown*>(m_pBox)->Release();
        m_pBox = QxLd_QueryHandle(m_hDalbox);
        ASSERT_NE(m_pBox, nullptr);
        // The new handle stands for a new box, so the preparation is repeated on it before the
        // tool is begun again. The macro passes on a fatal failure inside Prepare, which would
        // otherwise end Prepare alone.
        ASSERT_NO_FATAL_FAILURE(Prepare(t));
    }
};

// A Kestrin head that divides its scan into blocks; each result is a block of one line.
class DivRebarHostTest : public qxpushed::PushedHeadExportTest<CQxSimDivRebar> {
public:
    // The gate is opened before the base teardown. A case that failed halfway may leave a thread
    // waiting at the gate, and a teardown that waits for that thread would then hang.
    void TearDown() override
    {
        m_oGate.Let();
        qxpushed::PushedHeadExportTest<CQxSimDivRebar>::TearDown();
    }
    // The answers of this and the next two methods do not depend on the row, since this fixture
    // has a single device, the Kestrin head.
    static bool OnHead(const STool&) { return true; }
    QxLdDeviceHandle Handle(const STool&) { return m_hKestrin; }
    QxLdDeviceHandle DeviceHandle(const STool&) { return m_hKestrin; }
    void Prepare(const STool&) {}
    // The settings come after the begin, when there is a tool to take them, and before the start.
    // They are given again on each Begin, so a tool begun after an end or a reopen runs with the
    // same values as the first.
    void Begin(const STool& t)
    {
        ASSERT_EQ(t.fnBegin(m_hKestrin), 0);
        ASSERT_EQ(QxLd_SetDivRebarScanMaxLine(m_hKestrin, 4), 0);
        ASSERT_EQ(QxLd_SetDivRebarEncodeDistance(m_hKestrin, 0.5f), 0);
        ASSERT_EQ(QxLd_SetDivRebarRunMode(m_hKestrin, 3), 0);
    }
    void More(const STool&, int nCount)
    {
        // Each turn pushes one complete block. The values follow from the index: index 0 has time
        // stamp 1000 and encoder 100, index 1 has 2000 and 104, index 3 has 4000 and 112.
        for (int i = 0; i < nCount; ++i) {
            SQxSimDivRebarLine s;
            s.nFrameIndex = m_nNextIndex;
            s.nTimeStamp = 1000 + 1000 * m_nNextIndex;
            // The cast keeps 16 bits, so the encoder wraps to 0 at index 16359, where 100 + 4 *
            // 16359 is 65536.
            s.nEncoder = static_cast<uint16_t>(100 + 4 * m_nNextIndex);
            // Marks the line as the end of its block, which is what makes one line enough for one
            // result. Without it a count of pushed lines would no longer be a count of blocks.
            s.bLastLine = true;
            s.vetPoints = QxSimRebarProfile(5);
            ++m_nNextIndex;
            m_pStream->PushTypedRaw(QxSimDivRebarFrame(s, SQxSimFrameLayout{}));
        }
    }
    // The operation name is dropped: on this fixture a hold is always placed on a head command,
    // such as the 100 of the DivRebar row.
    void HoldAt(const char*, uint32_t nCommand) { HoldHeadCommand(*m_pHead, nCommand, m_oGate); }
    // The simulated head and its stream stay as they are; only the handle is exchanged. The tool
    // is gone with the closed device, so Begin has to follow.
    void Reopen(const STool&)
    {
        ASSERT_EQ(QxLd_CloseDevice(m_hKestrin), 0);
        m_hKestrin = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hKestrin, nullptr);
    }

    // Not reset by Reopen or Begin, so the lines of a new run continue the numbering of the run
    // before.
    uint32_t m_nNextIndex = 0;
    // Shared by the test's thread and the thread held in the callback. It has to outlive the hold,
    // hence the Let at the start of TearDown.
    SGate m_oGate;
};

// A logistics head without a colour camera; each result is a scan of two lines and the box
// records of one parcel.
class LogisticsHostTest : public qxadv::SmallSensorExportTest {
public:
    // Builds the simulated side before the device is opened, so the open already meets a head with
    // the logistics feature and a stream.
    void _BeforeOpen() override
    {
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
        m_pLogistics = std::make_unique<CQxSimLogisticsHead>(*m_pHead);
        SQxSimStreamConfig c;
        // With rate 0 the stream sends nothing by itself. The results are then the ones More
        // pushes, and a case decides when they come.
        c.dRate = 0;
        c.sFrame.sLeft.nWidth = 0;
        c.sFrame.sRight.nWidth = 0;
        // Line sets the same layout and the same zero image widths on the frames it pushes, so a
        // change here belongs there too.
        c.sFrame.bLongLayout = true;
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, c);
    }
    // The order matters. The gate is opened first so that no callback stays held, then the library
    // is taken down while the stream still exists, and after that the stream is removed, before
    // the base teardown deals with the head it was built on.
    void TearDown() override
    {
        m_oGate.Let();
        QxLd_Destroy();
        m_pStream.reset();
        qxadv::SmallSensorExportTest::TearDown();
        m_pLogistics.reset();
    }
    static bool OnHead(const STool&) { return true; }
    QxLdDeviceHandle Handle(const STool&) { return m_hKestrin; }
    QxLdDeviceHandle DeviceHandle(const STool&) { return m_hKestrin; }
    void Prepare(const STool&) {}
    void Begin(const STool& t) { ASSERT_EQ(t.fnBegin(m_hKestrin), 0); }
    void More(const STool&, int nCount)
    {
        for (int i = 0; i < nCount; ++i) {
            // One number for the whole parcel: both lines and the box records carry it, which ties
            // them together. The first turn uses scan 3 with frame words 1 and 2, the second scan
            // 4 with frame words 3 and 4.
            const uint16_t nScan = m_nNextScan++;
            Line(nScan, false);
            // The last line goes out before the records, so the scan is complete when its parcel
            // arrives.
            Line(nScan, true);
            SQxSimBoxRecordsOptions sOptions;
            sOptions.bFloatPoints = true;
            sOptions.dGridStep = 5;
            // The list has a single box, so one turn of the loop stands for one parcel.
            m_pStream->PushTypedRaw(QxSimBoxRecordsMessage(nScan, {{-20, 20, -15, 15, 30, 1.0f}}, SQxSimBelt{}, sOptions));
        }
    }
    // As in DivRebarHostTest, the hold is placed by command number and the name is unused.
    void HoldAt(const char*, uint32_t nCommand) { HoldHeadCommand(*m_pHead, nCommand, m_oGate); }
    // The scan and frame counters run on across the reopen, so the new run's parcels do not reuse
    // the numbers of the old run, short of a wrap of the 16-bit scan number.
    void Reopen(const STool&)
    {
        ASSERT_EQ(QxLd_CloseDevice(m_hKestrin), 0);
        m_hKestrin = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hKestrin, nullptr);
    }

    SGate m_oGate;

private:
    // A laser line of scan nScan (bLast: its last line); the scan number rides in the flag word.
    void Line(uint16_t nScan, bool bLast)
    {
        // The frame is built from scratch on each call; between two lines only the frame word and
        // the flag word differ.
        SQxSimLaserFrame f;
        f.sLeft.nWidth = 0;
        f.sRight.nWidth = 0;
        f.bLongLayout = true;
        f.nTimeStamp = 1000;
        f.nFrameWord = m_nNextIndex++;
        // The scan number fills the low 16 bits and bit 16 marks the last line. Scan 3 gives 0x3
        // for its first line and 0x10003 for its last. A 16-bit scan number cannot reach the
        // marker bit.
        f.nFlagWord = nScan | (bLast ? 0x10000u : 0u);
        f.vetPoints = {{0.0f, 0.0f, 970.0f, 100}, {0.0f, 10.0f, 970.0f, 100}};
        m_pStream->PushLaserFrame(f);
    }

    // Both this and the stream are built on the head that the base fixture keeps, and TearDown
    // resets them explicitly instead of leaving them to the destructor.
    std::unique_ptr<CQxSimLogisticsHead> m_pLogistics;
    std::unique_ptr<CQxSimStream> m_pStream;
    uint32_t m_nNextIndex = 1;
    uint16_t m_nNextScan = 3;
};

// The parameter pairs a table row with the way the callback is held. Each kind of case has its own
// class because the second part of the tuple is a different enum.
class ToolEndWhileCallbackHeld : public ToolHostTest, public ::testing::WithParamInterface<std::tuple<STool, EHeld>> {};

TEST_P(ToolEndWhileCallbackHeld, TheCallWaitsForTheCallbackAndNoneBeginsAfter)
{
    EndWhileHeld(*this, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

class DivRebarToolEndWhileCallbackHeld : public DivRebarHostTest,
                                        public ::testing::WithParamInterface<std::tuple<STool, EHeld>> {};

TEST_P(DivRebarToolEndWhileCallbackHeld, TheCallWaitsForTheCallbackAndNoneBeginsAfter)
{
    EndWhileHeld(*this, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

// One row with four holds gives 4 cases. CaseName makes the case names, which must be unique
// within a suite.
INSTANTIATE_TEST_SUITE_P(DivRebarAndHold, DivRebarToolEndWhileCallbackHeld,
                         ::testing::Combine(::testing::ValuesIn(kDivRebarTools),
                                            ::testing::Values(EHeld::ToolExportEnd, EHeld::DeviceExportEnd,
                                                              EHeld::DeviceExportClose, EHeld::SlowStopThenEnd)),
                         CaseName);

class LogisticsToolEndWhileCallbackHeld : public LogisticsHostTest,
                                          public ::testing::WithParamInterface<std::tuple<STool, EHeld>> {};

TEST_P(LogisticsToolEndWhileCallbackHeld, TheCallWaitsForTheCallbackAndNoneBeginsAfter)
{
    EndWhileHeld(*this, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(LogisticsAndHold, LogisticsToolEndWhileCallbackHeld,
                         ::testing::Combine(::testing::ValuesIn(kLogisticsTools),
                                            ::testing::Values(EHeld::ToolExportEnd, EHeld::DeviceExportEnd,
                                                              EHeld::DeviceExportClose, EHeld::SlowStopThenEnd)),
                         CaseName);

// Seven rows with four holds give 28 cases. The Grain row is combined with ToolExportEnd too
// although its tool export is null, so the shared body has to handle a null there.
INSTANTIATE_TEST_SUITE_P(EveryToolAndHold, ToolEndWhileCallbackHeld,
                         ::testing::Combine(::testing::ValuesIn(kTools),
                                            ::testing::Values(EHeld::ToolExportEnd, EHeld::DeviceExportEnd,
                                                              EHeld::DeviceExportClose, EHeld::SlowStopThenEnd)),
                         CaseName);

class ToolRunsAgain : public ToolHostTest, public ::testing::WithParamInterface<std::tuple<STool, EAgain>> {};

TEST_P(ToolRunsAgain, TheNewRunDeliversAndTheOldCallbackIsNotCalledAgain)
{
    RunAgain(*this, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

class DivRebarToolRunsAgain : public DivRebarHostTest,
                             public ::testing::WithParamInterface<std::tuple<STool, EAgain>> {};

TEST_P(DivRebarToolRunsAgain, TheNewRunDeliversAndTheOldCallbackIsNotCalledAgain)
{
    RunAgain(*this, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(DivRebarAndEnd, DivRebarToolRunsAgain,
                         ::testing::Combine(::testing::ValuesIn(kDivRebarTools),
                                            ::testing::Values(EAgain::EndWithoutStop, EAgain::CloseAndReopen,
                                                              EAgain::Stop)),
                         CaseName);

class LogisticsToolRunsAgain : public LogisticsHostTest,
                               public ::testing::WithParamInterface<std::tuple<STool, EAgain>> {};

TEST_P(LogisticsToolRunsAgain, TheNewRunDeliversAndTheOldCallbackIsNotCalledAgain)
{
    RunAgain(*this, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(LogisticsAndEnd, LogisticsToolRunsAgain,
                         ::testing::Combine(::testing::ValuesIn(kLogisticsTools),
                                            ::testing::Values(EAgain::EndWithoutStop, EAgain::CloseAndReopen,
                                                              EAgain::Stop)),
                         CaseName);

// Seven rows with three ways to finish the first run give 21 cases.
INSTANTIATE_TEST_SUITE_P(EveryToolAndEnd, ToolRunsAgain,
                         ::testing::Combine(::testing::ValuesIn(kTools),
                                            ::testing::Values(EAgain::EndWithoutStop, EAgain::CloseAndReopen,
                                                              EAgain::Stop)),
                         CaseName);

class ToolControlStorm : public ToolHostTest, public ::testing::WithParamInterface<std::tuple<STool, EStorm>> {};

TEST_P(ToolControlStorm, NoHangNoFreedMemoryAndTheToolRunsAgain)
{
    Storm(*this, std::get<0>(GetParam()), std::get<1>(GetParam()));
}

// StartBesideSwitch is combined with all seven rows, but only LaserOnKestrin and Grain fill the
// last field with a single detection. A row without it must still be accepted by the shared body.
INSTANTIATE_TEST_SUITE_P(EveryToolAndStorm, ToolControlStorm,
                         ::testing::Combine(::testing::ValuesIn(kTools),
                                            ::testing::Values(EStorm::TwoStopAndStart, EStorm::StartBesideEndAndBegin,
                                                              EStorm::StartBesideSwitch,
                                                              EStorm::OwnStopBesideHostStop)),
                         CaseName);

class DivRebarToolControlStorm : public DivRebarHostTest,
                                 public ::testing::WithParamInterface<std::tuple<STool, EStorm>> {};

TEST_P(DivRebarToolControlStorm, NoHangNoFreedMemoryAndTheToolRunsAgain)
{
    Storm(*this, std::get<0>(GetParam()), std::get<1>(GetParam()), "DivRebarToolControlStorm");
}

// StartBesideSwitch is left out because the DivRebar row has no function to run beside the start,
// which leaves 3 cases.
INSTANTIATE_TEST_SUITE_P(DivRebarAndStorm, DivRebarToolControlStorm,
                         ::testing::Combine(::testing::ValuesIn(kDivRebarTools),
                                            ::testing::Values(EStorm::TwoStopAndStart, EStorm::StartBesideEndAndBegin,
                                                              EStorm::OwnStopBesideHostStop)),
                         CaseName);

class LogisticsToolControlStorm : public LogisticsHostTest,
                                  public ::testing::WithParamInterface<std::tuple<STool, EStorm>> {};

TEST_P(LogisticsToolControlStorm, NoHangNoFreedMemoryAndTheToolRunsAgain)
{
    Storm(*this, std::get<0>(GetParam()), std::get<1>(GetParam()), "LogisticsToolControlStorm");
}

// The Logistics row has no such function either, so the same three storms are used.
INSTANTIATE_TEST_SUITE_P(LogisticsAndStorm, LogisticsToolControlStorm,
                         ::testing::Combine(::testing::ValuesIn(kLogisticsTools),
                                            ::testing::Values(EStorm::TwoStopAndStart, EStorm::StartBesideEndAndBegin,
                                                              EStorm::OwnStopBesideHostStop)),
                         CaseName);

}  // namespace tool_end_from_host_test
