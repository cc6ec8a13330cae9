// The circle and infrared-mark tools on a Dalbox head of the fake Dalbox library: the head's
// detection mode, the circle templates (list request 131 answered on the box's thread, upload
// 130), the parameter records, single detections and results at the host's C callbacks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/data_capture_engine.h"
#include "detect/detect_circle_result.h"
#include "detect/detect_infrared_mark_result.h"
#include "detect/eye_device_sink.h"
#include "fakes/fake_entries.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_errors.h"
#include "sdk/trellon_device_sink.h"
#include "support/test_env.h"
#include "tools/circle/detect_circle.h"
#include "tools/infrared/detect_infrared_mark.h"

namespace dalbox_tool_test {

using namespace std::chrono_literals;

class DalboxToolTest : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        QxLogUtils::Init();
        const std::string strPath = std::string(QXLD_FAKES_DIR) + "/libQxDalboxDevice.so";
        m_pLibrary = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_pLibrary, nullptr) << dlerror();
        Entry<decltype(&QxFakeReset)>("QxFakeReset")();
        ASSERT_TRUE(QxCreateDataCaptureEngine(m_oEngine.Out()));
        SQxLdEyeDeviceInfoEx sInfo{};
        sInfo.sBase.nDeviceType = QXLD_DEVICE_DALBOX;
        ASSERT_TRUE(Entry<decltype(&QxCreateDalboxDevice)>("QxCreateDalboxDevice")(&sInfo, nullptr, nullptr,
                                                                                     m_oDevice.Out()));
        m_sParam.m_pIDataCaptureEngine = m_oEngine.Get();
    }
    void TearDown() override
    {
        if (m_oTool) {
            m_oTool->StartAutoDetect(false);
            m_oTool->ClearResultSink();
        }
        m_oTool.Reset();
        m_oEngine.Reset();
        m_oDevice.Reset();
        if (m_pLibrary != nullptr) {
            dlclose(m_pLibrary);
        }
        QxLogUtils::Destroy();
    }
    template <typename Fn>
    Fn Entry(const char* szName)
    {
        auto fn = reinterpret_cast<Fn>(dlsym(m_pLibrary, szName));
        EXPECT_NE(fn, nullptr) << szName;
        return fn;
    }
    IQxDevice* Dev() { return m_oDevice.Get(); }
    // Calls of nCommand and its last payload.
    int Payload(int32_t nCommand, std::vector<uint8_t>* pvet)
    {
        pvet->assign(256, 0);
        uint32_t nSize = 0;
        const int n = Entry<decltype(&QxFakeDalboxPayload)>("QxFakeDalboxPayload")(Dev(), nCommand, pvet->data(), 256,
                                                                                  &nSize);
        pvet->resize(nSize);
        return n;
    }
    void Answer(int32_t nCommand, int nAnswer)
    {
        Entry<decltype(&QxFakeSetDalboxCommandAnswer)>("QxFakeSetDalboxCommandAnswer")(Dev(), nCommand, nAnswer);
    }
    void Reply(int32_t nCommand, const std::vector<int32_t>& vetWords)
    {
        Entry<decltype(&QxFakeSetDalboxReply)>("QxFakeSetDalboxReply")(Dev(), nCommand, vetWords.data(),
                                                                         static_cast<uint32_t>(vetWords.size() * 4));
    }
    void Detection(int nKind, bool bImages)
    {
        Entry<decltype(&QxFakeSetDalboxDetection)>("QxFakeSetDalboxDetection")(Dev(), nKind, bImages ? 1 : 0);
    }
    // Results the box's pool of the kind made, and the free ones among them.
    std::pair<int, int> ResultPool(int nKind)
    {
        int nElements = -1, nFree = -1;
        EXPECT_EQ(Entry<decltype(&QxFakeDalboxResultPool)>("QxFakeDalboxResultPool")(Dev(), nKind, &nElements, &nFree),
                  0);
        return {nElements, nFree};
    }
    void QueueResults(std::vector<uint64_t> vet)
    {
        Entry<decltype(&QxFakeQueueResults)>("QxFakeQueueResults")(Dev(), vet.data(), static_cast<int>(vet.size()));
    }
    CQxDetectCircle* MakeCircle()
    {
        IQxDetect* p = nullptr;
        if (!QxCreateDetectCircle(&m_sParam, Dev(), &p)) {
            return nullptr;
        }
        m_oTool = QxRef<IQxDetect>(p);
        return dynamic_cast<CQxDetectCircle*>(p);
    }
    CQxDetectInfraredMark* MakeMark(bool bMark)
    {
        IQxDetect* p = nullptr;
        if (!QxCreateDetectInfraredMark(bMark, &m_sParam, Dev(), &p)) {
            return nullptr;
        }
        m_oTool = QxRef<IQxDetect>(p);
        return dynamic_cast<CQxDetectInfraredMark*>(p);
    }
    // Runs fn on a thread of its own, so a deadlock fails the test instead of hanging it: false
    // when it has not ended within 5 s; the stuck thread holds the tool, the box's callback
    // lock and the library's code, so they are left alone.
    bool EndsInTime(std::function<int()> fn, int* pnResult)
    {
        auto pDone = std::make_shared<std::promise<int>>();
        std::future<int> done = pDone->get_future();
        std::thread t([fn, pDone] { pDone->set_value(fn()); });
        if (done.wait_for(5s) != std::future_status::ready) {
            t.detach();
            (void)m_oTool.Detach();
            (void)m_oDevice.Detach();
            m_pLibrary = nullptr;
            return false;
        }
        t.join();
        *pnResult = done.get();
        return true;
    }
    // The box received one output-parameter record (132): the value, the flag and a zero word.
    void ExpectOneOutputRecord(double dValue, int32_t nFlag)
    {
        std::vector<uint8_t> vet;
        ASSERT_EQ(Payload(132, &vet), 1);
        ASSERT_EQ(vet.size(), 16u);
        double d = 0;
        std::memcpy(&d, vet.data(), 8);
        EXPECT_EQ(d, dValue);
        EXPECT_EQ(std::vector<uint8_t>(vet.begin() + 8, vet.end()), WordBytes({nFlag, 0}));
    }
    static std::vector<uint8_t> WordBytes(const std::vector<int32_t>& vet)
    {
        std::vector<uint8_t> out(vet.size() * 4);
        std::memcpy(out.data(), vet.data(), out.size());
        return out;
    }

    void* m_pLibrary = nullptr;
    QxRef<IQxDataCaptureEngine> m_oEngine;
    QxRef<IQxDevice> m_oDevice;
    SQxDetectCreateParam m_sParam{};
    QxRef<IQxDetect> m_oTool;
};

