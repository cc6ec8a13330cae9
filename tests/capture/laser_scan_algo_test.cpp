// The laser-scan adapter over the fake module, on result blocks of a simulated head.
#include <cstring>

#include "capture/laser_scan_algo.h"
#include "capture/laser_scan_fixture.h"
#include "head/frames/laser_after_proc_param.h"
#include "head/frames/xilinx_trellon_result_block.h"
#include "head/point_convert_param.h"
#include "kernel/surface_pool.h"
#include "support/log_capture.h"

namespace qxtest {
namespace {

// Tests build the adapter with MakeAlgo, take a block from the simulated head with Block and run
// it through Scan; they then compare the records and the arguments the fake module noted with
// known values.
class LaserScanAlgoTest : public LaserScanTest {
protected:
    void SetUp() override
    {
        LaserScanTest::SetUp();
        OpenDevice();
        // Sixteen different values, 0.5 up to 15.5, so that the first and last entries seen by the
        // module show the matrix arrived in order.
        for (int i = 0; i < 16; ++i) {
            m_dQ[i] = i + 0.5;
        }
    }
    void TearDown() override
    {
        // The adapter is dropped before the base class lets go of the factory that loaded its
        // module.
        m_pAlgo.Reset();
        LaserScanTest::TearDown();
    }
    void MakeAlgo()
    {
        // The module must be loaded before the adapter is created, or creation fails. A failed
        // ASSERT leaves this helper and not the test body that called it.
        ASSERT_EQ(m_pFactory->LoadAlgoModule(kQxAlgoSlotLaserScan, Dev()), 0);
        ASSERT_TRUE(QxCreateLaserScanAlgo(m_pSurfacePool.Get(), m_dQ, m_pAlgo.Out()));
    }
    // One detection of the head (a frame with both side images).
    QxRef<IQxTrellonResultBlock> Block()
    {
        QxRef<IQxTrellonResultBlock> block;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_EQ(Dev()->Detect(block.Out()), 0);
        return block;
    }
    QxRef<IQxDetectLaserResult> Scan(IQxTrellonResultBlock* pIBlock, const SQxLaserResultAfterProcParam* pParam)
    {
        QxRef<IQxDetectLaserResult> result;
        // A return of 0 does not mean that points were found: a null list or unusable images also
        // give 0 with an empty result, so callers look at the content.
        EXPECT_EQ(m_pAlgo->LaserScan(pIBlock, pParam, result.Out()), 0);
        return result;
    }

