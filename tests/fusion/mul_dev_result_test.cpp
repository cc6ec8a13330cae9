// The fused result as its users see it: when it fuses again, what it reports besides points,
// calibration updates, memory it takes, and bounded answers to bad blocks and requests.
#include <gtest/gtest.h>

#include "fusion/fusion_test_util.h"
#include "qxld/qxld_errors.h"

namespace mul_dev_result_test {

using namespace qxfusiontest;

// Checks a fused result built over fake blocks, one per head: Make fills m_result, and the tests
// then ask it for points by result type. Fusion happens on request, and its output is kept until
// another type is asked for or the result is invalidated; call counters on the blocks make this
// visible. Ys returns the Y values of the output, which shows which head gave which points and
// where they were moved, cut or merged. Tests about memory pass in a pool that records requests
// and can refuse them or hand out odd blocks.
class MulDevResult : public CFusionFixture {};

TEST_F(MulDevResult, FusesAgainOnlyWhenTypeOrParametersChange)
{
    Make({Head({0, 1, 2, 3, 4}), Head({2.5, 3.5, 4.5}, 0, 10)}, true, false, 2);
    int32_t n = 0;
    // Each change of type costs one fusion, and the 2D request reuses the one its 3D request made:
    // three types in turn give three calls per block. Going back to 0 fuses again, because only
    // the last type's output is kept.
    for (int t : {0, 3, 0}) {
        m_result->Get3DResult(t, &n);
        m_result->Get2DResult(t, &n);
    }
    EXPECT_EQ(Block(0)->n3DCalls, 3);
    EXPECT_EQ(Block(1)->n2DCalls, 3);

    // Fresh blocks, so the counters start at zero again. Three requests of one type then cost a
    // single fusion.
    Make({Head({0, 1, 2, 3, 4}), Head({2.5, 3.5, 4.5}, 0, 10)}, true, false, 2);
    m_result->Get3DResult(0, &n);
    m_result->Get3DResult(0, &n);
    m_result->Get2DResult(0, &n);
    EXPECT_EQ(Block(0)->n3DCalls, 1);
    // Equal parameters still make the next request fuse again.
    SQxLaserResultAfterProcParam p;
    EXPECT_EQ(m_result->SetAfterProcParam(&p), 0);
    m_result->Get3DResult(0, &n);
    EXPECT_EQ(Block(0)->n3DCalls, 2);
    // Drops the kept output without changing any parameter; the count goes from 2 to 3.
    m_result->InvalidateParse();
    m_result->Get3DResult(0, &n);
    EXPECT_EQ(Block(0)->n3DCalls, 3);
    EXPECT_EQ(m_result->SetAfterProcParam(nullptr), QXLD_E_INVALID_ARG);
}

TEST_F(MulDevResult, CalibrationUpdatesReachTheNextFusion)
{
    QxRef<CFusionTestDevice> master(new CFusionTestDevice);
    QxRef<CFusionTestDevice> slave(new CFusionTestDevice);
    QxRef<CFusionTestDevice> stranger(new CFusionTestDevice);
    SHead a = Head({0, 1});
    a.pIDevice = master.Get();
    SHead b = Head({0, 1}, 0, 10);
    b.pIDevice = slave.Get();
    b.bUseConvertMatrix = true;
    // Entry 7 is the shift along Y, so the slave's 0 and 1 come out as 10 and 11.
    b.dMatrix[7] = 10;
    Make({a, b}, true, true, 0);
    EXPECT_EQ(Ys(1), (std::vector<double>{0, 1, 10, 11}));
    // One reference is this test's own; the other is gone once m_result is reset at the end.
    EXPECT_EQ(slave->RefCount(), 2);

    // Builds a calibration that only shifts along Y by dOffset and keeps the Y values from lo to
    // kOff.
    auto Calib = [](double dOffset, double lo = -kOff) {
        SQxLdMulDevCalibInfo s{};
        const double m[12] = {1, 0, 0, 0, 0, 1, 0, dOffset, 0, 0, 1, 0};
        std::memcpy(s.dConvertMatrix, m, sizeof(m));
        s.dYRange[0] = lo;
        s.dYRange[1] = kOff;
        return s;
    };
    IQxDevice* const one[] = {slave.Get()};
    const SQxLdMulDevCalibInfo moved[] = {Calib(20)};
    ASSERT_EQ(m_result->UpdateCalibration(1, one, moved), 0);
    // No cached state changes with the update itself.
    EXPECT_EQ(Ys(1), (std::vector<double>{0, 1, 10, 11}));
    // An update takes effect only after this call, so whoever updates a calibration must also
    // invalidate.
    m_result->InvalidateParse();
    EXPECT_EQ(Ys(1), (std::vector<double>{0, 1, 20, 21}));

    IQxDevice* const unknown[] = {stranger.Get()};
    const SQxLdMulDevCalibInfo far[] = {Calib(50)};
    // A device outside the group is no error: the call returns 0 and the shift of 50 appears
    // nowhere.
    ASSERT_EQ(m_result->UpdateCalibration(1, unknown, far), 0);
    m_result->InvalidateParse();
    EXPECT_EQ(Ys(1), (std::vector<double>{0, 1, 20, 21}));

    // One device named twice: the later record holds, its Y range included.
    IQxDevice* const twice[] = {slave.Get(), stranger.Get(), slave.Get()};
    // The last record for the slave shifts its points to 40 and 41. The lower limit of 40.5
    // applies to the shifted values, so 40 falls out and 41 stays.
    const SQxLdMulDevCalibInfo recs[] = {Calib(30), Calib(60), Calib(40, 40.5)};
    ASSERT_EQ(m_result->UpdateCalibration(3, twice, recs), 0);
    m_result->InvalidateParse();
    EXPECT_EQ(Ys(1), (std::vector<double>{0, 1, 41}));
    EXPECT_EQ(m_result->UpdateCalibration(2, nullptr, recs), QXLD_E_INVALID_ARG);

    m_result.Reset();
    EXPECT_EQ(slave->RefCount(), 1);
    EXPECT_EQ(master->RefCount(), 1);
}

TEST_F(MulDevResult, ReportsWhatAFusedFrameHas)
{
    SHead a = Head({0, 1});
    a.bUseConvertMatrix = true;
    a.nEncoder = 5;
    a.nTimeStamp = 300;
    SHead b = Head({5, 6});
    b.nEncoder = 7;
    b.nTimeStamp = 100;
    Make({a, b}, true, false, 0);
    EXPECT_EQ(m_result->GetEncoderValue(), 7u);  // the master: no convert flag
    EXPECT_EQ(m_result->GetTimeStamp(), 100u);   // the last entry's
    EXPECT_EQ(m_result->GetFrameIndex(), 0u);
    EXPECT_EQ(m_result->GetType(), 0);
    bool bValid = true;
    EXPECT_EQ(m_result->GetSwingAngle(&bValid), 0.0f);
    EXPECT_FALSE(bValid);
    EXPECT_FALSE(m_result->IsSwingTurn());

    // A made-up address that is only compared, never followed; it shows which outputs were
    // written.
    IQxSurface* pSentinel = reinterpret_cast<IQxSurface*>(uintptr_t(0x10));
    IQxSurface* pLeft = pSentinel;
    IQxSurface* pRight = pSentinel;
    // The outputs are handled in order: a null left pointer returns before the right one is
    // touched, while a null right pointer still leaves the left output cleared.
    EXPECT_FALSE(m_result->GetLRSurface(nullptr, &pRight));
    EXPECT_EQ(pRight, pSentinel);
    EXPECT_FALSE(m_result->GetLRSurface(&pLeft, nullptr));
    EXPECT_EQ(pLeft, nullptr);
    pLeft = pSentinel;
    EXPECT_FALSE(m_result->GetLRSurface(&pLeft, &pRight));
    EXPECT_EQ(pLeft, nullptr);
    EXPECT_EQ(pRight, nullptr);

    SQxLaserResultAfterProcParam p;
    p.dTotleStep = 12.5;
    p.dStep = 0.25;
    m_result->SetAfterProcParam(&p);
    double dTotal = 0;
    double dStep = 0;
    EXPECT_EQ(m_result->GetStep(&dTotal, &dStep), 0);
    EXPECT_EQ(dTotal, 12.5);
    EXPECT_EQ(dStep, 0.25);

    b.bUseConvertMatrix = true;
    Make({a, b}, true, false, 0);
    EXPECT_EQ(m_result->GetEncoderValue(), 5u);  // every head converted: the first entry's
    EXPECT_EQ(m_result->GetTimeStamp(), 100u);
    // A group without heads answers with zeros and does not look for a master.
    Make({}, true, false, 0);
    EXPECT_EQ(m_result->GetEncoderValue(), 0u);
    EXPECT_EQ(m_result->GetTimeStamp(), 0u);
}

TEST_F(MulDevResult, NothingToFuseGivesNoPoints)
{
    QxRef<CCountingPool> poolRef(new CCountingPool);  // the result keeps its own reference
    CCountingPool& pool = *poolRef.Get();
    struct Case {
        const char* pszName;
        std::vector<SHead> vetHeads;
    } const cases[] = {{"no heads", {}}, {"empty heads", {Head({}), Head({})}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        Make(k.vetHeads, true, false, 0, &pool);
        // The second round shows that asking again still takes no block from the pool.
        for (int i = 0; i < 2; ++i) {
            int32_t n = -1;
            EXPECT_EQ(m_result->Get3DResult(0, &n), nullptr);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(m_result->Get2DResult(1, &n), nullptr);
            EXPECT_EQ(n, 0);
        }
        EXPECT_TRUE(pool.vetRequests.empty());
    }
    // Raw points but no records: the run is kept like any other.
    Make({Head({})}, true, false, 0, &pool);
    // The block now claims four raw points but has no records, so a fusion really runs. Its empty
    // output counts as done: two requests make one call.
    Block(0)->SetRawCount(4);
    int32_t n = -1;
    EXPECT_EQ(m_result->Get3DResult(0, &n), nullptr);
    EXPECT_EQ(m_result->Get3DResult(0, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Block(0)->n3DCalls, 1);
}

TEST_F(MulDevResult, TypeOutsideTheRangeLeavesThePreviousOutput)
{
    Make({Head({0, 1, 2})}, true, false, 0);
    int32_t n = -1;
    // Nothing has been fused yet, so there is no earlier output to hand back.
    EXPECT_EQ(m_result->Get3DResult(7, &n), nullptr);
    EXPECT_EQ(n, 0);
    const void* p = m_result->Get3DResult(1, &n);
    ASSERT_EQ(n, 3);
    // A bad type returns the points of type 1 again, same pointer and count, so the caller cannot
    // tell the refusal from the answer. CopyResult does report it, with a code.
    for (int t : {7, -1, 1000}) {
        n = -1;
        EXPECT_EQ(m_result->Get3DResult(t, &n), p);
        EXPECT_EQ(n, 3);
    }
    float buf[9];
    EXPECT_EQ(m_result->CopyResult(7, buf, nullptr, 3, &n), QXLD_E_INVALID_ARG);
}

TEST_F(MulDevResult, DisagreeingCountsAreClampedAndLogged)
{
    // An override of -1 leaves the block's own count in force. Where the 3D and 2D counts differ,
    // the smaller holds: 5 and 3 give the three points 0, 1 and 2.
    struct Case {
        const char* pszName;
        int32_t n3D;
        int32_t n2D;
        uint32_t nRaw;  // 0: the real count
        bool bNull2D;
        std::vector<double> vetY;
    } const cases[] = {
        {"fewer 2D records", 5, 3, 0, false, {0, 1, 2, 10, 11}},
        {"fewer 3D records", 2, 5, 0, false, {0, 1, 10, 11}},
        // The raw counts bound the memory: the second head finds no room left.
        {"more records than raw points", -1, -1, 2, false, {0, 1, 2, 3}},
        {"no 2D records", -1, -1, 0, true, {10, 11}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        qxtest::LogCapture log;
        Make({Head({0, 1, 2, 3, 4}), Head({10, 11}, 0, 10)}, true, true, 0);
        Block(0)->n3DCountOverride = k.n3D;
        Block(0)->n2DCountOverride = k.n2D;
        Block(0)->bNull2D = k.bNull2D;
        if (k.nRaw != 0) {
            Block(0)->SetRawCount(k.nRaw);
        }
        EXPECT_EQ(Ys(1), k.vetY);
        EXPECT_GE(CountLines(log, "points taken", 2), 1);
    }
}

TEST_F(MulDevResult, MemoryIsRequestedOnceAndOnlyGrows)
{
    QxRef<CCountingPool> poolRef(new CCountingPool);  // the result keeps its own reference
    CCountingPool& pool = *poolRef.Get();
    Make({Head({0, 1, 2}), Head({5, 6}, 0, 10)}, true, false, 0, &pool);
    EXPECT_EQ(Ys(0).size(), 5u);
    ASSERT_EQ(pool.vetRequests.size(), 2u);  // output and scratch
    // Three points and two make five, at 52 bytes each: at least 260 bytes for either block.
    EXPECT_GE(pool.vetRequests[0], 5u * 52);
    EXPECT_GE(pool.vetRequests[1], 5u * 52);
    for (int t : {1, 5, 6, 0}) {
        EXPECT_EQ(Ys(t).size(), 5u);
    }
    EXPECT_EQ(pool.vetRequests.size(), 2u);

    pool.vetRequests.clear();
    // The same heads with the types the other way round. The blocks taken for type 1 are too small
    // for type 0, so two larger ones follow and the requests go from two to four.
    Make({Head({0, 1, 2}), Head({5, 6}, 0, 10)}, true, false, 0, &pool);
    EXPECT_EQ(Ys(1).size(), 5u);
    EXPECT_EQ(Ys(0).size(), 5u);
    ASSERT_EQ(pool.vetRequests.size(), 4u);
    EXPECT_GE(pool.vetRequests[2], 5u * 52);
}

TEST_F(MulDevResult, OddBlocksStillGiveAlignedRecords)
{
    QxRef<CCountingPool> poolRef(new CCountingPool);  // the result keeps its own reference
    CCountingPool& pool = *poolRef.Get();
    // The pool now hands out odd blocks, so the result has to find the 8-byte boundary inside them
    // itself.
    pool.bOdd = true;
    Make({Head({0, 1, 2}), Head({1.5, 2.5, 3.5}, 0, 10)}, true, false, 2, &pool);
    for (int t = 0; t <= 6; ++t) {
        int32_t n = 0;
        const void* p = m_result->Get3DResult(t, &n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << t;
        // The heads overlap between 1.5 and 2. The two points there become one in the middle, (1.5
        // + 2) / 2 = 1.75, for every type.
        EXPECT_EQ(Ys(t), (std::vector<double>{0, 1, 1.75, 2.5, 3.5})) << t;
    }
}

TEST_F(MulDevResult, APoolWithoutBlocksFusesNothingAndSaysSoOnce)
{
    QxRef<CCountingPool> poolRef(new CCountingPool);  // the result keeps its own reference
    CCountingPool& pool = *poolRef.Get();
    pool.bRefuse = true;
    qxtest::LogCapture log;
    Make({Head({0, 1, 2})}, true, false, 0, &pool);
    // Changing the type between failures does not bring the log line back.
    for (int t : {0, 1, 0}) {
        int32_t n = -1;
        EXPECT_EQ(m_result->Get3DResult(t, &n), nullptr);
        EXPECT_EQ(n, 0);
    }
    EXPECT_EQ(CountLines(log, "no memory block", 1), 1);
    // Once the pool gives blocks again, the next request fuses.
    pool.bRefuse = false;
    // A failed request is not kept as an empty output: type 0 was also the last type asked for,
    // yet it fuses now.
    EXPECT_EQ(Ys(0).size(), 3u);
}

TEST_F(MulDevResult, CopyResultCopiesUpToTheCapacity)
{
    Make({Head({0, 1, 2, 3})}, true, false, 0);
    SQxLd3DPointF s3[4] = {};
    SQxLd2DPointPair s2[4] = {};
    int32_t n = -1;
    // The return value is the number copied, and n is the number there is: 2 of 4. The third
    // record stays zero, which shows that nothing was written past the capacity.
    EXPECT_EQ(m_result->CopyResult(1, s3, s2, 2, &n), 2);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(s3[1].fY, 1.0f);
    EXPECT_EQ(s3[2].fY, 0.0f);
    EXPECT_EQ(s2[1].sLeft.nY, 1);
    // Either kind of record can be left out by passing null for its buffer.
    EXPECT_EQ(m_result->CopyResult(1, s3, nullptr, 4, &n), 4);
    EXPECT_EQ(s3[3].fY, 3.0f);
}

TEST(MulDevResultCreate, RefusesANullOutAndReleasesItsBlocks)
{
    std::vector<SQxBlockResultPair> vetPairs;
    EXPECT_FALSE(QxCreateTrellonDetectMulDevLaserResult(nullptr, vetPairs, true, false, 0, nullptr));
    QxRef<CFakeResultBlock> block(new CFakeResultBlock(PointsAlongY({1, 2})));
    SQxBlockResultPair e;
    e.pIResultBlock = block.Get();
    vetPairs.push_back(e);
    CQxTrellonDetectMulDevLaserResult* p = nullptr;
    ASSERT_TRUE(QxCreateTrellonDetectMulDevLaserResult(nullptr, vetPairs, true, false, 0, &p));
    // The result takes one reference on the block besides the test's own and gives it back when
    // its last reference is released.
    EXPECT_EQ(block->RefCount(), 2);
    int32_t n = -1;
    // No pool: nothing fused.
    EXPECT_EQ(p->Get3DResult(0, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(block->RefCount(), 1);
}

}  // namespace mul_dev_result_test
