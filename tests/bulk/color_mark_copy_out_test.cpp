// The colour-mark result copied out to the host: a detection on a Corvane head of the fake
// library finds the marks the fake colour-mark module answers, and the host's buffer takes as
// many as it holds while the count written back is the result's.
#include <gtest/gtest.h>

#include <qxld/qxld_color_mark.h>

#include <cstring>

#include "dalbox_tool_fixture.h"
#include "fakes/fake_color_mark_module.h"

namespace qxdalboxtools {
namespace {

class ColorMarkCopyOutTest : public DalboxToolTest {
protected:
    void SetUp() override
    {
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
        DalboxToolTest::SetUp();
        m_hCorvane = qxcapi::OpenSearched(0x6, "Corvane-A", nullptr);
        ASSERT_NE(m_hCorvane, nullptr);
        ASSERT_EQ(m_center->GetDevice(m_hCorvane, m_corvane.Out()), 0);
        // Colour pairs of the fake head's disc scene, whose Q matrix the tool takes.
        auto fnScene = ::Hook<decltype(&QxFakeSetDiscScene)>("libQxCorvaneDevice.so", "QxFakeSetDiscScene");
        ASSERT_NE(fnScene, nullptr);
        ASSERT_EQ(fnScene(m_corvane.Get(), 160, 120), 0);
        ASSERT_EQ(QxLd_BeginDetectColorMark(m_hCorvane), 0);
        MarkHook<FnFakeMarkReset>("fakeMarkReset")();
    }
    void TearDown() override
    {
        if (auto fn = MarkHook<FnFakeMarkReset>("fakeMarkReset")) {
            fn();
        }
        m_corvane.Reset();
        DalboxToolTest::TearDown();
    }
    template <typename Fn>
    static Fn MarkHook(const char* szName)
    {
        return ::Hook<Fn>("libAlgoColorMark.so", szName);
    }
    // One image pair due now at the Corvane head, and the module's answer to its extraction.
    void QueueDetection(int32_t nMarks)
    {
        auto fnPairs = ::Hook<decltype(&QxFakeQueuePairs)>("libQxCorvaneDevice.so", "QxFakeQueuePairs");
        ASSERT_NE(fnPairs, nullptr);
        ASSERT_EQ(fnPairs(m_corvane.Get(), 1, 0, 1), 0);
        SQxFakeMarkAnswer sAnswer{};
        sAnswer.nCount = nMarks;
        for (int32_t i = 0; i < nMarks; ++i) {
            sAnswer.arrMarks[i].nId = 10 + i;
            sAnswer.arrMarks[i].dX = 1.5 * i;
            sAnswer.arrMarks[i].dZ = 500;
        }
        MarkHook<FnFakeMarkQueueAnswer>("fakeMarkQueueAnswer")(&sAnswer);
    }

    QxLdDeviceHandle m_hCorvane = nullptr;
    QxRef<IQxDevice> m_corvane;
};

TEST_F(ColorMarkCopyOutTest, TheBufferTakesWhatItHoldsAndTheCountIsTheResults)
{
    QueueDetection(4);
    ASSERT_EQ(QxLd_DetectColorMark(m_hCorvane), 0);
    ASSERT_EQ(QxLd_GetResultColorMarkCount(m_hCorvane), 4);

    struct SCase {
        int32_t nCapacity;
        int32_t nCopied;
    };
    for (const SCase c : {SCase{1, 1}, SCase{4, 4}, SCase{6, 4}, SCase{0, 0}}) {
        SCOPED_TRACE(c.nCapacity);
        SQxLdColorMarkResult arrMarks[6];
        std::memset(arrMarks, 0x5A, sizeof(arrMarks));
        int32_t nCount = c.nCapacity;
        ASSERT_EQ(QxLd_GetColorMarkResult(m_hCorvane, arrMarks, &nCount), 0);
        EXPECT_EQ(nCount, 4) << "the result's count is written back";
        for (int32_t i = 0; i < c.nCopied; ++i) {
            EXPECT_EQ(arrMarks[i].nId, 10 + i);
            EXPECT_EQ(arrMarks[i].dX, 1.5 * i);
        }
        EXPECT_EQ(arrMarks[c.nCopied].nId, 0x5A5A5A5A) << "nothing beyond the capacity";
    }
    // Without a count there is nothing to copy, and no failure.
    SQxLdColorMarkResult sMark{};
    EXPECT_EQ(QxLd_GetColorMarkResult(m_hCorvane, &sMark, nullptr), 0);
    EXPECT_EQ(sMark.nId, 0);
    QxLd_EndDetectColorMark(m_hCorvane);
}

}  // namespace
}  // namespace qxdalboxtools
