// The calibration side interface of the head device (the operations beyond plain register
// rows) and the left-eye records it keeps in the head's data store.
#include <cstring>
#include <mutex>

#include "head/point_convert_param.h"
#include "head/xilinx_device_data_store.h"
#include "head/xilinx_reg_value.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/map_data.h"
#include "kernel/safe.h"
#include "head/xilinx_trellon_device_addresses.h"

using QxLogUtils::PrintLog;

namespace {

using QxTrellonRegs::kCapCMode;
// EnableBinMode reaches this same register as the Q matrix base 0x300000 plus the 128 matrix bytes
// (0x80), so the matrix and its offset must stay next to each other.
constexpr uint32_t kRegParallaxOffset = 0x300080;
using QxTrellonRegs::kRegCModeQMatrix;
constexpr uint32_t kRegCModeParallaxOffset = 0x300280;
constexpr uint32_t kRegInverseRT = 0x600088;
// Sixteen doubles of 8 bytes each.
constexpr uint32_t kMatrixBytes = 128;

// How records split a 4x4 matrix and the left-eye data (bytes per key, in key order).
constexpr uint32_t kMatrixPieces[3] = {48, 48, 32};
// 48 + 24 + 40 = 112 bytes, which is 14 doubles. Each piece is a multiple of 8, so no double is
// split over two keys, and none is larger than the 48-byte piece buffer in QueryLeftEyeCalibData.
constexpr uint32_t kLeftEyeDataPieces[3] = {48, 24, 40};
// First key of three: StorePieces adds 0, 1 and 2, so this record takes keys 14 to 16. In the same
// way the left-eye data takes 29 to 31 and the two left-eye matrices 32 to 34 and 35 to 37, which
// leaves no free key between them.
constexpr uint32_t kKeyConvertMatrix = 14;
constexpr uint32_t kKeyLeftEyeOrigin = 28;
constexpr uint32_t kKeyLeftEyeData = 29;
constexpr uint32_t kKeyLeftEye2Stereo = 32;
constexpr uint32_t kKeyStereo2LeftEye = 35;

// The target needs 8 * nCount bytes; value i starts at byte 8 * i, so a 4x4 matrix fills 128
// bytes.
void DoublesToBytes(const double* pd, uint32_t nCount, uint8_t* p)
{
    for (uint32_t i = 0; i < nCount; ++i) {
        QxRegValue::Put<double>(p + 8 * i, pd[i]);
    }
}

void BytesToDoubles(const uint8_t* p, uint32_t nCount, double* pd)
{
    for (uint32_t i = 0; i < nCount; ++i) {
        pd[i] = QxRegValue::Get<double>(p + 8 * i);
    }
}

}  // namespace

// ---- Store helpers --------------------------------------------------------------------------

namespace {

// Consecutive pieces of pData under consecutive keys; the first failure's code.
int StorePieces(CQxXilinxDeviceDataStore* pIStore, uint32_t nFirstKey, const uint8_t* pData, const uint32_t* pnPieces)
{
    if (pIStore == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint32_t nOffset = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        // A 128-byte matrix with first key 14 goes out as bytes 0-47 under key 14, 48-95 under 15
        // and 96-127 under 16. Pieces written before a failing one stay in the store.
        const int nResult = pIStore->WriteAppData(nFirstKey + i, pData + nOffset, pnPieces[i]);
        if (nResult != 0) {
            return nResult;
        }
        nOffset += pnPieces[i];
    }
    return 0;
}

}  // namespace

// ---- Parallax offsets, inverse RT, C-mode set ------------------------------------------------