    double m_dQ[16];
    QxRef<IQxLaserScanAlgo> m_pAlgo;
};

TEST_F(LaserScanAlgoTest, TwoObjectsGiveFiveRecordsInListOrder)
{
    MakeAlgo();
    QxRef<IQxTrellonResultBlock> block = Block();
    ASSERT_TRUE(block);
    QxRef<IQxDetectLaserResult> result = Scan(block.Get(), nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->RefCount(), 1);
    EXPECT_EQ(result->GetType(), 0);
    EXPECT_EQ(result->GetTimeStamp(), block->GetTimeStamp());
    ExpectNodes(result.Get(), {0, 1, 2, 3, 4}, 0.0, 1.0);
    // The result holds the block's own images.
    QxRef<IQxSurface> l1, r1, l2, r2;
    ASSERT_TRUE(block->GetLRSurface(l1.Out(), r1.Out()));
    ASSERT_TRUE(result->GetLRSurface(l2.Out(), r2.Out()));
    EXPECT_EQ(l1.Get(), l2.Get());
    EXPECT_EQ(r1.Get(), r2.Get());

    // No setter was called, so this call shows the adapter's starting values: both parameters 20,
    // scan count 1 and flag 1.
    const SQxFakeScanCall s = LastScan();
    EXPECT_EQ(s.nLeftWidth, 1536);
    EXPECT_EQ(s.nLeftHeight, 2048);
    EXPECT_EQ(s.nRightWidth, 1536);
    EXPECT_EQ(s.nRightHeight, 2048);
    // The head's side images arrive as colour (BGR) images: channel code 3.
    SQxSurfaceDesc sDesc{};
    ASSERT_TRUE(l1->GetDesc(&sDesc));
    EXPECT_EQ(s.nLeftChannels, sDesc.eSurfaceFormat <= keLdImage_BGR24 ? 3 : 1) << sDesc.eSurfaceFormat;
    EXPECT_EQ(s.nRightChannels, s.nLeftChannels);
    EXPECT_EQ(s.nParamA, 20);
    EXPECT_EQ(s.nParamB, 20);
    EXPECT_EQ(s.nConst, 1010);
    EXPECT_EQ(s.nScanCount, 1);
    EXPECT_EQ(s.nWord32, 1);
    EXPECT_EQ(s.nWord36, 1);
    EXPECT_EQ(s.byFlag, 1);
    EXPECT_EQ(s.dQ0, 0.5);
    EXPECT_EQ(s.dQ15, 15.5);
    // The result is still held here, so the lists go back during the scan and not when the result
    // is released.
    EXPECT_EQ(ScanHook<int (*)()>("fakeScanLiveLists")(), 0) << "every list is given back";
}

TEST_F(LaserScanAlgoTest, SettingsReachTheModule)
{
    MakeAlgo();
    const SQxLdROIRect left{1, 2, 3, 4};
    const SQxLdROIRect right{5, 6, 7, 8};
    EXPECT_EQ(m_pAlgo->SetScanROI(&left, &right), 0);
    EXPECT_EQ(m_pAlgo->SetScanParams(7, 9), 0);
    EXPECT_EQ(m_pAlgo->EnableScanOption(false), 0);
    EXPECT_EQ(m_pAlgo->SetScanCount(3), 0);
    EXPECT_EQ(m_pAlgo->SetScanCount(0), -1);  // kept at 3
    Scan(Block().Get(), nullptr);
    SQxFakeScanCall s = LastScan();
    EXPECT_EQ(std::memcmp(s.arrLeftROI, &left, 16), 0);
    EXPECT_EQ(std::memcmp(s.arrRightROI, &right, 16), 0);
    EXPECT_EQ(s.nParamA, 7);
    EXPECT_EQ(s.nParamB, 9);
    EXPECT_EQ(s.byFlag, 0);
    EXPECT_EQ(s.nScanCount, 3);
    EXPECT_EQ(m_pAlgo->SetScanCount(1), 0);
    Scan(Block().Get(), nullptr);
    EXPECT_EQ(LastScan().nScanCount, 1);
}

TEST_F(LaserScanAlgoTest, AfterProcessingOffsetsFiltersAndFlips)
{
    MakeAlgo();
    // One block serves all passes, which keeps the image means the same, so differences between
    // the passes come from the parameters.
    QxRef<IQxTrellonResultBlock> block = Block();
    SQxLaserResultAfterProcParam sParam;
    sParam.dTotleStep = 1000.0;
    sParam.dStep = 2.5;
    for (int nFlip : {0, 1, 2}) {
        sParam.nYFlipMode = nFlip;
        QxRef<IQxDetectLaserResult> result = Scan(block.Get(), &sParam);
        // Mode 1 negates y, modes 0 and 2 leave it. Node 2 has x = 3 + left mean + 1000 and y = 5
        // + right mean, or the negative of that whole sum in mode 1.
        ExpectNodes(result.Get(), {0, 1, 2, 3, 4}, 1000.0, nFlip == 1 ? -1.0 : 1.0);
        double dTotal = 0, dStep = 0;
        result->GetStep(&dTotal, &dStep);
        EXPECT_EQ(dTotal, 1000.0);
        EXPECT_EQ(dStep, 2.5);
    }
    // Dropping z in [100.5, 102.5] (nodes 1 and 2): the kept ones stay dense.
    sParam.nYFlipMode = 0;
    sParam.nFilterFlags = keFilterZ_DropInside;
    sParam.sFilterZRange = {100.5, 102.5};
    // Node g has z = 100 + g, so 101 and 102 go. The second kept record gets index 1 but holds
    // node 3, with x = 4.5 + left mean + 1000. The temporary result lives until the statement
    // ends, which keeps its pointer valid for the check.
    ExpectNodes(Scan(block.Get(), &sParam).Get(), {0, 3, 4}, 1000.0, 1.0);
}

TEST_F(LaserScanAlgoTest, ResetEmptiesTheResult)
{
    MakeAlgo();
    QxRef<IQxDetectLaserResult> result = Scan(Block().Get(), nullptr);
    result->Reset();
    int32_t n = -1;
    EXPECT_EQ(result->Get3DResult(0, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(result->GetTimeStamp(), 0u);
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    EXPECT_FALSE(result->GetLRSurface(&pILeft, &pIRight));
    EXPECT_EQ(pILeft, nullptr);
    EXPECT_FALSE(result->GetLRSurface(nullptr, &pIRight));
}

TEST_F(LaserScanAlgoTest, NoListGivesAnEmptyResult)
{
    MakeAlgo();
    // The hook can be found once MakeAlgo has loaded the module; before that the lookup gives
    // null.
    ScanHook<FnFakeScanSetInt>("fakeScanSetNullList")(1);
    QxRef<IQxDetectLaserResult> result = Scan(Block().Get(), nullptr);
    ASSERT_TRUE(result);
    // One call separates a scan that found nothing from a scan that was left out.
    EXPECT_EQ(ScanCalls(), 1);
    int32_t n = -1;
    EXPECT_EQ(result->Get3DResult(0, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(result->Get2DResult(0, &n), nullptr);
    EXPECT_EQ(result->GetTimeStamp(), 0u);
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    EXPECT_FALSE(result->GetLRSurface(&pILeft, &pIRight));
}

TEST_F(LaserScanAlgoTest, ImagesOfOtherFormatsAreNotScanned)
{
    MakeAlgo();
    // A block whose images are BGRA (format 9): the module is not called.
    QxRef<IQxSurface> left, right;
    const SQxSurfaceDesc sDesc{32, 16, 0, keLdImage_BGRA32, 0, 0};
    ASSERT_EQ(m_pSurfacePool->RequestSurface(sDesc, left.Out()), 0);
    ASSERT_EQ(m_pSurfacePool->RequestSurface(sDesc, right.Out()), 0);
    SQxTrellonResultBlockInit sInit;
    sInit.pILeft = left.Get();
    sInit.pIRight = right.Get();
    // A non-zero stamp, so the 0 read from the result proves that it was not taken from the block.
    sInit.nTimeStamp = 77;
    sInit.spParam = std::make_shared<SQxPointConvertParam>();
    QxRef<IQxTrellonResultBlock> block;
    ASSERT_TRUE(QxCreateXilinxTrellonResultBlock(sInit, block.Out()));
    LogCapture oLog;
    QxRef<IQxDetectLaserResult> result = Scan(block.Get(), nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(ScanCalls(), 0);
    int32_t n = -1;
    EXPECT_EQ(result->Get3DResult(0, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(result->GetTimeStamp(), 0u);
    EXPECT_GE(oLog.Count("not scanned"), 1);
    // A block without images is not scanned either.
    SQxTrellonResultBlockInit sBare;
    sBare.spParam = sInit.spParam;
    QxRef<IQxTrellonResultBlock> bare;
    ASSERT_TRUE(QxCreateXilinxTrellonResultBlock(sBare, bare.Out()));
    Scan(bare.Get(), nullptr);
    EXPECT_EQ(ScanCalls(), 0);
    QxRef<IQxDetectLaserResult> none;
    // A missing block is an error code, unlike a block with unusable images, which gives 0 and an
    // empty result.
    EXPECT_EQ(m_pAlgo->LaserScan(nullptr, nullptr, none.Out()), QXLD_E_NULL_INPUT);
}

TEST_F(LaserScanAlgoTest, VersionTextAndHandle)
{
    MakeAlgo();
    // GetVersion is given no length, so the buffer has to be large enough for the module's text.
    char szText[64] = {};
    m_pAlgo->GetVersion(szText);
    EXPECT_STREQ(szText, "1.2.3.45");
    EXPECT_EQ(m_pAlgo->GetAlgoHandle(), nullptr);
}

TEST_F(LaserScanAlgoTest, CreationFailsWithoutEntriesOrResource)
{
    LogCapture oLog;
    QxRef<IQxLaserScanAlgo> algo;
    EXPECT_FALSE(QxCreateLaserScanAlgo(m_pSurfacePool.Get(), m_dQ, algo.Out()));  // module not loaded
    EXPECT_FALSE(algo);
    EXPECT_EQ(oLog.Count("Create LaserScan Function Failed"), 1);
    EXPECT_FALSE(QxCreateLaserScanAlgo(m_pSurfacePool.Get(), m_dQ, nullptr));

    ASSERT_EQ(m_pFactory->LoadAlgoModule(kQxAlgoSlotLaserScan, Dev()), 0);
    // The entries are found this time, but the module's initialisation reports -3, so creation
    // fails at a later step.
    ScanHook<FnFakeScanSetInt>("fakeScanSetInitError")(-3);
    EXPECT_FALSE(QxCreateLaserScanAlgo(m_pSurfacePool.Get(), m_dQ, algo.Out()));
    EXPECT_EQ(oLog.Count("Create LaserScan Sys Resource Failed"), 1);
    EXPECT_EQ(ScanHook<int (*)()>("fakeScanLiveResources")(), 0) << "the resource went back";
}

}  // namespace
}  // namespace qxtest
