// The Dalbox box and the Kestrin head behind the tool end tables: a row's feed says how its
// results are made, and a gate can hold one box operation or one head command.
#pragma once

#include <cstdint>
#include <vector>

#include <qxld/qxld_3d_object.h>
#include <qxld/qxld_circle.h>
#include <qxld/qxld_circle_mark_tool.h>
#include <qxld/qxld_counter.h>
#include <qxld/qxld_types.h>

#include "capi/dalbox_box_fixture.h"
#include "capi/host_call_probe.h"
#include "capi/tool_end_cases.h"
#include "sim/sim_marks.h"

namespace qxpushed {

// The result callbacks of the box's tools and the head's mark tool: each tells the test's record
// R of one result.
template <class R>
void OnLaser(const SQxLd3DPosition*, const SQxLd2DPosition*, uint32_t, uint64_t, double, double,
             const SQxLdImageData*, const SQxLdImageData*, void* pUser)
{
    static_cast<R*>(pUser)->OnResult();
}
template <class R>
void OnObjects(const SQxLd3DObjectResult*, const SQxLd2DObjectResult*, uint32_t, void* pUser)
{
    static_cast<R*>(pUser)->OnResult();
}
template <class R>
void OnCircle(const SQxLd3DCircleObjectResult*, const SQxLd2DCircleObjectResult*, uint32_t, const SQxLdImageData*,
              const SQxLdImageData*, void* pUser)
{
    static_cast<R*>(pUser)->OnResult();
}
template <class R>
void OnMarks(const SQxCircleMarkPosInfo*, uint32_t, void* pUser)
{
    static_cast<R*>(pUser)->OnResult();
}

// The counter's stop hands back its result, released here.
inline int StopCounter(void* h)
{
    SQxLdCounterResult* pResult = nullptr;
    const int nCode = QxLd_CounterStopLaserGetRes(h, &pResult);
    QxLd_ReleaseCounterRes(&pResult);
    return nCode;
}

class DalboxToolTest : public DalboxBoxExportTest {
public:
    using EFeed = tool_end_cases::EFeed;

    void TearDown() override
    {
        m_oGate.Let();
        DalboxBoxExportTest::TearDown();
        if (auto fn = Hook<void (*)(void (*)(const char*, void*), void*)>("libQxDalboxDevice.so", "QxFakeSetOpHook")) {
            fn(nullptr, nullptr);
        }
    }
    template <class T>
    static bool OnHead(const T& t)
    {
        return t.eFeed == EFeed::Marks || t.eFeed == EFeed::HeadLaser;
    }
    template <class T>
    QxLdDeviceHandle Handle(const T& t)
    {
        return OnHead(t) ? m_hKestrin : m_hDalbox;
    }
    template <class T>
    void Prepare(const T& t)
    {
        switch (t.eFeed) {
        case EFeed::Laser:
        case EFeed::LoadLaser:
            ASSERT_EQ(BoxHook<int (*)(void*, int, int, int)>("QxFakeSetDalboxLaserPackets")(m_pBox, 0, 3, 0), 0);
            break;
        case EFeed::Model:
            ASSERT_EQ(BoxHook<int (*)(void*, int)>("QxFakeSetDalboxModelScene")(m_pBox, 2), 0);
            break;
        case EFeed::Circle:
            ASSERT_EQ(BoxHook<int (*)(void*, int, int)>("QxFakeSetDalboxDetection")(m_pBox, 12, 0), 0);
            break;
        case EFeed::Marks:
        case EFeed::HeadLaser:
        case EFeed::DivRebar:
        case EFeed::Parcels: break;
        }
    }
    // A load begins on the box, from a thread of its own, for the tools that wait for one.
    template <class T>
    void AfterBegin(const T& t)
    {
        if (t.eFeed == EFeed::LoadLaser) {
            constexpr int32_t kLoadBegins = 136;
            ASSERT_EQ(BoxHook<int (*)(void*, int32_t, const void*, uint32_t)>("QxFakeDalboxPush")(m_pBox, kLoadBegins,
                                                                                                nullptr, 0),
                      -1);
        }
    }
    // nCount more results on their way to the capture.
    template <class T>
    void More(const T& t, int nCount)
    {
        if (t.eFeed == EFeed::Marks) {
            SQxSimMarkFrame sFrame;
            sFrame.vetMarks = {{1, 1, 2, 9, 3}, {2, 5, 1, 9, 4}};
            for (int i = 0; i < nCount; ++i) {
                m_pStream->PushTypedRaw(QxSimMarkFrame(sFrame, SQxSimFrameLayout{}));
            }
            return;
        }
        if (t.eFeed == EFeed::HeadLaser) {
            for (int i = 0; i < nCount; ++i) {
                m_pStream->PushIndex(static_cast<uint32_t>(m_nNextIndex++));
            }
            return;
        }
        QueueResults(m_nNextIndex, nCount);
        m_nNextIndex += static_cast<uint64_t>(nCount);
    }
    // The gate holds the box operation, or the head command, once armed.
    void HoldAt(const char* szOp, uint32_t nCommand)
    {
        if (szOp != nullptr) {
            m_oGate.szOp = szOp;
            BoxHook<void (*)(void (*)(const char*, void*), void*)>("QxFakeSetOpHook")(qxhostcall::OnFakeOp, &m_oGate);
            return;
        }
        qxhostcall::HoldHeadCommand(*m_pHead, nCommand, m_oGate);
    }

    uint64_t m_nNextIndex = 1;
    qxhostcall::SGate m_oGate;
};

}  // namespace qxpushed
