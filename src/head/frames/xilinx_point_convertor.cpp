/*
 * Turns a 3D point into the colour-image pixel that belongs to it, in two stages: a projection by
 * the calibration floats, then a table lookup that may move the pixel or reject it. _Init must
 * succeed first, because an empty table makes each lookup answer "no pixel" and each table copy
 * fail. The calibration comes separately through SetRGBCalibParam. Both projection overloads end
 * in _Lookup, the one place where range checks are made. The factory function ties construction
 * and _Init together, so its callers get a filled convertor or null.
 */
#include "head/frames/xilinx_point_convertor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "head/features/device_calib_data_opera.h"
#include "head/features/rgb_camera.h"
#include "head/frames/camera_data_file.h"
#include "head/wire_bytes.h"
#include "kernel/log.h"

namespace {

// GetRGBMapData returns these three codes to its callers, so changing a value changes the
// interface.
constexpr int kNullInput = -79993;
constexpr int kNoMapData = -79919;
constexpr int kNoMemory = -79992;
constexpr uint32_t kEntryBytes = 4;
// The limit also keeps the byte count within 32 bits, which the narrowing to nSize in _Init relies
// on.
constexpr uint64_t kMaxTableBytes = 0x40000000;  // 1 GiB: far beyond any colour sensor

}  // namespace

// The table is sized first, then filled in place by the cache file or the head. With bUseFileCache
// false the file is neither read nor written.
bool CQxXilinxPointConvertor::_Init(IQxRGBCamera* pICamera, IQxDeviceCalibDataOpera* pICalibData,
                                    bool bUseFileCache, const SQxLdEyeDeviceInfoEx* pInfo)
{
    using QxLogUtils::PrintLog;
    if (pICamera == nullptr || pICalibData == nullptr || pInfo == nullptr) {
        return false;
    }
    SQxVideoResolution sResolution{};
    pICamera->GetRGBResolution(&sResolution);
    // Negative dimensions are clamped to 0, so they fall into the zero-size refusal below. The
    // product is formed in 64 bits, where even two maximal int dimensions times 4 fit. A 1920 x
    // 1080 image gives 8294400 bytes.
    const uint64_t nBytes = static_cast<uint64_t>(static_cast<uint32_t>(std::max(sResolution.nWidth, 0))) *
                            static_cast<uint32_t>(std::max(sResolution.nHeight, 0)) * kEntryBytes;
    if (nBytes == 0 || nBytes > kMaxTableBytes) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxPointConvertor::_Init(): colour resolution %d x %d not usable",
                 sResolution.nWidth, sResolution.nHeight);
        return false;
    }
    m_nMapWidth = static_cast<uint32_t>(sResolution.nWidth);
    m_nMapHeight = static_cast<uint32_t>(sResolution.nHeight);
    // The readers write straight into this buffer, so it needs its full size before either of them
    // runs.
    m_vetMap.assign(static_cast<size_t>(nBytes), 0);
    const uint32_t nSize = static_cast<uint32_t>(nBytes);

    bool bHaveTable = false;
    if (bUseFileCache) {
        QxEnsureMapDataDir("CQxXilinxPointConvertor::_Init()");
        char szPath[256];
        const bool bNamed = QxMakeMapCacheFileName(*pInfo, "_RMap.dat", szPath, sizeof(szPath));
        // Without a usable name the file is skipped and the head is asked instead. A failed file
        // read may leave anything in the buffer; the read from the head goes over the same nSize
        // bytes.
        bHaveTable = bNamed && QxReadCameraDataFile(szPath, m_vetMap.data(), nSize, nullptr, 0);
        if (!bHaveTable) {
            const int nResult = pICalibData->ReadCenterMapData(m_vetMap.data(), nSize);
            bHaveTable = nResult == 0;
            if (bHaveTable && bNamed) {
                // Only a table just read from the head is written back, and only under a valid
                // name. The result is not checked: a failed write leaves this convertor usable and
                // costs another read from the head next time.
                QxWriteCameraDataFile(szPath, m_vetMap.data(), nSize, nullptr, 0);
            } else if (!bHaveTable) {
                PrintLog(QxLogUtils::keLogError, "CQxXilinxPointConvertor::_Init(): ReadRGBMap: Failed: nRet: %d",
                         nResult);
            }
        }
    } else {
        const int nResult = pICalibData->ReadCenterMapData(m_vetMap.data(), nSize);
        bHaveTable = nResult == 0;
        if (!bHaveTable) {
            PrintLog(QxLogUtils::keLogError,
                     "CQxXilinxPointConvertor::_Init(): ReadRGBMap From Device: Failed: nRet: %d", nResult);
        }
    }
    if (!bHaveTable) {
        // An empty vector is the mark of "no table" that _Lookup and GetRGBMapData test, so a
        // buffer of zeros or of partial data must not stay behind.
        m_vetMap.clear();
        m_vetMap.shrink_to_fit();
        return false;
    }
    return true;
}