// ---- circle tool ----

TEST_F(DalboxToolTest, TheCircleToolTakesTheHeadsListAtCreation)
{
    CQxDetectCircle* p = MakeCircle();
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> vet;
    EXPECT_EQ(Payload(1012, &vet), 1) << "the head is put into mode 12";
    EXPECT_TRUE(vet.empty());
    EXPECT_EQ(Payload(131, &vet), 1);
    EXPECT_EQ(Entry<decltype(&QxFakeDalboxCallBackCalls)>("QxFakeDalboxCallBackCalls")(Dev()), 1);
    ASSERT_EQ(p->GetDetectParamCount(), 2);
    SQx3DCircleParam s;
    ASSERT_EQ(p->GetDetectParam(1, &s), 0);
    EXPECT_EQ(s.eCircleType, 4);
    EXPECT_EQ(s.vetRadius, (std::vector<int32_t>{10, 25}));
    EXPECT_EQ(s.vetRDeviation, (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(p->UpdateDetectParam(), 0);
    EXPECT_EQ(Payload(130, &vet), 0) << "the list the head sent is not sent back";
    EXPECT_EQ(p->GetDetectType(), 12);
    EXPECT_EQ(p->GetAlgo(nullptr), QXLD_E_NOT_SUPPORTED);
}

TEST_F(DalboxToolTest, TemplateEditsAreUploadedOnce)
{
    CQxDetectCircle* p = MakeCircle();
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> vet;
    ASSERT_EQ(p->ClearDetectParam(), 0);
    ASSERT_EQ(p->UpdateDetectParam(), 0);
    ASSERT_EQ(Payload(130, &vet), 1);
    EXPECT_EQ(vet, WordBytes({1, 0})) << "an empty list is 8 bytes";

    SQx3DCircleParam s;
    s.eCircleType = 5;
    s.nCount = 2;
    s.vetRadius = {30, 30};
    s.vetRDeviation = {7, 7};
    ASSERT_EQ(p->AddDetectParam(s), 0);
    SQx3DCircleParam sOut;
    ASSERT_EQ(p->GetDetectParam(0, &sOut), 0);
    EXPECT_EQ(sOut.vetRDeviation, (std::vector<int32_t>{5, 5})) << "the tool's deviation, 5 at first";
    s.eCircleType = 3;
    s.nCount = 1;
    s.vetRadius = {12};
    s.vetRDeviation = {1};
    ASSERT_EQ(p->AddDetectParam(s), 0);
    ASSERT_EQ(p->SetMaxRDeviation(3), 0);
    EXPECT_EQ(p->RemoveDetectParam(2), QXLD_E_BAD_SLOT);
    EXPECT_EQ(p->GetDetectParam(2, &sOut), QXLD_E_BAD_SLOT);
    EXPECT_EQ(p->GetDetectParamCount(), 2);
    ASSERT_EQ(p->UpdateDetectParam(), 0);
    ASSERT_EQ(Payload(130, &vet), 2);
    EXPECT_EQ(vet, WordBytes({1, 2, 5, 2, 30, 30, 3, 3, 3, 1, 12, 3}));
    ASSERT_EQ(p->UpdateDetectParam(), 0);
    EXPECT_EQ(Payload(130, &vet), 2) << "unchanged: nothing sent";
    ASSERT_EQ(p->RemoveDetectParam(0), 0);
    EXPECT_EQ(p->GetDetectParamCount(), 1);
}

// A list reply that is short or says more than it holds leaves the tool's list as it was.
TEST_F(DalboxToolTest, AShortOrInconsistentListReplyIsIgnored)
{
    for (const std::vector<int32_t>& vetReply : std::vector<std::vector<int32_t>>{
             {1}, {1, 3, 3, 1, 20, 4}, {1, 1, 3, 1000000, 20, 4}, {1, 0x10000000}}) {
        SCOPED_TRACE(vetReply.size());
        m_oTool.Reset();
        Reply(131, vetReply);
        CQxDetectCircle* p = MakeCircle();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetDetectParamCount(), 0);
    }
    Reply(131, {7, 1, 3, 1, 20, 4});
    m_oTool.Reset();
    CQxDetectCircle* p = MakeCircle();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetDetectParamCount(), 1) << "the version word is not checked";
}

