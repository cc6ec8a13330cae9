// The logistics tool's creation and its mirror of the head's logistics parameters, against the
// simulated head's command 100.
#include "laser/logistics_fixture.h"

namespace logistics_params_test {

using logistics_fixture::LogisticsTest;

// Copies n raw bytes out of memory, so p must point to at least n readable bytes. Numbers come out
// in the host's own byte order.
std::vector<uint8_t> Bytes(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}
// The type of the argument fixes the length: 450.5 gives 8 bytes, int32_t{2} and 0.25f give 4.
// That is why callers spell out int32_t{} and the f suffix.
template <class T>
std::vector<uint8_t> ValueBytes(T t)
{
    return Bytes(&t, sizeof(t));
}

TEST_F(LogisticsTest, CreationReadsTheMirrorInOrderThenAsksForFloatOutlines)
{
    OpenHead();
    // The head is given its values before NewTool(), because the tool reads them while it is being
    // created.
    m_pLogistics->SetValue(8, ValueBytes(450.5));
    m_pLogistics->SetValue(10, ValueBytes(int32_t{2}));
    m_pLogistics->SetValue(15, ValueBytes(3000.0));
    m_pLogistics->SetValue(39, ValueBytes(0.25f));
    ASSERT_NE(NewTool(), nullptr);
    // Compared position by position, so 22 must come before 21, and one request too many or too
    // few fails as well.
    const std::vector<uint32_t> vetExpected = {8, 10, 5, 13, 15, 17, 19, 22, 21, 24, 26, 28, 30, 39, 41};
    EXPECT_EQ(ParamIds(), vetExpected);
    // The last call is number 41, the request for float outlines, and it carries a 4-byte 1.
    EXPECT_EQ(m_pLogistics->Calls().back().vetValue, ValueBytes(int32_t{1}));
    // None of the seeded values is 0, so a getter that returned 0 without writing its result would
    // be caught.
    double d = 0;
    int32_t n = 0;
    float f = 0;
    EXPECT_EQ(m_pTool->GetSpeed(&d), 0);
    EXPECT_EQ(d, 450.5);
    EXPECT_EQ(m_pTool->GetRunMode(&n), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(m_pTool->GetAutoResetForXTotleLength(&d), 0);
    EXPECT_EQ(d, 3000.0);
    EXPECT_EQ(m_pTool->GetEncodeDistance(&f), 0);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(m_pTool->GetDetectType(), keDetectType_Logistics);
    EXPECT_EQ(m_pTool->Detect(), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_pTool->GetDetectResult(nullptr), QXLD_E_NO_RESULT);
}

TEST_F(LogisticsTest, ReadsTheHeadRefusesKeepTheStartingValues)
{
    OpenHead();
    // These are the numbers creation reads, that is, its whole list but for 41. With each of them
    // refused, creation must still succeed.
    for (uint32_t nId : {5u, 8u, 10u, 13u, 15u, 17u, 19u, 21u, 22u, 24u, 26u, 28u, 30u, 39u}) {
        m_pLogistics->Refuse(nId, -7);
    }
    ASSERT_NE(NewTool(), nullptr);
    int32_t n = 0;
    EXPECT_EQ(m_pTool->GetRunMode(&n), 0);
    EXPECT_EQ(n, 1);
    double d = 0;
    for (auto fn : {&CQxDetectLogistics::GetAutoStopForMaxScanBlockLen, &CQxDetectLogistics::GetAutoResetForXTotleLength,
                    &CQxDetectLogistics::GetAutoResetForObjectInterval,
                    &CQxDetectLogistics::GetAutoResetForObjectTimeOut}) {
        // The brackets are needed because a call binds tighter than ->*.
        EXPECT_EQ((m_pTool.Get()->*fn)(&d), 0);
        EXPECT_EQ(d, 99999999999.0);
    }
    // d still holds 99999999999.0 from the loop, so the 0.0 expected next must really have been
    // written.
    EXPECT_EQ(m_pTool->GetSpeed(&d), 0);
    EXPECT_EQ(d, 0.0);
}

// A reply longer than the value leaves the mirror as it was.
TEST_F(LogisticsTest, LongerReplyLeavesTheMirrorValue)
{
    OpenHead();
    // Sixteen bytes for an 8-byte double. Had the first eight been copied in, the filter height
    // would read about 32.5 and not 0.
    m_pLogistics->SetValue(5, std::vector<uint8_t>(16, 0x40));
    // Eight bytes for a 4-byte integer. A cut copy would read 0x01010101, which is 16843009.
    m_pLogistics->SetValue(24, std::vector<uint8_t>(8, 0x01));
    ASSERT_NE(NewTool(), nullptr);
    double d = -1;
    EXPECT_EQ(m_pTool->GetFilterHeight(&d), 0);
    EXPECT_EQ(d, 0.0);
    int32_t n = -1;
    EXPECT_EQ(m_pTool->GetObjMinPoint(&n), 0);
    EXPECT_EQ(n, 0);
}

// Each setter writes its number with the value; a refusal keeps the getter's old value.
TEST_F(LogisticsTest, SettersWriteTheHeadAndKeepTheValueOnlyWhenAccepted)
{
    OpenHead();
    ASSERT_NE(NewTool(), nullptr);
    CQxDetectLogistics* t = m_pTool.Get();
    // One row per setter. Set and get both go through double so that double, int32_t and float
    // parameters share one loop; the test values 7 and 9 are exact in all three types.
    struct Case {
        const char* szName;
        uint32_t nId;
        std::function<int(double)> fnSet;
        std::function<double()> fnGet;
        size_t nBytes;
    };
    // Turns a getter for a double into a plain function. The inner lambda outlives this call, so
    // it holds t and g by value. A getter that writes nothing leaves -1, which fails against the
    // expected 7.
    auto D = [t](int (CQxDetectLogistics::*g)(double*)) {
        return [t, g] {
            double d = -1;
            (t->*g)(&d);
            return d;
        };
    };
    // The same for int32_t getters; a double holds every int32_t exactly.
    auto I = [t](int (CQxDetectLogistics::*g)(int32_t*)) {
        return [t, g] {
            int32_t n = -1;
            (t->*g)(&n);
            return double(n);
        };
    };
    // Each row writes the number just below one that creation reads: 4 sets the filter height that
    // 5 reads, and 38 sets the encode distance that 39 reads.
    const Case cases[] = {
        {"filter height", 4, [t](double v) { return t->SetFilterHeight(v); }, D(&CQxDetectLogistics::GetFilterHeight), 8},
        {"max block", 12, [t](double v) { return t->AutoStopForMaxScanBlockLen(v); },
         D(&CQxDetectLogistics::GetAutoStopForMaxScanBlockLen), 8},
        {"x total", 14, [t](double v) { return t->AutoResetForXTotleLength(v); },
         D(&CQxDetectLogistics::GetAutoResetForXTotleLength), 8},
        {"interval", 16, [t](double v) { return t->AutoResetForObjectInterval(v); },
         D(&CQxDetectLogistics::GetAutoResetForObjectInterval), 8},
        {"time-out", 18, [t](double v) { return t->AutoResetForObjectTimeOut(v); },
         D(&CQxDetectLogistics::GetAutoResetForObjectTimeOut), 8},
        {"y delta", 20, [t](double v) { return t->SetYDelta(v); }, D(&CQxDetectLogistics::GetYDelta), 8},
        {"run mode", 9, [t](double v) { return t->SetRunMode(int32_t(v)); }, I(&CQxDetectLogistics::GetRunMode), 4},
        {"min points", 23, [t](double v) { return t->SetObjMinPoint(int32_t(v)); }, I(&CQxDetectLogistics::GetObjMinPoint), 4},
        {"split", 25, [t](double v) { return t->SetSplitObjDeltaHeight(int32_t(v)); },
         I(&CQxDetectLogistics::GetSplitObjDeltaHeight), 4},
        {"delay", 27, [t](double v) { return t->SetScanDelay(int32_t(v)); }, I(&CQxDetectLogistics::GetScanDelay), 4},
        {"max line", 29, [t](double v) { return t->SetScanMaxLine(int32_t(v)); }, I(&CQxDetectLogistics::GetScanMaxLine), 4},
        {"encode distance", 38, [t](double v) { return t->SetEncodeDistance(float(v)); },
         [t] {
             // A float getter fits neither D nor I, so this row brings its own.
             float f = -1;
             t->GetEncodeDistance(&f);
             return double(f);
         },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Drops the requests of creation and of earlier rows, so that the single call expected
        // below is this setter's own.
        m_pLogistics->ClearCalls();
        ASSERT_EQ(c.fnSet(7), 0);
        ASSERT_EQ(m_pLogistics->Calls().size(), 1u);
        EXPECT_EQ(m_pLogistics->Calls()[0].nId, c.nId);
        EXPECT_EQ(m_pLogistics->Calls()[0].vetValue.size(), c.nBytes);
        EXPECT_EQ(c.fnGet(), 7.0);
        // The refusal stays in force for this number, so it has to come after the accepted set. No
        // two rows share a number, so later rows are not touched.
        m_pLogistics->Refuse(c.nId, -21);
        // 9 differs from the 7 already kept, so storing a value before the head's answer is known
        // would show in the getter. The head's code -21 must come back unchanged.
        EXPECT_EQ(c.fnSet(9), -21);
        EXPECT_EQ(c.fnGet(), 7.0) << "a refused value is not kept";
    }
    // The speed setter answers 0 even when refused (callers rely on it), and keeps nothing.
    ASSERT_EQ(t->SetSpeed(3.5), 0);
    m_pLogistics->Refuse(7, -21);
    EXPECT_EQ(t->SetSpeed(8.0), 0);
    double d = 0;
    t->GetSpeed(&d);
    EXPECT_EQ(d, 3.5);
}

TEST_F(LogisticsTest, PlainCommandsAndTheRunSignal)
{
    OpenHead();
    ASSERT_NE(NewTool(), nullptr);
    // Without this the reads made by creation would stand in front of the eight numbers expected
    // below.
    m_pLogistics->ClearCalls();
    // The elements not listed are zero; all 128 bytes are compared further down.
    const uint8_t byMatrix[128] = {1, 2, 3};
    EXPECT_EQ(m_pTool->SetHeadMatrix(byMatrix), 0);
    EXPECT_EQ(m_pTool->EnableHeadSwitch(true), 0);
    bool b = false;
    // This getter and GetPackageSyncType each send a request of their own, 35 and 43 in the list
    // below.
    EXPECT_EQ(m_pTool->IsEnableHeadSwitch(&b), 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(m_pTool->SetPackageSyncType(3), 0);
    int32_t n = 0;
    EXPECT_EQ(m_pTool->GetPackageSyncType(&n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(m_pTool->ResetBeginOffsetValue(12.5), 0);
    EXPECT_EQ(m_pTool->GenRunSignal(true), 0);
    EXPECT_EQ(m_pTool->ClearCalibration(), 0);
    const std::vector<uint32_t> vetIds = {33, 34, 35, 42, 43, 6, 11, 3};
    EXPECT_EQ(ParamIds(), vetIds);
    const std::vector<SQxSimParamCall> vetCalls = m_pLogistics->Calls();
    // The indexes follow vetIds: 0 is the matrix, 5 the begin offset, 6 the run signal, where true
    // travels as a 4-byte 1, and 7 the clearing of the calibration, which carries no value.
    EXPECT_EQ(vetCalls[0].vetValue, Bytes(byMatrix, 128));
    EXPECT_EQ(vetCalls[5].vetValue, ValueBytes(12.5));
    EXPECT_EQ(vetCalls[6].vetValue, ValueBytes(int32_t{1}));
    EXPECT_TRUE(vetCalls[7].vetValue.empty());

    // Outside run mode 1 the run signal is refused before anything reaches the head.
    ASSERT_EQ(m_pTool->SetRunMode(2), 0);
    // SetRunMode itself writes to the head, so its call is cleared before checking that the run
    // signal sends nothing.
    m_pLogistics->ClearCalls();
    EXPECT_EQ(m_pTool->GenRunSignal(true), QXLD_E_NOT_SUPPORTED);
    EXPECT_TRUE(m_pLogistics->Calls().empty());
}

// Null out-pointers are refused and nothing is written through them.
TEST_F(LogisticsTest, GettersRefuseNullOutPointers)
{
    OpenHead();
    ASSERT_NE(NewTool(), nullptr);
    CQxDetectLogistics* t = m_pTool.Get();
    EXPECT_EQ(t->GetFilterHeight(nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(t->GetSpeed(nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(t->GetRunMode(nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(t->GetEncodeDistance(nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(t->GetBasePlaneHeight(nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(t->GetPackageSyncType(nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(t->IsCalibration(nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(t->QueryInverseRT(nullptr, true), QXLD_E_NULL_INPUT);
}

TEST_F(LogisticsTest, CreationRefusesHeadsWithoutTheLogisticsFeatures)
{
    // Must exist before NewTool(), or the line logged by the refusal would be missed.
    qxtest::LogCapture oLog;
    {
        SQxSimLogisticsConfig sConfig;
        sConfig.bLogistics = false;
        OpenHead(sConfig);
        EXPECT_EQ(NewTool(), nullptr);
        EXPECT_EQ(oLog.Count("No Support Logistics"), 1);
    }
}

// An open logistics head whose description lacks either info flag is refused before anything
// reaches it; with both it is taken.
TEST_F(LogisticsTest, CreationRefusesDescriptionsWithoutBothInfoFlags)
{
    // Only the simulated head is set up here; the device is made anew in each pass, from a changed
    // description.
    m_pLogistics = std::make_unique<CQxSimLogisticsHead>(*m_pHead);
    // The last pass removes nothing and shows that the same steps do succeed with both flags
    // present.
    for (uint32_t nMissing : {0x1000u, 0x2000u, 0u}) {
        SCOPED_TRACE(nMissing);
        SQxLdEyeDeviceInfoEx sInfo = Description();
        // Both flags have to be there to begin with, or clearing one would prove nothing. Taking
        // 0x1000 out of 0x3000 leaves 0x2000.
        ASSERT_EQ(sInfo.nModelCode & 0x3000u, 0x3000u);
        sInfo.nModelCode &= ~nMissing;
        m_pDevice.Reset();
        ASSERT_TRUE(QxCreateXilinxTrellonDevice(&sInfo, m_pSurfacePool.Get(), m_pPool.Get(), m_pDevice.Out()));
        SQxDeviceOpenParam sOpen{};
        ASSERT_EQ(Dev()->Open(&sOpen), 0);
        // The opened device still reports logistics in every pass, so a refusal below comes from
        // the description alone.
        ASSERT_NE(Dev()->GetDetectCapability() & 0x10u, 0u) << "the head itself does logistics";
        m_pLogistics->ClearCalls();
        const SQxDetectCreateParam sParam{nullptr, nullptr, m_pSurfacePool.Get(), nullptr};
        QxRef<IQxDetect> tool;
        EXPECT_EQ(QxCreateDetectLogistics(&sParam, Dev(), tool.Out()), nMissing == 0);
        EXPECT_EQ(tool.Get() != nullptr, nMissing == 0);
        EXPECT_EQ(m_pLogistics->Calls().empty(), nMissing != 0);
        // The tool is let go before the device it was created on is stopped.
        tool.Reset();
        Dev()->Stop();
    }
}

// A head that asks for a host-side parcel processor is refused when none can be made, and
// the processor a tool was given goes with the tool.
TEST_F(LogisticsTest, ParcelProcessorIsRequiredWhenAskedForAndReleasedWithTheTool)
{
    SQxSimLogisticsConfig sConfig;
    sConfig.bSoftwareProc = true;
    OpenHead(sConfig);
    // Creation reads number 30 as the longest scan in lines; the 640 must turn up again at the
    // processor.
    m_pLogistics->SetValue(30, ValueBytes(int32_t{640}));
    ASSERT_NE(NewTool(), nullptr);
    auto fnCalls = logistics_fixture::ModuleHook<FnFakeLogisticsProcCalls>("fakeLogisticsProcCalls");
    auto fnLive = logistics_fixture::ModuleHook<int (*)()>("fakeLogisticsLiveObjects");
    ASSERT_NE(fnCalls, nullptr);
    EXPECT_EQ(fnLive(), 1);
    EXPECT_EQ(fnCalls().nSetScanMaxLine, 1);
    EXPECT_EQ(fnCalls().nScanMaxLine, 640);
    EXPECT_EQ(fnCalls().nSetBasePlane, 1);
    m_pTool.Reset();
    EXPECT_EQ(fnLive(), 0) << "the tool let its processor go";

    // This switch outlives the tool, so it is put back at the end. The check in between is an
    // EXPECT, which goes on after a failure and so still reaches the line that puts it back.
    logistics_fixture::ModuleHook<void (*)(int)>("fakeLogisticsSetNamedFail")(1);
    EXPECT_EQ(NewTool(), nullptr);
    logistics_fixture::ModuleHook<void (*)(int)>("fakeLogisticsSetNamedFail")(0);
}

}  // namespace logistics_params_test