// A null argument leaves that half as it was, so either half can be replaced alone. Until the
// first call both are zero; a finite point then gives 0 / 0, which is NaN, and _Lookup answers "no
// pixel".
void CQxXilinxPointConvertor::SetRGBCalibParam(const float* pfCamInfo, const float* pfRTMatrix)
{
    if (pfCamInfo != nullptr) {
        std::memcpy(m_fCamInfo, pfCamInfo, sizeof(m_fCamInfo));
    }
    if (pfRTMatrix != nullptr) {
        std::memcpy(m_fRTMatrix, pfRTMatrix, sizeof(m_fRTMatrix));
    }
}

// The counterpart of SetRGBCalibParam: the arrays need room for 4 and 12 floats, and a null one is
// skipped.
void CQxXilinxPointConvertor::GetRGBCalibParam(float* pfCamInfo, float* pfRTMatrix) const
{
    if (pfCamInfo != nullptr) {
        std::memcpy(pfCamInfo, m_fCamInfo, sizeof(m_fCamInfo));
    }
    if (pfRTMatrix != nullptr) {
        std::memcpy(pfRTMatrix, m_fRTMatrix, sizeof(m_fRTMatrix));
    }
}

// pnPixel must have room for two values. The intrinsics alternate focal length and centre, so u
// uses elements 0 and 1, v uses 2 and 3: with fx = 1000 and cx = 960, X / Z = 0.1 gives u = 1060.
void CQxXilinxPointConvertor::CalcColor2DFrom3D(float fX, float fY, float fZ, uint32_t* pnPixel) const
{
    const float* r = m_fRTMatrix;
    const float X = r[0] * fX + r[1] * fY + r[2] * fZ + r[3];
    const float Y = r[4] * fX + r[5] * fY + r[6] * fZ + r[7];
    const float Z = r[8] * fX + r[9] * fY + r[10] * fZ + r[11];
    _Lookup(X / Z * m_fCamInfo[0] + m_fCamInfo[1], Y / Z * m_fCamInfo[2] + m_fCamInfo[3], pnPixel);
}

// The double arguments promote each product and sum to double; from the division on, the
// arithmetic is the same float arithmetic as in the overload above.
void CQxXilinxPointConvertor::CalcColor2DFrom3D(double dX, double dY, double dZ, uint32_t* pnPixel) const
{
    const float* r = m_fRTMatrix;
    const float X = static_cast<float>(r[0] * dX + r[1] * dY + r[2] * dZ + r[3]);
    const float Y = static_cast<float>(r[4] * dX + r[5] * dY + r[6] * dZ + r[7]);
    const float Z = static_cast<float>(r[8] * dX + r[9] * dY + r[10] * dZ + r[11]);
    _Lookup(X / Z * m_fCamInfo[0] + m_fCamInfo[1], Y / Z * m_fCamInfo[2] + m_fCamInfo[3], pnPixel);
}