TEST_F(DalboxToolTest, ADetectionAfterAFailedUploadLeavesNoResult)
{
    CQxDetectCircle* p = MakeCircle();
    ASSERT_NE(p, nullptr);
    Detection(12, false);
    ASSERT_EQ(p->Detect(), 0);
    IQxDetectResult* pIResult = nullptr;
    ASSERT_EQ(p->GetDetectResult(&pIResult), 0);
    SafeRelease(&pIResult);

    Answer(130, -5);
    ASSERT_EQ(p->ClearDetectParam(), 0);
    EXPECT_EQ(p->Detect(), -5);
    EXPECT_EQ(p->GetDetectResult(&pIResult), QXLD_E_NO_CURRENT_RESULT);
    EXPECT_EQ(pIResult, nullptr);
    EXPECT_EQ(p->GetDetectResult(nullptr), QXLD_E_NULL_INPUT);

    Answer(130, 0);
    ASSERT_EQ(p->Detect(), 0) << "still changed: uploaded now";
    std::vector<uint8_t> vet;
    EXPECT_EQ(Payload(130, &vet), 2);
    ASSERT_EQ(p->GetDetectResult(&pIResult), 0);
    QxRef<IQxDetectResult> result(pIResult);
    auto* pICircle = dynamic_cast<IQxDetectCircleResult*>(pIResult);
    ASSERT_NE(pICircle, nullptr);
    EXPECT_EQ(pICircle->GetResultCount(), 2);
}

TEST_F(DalboxToolTest, OutputAndThirdParametersGoToTheHeadAndBack)
{
    CQxDetectCircle* p = MakeCircle();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->SetDetectOutputParam(1.5, true), 0);
    ExpectOneOutputRecord(1.5, 1);
    double dOut = 0;
    bool bOut = false;
    ASSERT_EQ(p->GetDetectOutputParam(&dOut, &bOut), 0);
    EXPECT_EQ(dOut, 1.5);
    EXPECT_TRUE(bOut);

    float af[3] = {};
    ASSERT_EQ(p->GetThirdDetectParam(af), 0);
    EXPECT_EQ(af[2], 3.5f) << "the head's own third parameter";
    const float afSet[3] = {4.0f, 5.0f, 6.0f};
    ASSERT_EQ(p->SetThirdDetectParam(afSet), 0);
    ASSERT_EQ(p->GetThirdDetectParam(af), 0);
    EXPECT_EQ(af[0], 4.0f);
    EXPECT_EQ(af[2], 6.0f);
    Reply(135, {1, 2});  // 8 bytes: not a third parameter
    ASSERT_EQ(p->GetThirdDetectParam(af), 0);
    EXPECT_EQ(af[0], 4.0f) << "a reply of another length is not copied";
    Answer(135, -9);
    EXPECT_EQ(p->GetThirdDetectParam(af), -9);
}

