// Fused results over fake head blocks of exactly the points a case names, and readers of the
// records they hand out through the public record types.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_result_block.h"
#include "head_frames/frames_test_util.h"
#include "fusion/mul_dev_laser_result.h"
#include "kernel/device.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "support/log_capture.h"
#include "qxld/qxld_points.h"

namespace qxfusiontest {

using qxfake::CFakeResultBlock;
using qxfake::PointsAlongY;
using qxfake::SFakePoint;

// Default limit of a head's Y range. It is exact in a double, but a float would round it to
// 100000000.
constexpr double kOff = 99999999.0;

// What a test states about one head. Make turns the points, time stamp and encoder into a fake
// block and copies the other fields into the pair that refers to it.
struct SHead {
    std::vector<SFakePoint> vetPoints;
    bool bUseConvertMatrix = false;
    // Identity in three rows of four. Elements 3, 7 and 11 are the x, y and z offsets, so a test
    // that shifts a head along Y sets element 7.
    double dMatrix[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    double dYRange[2] = {-kOff, kOff};
    uint64_t nTimeStamp = 0;
    uint32_t nEncoder = 0;
    // Borrowed, not owned: the test that sets it keeps the device alive.
    IQxDevice* pIDevice = nullptr;
};

// Fields other than the points keep their defaults: no matrix, the widest Y range, zero time stamp
// and encoder, and no device.
inline SHead Head(const std::vector<double>& vetY, double dZ = 0.0, int32_t nFirstRow = 0)
{
    SHead h;
    h.vetPoints = PointsAlongY(vetY, dZ, nFirstRow);
    return h;
}

// The point of index i of a result's 3D records, read through the public record of the type.
struct SReadPoint {
    // Doubles for every type, so float coordinates are widened exactly and one comparison serves
    // all records.
    double x;
    double y;
    double z;
};
inline uint32_t Size3DOf(int t)
{
    // The size comes from the fake block, so the readers step through the fused records with the
    // same stride as through the source records.
    return CFakeResultBlock::Size3D(t);
}
inline uint32_t Size2DOf(int t)
{
    return CFakeResultBlock::Size2D(t);
}
// The index is not checked, so it must be below the count that came with the pointer. Copying into
// a local record avoids any demand on the alignment of the bytes.
inline SReadPoint ReadPoint(int t, const void* p3D, int i)
{
    const auto* p = static_cast<const uint8_t*>(p3D) + size_t(i) * Size3DOf(t);
    switch (t) {
    case 0: {
        SQxLd3DPosition s;
        std::memcpy(&s, p, sizeof(s));
        return {s.dX, s.dY, s.dZ};
    }
    case 6: {
        SQxLd3DPointDColor s;
        std::memcpy(&s, p, sizeof(s));
        return {s.dX, s.dY, s.dZ};
    }
    default: {
        // Types 1 to 5 all begin with three floats, so this short record reads their coordinates,
        // and the stride skips the attribute bytes behind them.
        SQxLd3DPointF s;
        std::memcpy(&s, p, sizeof(s));
        return {s.fX, s.fY, s.fZ};
    }
    }
}

// Log lines containing the text, at one level (0: any).
inline int CountLines(qxtest::LogCapture& log, const std::string& strPart, int nLevel = 0)
{
    int n = 0;
    for (const qxtest::LogCapture::Line& l : log.Lines()) {
        // The condition adds 1 or 0, so a line holding the text twice still counts once.
        n += l.strText.find(strPart) != std::string::npos && (nLevel == 0 || l.nLevel == nLevel);
    }
    return n;
}

// A device that only has to be told apart from another and counted.
class CFusionTestDevice : public IQxDevice {
public:
    int GetDeviceType() override { return 2; }
    const SQxLdEyeDeviceInfoEx* GetDeviceInfo() override { return nullptr; }
    int Open(const SQxDeviceOpenParam*) override { return 0; }
    int Close() override { return 0; }
    bool IsOpen() override { return true; }
    void Stop() override {}
    void SetDeviceStatusNotify(IQxDeviceNotify*) override {}
    void SetDeviceListener(IQxDeviceListener*) override {}
    uint32_t GetDetectCapability() override { return 0; }
    int GetResolution(SQxVideoResolution*) override { return 0; }
    void Lock() override {}
    void Unlock() override {}
    int ReadCustomData(int32_t, void*, uint32_t, uint32_t*) override { return -80000; }
    int WriteCustomData(int32_t, const void*, uint32_t) override { return -80000; }
    int ReadExtendData(uint32_t, void*, uint32_t) override { return -80000; }
    int WriteExtendData(uint32_t, const void*, uint32_t) override { return -80000; }
    int GetDeviceConstants(int32_t*, int32_t*) override { return 0; }
};

// A pool that counts its requests and can refuse them.
class CCountingPool : public IQxRandomMemBlockPool {
public:
    bool ReturnBlock(IQxMemBlock*) override { return true; }
    void Update() override {}
    uint32_t Query() override { return 0; }
    bool RequestBlock(uint32_t nSize, IQxMemBlock** ppIBlock) override
    {
        // Noted before the refusal, so refused requests are counted too.
        vetRequests.push_back(nSize);
        // Refusal wins over bOdd, and it leaves the caller's pointer untouched.
        if (bRefuse) {
            return false;
        }
        if (bOdd) {
            *ppIBlock = new qxtest::OddBlock(nSize);
            return true;
        }
        return QxCreateCustomMemBlock(nSize, ppIBlock);
    }
    // The requested sizes in the order of the calls, which lets a test check both how many there
    // were and how large.
    std::vector<uint32_t> vetRequests;
    bool bRefuse = false;
    bool bOdd = false;
};

// A test calls Make first and then reads through Ys, Zs or Zero2D, which use m_result without a
// null check.
class CFusionFixture : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QxCreateRandomMemPool(60.0, m_pool.Out())); }
    void TearDown() override
    {
        // The result was built from plain pointers to the blocks, so it is released ahead of them.
        m_result.Reset();
        m_vetBlocks.clear();
    }

    // A result over the heads in list order; the blocks stay reachable in m_vetBlocks.
    CQxTrellonDetectMulDevLaserResult* Make(const std::vector<SHead>& vetHeads, bool bEnableCalcMatrix,
                                            bool bUseAllPoint, int32_t nOverlay,
                                            IQxRandomMemBlockPool* pIPool = nullptr)
    {
        // A further Make replaces the blocks of the one before, so pointers taken from Block
        // should not be kept across it.
        m_vetBlocks.clear();
        std::vector<SQxBlockResultPair> vetPairs;
        for (const SHead& h : vetHeads) {
            m_vetBlocks.emplace_back(new CFakeResultBlock(h.vetPoints, h.nTimeStamp, h.nEncoder));
            SQxBlockResultPair e;
            e.pIResultBlock = m_vetBlocks.back().Get();
            e.bUseConvertMatrix = h.bUseConvertMatrix;
            // The matrix is passed on even when the head's switch is off, so a test can set the
            // two independently.
            std::memcpy(e.dConvertMatrix, h.dMatrix, sizeof(e.dConvertMatrix));
            e.dYRange[0] = h.dYRange[0];
            e.dYRange[1] = h.dYRange[1];
            e.pIDevice = h.pIDevice;
            vetPairs.push_back(e);
        }
        CQxTrellonDetectMulDevLaserResult* p = nullptr;
        // EXPECT is used because ASSERT does not compile in a function that returns a value. A
        // failure is recorded and the test goes on.
        EXPECT_TRUE(QxCreateTrellonDetectMulDevLaserResult(pIPool != nullptr ? pIPool : m_pool.Get(), vetPairs,
                                                           bEnableCalcMatrix, bUseAllPoint, nOverlay, &p));
        m_result = QxRef<CQxTrellonDetectMulDevLaserResult>(p);
        // The fixture keeps the reference, so callers use this pointer without releasing it, and
        // only until the next Make or TearDown.
        return p;
    }

    // Counted in the order of the heads given to Make, which can differ from their order in the
    // fused output.
    CFakeResultBlock* Block(size_t i) { return m_vetBlocks[i].Get(); }

    // The Y of every fused point of the type, in output order.
    std::vector<double> Ys(int t)
    {
        std::vector<double> v;
        int32_t n = 0;
        const void* p = m_result->Get3DResult(t, &n);
        // With a count of 0 the pointer is never read, so an empty result gives an empty list.
        for (int i = 0; i < n; ++i) {
            v.push_back(ReadPoint(t, p, i).y);
        }
        return v;
    }
    std::vector<double> Zs(int t)
    {
        std::vector<double> v;
        int32_t n = 0;
        const void* p = m_result->Get3DResult(t, &n);
        for (int i = 0; i < n; ++i) {
            v.push_back(ReadPoint(t, p, i).z);
        }
        return v;
    }
    // Whether the 2D record i is all zero bytes.
    bool Zero2D(int t, int i)
    {
        int32_t n = 0;
        // The count is not compared with i, so the caller has to pass the index of an existing
        // record.
        const auto* p = static_cast<const uint8_t*>(m_result->Get2DResult(t, &n));
        const uint8_t* r = p + size_t(i) * Size2DOf(t);
        for (uint32_t k = 0; k < Size2DOf(t); ++k) {
            if (r[k] != 0) {
                return false;
            }
        }
        return true;
    }

    // Declared first and therefore destroyed last, after the result and the blocks.
    QxRef<IQxRandomMemBlockPool> m_pool;
    std::vector<QxRef<CFakeResultBlock>> m_vetBlocks;
    QxRef<CQxTrellonDetectMulDevLaserResult> m_result;
};

}  // namespace qxfusiontest