int CQxXilinxTrellonDevice::SetParallaxOffset(int32_t nOffset)
{
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    const int nResult = _WriteU32(kRegParallaxOffset, static_cast<uint32_t>(nOffset));
    // In bin mode a C-mode head works with its C-mode offset, so the kept disparity must not
    // follow this register then. The written value is picked up when EnableBinMode turns bin mode
    // off and reads the register back.
    if (nResult == 0 && !(m_bBinMode && IsSupportCMode())) {
        m_sDeviceInfo.nFixedDisparity = nOffset;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::SetInverseRT(const void* pMatrix)
{
    if (pMatrix == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (m_bCapturing) {
        return QXLD_E_BUSY;
    }
    // The caller's bytes go to the head as they are, so pMatrix must point to 128 bytes already in
    // register form.
    return _RegWrite(kRegInverseRT, pMatrix, kMatrixBytes);
}

int CQxXilinxTrellonDevice::ResetInverseRT()
{
    if (m_bCapturing) {
        return QXLD_E_BUSY;
    }
    double dIdentity[16] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        // The diagonal of a row of 16 values lies at indices 0, 5, 10 and 15.
        dIdentity[5 * i] = 1.0;
    }
    uint8_t byMatrix[kMatrixBytes];
    DoublesToBytes(dIdentity, 16, byMatrix);
    return _RegWrite(kRegInverseRT, byMatrix, sizeof(byMatrix));
}

bool CQxXilinxTrellonDevice::IsSupportCMode() { return (m_nCapability & kCapCMode) != 0; }

int CQxXilinxTrellonDevice::SetCModeQMatrix(const void* pMatrix)
{
    // Support is tested before the pointer, so a head without C-mode answers "not supported" even
    // for a null matrix.
    if (!IsSupportCMode()) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pMatrix == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    const int nResult = _RegWrite(kRegCModeQMatrix, pMatrix, kMatrixBytes);
    // Kept as heads have always done it: the matrix is taken even when the write failed.
    if (m_bBinMode) {
        BytesToDoubles(static_cast<const uint8_t*>(pMatrix), 16, m_dQMatrix);
    }
    return nResult;
}

int CQxXilinxTrellonDevice::GetCModeQMatrix(void* pBuffer)
{
    if (!IsSupportCMode()) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pBuffer == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return _RegRead(kRegCModeQMatrix, pBuffer, kMatrixBytes);
}

int CQxXilinxTrellonDevice::SetCModeParallaxOffset(int32_t nOffset)
{
    if (!IsSupportCMode()) {
        return QXLD_E_NOT_SUPPORTED;
    }
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    const int nResult = _WriteU32(kRegCModeParallaxOffset, static_cast<uint32_t>(nOffset));
    // The mirror of the test in SetParallaxOffset: this offset counts as the working disparity
    // only while bin mode is on.
    if (nResult == 0 && m_bBinMode) {
        m_sDeviceInfo.nFixedDisparity = nOffset;
    }
    return nResult;
}

// The return value is 0 both for an offset of 0 and for a failed or unsupported read; only
// *pnError tells them apart.
int32_t CQxXilinxTrellonDevice::GetCModeParallaxOffset(int32_t* pnError)
{
    int nResult = QXLD_E_NOT_SUPPORTED;
    uint32_t nValue = 0;
    if (IsSupportCMode()) {
        nResult = _ReadU32(kRegCModeParallaxOffset, &nValue);
        if (nResult != 0) {
            nValue = 0;
        }
    }
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return static_cast<int32_t>(nValue);
}

// ---- Calibration map --------------------------------------------------------------------------

void CQxXilinxTrellonDevice::PrepareCalibMap()
{
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    // Does nothing when the calibration-ROI flag is off or a map already exists, so it can be
    // called repeatedly.
    if (m_bCalibROIFlag && m_pIMapData == nullptr) {
        _CreateCalibMap();
    }
}

void CQxXilinxTrellonDevice::ReleaseCalibMap()
{
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    // A running capture may still be using the map, so it is dropped only while none runs.
    if (m_bCapturing) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::ReleaseCalibMap: capturing, map kept");
        return;
    }
    _SetMap(nullptr);
}

// ---- Convert matrix ---------------------------------------------------------------------------

int CQxXilinxTrellonDevice::SetConvertMatrix(const void* pMatrix)
{
    if (pMatrix == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // The store comes first: the frame parameters change only after all three pieces are written,
    // so a failed write leaves the matrix in use as it was.
    const int nResult =
        StorePieces(m_pIDataStore, kKeyConvertMatrix, static_cast<const uint8_t*>(pMatrix), kMatrixPieces);
    if (nResult != 0) {
        return nResult;
    }
    double dMatrix[16];
    BytesToDoubles(static_cast<const uint8_t*>(pMatrix), 16, dMatrix);
    // Frame assembly copies the parameters under this lock.
    std::lock_guard<std::mutex> guard(m_mtxParamVersion);
    m_pFrameParamData->SetConvertMatrix(dMatrix);
    return 0;
}

void CQxXilinxTrellonDevice::GetConvertMatrix(void* pBuffer)
{
    // There is no return code, so a null buffer is passed over silently.
    if (pBuffer == nullptr) {
        return;
    }
    double dMatrix[16];
    {
        // Only the copy out of the parameters is done under the lock; the conversion to bytes
        // works on the local matrix afterwards.
        std::lock_guard<std::mutex> guard(m_mtxParamVersion);
        m_pFrameParamData->GetConvertMatrix(dMatrix);
    }
    DoublesToBytes(dMatrix, 16, static_cast<uint8_t*>(pBuffer));
}

// ---- Left-eye records -------------------------------------------------------------------------

int CQxXilinxTrellonDevice::EnableLeftEyeOrigin(bool bEnable)
{
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    // The record is four bytes long: the first holds 1 or 0 and the other three stay 0.
    uint8_t byFlag[4] = {};
    byFlag[0] = bEnable ? 1 : 0;
    const int nResult = m_pIDataStore->WriteAppData(kKeyLeftEyeOrigin, byFlag, sizeof(byFlag));
    // The kept flag always matches what the head stores.
    if (nResult == 0) {
        // StartCapture reads this kept flag to switch the post matrix of a swing scan on or off.
        m_bLeftEyeOrigin = bEnable;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::IsEnableLeftEyeOrigin(bool* pbEnable)
{
    // The answer comes from the kept flag, without reading the store.
    if (pbEnable == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pbEnable = m_bLeftEyeOrigin;
    return 0;
}

int CQxXilinxTrellonDevice::SaveLeftEyeCalibData(const double* pdData)
{
    if (pdData == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // 14 doubles * 8 = 112 bytes, exactly the sum of kLeftEyeDataPieces; a change to one needs the
    // same change to the other.
    uint8_t byData[112];
    DoublesToBytes(pdData, 14, byData);
    return StorePieces(m_pIDataStore, kKeyLeftEyeData, byData, kLeftEyeDataPieces);
}

int CQxXilinxTrellonDevice::QueryLeftEyeCalibData(double* pdData)
{
    if (pdData == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    // Each piece read reaches its part of the buffer; the first failure ends the read.
    uint8_t byPiece[48];
    uint32_t nOffset = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const int nResult = m_pIDataStore->ReadAppData(kKeyLeftEyeData + i, byPiece, kLeftEyeDataPieces[i]);
        if (nResult != 0) {
            return nResult;
        }
        // nOffset counts bytes and pdData counts doubles, hence the division by 8. The pieces fill
        // pdData[0..5], [6..8] and [9..13], so the caller must provide room for 14 doubles.
        BytesToDoubles(byPiece, kLeftEyeDataPieces[i] / 8, pdData + nOffset / 8);
        nOffset += kLeftEyeDataPieces[i];
    }
    return 0;
}

namespace {

// pdKept changes only when all three pieces were stored. The matrix queries answer from that copy,
// so after a failed save they still return the previous matrix.
int SaveMatrix(CQxXilinxDeviceDataStore* pIStore, uint32_t nFirstKey, const double* pdMatrix, double* pdKept)
{
    if (pdMatrix == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byMatrix[kMatrixBytes];
    DoublesToBytes(pdMatrix, 16, byMatrix);
    const int nResult = StorePieces(pIStore, nFirstKey, byMatrix, kMatrixPieces);
    if (nResult == 0) {
        std::memcpy(pdKept, pdMatrix, 16 * sizeof(double));
    }
    return nResult;
}

int CopyMatrix(const double* pdKept, double* pdMatrix)
{
    if (pdMatrix == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::memcpy(pdMatrix, pdKept, 16 * sizeof(double));
    return 0;
}

}  // namespace

int CQxXilinxTrellonDevice::SaveLeftEye2StereoMatrix(const double* pdMatrix)
{
    return SaveMatrix(m_pIDataStore, kKeyLeftEye2Stereo, pdMatrix, m_dLeftEye2Stereo);
}

int CQxXilinxTrellonDevice::SaveStereo2LeftEyeMatrix(const double* pdMatrix)
{
    // StartCapture hands m_dStereo2LeftEye to the frame parameters as the post matrix of a swing
    // scan, so it is this kept copy that sets up the scan.
    return SaveMatrix(m_pIDataStore, kKeyStereo2LeftEye, pdMatrix, m_dStereo2LeftEye);
}

int CQxXilinxTrellonDevice::QueryLeftEye2StereoMatrix(double* pdMatrix) { return CopyMatrix(m_dLeftEye2Stereo, pdMatrix); }

int CQxXilinxTrellonDevice::QueryStereo2LeftEyeMatrix(double* pdMatrix) { return CopyMatrix(m_dStereo2LeftEye, pdMatrix); }