// A library that hands the third parameter's reply (135) to the tool on the thread that sends
// the output parameter (132): the send must not hold what the reply handler takes.
TEST_F(DalboxToolTest, OutputParameterSendTakesAReplyOnTheSendingThread)
{
    CQxDetectCircle* p = MakeCircle();
    ASSERT_NE(p, nullptr);
    const float afReply[3] = {7.0f, 8.0f, 9.0f};
    Entry<decltype(&QxFakeSetDalboxReply)>("QxFakeSetDalboxReply")(Dev(), 135, afReply, sizeof(afReply));
    ASSERT_EQ(Entry<decltype(&QxFakeSetDalboxReplyOnSend)>("QxFakeSetDalboxReplyOnSend")(Dev(), 132, 135), 0);
    const int nCallsBefore = Entry<decltype(&QxFakeDalboxCallBackCalls)>("QxFakeDalboxCallBackCalls")(Dev());

    int nResult = -1;
    ASSERT_TRUE(EndsInTime([p] { return p->SetDetectOutputParam(2.5, false); }, &nResult))
        << "the output parameter send deadlocked on the reply";
    EXPECT_EQ(nResult, 0);
    EXPECT_EQ(Entry<decltype(&QxFakeDalboxCallBackCalls)>("QxFakeDalboxCallBackCalls")(Dev()), nCallsBefore + 1);

    ExpectOneOutputRecord(2.5, 0);
    // The reply taken during the send is the tool's third parameter: a later reply of another
    // length is ignored, so the tool answers the one it kept.
    Reply(135, {1, 2});
    float af[3] = {};
    ASSERT_EQ(p->GetThirdDetectParam(af), 0);
    EXPECT_EQ(af[0], 7.0f);
    EXPECT_EQ(af[2], 9.0f);
    double dOut = 0;
    bool bOut = true;
    ASSERT_EQ(p->GetDetectOutputParam(&dOut, &bOut), 0);
    EXPECT_EQ(dOut, 2.5);
    EXPECT_FALSE(bOut);
}

// The same for the list: the head's list (reply 131) handed over on the thread that uploads
// one (130) is the tool's list afterwards, and nothing is left to upload.
TEST_F(DalboxToolTest, ListUploadTakesAListReplyOnTheSendingThread)
{
    CQxDetectCircle* p = MakeCircle();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->ClearDetectParam(), 0);
    SQx3DCircleParam s;
    s.eCircleType = 3;
    s.nCount = 1;
    s.vetRadius = {30};
    s.vetRDeviation = {0};
    ASSERT_EQ(p->AddDetectParam(s), 0);
    ASSERT_EQ(Entry<decltype(&QxFakeSetDalboxReplyOnSend)>("QxFakeSetDalboxReplyOnSend")(Dev(), 130, 131), 0);
    int nResult = -1;
    ASSERT_TRUE(EndsInTime([p] { return p->UpdateDetectParam(); }, &nResult)) << "the upload deadlocked on the reply";
    EXPECT_EQ(nResult, 0);
    std::vector<uint8_t> vet;
    ASSERT_EQ(Payload(130, &vet), 1);
    EXPECT_EQ(p->GetDetectParamCount(), 2) << "the head's list of the reply";
    ASSERT_EQ(p->UpdateDetectParam(), 0);
    EXPECT_EQ(Payload(130, &vet), 1) << "the list is the head's: nothing to upload";
}

TEST_F(DalboxToolTest, ARefusedModeFailsTheCreation)
{
    Entry<decltype(&QxFakeSetDalboxSwitchAnswer)>("QxFakeSetDalboxSwitchAnswer")(Dev(), -3);
    EXPECT_EQ(MakeCircle(), nullptr);
    EXPECT_EQ(MakeMark(true), nullptr);
    std::vector<uint8_t> vet;
    EXPECT_EQ(Payload(131, &vet), 0) << "no list asked of a head that refused the mode";
}

// Results of the head's stream reach the host's circle callback with both images.
TEST_F(DalboxToolTest, CircleResultsReachTheCircleCallback)
{
    struct SSeen {
        uint32_t nCount;
        int32_t nFirstID;
        int32_t nFirstCircles;
        bool bImages;
    };
    static std::mutex s_oLock;
    static std::vector<SSeen> s_vetSeen;
    s_vetSeen.clear();
    auto fnOnCircle = [](const SQxLd3DCircleObjectResult* p3D, const SQxLd2DCircleObjectResult* p2D, uint32_t n,
                         const SQxLdImageData* pLeft, const SQxLdImageData* pRight, void*) {
        std::lock_guard<std::mutex> guard(s_oLock);
        s_vetSeen.push_back({n, n > 0 ? p3D[0].nID : -1, n > 1 ? p2D[1].nCircleCount : -1,
                             pLeft != nullptr && pRight != nullptr && pLeft->nWidth == 16});
    };
    CQxDetectCircle* p = MakeCircle();
    ASSERT_NE(p, nullptr);
    Detection(12, true);
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(static_cast<QxLdCircleCallBack>(fnOnCircle), nullptr,
                                                              SQxVideoResolution{}, SQxVideoResolution{}, nullptr));
    p->SetResultSink(sink.Get());
    QueueResults({1, 2});
    ASSERT_EQ(p->StartAutoDetect(true), 0);
    EXPECT_TRUE(qxtest::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(s_oLock);
            return s_vetSeen.size() >= 2;
        },
        10s));
    ASSERT_EQ(p->StartAutoDetect(false), 0);
    {
        // Not held while the tool goes: its end waits for a delivery, which takes this lock.
        std::lock_guard<std::mutex> guard(s_oLock);
        ASSERT_EQ(s_vetSeen.size(), 2u);
        for (const SSeen& s : s_vetSeen) {
            EXPECT_EQ(s.nCount, 2u);
            EXPECT_EQ(s.nFirstID, 7);
            EXPECT_EQ(s.nFirstCircles, 2);
            EXPECT_TRUE(s.bImages);
        }
    }
    // Made by the box's detect factory: once the tool lets go, each is back in its pool.
    m_oTool.Reset();
    const auto [nElements, nFree] = ResultPool(12);
    EXPECT_GE(nElements, 1);
    EXPECT_EQ(nFree, nElements);
}

