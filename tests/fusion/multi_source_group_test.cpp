// Forming a group from the heads' product records, and the plain operations of the group's
// source, against simulated heads.
#include <gtest/gtest.h>

#include <cstring>

#include "fusion/multi_source_fixture.h"
#include "head/chain/trellon_device.h"
#include "kernel/verify_utils.h"
#include "qxld/qxld_errors.h"
#include "support/log_capture.h"

namespace multi_source_group_test {

using multi_source_fixture::MultiSourceTest;
using multi_source_fixture::SHeadPlan;

TEST_F(MultiSourceTest, GroupNeedsOneMasterAmongTwoHeadsOrMore)
{
    struct SCase {
        const char* szName;
        std::vector<int32_t> vetIndexes;  // -2: no product record
        bool bMade;
        int32_t nCount;
    };
    const SCase cases[] = {
        {"one head", {0}, false, 0},
        {"no index 0", {1, 2}, false, 0},
        {"two index 0", {0, 1, 0}, false, 0},
        {"master and slave", {1, 0}, true, 2},
        // A head without product data ends the taking; the heads before it form the group.
        {"no record after the master", {0, 1, -2, 2}, true, 2},
        {"no record before the master", {1, -2, 0}, false, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szName);
        TearDown();
        SetUp();
        for (int32_t n : c.vetIndexes) {
            SHeadPlan p;
            p.nGroupIndex = n;
            p.bProduct = n != -2;
            AddHead(p);
        }
        EXPECT_EQ(MakeSource(), c.bMade);
        EXPECT_EQ(static_cast<bool>(m_source), c.bMade);
        if (m_source) {
            EXPECT_EQ(m_source->GetDeviceCount(), c.nCount);
        }
    }
}

TEST_F(MultiSourceTest, ProductRecordGivesMatrixRangeAndOrderWithDefaults)
{
    SHeadPlan master;
    master.nGroupIndex = 0;
    master.nOrder = 3;
    master.dYLow = -50.0;
    master.dYHigh = 75.5;
    SHeadPlan slave;  // no Y range, no order
    slave.dOffsetY = 150.0;
    AddHead(master);
    AddHead(slave);
    ASSERT_TRUE(MakeSource());
    const _SQxDeviceSourceInfo& m = m_source->SourceInfo(0);
    EXPECT_EQ(m.nDeviceOrder, 3);
    EXPECT_EQ(m.dYRange[0], -50.0);
    EXPECT_EQ(m.dYRange[1], 75.5);
    const _SQxDeviceSourceInfo& s = m_source->SourceInfo(1);
    EXPECT_EQ(s.nDeviceOrder, -1);
    EXPECT_EQ(s.dYRange[0], -9999999999999.0);
    EXPECT_EQ(s.dYRange[1], 9999999999999.0);
    EXPECT_EQ(s.dConvertMatrix[7], 150.0);
    EXPECT_TRUE(m_source->IsMasterDev(m_heads[0].device.Get()));
    EXPECT_FALSE(m_source->IsMasterDev(m_heads[1].device.Get()));
    QxRef<IQxDevice> dev;
    EXPECT_FALSE(m_source->GetDevice(-1, dev.Out()));
    EXPECT_FALSE(m_source->GetDevice(2, dev.Out()));
    ASSERT_TRUE(m_source->GetDevice(1, dev.Out()));
    EXPECT_EQ(dev.Get(), m_heads[1].device.Get());
}

TEST_F(MultiSourceTest, DamagedProductRecordMeansNoGroupData)
{
    SHeadPlan master;
    master.nGroupIndex = 0;
    AddHead(master);
    AddHead(SHeadPlan{});
    std::vector<uint8_t> vet = QxMulDevProduct::Encode(multi_source_fixture::ProductOf(SHeadPlan{}));
    vet[20] ^= 0x40;  // a matrix byte: the CRC no longer matches
    QxSimGroup::SetProductBytes(*m_heads[1].pHead, vet);
    ASSERT_TRUE(MakeSource());
    EXPECT_EQ(m_source->GetDeviceCount(), 1);
}

TEST_F(MultiSourceTest, SwitchExternTriggerSetsMasterAndSlaves)
{
    SHeadPlan master;
    master.nGroupIndex = 0;
    AddHead(SHeadPlan{});
    AddHead(master);
    AddHead(SHeadPlan{});
    ASSERT_TRUE(MakeSource());
    struct SCase {
        int32_t nKind;
        int32_t nType;
        std::vector<uint32_t> vetMaster;  // writes to the master (none: unchanged)
        uint32_t nSlave;
        int32_t nModeAfter;
    };
    const SCase cases[] = {
        {0, 2, {10}, 10, 10},
        {1, 2, {1}, 1, 1},
        {0, 1, {2}, 2, 2},
        {0, 7, {2}, 2, 2},  // an unknown type keeps the master's mode as it was
        {0, 0, {1}, 2, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.nKind << " type " << c.nType);
        ClearWrites();
        m_source->SetMulDevType(c.nKind);
        m_source->SwitchExternTrigger(c.nType);
        EXPECT_EQ(TriggerWrites(1), c.vetMaster);
        EXPECT_EQ(TriggerWrites(0), std::vector<uint32_t>{c.nSlave});
        EXPECT_EQ(TriggerWrites(2), std::vector<uint32_t>{c.nSlave});
        EXPECT_EQ(m_source->GetExternTriggerMode(), c.nModeAfter);
    }
}

TEST_F(MultiSourceTest, ThresholdAboveByteIsRefusedUnsent)
{
    SHeadPlan master;
    master.nGroupIndex = 0;
    AddHead(master);
    AddHead(SHeadPlan{});
    ASSERT_TRUE(MakeSource());
    m_heads[0].pHead->ClearRequests();
    EXPECT_EQ(m_source->SetThres(256), -79960);
    EXPECT_TRUE(m_heads[0].pHead->Requests().empty());
    auto* pIHead = dynamic_cast<IQxTrellonDevice*>(m_heads[0].device.Get());
    ASSERT_NE(pIHead, nullptr);
    // 255 goes to the head as its own laser threshold operation answers it.
    EXPECT_EQ(m_source->SetThres(255), pIHead->SetLinePDMinGap(255));
}

TEST_F(MultiSourceTest, FallingEdgeSupportNeedsItOnEveryHead)
{
    SHeadPlan master;
    master.nGroupIndex = 0;
    AddHead(master, 1u << 28);
    AddHead(SHeadPlan{}, 1u << 28);
    ASSERT_TRUE(MakeSource());
    EXPECT_TRUE(m_source->IsSupportHighFrequenceFallingEdge());
    AddHead(SHeadPlan{});
    ASSERT_TRUE(MakeSource());
    EXPECT_FALSE(m_source->IsSupportHighFrequenceFallingEdge());
}

TEST_F(MultiSourceTest, ImageCaptureRestoresTheMastersTransferMode)
{
    SHeadPlan master;
    master.nGroupIndex = 0;
    AddHead(master);
    AddHead(SHeadPlan{});
    ASSERT_TRUE(MakeSource());
    auto* pIHead = dynamic_cast<IQxTrellonDevice*>(m_heads[0].device.Get());
    ASSERT_FALSE(pIHead->IsEnableTransPicMode());
    ASSERT_EQ(m_source->StartCapture(), 0);
    EXPECT_TRUE(pIHead->IsEnableTransPicMode());
    EXPECT_TRUE(m_source->IsCapturing());
    EXPECT_EQ(m_source->StartCapture(), QXLD_E_BUSY);
    // The head delivers blocks only: the pair handed out is the block's left and right image.
    m_heads[0].pStream->PushIndex(0);
    QxRef<IQxSurfaceCollection> pair;
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_source->GetCaptureImage(pair.Out()) == 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(pair->GetCount(), 2u);
    ASSERT_EQ(m_source->StopCapture(), 0);
    EXPECT_FALSE(pIHead->IsEnableTransPicMode());
    QxRef<IQxSurfaceCollection> images;
    EXPECT_EQ(m_source->GetCaptureImage(images.Out()), -79959);
}

TEST_F(MultiSourceTest, WithoutMasterAfterRecalibrationOperationsSayNoMaster)
{
    SHeadPlan master;
    master.nGroupIndex = 0;
    AddHead(master);
    AddHead(SHeadPlan{});
    ASSERT_TRUE(MakeSource());
    QxSimGroup::RemoveProductData(*m_heads[0].pHead);
    // Every head answered: the group is taken as read, without a master.
    EXPECT_EQ(m_source->UpdateCalibration(), 0);
    QxRef<IQxDevice> dev;
    EXPECT_FALSE(m_source->GetMasterDevice(dev.Out()));
    EXPECT_EQ(m_source->StartCapture(), QXLD_E_NULL_INPUT);
    EXPECT_EQ(m_source->StartAutoDetect(0), QXLD_E_NULL_INPUT);
    EXPECT_EQ(m_source->SetThres(10), QXLD_E_NULL_INPUT);
    EXPECT_EQ(m_source->GetThres(), 0);
    double d[13];
    EXPECT_EQ(m_source->GetStandard(d), -1);
    EXPECT_EQ(m_source->ClearStandard(), QXLD_E_NULL_INPUT);
    IQxDetectResult* pIResult = nullptr;
    EXPECT_EQ(m_source->Detect(0, &pIResult), QXLD_E_NULL_INPUT);
    // A new master record brings the master back.
    QxSimGroup::SetProductData(*m_heads[0].pHead, multi_source_fixture::ProductOf(master));
    EXPECT_EQ(m_source->UpdateCalibration(), 0);
    EXPECT_TRUE(m_source->GetMasterDevice(dev.Out()));
}

}  // namespace multi_source_group_test

