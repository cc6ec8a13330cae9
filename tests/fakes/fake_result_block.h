// A head result block of exactly the points a test names, in every result data type 0..6, that
// counts how often its points are asked for. The records of a type are built on the first
// request for it; fields other than x, y, z and the image row get a pattern of their point's
// index, so a test can see that they travel unchanged.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "head/frames/trellon_result_block.h"

namespace qxfake {

struct SFakePoint {
    double dX;
    double dY;
    double dZ;
    int32_t nRow;
};

// Points along Y with image rows from nFirstRow up, x = 0.
inline std::vector<SFakePoint> PointsAlongY(const std::vector<double>& vetY, double dZ = 0.0, int32_t nFirstRow = 0)
{
    std::vector<SFakePoint> v;
    for (size_t i = 0; i < vetY.size(); ++i) {
        v.push_back({0.0, vetY[i], dZ, nFirstRow + int32_t(i)});
    }
    return v;
}

// The byte at place k of point i's fields that are not coordinates.
inline uint8_t FakeAttributeByte(uint32_t i, uint32_t k)
{
    return uint8_t(0x40 + i * 7 + k * 3);
}

class CFakeResultBlock : public IQxTrellonResultBlock {
public:
    explicit CFakeResultBlock(std::vector<SFakePoint> vetPoints, uint64_t nTimeStamp = 0, uint32_t nEncoder = 0)
        : m_vetPoints(std::move(vetPoints)), m_nTimeStamp(nTimeStamp), m_nEncoder(nEncoder),
          m_nRawCount(uint32_t(m_vetPoints.size()))
    {
    }

    static uint32_t Size3D(int t) { return t == 0 ? 32 : t == 1 ? 12 : t <= 4 ? 16 : 32; }
    static uint32_t Size2D(int t) { return t == 0 ? 20 : 16; }

    // The records of a type as this block hands them out.
    const std::vector<uint8_t>& Records3D(int t)
    {
        _Build(t);
        return m_vet3D[t];
    }
    const std::vector<uint8_t>& Records2D(int t)
    {
        _Build(t);
        return m_vet2D[t];
    }

    // Counts the block reports apart from its records (negative: the real count).
    int32_t n3DCountOverride = -1;
    int32_t n2DCountOverride = -1;
    bool bNull2D = false;
    std::atomic<int> n3DCalls{0};
    std::atomic<int> n2DCalls{0};
    void SetRawCount(uint32_t n) { m_nRawCount = n; }

    // IQxBaseDataBlock
    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    void GetColorSurface(IQxSurface**) override {}
    uint64_t GetFrameIndex() override { return 9; }
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }
    // IQxTrellonResultBlock
    void SetAfterProcParam(const SQxLaserResultAfterProcParam*) override {}
    uint32_t GetRawTimeStamp() override { return 0; }
    uint32_t GetRawFrameIndex() override { return 0; }
    uint32_t GetEncoderValue() override { return m_nEncoder; }
    float GetSwingAngle(bool* pbValid) override
    {
        if (pbValid != nullptr) {
            *pbValid = true;
        }
        return 12.5f;
    }
    void SetSwingTurn(bool) override {}
    bool IsSwingTurn() override { return true; }
    bool IsScanEnd() override { return false; }
    int GetStep(double* pdTotal, double* pdStep) override
    {
        *pdTotal = 111.0;
        *pdStep = 1.0;
        return 0;
    }
    const void* Get3DPoints(EQxResultDataType eType, int* pnCount) override
    {
        ++n3DCalls;
        return _Get(int(eType), pnCount, n3DCountOverride, true);
    }
    const void* Get2DPoints(EQxResultDataType eType, int* pnCount) override
    {
        ++n2DCalls;
        if (bNull2D) {
            *pnCount = 0;
            return nullptr;
        }
        return _Get(int(eType), pnCount, n2DCountOverride, false);
    }
    int ConvertPoints(EQxResultDataType, void*, void*, int*) override { return -1; }
    bool IsValidFrameIndex() override { return true; }
    uint32_t GetDataSize() override { return 0; }
    void SaveToFolder(const char*, double, IQxProgressCallBack*) override {}
    uint32_t GetPointCount() override { return m_nRawCount; }
    void GetCoalData(SQxCoalStatistics*) override {}
    uint16_t GetCoalValue() override { return 0; }
    bool IsLastLine() override { return false; }
    void SetAdditionData(IQxLogisticsAdditionData*) override {}
    bool GetAdditionData(IQxLogisticsAdditionData**) override { return false; }
    void NotifyMemBlock(void*) override {}

private:
    const void* _Get(int t, int* pnCount, int32_t nOverride, bool b3D)
    {
        if (t < 0 || t > 6 || m_vetPoints.empty()) {
            *pnCount = 0;
            return nullptr;
        }
        _Build(t);
        *pnCount = nOverride >= 0 ? nOverride : int(m_vetPoints.size());
        return b3D ? m_vet3D[t].data() : m_vet2D[t].data();
    }

    void _Build(int t)
    {
        std::lock_guard<std::mutex> lock(m_oBuild);
        if (!m_vet3D[t].empty() || m_vetPoints.empty()) {
            return;
        }
        const uint32_t n3 = Size3D(t);
        const uint32_t n2 = Size2D(t);
        std::vector<uint8_t>& v3 = m_vet3D[t];
        std::vector<uint8_t>& v2 = m_vet2D[t];
        v3.resize(m_vetPoints.size() * n3);
        v2.resize(m_vetPoints.size() * n2);
        for (uint32_t i = 0; i < m_vetPoints.size(); ++i) {
            const SFakePoint& p = m_vetPoints[i];
            uint8_t* r3 = &v3[size_t(i) * n3];
            uint8_t* r2 = &v2[size_t(i) * n2];
            for (uint32_t k = 0; k < n3; ++k) {
                r3[k] = FakeAttributeByte(i, k);
            }
            const bool bDouble = t == 0 || t == 6;
            const uint32_t nAt = t == 0 ? 8 : 0;
            if (bDouble) {
                const double d[3] = {p.dX, p.dY, p.dZ};
                std::memcpy(r3 + nAt, d, sizeof(d));
            } else {
                const float f[3] = {float(p.dX), float(p.dY), float(p.dZ)};
                std::memcpy(r3, f, sizeof(f));
            }
            // 2D: type 0 {index, left column, left row, right column, right row}; others
            // {left column, left row, right column, right row}.
            const int32_t nColumn = int32_t(100 + i);
            const int32_t w0[5] = {int32_t(i), nColumn, p.nRow, nColumn - 7, p.nRow};
            const int32_t w1[4] = {nColumn, p.nRow, nColumn - 7, p.nRow};
            if (t == 0) {
                std::memcpy(r2, w0, sizeof(w0));
            } else {
                std::memcpy(r2, w1, sizeof(w1));
            }
        }
    }

    std::vector<SFakePoint> m_vetPoints;
    uint64_t m_nTimeStamp;
    uint32_t m_nEncoder;
    uint32_t m_nRawCount;
    std::vector<uint8_t> m_vet3D[7];
    std::vector<uint8_t> m_vet2D[7];
    std::mutex m_oBuild;
};

}  // namespace qxfake