// ---- infrared-mark tool ----

TEST_F(DalboxToolTest, TheMarkKindsPutTheHeadIntoMode18WithTheirParameter)
{
    for (bool bMark : {true, false}) {
        SCOPED_TRACE(bMark);
        m_oTool.Reset();
        CQxDetectInfraredMark* p = MakeMark(bMark);
        ASSERT_NE(p, nullptr);
        std::vector<uint8_t> vet;
        Payload(1018, &vet);
        EXPECT_EQ(vet, WordBytes({bMark ? 1 : 2}));
        EXPECT_EQ(p->GetDetectType(), 18);
    }
}

TEST_F(DalboxToolTest, KestrinOnlyMarkSettingsAreRefusedOnADalboxHead)
{
    CQxDetectInfraredMark* p = MakeMark(true);
    ASSERT_NE(p, nullptr);
    int32_t n = 0;
    bool b = false;
    float f = 0;
    uint32_t an[2] = {1, 2};
    uint32_t nCount = 2;
    const int aResults[] = {p->SetMarkSatureate(1),      p->GetMarkSatureate(&n),
                            p->EnableTraceMark(true),    p->IsEnableTraceMark(&b),
                            p->SetMarkTraceDistance(1),  p->GetMarkTraceDistance(&f),
                            p->ResetMarkSequenceID(an, 2), p->GetMarkSequenceID(an, &nCount),
                            p->GetMarkDiameter(&n)};
    for (int nResult : aResults) {
        EXPECT_EQ(nResult, QXLD_E_NOT_SUPPORTED);
    }
    EXPECT_EQ(nCount, 2u) << "outputs untouched";
    ASSERT_EQ(p->SetMarkDiameter(17), 0);
    std::vector<uint8_t> vet;
    ASSERT_EQ(Payload(103, &vet), 1);
    EXPECT_EQ(vet, WordBytes({17}));
}

TEST_F(DalboxToolTest, MarkResultsReachTheCallbackSortedAndSingleShotsKeepTheirResult)
{
    static std::mutex s_oLock;
    static std::vector<std::vector<SQxCircleMarkPosInfo>> s_vetSeen;
    s_vetSeen.clear();
    auto fnOnMarks = [](const SQxCircleMarkPosInfo* pMarks, uint32_t n, void*) {
        std::lock_guard<std::mutex> guard(s_oLock);
        s_vetSeen.emplace_back(pMarks, pMarks + n);
    };
    CQxDetectInfraredMark* p = MakeMark(true);
    ASSERT_NE(p, nullptr);
    Detection(18, true);
    ASSERT_EQ(p->Detect(), 0);
    IQxDetectResult* pIResult = nullptr;
    ASSERT_EQ(p->GetDetectResult(&pIResult), 0);
    QxRef<IQxDetectResult> result(pIResult);
    auto* pIMarks = dynamic_cast<IQxDetectInfraredMarkResult*>(pIResult);
    ASSERT_NE(pIMarks, nullptr);
    int n = 0;
    const SQxCircleMarkPosInfo* pMarks = pIMarks->Get3DResult(&n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(pMarks[0].nMarkID, 13);
    EXPECT_FALSE(pIMarks->GetLRSurface(nullptr, nullptr));

    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(static_cast<QxLdCircleMarkCallBack>(fnOnMarks),
                                                              nullptr, SQxVideoResolution{}, SQxVideoResolution{},
                                                              nullptr));
    p->SetResultSink(sink.Get());
    QueueResults({4});
    ASSERT_EQ(p->StartAutoDetect(true), 0);
    EXPECT_TRUE(qxtest::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(s_oLock);
            return !s_vetSeen.empty();
        },
        10s));
    ASSERT_EQ(p->StartAutoDetect(false), 0);
    {
        // Not held while the tool goes: its end waits for a delivery, which takes this lock.
        std::lock_guard<std::mutex> guard(s_oLock);
        ASSERT_EQ(s_vetSeen.size(), 1u);
        ASSERT_EQ(s_vetSeen[0].size(), 3u);
        const int32_t anIDs[] = {13, 12, 11};  // (x 3, y 1), (x 5, y 1), (x 1, y 2)
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(s_vetSeen[0][i].nMarkID, anIDs[i]) << i;
        }
    }
    result.Reset();
    m_oTool.Reset();
    const auto [nElements, nFree] = ResultPool(18);
    EXPECT_GE(nElements, 1);
    EXPECT_EQ(nFree, nElements) << "every mark result back in its pool";
}

