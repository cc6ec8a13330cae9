// The group's laser standard: thirteen doubles measured on a reference object, kept in the
// master head's custom data of kind 1 as 104 bytes, a check byte and three bytes of 0x01.
#include <cstring>
#include <vector>

#include "capture/detect_laser_line_result.h"
#include "capture/head_inner_utils.h"
#include "detect/detect_laser_result.h"
#include "fusion/mul_dev_head_ops.h"
#include "fusion/multi_eye_source_data.h"
#include "head/chain/dalbox_device.h"
#include "head/frames/trellon_result_block.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/verify_utils.h"
#include "qxld/qxld_errors.h"

namespace {

// Measures the laser standard on the master head, stores it there and reads it back. Setting runs
// a detection on the master, turns its result and two lists of regions into thirteen doubles and
// writes them with a check byte. Getting accepts a stored record only if its length, check byte
// and marker bytes agree. Setting, getting and clearing each hold m_oScanLock throughout, so none
// of them sees another half done.
constexpr int32_t kStandardArea = 1;
constexpr uint32_t kRecordBytes = 104;
constexpr uint32_t kStoredBytes = 108;
constexpr uint32_t kLargestStored = 4096;
constexpr int kNoStandard = -79986;

}  // namespace

// Hands the caller a laser result to release, by one of two paths: a type 1 master returns a
// detection result itself, another master delivers a block that is converted. The master pointer
// is used unchecked, so the caller must test it first. A detection that reports 0 but brings no
// laser result becomes kNoStandard, so it is not taken for success.
int CQxMultiEyeSourceData::_DetectOnMaster(IQxDetectLaserResult** ppILaserResult)
{
    if (m_pIMasterDevice->GetDeviceType() == 1) {
        auto* pIBox = dynamic_cast<IQxDalboxDevice*>(m_pIMasterDevice);
        if (pIBox == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        const int32_t nSendData[2] = {10, 1};
        IQxDetectResult* pIResult = nullptr;
        const int nRet = pIBox->Detect(nSendData, sizeof(nSendData), &pIResult);
        // The cast adds no reference: on success the one held by pIResult passes to the caller,
        // otherwise it is released here.
        auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(pIResult);
        if (nRet != 0 || pILaser == nullptr) {
            SafeRelease(&pIResult);
            return nRet != 0 ? nRet : kNoStandard;
        }
        *ppILaserResult = pILaser;
        return 0;
    }
    IQxTrellonResultBlock* pIBlock = nullptr;
    int nRet = QxMulDevHead::DetectBlock(m_pIMasterDevice, &pIBlock);
    if (nRet == 0 && (pIBlock == nullptr || !QxCreateDetectLaserLineResult(true, pIBlock, ppILaserResult))) {
        nRet = kNoStandard;
    }
    SafeRelease(&pIBlock);
    return nRet;
}

int CQxMultiEyeSourceData::SetStandard(int32_t nValue, const std::vector<SQxLdROIRect>& vetTop,
                                       const std::vector<SQxLdROIRect>& vetBtm)
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    if (m_pIMasterDevice == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // The 0x01 fill sets marker bytes 105 to 107 in advance; the record then takes bytes 0 to 103
    // (13 doubles of 8 bytes) and the check byte 104.
    std::vector<uint8_t> vetMatrixData(kStoredBytes, 0x01);
    IQxDetectLaserResult* pILaserResult = nullptr;
    int nRet = _DetectOnMaster(&pILaserResult);
    if (nRet == 0 && (vetTop.empty() || vetBtm.empty())) {
        nRet = kNoStandard;
    }
    double dRecord[13] = {};
    if (nRet == 0 && !QxHeadInnerUtils::CalcCalibMatrixFromROI(pILaserResult, vetTop.data(),
                                                               static_cast<int>(vetTop.size()), vetBtm.data(),
                                                               static_cast<int>(vetBtm.size()),
                                                               static_cast<double>(nValue), dRecord)) {
        nRet = kNoStandard;
    }
    SafeRelease(&pILaserResult);
    if (nRet != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxMultiEyeSourceData::SetStandard: no standard (%d)", nRet);
        return nRet;
    }
    std::memcpy(vetMatrixData.data(), dRecord, kRecordBytes);
    vetMatrixData[kRecordBytes] = QxVerifyUtils::XORDataCheck(vetMatrixData.data(), kRecordBytes);
    return m_pIMasterDevice->WriteCustomData(kStandardArea, vetMatrixData.data(), kStoredBytes);
}

// Heads that do not report the stored length hold the fixed 108 bytes. Besides the check
// byte the three bytes of 0x01 must be there: an area of zeros passes the check byte alone.
int CQxMultiEyeSourceData::GetStandard(double* pdStandard13)
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    if (m_pIMasterDevice == nullptr || pdStandard13 == nullptr) {
        return -1;
    }
    uint32_t nMatrixDataLength = 0;
    if (m_pIMasterDevice->ReadCustomData(kStandardArea, nullptr, 0, &nMatrixDataLength) != 0) {
        nMatrixDataLength = 0;
    }
    if (nMatrixDataLength == 0) {
        nMatrixDataLength = kStoredBytes;
    }
    // The lower bound keeps index 107 inside the buffer, the upper one limits the allocation: 108
    // and 4096 pass, 107 and 4097 do not.
    if (nMatrixDataLength < kStoredBytes || nMatrixDataLength > kLargestStored) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxMultiEyeSourceData::GetStandard: stored length %u refused",
                             nMatrixDataLength);
        return -1;
    }
    // The zero fill makes a short read fail: if only 50 bytes arrive, bytes 105 to 107 stay 0 and
    // miss the 0x01 test.
    std::vector<uint8_t> vetData(nMatrixDataLength, 0);
    uint32_t nRead = 0;
    if (m_pIMasterDevice->ReadCustomData(kStandardArea, vetData.data(), nMatrixDataLength, &nRead) != 0) {
        return -1;
    }
    if (QxVerifyUtils::XORDataCheck(vetData.data(), kRecordBytes) != vetData[kRecordBytes] || vetData[105] != 0x01 ||
        vetData[106] != 0x01 || vetData[107] != 0x01) {
        return -1;
    }
    // Copied only after the tests, so the caller's array is untouched when -1 is returned.
    std::memcpy(pdStandard13, vetData.data(), kRecordBytes);
    return 0;
}

// Overwrites the record instead of erasing it. A plain XOR over 104 equal bytes gives 0, which
// does not match the 0x01 in the check byte, so GetStandard then finds no standard.
int CQxMultiEyeSourceData::ClearStandard()
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    if (m_pIMasterDevice == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    const std::vector<uint8_t> vetData(kStoredBytes, 0x01);
    return m_pIMasterDevice->WriteCustomData(kStandardArea, vetData.data(), kStoredBytes);
}
