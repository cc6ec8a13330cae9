#include "detect/laser_peak_valley_result.h"

#include <cmath>
#include <cstring>

#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr uint32_t kOffIndex = 0;
constexpr uint32_t kOffLeftX = 8;
constexpr uint32_t kOffLeftY = 16;
constexpr uint32_t kOffRightX = 32;
constexpr uint32_t kOffRightY = 40;
constexpr uint32_t kOffX = 56;
constexpr uint32_t kOffY = 64;
constexpr uint32_t kOffZ = 72;

template <typename T>
T ReadAt(const uint8_t* p, uint32_t nOffset)
{
    T v{};
    std::memcpy(&v, p + nOffset, sizeof(T));
    return v;
}

// Toward zero; values outside int32 (and not-a-number) cannot be a pixel and are clamped.
int32_t TruncPixel(double d)
{
    if (std::isnan(d)) {
        return 0;
    }
    if (d >= 2147483647.0) {
        return INT32_MAX;
    }
    if (d <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(d);
}

// One group: the count at nOffset and its records after it. False (nothing read past the
// packet) when the count is negative or the records do not fit.
bool ReadGroup(const uint8_t* pData, uint32_t nLength, uint32_t* pnOffset, std::vector<SQxLd3DPosition>* pvet3D,
               std::vector<SQxLd2DPosition>* pvet2D)
{
    const uint32_t nOffset = *pnOffset;
    if (nLength < 4 || nOffset > nLength - 4) {
        return false;
    }
    const int32_t nCount = ReadAt<int32_t>(pData, nOffset);
    const uint64_t nEnd = uint64_t(nOffset) + 4 + uint64_t(nCount < 0 ? 0 : nCount) * kPeakValleyRecordSize;
    if (nCount < 0 || nEnd > nLength) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "peak/valley packet: %d records at offset %u do not fit its %u bytes", nCount, nOffset,
                             nLength);
        return false;
    }
    pvet3D->resize(static_cast<size_t>(nCount));
    pvet2D->resize(static_cast<size_t>(nCount));
    for (int32_t i = 0; i < nCount; ++i) {
        const uint8_t* p = pData + nOffset + 4 + uint64_t(i) * kPeakValleyRecordSize;
        SQxLd3DPosition& s3 = (*pvet3D)[size_t(i)];
        s3 = SQxLd3DPosition{};
        s3.nIndex = ReadAt<int32_t>(p, kOffIndex);
        s3.dX = ReadAt<double>(p, kOffX);
        s3.dY = ReadAt<double>(p, kOffY);
        s3.dZ = ReadAt<double>(p, kOffZ);
        SQxLd2DPosition& s2 = (*pvet2D)[size_t(i)];
        s2 = SQxLd2DPosition{};
        s2.nIndex = s3.nIndex;
        s2.nLeftX = TruncPixel(ReadAt<double>(p, kOffLeftX));
        s2.nLeftY = TruncPixel(ReadAt<double>(p, kOffLeftY));
        s2.nRightX = TruncPixel(ReadAt<double>(p, kOffRightX));
        s2.nRightY = TruncPixel(ReadAt<double>(p, kOffRightY));
    }
    *pnOffset = static_cast<uint32_t>(nEnd);
    return true;
}

template <typename T>
const T* FirstOf(const std::vector<T>& vet, int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(vet.size());
    }
    return vet.empty() ? nullptr : vet.data();
}

}  // namespace

CQxDetectLaserPeakValleyResult::~CQxDetectLaserPeakValleyResult()
{
    SafeRelease(&m_pResultSurface);
}

int CQxDetectLaserPeakValleyResult::SetPeakValleyData(const void* pData, uint32_t nLength)
{
    if (pData == nullptr || nLength == 0) {
        return QXLD_E_INVALID_ARG;
    }
    Reset();
    const auto* p = static_cast<const uint8_t*>(pData);
    uint32_t nOffset = 0;
    if (!ReadGroup(p, nLength, &nOffset, &m_vecPeak3D, &m_vecPeak2D) ||
        !ReadGroup(p, nLength, &nOffset, &m_vecValley3D, &m_vecValley2D)) {
        Reset();
        return QXLD_E_NULL_INPUT;
    }
    return 0;
}

void CQxDetectLaserPeakValleyResult::Reset()
{
    m_vecPeak2D.clear();
    m_vecPeak3D.clear();
    m_vecValley2D.clear();
    m_vecValley3D.clear();
}

bool CQxDetectLaserPeakValleyResult::GetLRSurface(IQxSurface** ppILeft, IQxSurface**)
{
    if (ppILeft != nullptr) {
        SafeAddRef(m_pResultSurface);
        *ppILeft = m_pResultSurface;
    }
    return m_pResultSurface != nullptr;
}

void CQxDetectLaserPeakValleyResult::GetName(char* szName)
{
    if (szName != nullptr) {
        std::strcpy(szName, "Laser");
    }
}

const SQxLd3DPosition* CQxDetectLaserPeakValleyResult::GetPeak3DResult(int32_t* pnCount)
{
    return FirstOf(m_vecPeak3D, pnCount);
}

const SQxLd3DPosition* CQxDetectLaserPeakValleyResult::GetValley3DResult(int32_t* pnCount)
{
    return FirstOf(m_vecValley3D, pnCount);
}

const SQxLd2DPosition* CQxDetectLaserPeakValleyResult::GetPeak2DResult(int32_t* pnCount)
{
    return FirstOf(m_vecPeak2D, pnCount);
}

const SQxLd2DPosition* CQxDetectLaserPeakValleyResult::GetValley2DResult(int32_t* pnCount)
{
    return FirstOf(m_vecValley2D, pnCount);
}

void CQxDetectLaserPeakValleyResult::SetResultSurface(IQxSurface* pISurface)
{
    SafeAddRef(pISurface);
    SafeRelease(&m_pResultSurface);
    m_pResultSurface = pISurface;
}