// The tool's block path takes mark blocks only: a block of another kind reaches no callback.
TEST_F(DalboxToolTest, OnlyMarkBlocksBecomeMarkResults)
{
    static std::atomic<int> s_nCalls{0};
    s_nCalls = 0;
    auto fnOnMarks = [](const SQxCircleMarkPosInfo*, uint32_t, void*) { ++s_nCalls; };
    CQxDetectInfraredMark* p = MakeMark(true);
    ASSERT_NE(p, nullptr);
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(static_cast<QxLdCircleMarkCallBack>(fnOnMarks),
                                                              nullptr, SQxVideoResolution{}, SQxVideoResolution{},
                                                              nullptr));
    p->SetResultSink(sink.Get());
    class CForeignBlock : public IQxDataBlock {};
    QxRef<IQxDataBlock> foreign(new CForeignBlock());
    p->OnMarkBlock(foreign.Get());
    p->OnMarkBlock(nullptr);
    EXPECT_EQ(s_nCalls.load(), 0);

    // A mark message of one mark: two words, the count, then number and x, y, z.
    std::vector<uint8_t> vet(12 + 16, 0);
    vet[8] = 1;
    IQxXilinxInfraredMarkDataBlock* pIBlock = nullptr;
    ASSERT_TRUE(QxCreateXilinxInfraredMarkDataBlock(vet.data(), static_cast<int>(vet.size()), &pIBlock));
    QxRef<IQxXilinxInfraredMarkDataBlock> marks(pIBlock);
    p->OnMarkBlock(pIBlock);
    EXPECT_EQ(s_nCalls.load(), 1);
    p->ClearResultSink();
}

// ---- both tools ----

// A tool whose last reference goes while its capture hands results (as at its end export):
// the capture runs on, and neither the tool that is gone nor its sink gets another result.
// The C interface starts no mark detection on a Dalbox head; this covers that path too.
TEST_F(DalboxToolTest, ARunningToolReleasedIsCutOffFromItsCapture)
{
    static std::atomic<int> s_nDelivered{0};
    auto fnOnCircle = [](const SQxLd3DCircleObjectResult*, const SQxLd2DCircleObjectResult*, uint32_t,
                         const SQxLdImageData*, const SQxLdImageData*, void*) { ++s_nDelivered; };
    auto fnOnMarks = [](const SQxCircleMarkPosInfo*, uint32_t, void*) { ++s_nDelivered; };
    auto fnPending = Entry<decltype(&QxFakePendingResults)>("QxFakePendingResults");
    ASSERT_NE(fnPending, nullptr);
    for (int nKind : {keDetectType_Circle, keDetectType_InfraredMark}) {
        SCOPED_TRACE(nKind);
        s_nDelivered = 0;
        const bool bCircle = nKind == keDetectType_Circle;
        IQxDetect* p = bCircle ? static_cast<IQxDetect*>(MakeCircle()) : static_cast<IQxDetect*>(MakeMark(true));
        ASSERT_NE(p, nullptr);
        Detection(nKind, false);
        QxRef<CQxTrellonDeviceSink> sink(
            bCircle ? new CQxTrellonDeviceSink(static_cast<QxLdCircleCallBack>(fnOnCircle), nullptr,
                                               SQxVideoResolution{}, SQxVideoResolution{}, nullptr)
                    : new CQxTrellonDeviceSink(static_cast<QxLdCircleMarkCallBack>(fnOnMarks), nullptr,
                                               SQxVideoResolution{}, SQxVideoResolution{}, nullptr));
        p->SetResultSink(sink.Get());
        ASSERT_EQ(p->StartAutoDetect(true), 0);
        QueueResults({1});
        ASSERT_TRUE(qxtest::WaitUntil([] { return s_nDelivered >= 1; }, 10s));
        std::vector<uint64_t> vet(40);
        for (size_t i = 0; i < vet.size(); ++i) {
            vet[i] = 2 + i;
        }
        QueueResults(vet);  // under way while the tool goes
        m_oTool.Reset();
        const int nAtEnd = s_nDelivered;
        QueueResults(vet);
        // Once the box's results are all taken, the stop waits for the one being handed over.
        EXPECT_TRUE(qxtest::WaitUntil([&] { return fnPending(Dev()) == 0; }, 10s));
        ASSERT_EQ(m_oEngine->StopAutoDetect(Dev()), 0);
        EXPECT_EQ(s_nDelivered, nAtEnd);
    }
}