namespace multi_source_group_test {

// Overrides the rule that a head which reports no stored length never gives its standard:
// the fixed 108 bytes are read then.
TEST_F(MultiSourceTest, StandardOnAHeadThatReportsNoLength)
{
    SHeadPlan master;
    master.nGroupIndex = 0;
    AddHead(master);
    AddHead(SHeadPlan{});
    ASSERT_TRUE(MakeSource());
    IQxDevice* pIMaster = m_heads[0].device.Get();
    uint8_t byRecord[108];
    for (int i = 0; i < 13; ++i) {
        const double d = 100.0 + i;
        std::memcpy(byRecord + 8 * i, &d, 8);
    }
    byRecord[104] = QxVerifyUtils::XORDataCheck(byRecord, 104);
    byRecord[105] = byRecord[106] = byRecord[107] = 0x01;
    ASSERT_EQ(pIMaster->WriteCustomData(1, byRecord, 108), 0);
    double dStandard[13] = {};
    ASSERT_EQ(m_source->GetStandard(dStandard), 0);
    EXPECT_EQ(dStandard[0], 100.0);
    EXPECT_EQ(dStandard[12], 112.0);
    ASSERT_EQ(m_source->ClearStandard(), 0);
    EXPECT_EQ(m_source->GetStandard(dStandard), -1);
    EXPECT_EQ(dStandard[12], 112.0);
}

}  // namespace multi_source_group_test