void CQxXilinxPointConvertor::_Lookup(float fU, float fV, uint32_t* pnPixel) const
{
    // Both halves are set before any check, so each early return and a rejected entry leave the
    // complete "no pixel" pair.
    pnPixel[0] = kQxColorPixelNone;
    pnPixel[1] = kQxColorPixelNone;
    // Truncation toward zero lands in [0, W) exactly when -1 < u < W; testing the float first
    // also keeps infinities, NaN and huge values away from the integer conversion.
    if (m_vetMap.empty() || !(fU > -1.0f && fU < static_cast<float>(m_nMapWidth)) ||
        !(fV > -1.0f && fV < static_cast<float>(m_nMapHeight))) {
        return;
    }
    const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(fU));
    const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(fV));
    if (u >= m_nMapWidth || v >= m_nMapHeight) {
        return;
    }
    // The table runs column by column, so u is multiplied by the height. For 1920 x 1080, pixel
    // (10, 20) is entry 10 x 1080 + 20 = 10820, at byte 43280.
    const uint8_t* pEntry = m_vetMap.data() + (static_cast<size_t>(u) * m_nMapHeight + v) * kEntryBytes;
    const uint32_t nU = QxWire::GetU16LE(pEntry);
    const uint32_t nV = QxWire::GetU16LE(pEntry + 2);
    // Either half out of range rejects the entry as a whole, so a caller never sees one valid and
    // one invalid coordinate.
    if (nU < m_nMapWidth && nV < m_nMapHeight) {
        pnPixel[0] = nU;
        pnPixel[1] = nV;
    }
}

// pnSize must have room for two values. The caller gets a copy, so it stays valid after the
// convertor is gone.
int CQxXilinxPointConvertor::GetRGBMapData(uint32_t* pnSize, void** ppData) const
{
    using QxLogUtils::PrintLog;
    if (pnSize == nullptr || ppData == nullptr) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxPointConvertor::GetRGBMapData: InPut para is nullptr!");
        return kNullInput;
    }
    if (m_vetMap.empty()) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxPointConvertor::GetRGBMapData: No MapData!");
        pnSize[0] = 0;
        pnSize[1] = 0;
        *ppData = nullptr;
        return kNoMapData;
    }
    void* pCopy = std::malloc(m_vetMap.size());
    if (pCopy == nullptr) {
        // Here, unlike in the no-table case, the caller's size and pointer stay as they were.
        PrintLog(QxLogUtils::keLogError, "CQxXilinxPointConvertor::GetRGBMapData: No Memory!");
        return kNoMemory;
    }
    std::memcpy(pCopy, m_vetMap.data(), m_vetMap.size());
    pnSize[0] = m_nMapWidth;
    pnSize[1] = m_nMapHeight;
    *ppData = pCopy;
    return 0;
}

void CQxXilinxPointConvertor::ReleaseRGBMapData(void** ppData)
{
    if (ppData != nullptr) {
        // Pairs with the malloc in GetRGBMapData; free accepts null, so an already released
        // pointer does no harm.
        std::free(*ppData);
        *ppData = nullptr;
    }
}

bool QxCreateXilinxPointConvertor(IQxRGBCamera* pICamera, IQxDeviceCalibDataOpera* pICalibData,
                                  CQxXilinxPointConvertor** ppIConvertor, bool bUseFileCache,
                                  const SQxLdEyeDeviceInfoEx* pInfo)
{
    if (ppIConvertor == nullptr) {
        return false;
    }
    *ppIConvertor = nullptr;
    auto* p = new CQxXilinxPointConvertor();
    if (!p->_Init(pICamera, pICalibData, bUseFileCache, pInfo)) {
        // The destructor is protected, so a failed object can only go through its reference count.
        p->Release();
        return false;
    }
    *ppIConvertor = p;
    return true;
}