// The host's last reference goes on the capture's thread inside the tool's own delivery: an
// export called from the result callback holds the tool over its call while a host thread ends
// it. The tool is deleted once, after the delivery returned, and not on the delivering thread
// (its destructor waits for that delivery); nothing reaches the sink after the reference went.
TEST_F(DalboxToolTest, ALastReleaseInsideTheDeliveryDeletesTheToolElsewhereOnceTheDeliveryReturned)
{
    // Runs fnFirst in the first result's delivery; counts the tool letting it go (the release
    // that leaves the test's reference the last), where that ran, and whether the first
    // delivery had returned by then.
    class CWitnessSink final : public IQxEyeDeviceSink {
    public:
        explicit CWitnessSink(std::function<void()> fnFirst) : m_fnFirst(std::move(fnFirst)) {}
        void OnDetectResult(IQxDetectResult*) override
        {
            if (m_nCalls.fetch_add(1) == 0) {
                m_fnFirst();
                m_bReturned.store(true);
            }
        }
        void OnLaserResult(IQxDetectLaserResult*, bool) override {}
        int32_t Release() override
        {
            const std::thread::id idHere = std::this_thread::get_id();
            const bool bReturned = m_bReturned.load();
            const int32_t nAfter = IQxEyeDeviceSink::Release();
            if (nAfter == 1) {
                m_idLetGo.store(idHere);
                m_bReturnedAtLetGo.store(bReturned);
                ++m_nLetGo;
            }
            return nAfter;
        }
        std::atomic<int> m_nCalls{0};
        std::atomic<bool> m_bReturned{false};
        std::atomic<int> m_nLetGo{0};
        std::atomic<std::thread::id> m_idLetGo{};
        std::atomic<bool> m_bReturnedAtLetGo{false};

    private:
        const std::function<void()> m_fnFirst;
    };
    for (int nKind : {keDetectType_Circle, keDetectType_InfraredMark}) {
        SCOPED_TRACE(nKind);
        const bool bCircle = nKind == keDetectType_Circle;
        IQxDetect* p = bCircle ? static_cast<IQxDetect*>(MakeCircle()) : static_cast<IQxDetect*>(MakeMark(true));
        ASSERT_NE(p, nullptr);
        Detection(nKind, false);
        std::promise<void> held;
        std::promise<void> let;
        std::shared_future<void> letGo = let.get_future().share();
        std::atomic<std::thread::id> idDelivering{};
        QxRef<CWitnessSink> sink(new CWitnessSink([&] {
            idDelivering.store(std::this_thread::get_id());
            // What an export called from the callback holds over its call.
            const QxRef<IQxDetect> hold = QxRef<IQxDetect>::Share(p);
            held.set_value();
            letGo.wait();
        }));
        p->SetResultSink(sink.Get());
        ASSERT_EQ(p->StartAutoDetect(true), 0);
        QueueResults({1, 2, 3, 4, 5});
        ASSERT_EQ(held.get_future().wait_for(10s), std::future_status::ready) << "no result was delivered";
        m_oTool.Reset();  // the host's end, from its own thread
        let.set_value();
        ASSERT_TRUE(qxtest::WaitUntil([&] { return sink->m_nLetGo.load() > 0; }, 10s)) << "the tool never ended";
        EXPECT_EQ(sink->m_nLetGo.load(), 1);
        EXPECT_NE(sink->m_idLetGo.load(), idDelivering.load()) << "the tool was deleted on its delivering thread";
        EXPECT_NE(sink->m_idLetGo.load(), std::this_thread::get_id());
        EXPECT_TRUE(sink->m_bReturnedAtLetGo.load()) << "the tool was deleted while its delivery ran";
        EXPECT_EQ(sink->m_nCalls.load(), 1) << "the tool delivered after its last reference went";
        ASSERT_EQ(m_oEngine->StopAutoDetect(Dev()), 0);
    }
}