namespace multi_source_group_test {

// A reference object of two steps: points left of the image centre at z 1000, right of it at
// z 1010, spread over x and y so the plane and the line pair can be fitted.
TEST_F(MultiSourceTest, StandardMeasuredOnTheMasterIsStoredFramed)
{
    for (float fX : {-60.0f, -40.0f, -20.0f, 20.0f, 40.0f, 60.0f}) {
        for (float fY : {-20.0f, 0.0f, 20.0f}) {
            m_vetPoints.push_back({fX, fY, fX < 0 ? 1000.0f : 1010.0f, 0});
        }
    }
    SHeadPlan master;
    master.nGroupIndex = 0;
    AddHead(master);
    AddHead(SHeadPlan{});
    ASSERT_TRUE(MakeSource());
    const std::vector<SQxLdROIRect> vetTop{{0, 639, 0, 1023}};
    const std::vector<SQxLdROIRect> vetBtm{{641, 1279, 0, 1023}};
    ASSERT_EQ(m_source->SetStandard(20, vetTop, vetBtm), 0);
    uint8_t byStored[108] = {};
    uint32_t nLength = 0;
    ASSERT_EQ(m_heads[0].device->ReadCustomData(1, byStored, 108, &nLength), 0);
    EXPECT_EQ(byStored[104], QxVerifyUtils::XORDataCheck(byStored, 104));
    EXPECT_EQ(byStored[105], 0x01);
    EXPECT_EQ(byStored[106], 0x01);
    EXPECT_EQ(byStored[107], 0x01);
    double dStandard[13] = {};
    ASSERT_EQ(m_source->GetStandard(dStandard), 0);
    EXPECT_EQ(std::memcmp(dStandard, byStored, 104), 0);
    EXPECT_EQ(dStandard[12], 200.0);
}

// A product record cut short on the wire is refused with the read's code: the head has no
// group data, so it ends the taking like a head without a record.
TEST_F(MultiSourceTest, ProductRecordCutShortOnTheWireIsRefused)
{
    AddHead(SHeadPlan{});
    SHeadPlan master;
    master.nGroupIndex = 0;
    AddHead(master);
    // Every piece of head memory the slave sends is cut to 100 bytes: the taking ends before
    // the master.
    m_heads[0].pHead->Faults().Add({EQxSimFault::ReplyDataLength, 14, -1, 100});
    qxtest::LogCapture log;
    EXPECT_FALSE(MakeSource());
    EXPECT_EQ(log.Count("product data not read (" + std::to_string(QXLD_E_REG_LENGTH) + ")"), 1);
    // Read whole, the same record forms the group.
    m_heads[0].pHead->Faults().Clear();
    ASSERT_TRUE(MakeSource());
    EXPECT_EQ(m_source->GetDeviceCount(), 2);
}

}  // namespace multi_source_group_test