// The box library delivers on threads of its own, which carry no mark of ours: the callback
// marks the thread itself, so a last release of the tool inside the delivery still goes to the
// finisher. Inline there, the destructor's Detach would wait for the very delivery it runs in.
TEST_F(DalboxToolTest, ALastReleaseInADeliveryOnTheBoxLibrarysThreadGoesToTheFinisher)
{
    struct SSeen {
        std::atomic<int> nDeleted{0};
        std::atomic<std::thread::id> idDeleted{};
        std::atomic<int> nDelivered{0};
    };
    // A tool that lets its last reference go inside its delivery, as an export would.
    class CFakeTool final : public IQxDetect, private IQxDalboxToolReceiver {
    public:
        explicit CFakeTool(SSeen* pSeen) : m_pSeen(pSeen), m_pCallBack(new CQxDalboxCaptureCallback(this, this)) {}
        ~CFakeTool() override
        {
            m_pCallBack->Detach();
            m_pSeen->idDeleted.store(std::this_thread::get_id());
            ++m_pSeen->nDeleted;
            m_pCallBack->Release();
        }
        CQxDalboxCaptureCallback* CallBack() { return m_pCallBack; }
        int32_t GetDetectType() override { return keDetectType_Circle; }
        void GetResolution(SQxVideoResolution*) override {}
        int Detect() override { return 0; }
        int StartAutoDetect(bool) override { return 0; }
        bool IsAutoDetecting() override { return false; }
        int GetDetectResult(IQxDetectResult**) override { return QXLD_E_NOT_SUPPORTED; }
        void SetResultSink(IQxEyeDeviceSink*) override {}
        void ClearResultSink() override {}
        int GetAlgo(IQxEyeAlgo**) override { return QXLD_E_NOT_SUPPORTED; }

    private:
        void OnToolData(IQxUnknown*, IQxDetectResult*) override
        {
            ++m_pSeen->nDelivered;
            Release();
        }
        SSeen* const m_pSeen;
        CQxDalboxCaptureCallback* const m_pCallBack;
    };
    SSeen sSeen;
    auto* pTool = new CFakeTool(&sSeen);  // its one reference goes in the delivery
    // What the capture holds over its calls.
    QxRef<CQxDalboxCaptureCallback> callback = QxRef<CQxDalboxCaptureCallback>::Share(pTool->CallBack());
    auto pDone = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> done = pDone->get_future();
    std::thread oBox([pIBack = callback.Get(), pDone] {
        pIBack->OnCaptureData(nullptr, nullptr);
        pIBack->OnCaptureData(nullptr, nullptr);  // after the tool went: reaches nobody
        pDone->set_value(std::this_thread::get_id());
    });
    if (done.wait_for(5s) != std::future_status::ready) {
        oBox.detach();  // stuck in the delivery, holding the callback's lock
        (void)callback.Detach();
        FAIL() << "the delivery never came back: the tool was deleted inside it";
    }
    oBox.join();
    const std::thread::id idBox = done.get();
    ASSERT_TRUE(qxtest::WaitUntil([&] { return sSeen.nDeleted.load() > 0; }, 10s)) << "the tool never ended";
    EXPECT_EQ(sSeen.nDeleted.load(), 1);
    EXPECT_NE(sSeen.idDeleted.load(), idBox) << "the tool was deleted on its delivering thread";
    EXPECT_EQ(sSeen.nDelivered.load(), 1);
    EXPECT_EQ(callback->RefCount(), 1) << "the tool kept its callback";
}

// ---- the fake box ----

// Unregistering waits for a reply the box is handing over on its own thread, so a tool that
// unregisters in its destructor is never called afterwards.
TEST_F(DalboxToolTest, UnregisteringWaitsForARunningReply)
{
    class CSlowReceiver : public IQxDalboxDeviceCallBack {
    public:
        int OnDeviceData(int32_t, const void*, uint32_t) override
        {
            m_bEntered = true;
            while (!m_bRelease) {
                std::this_thread::yield();
            }
            m_bEnded = true;
            return 0;
        }
        std::atomic<bool> m_bEntered{false};
        std::atomic<bool> m_bRelease{false};
        std::atomic<bool> m_bEnded{false};
    } oReceiver;
    auto* pIBox = dynamic_cast<IQxDalboxDevice*>(Dev());
    ASSERT_NE(pIBox, nullptr);
    pIBox->SetDeviceCallBack(&oReceiver);
    std::thread oHost([&] { pIBox->SendCommand(135, nullptr, 0, true, -1); });
    while (!oReceiver.m_bEntered) {
        std::this_thread::yield();
    }
    std::atomic<bool> bEndedAtReturn{false};
    std::thread oUnregister([&] {
        pIBox->SetDeviceCallBack(nullptr);
        bEndedAtReturn = oReceiver.m_bEnded.load();
    });
    std::this_thread::sleep_for(50ms);  // room for an unregistration that does not wait
    oReceiver.m_bRelease = true;
    oUnregister.join();
    oHost.join();
    EXPECT_TRUE(bEndedAtReturn.load());
}

}  // namespace dalbox_tool_test
