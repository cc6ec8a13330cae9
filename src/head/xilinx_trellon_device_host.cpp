// Host-side and stored settings of the head device: values it keeps for its own threads and
// converters, values it also keeps in the head's data store, and what it learned at open.
// Host threads set and read these at the same time as the device's threads: single values
// are atomics, which the device's threads see at their next use; pairs are kept under
// m_oKeptLock so that a reader never gets half of one.
#include <cstring>

#include "head/xilinx_device_data_store.h"
#include "head/xilinx_reg_value.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"

namespace {

// Keeps the device's settings and answers the getters from the kept values, without asking the
// head. Plain host-side settings are only kept, while stored ones are also written to the data
// store under a numeric key. Flags and the ROI offset angles are kept only after a successful
// write, so they match what was last stored. The work range and the exposure are kept first and
// hold even when the write fails. This constant is the result when the device has no data store.
constexpr int kNoDataStore = -1;

// The value comes in by copy and T must match the pointer's type, so callers pass an atomic
// through load(). Given the atomic itself, T would be deduced in two ways and the call would not
// compile.
template <typename T>
int KeptValue(T* pOut, T value)
{
    if (pOut == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pOut = value;
    return 0;
}

}  // namespace

// ---- Host-side values ------------------------------------------------------------------------

int CQxXilinxTrellonDevice::EnableTransPicMode(bool bEnable)
{
    m_bTransPicMode = bEnable;
    return 0;
}

int CQxXilinxTrellonDevice::EnableAutoRotateSwingToStopAngle(bool bEnable)
{
    m_bAutoRotateSwingToStopAngle = bEnable;
    return 0;
}

int CQxXilinxTrellonDevice::SetLogisticsDataMode(uint8_t nMode)
{
    m_nLogisticsDataMode = nMode;
    return 0;
}

int CQxXilinxTrellonDevice::EnableSaveOriData(bool bEnable)
{
    // Read for each laser result block: while set, its images are not rectified, even if the
    // caller asks for it.
    m_bSaveOriData = bEnable;
    return 0;
}

int CQxXilinxTrellonDevice::EnableCompressWithRGB(bool bEnable)
{
    m_bCompressWithRGB = bEnable;
    return 0;
}

int CQxXilinxTrellonDevice::EnableSwingDebugMode(bool bEnable)
{
    m_bSwingDebugMode = bEnable;
    return 0;
}

int CQxXilinxTrellonDevice::EnableEncoderTimeStamp(bool bEnable)
{
    // Takes effect from the next laser frame with a 3D section, which then gets its time stamp
    // from the encoder count instead of the time stamp suite.
    m_bEncoderTimeStamp = bEnable;
    return 0;
}

int CQxXilinxTrellonDevice::EnableRotateRGBImage(bool bEnable)
{
    m_bRotateRGBImage = bEnable;
    return 0;
}

int CQxXilinxTrellonDevice::IsEnableRotateRGBImage(bool* pbEnable) { return KeptValue(pbEnable, m_bRotateRGBImage.load()); }

int CQxXilinxTrellonDevice::SetLRSensorImageType(int32_t nLeft, int32_t nRight)
{
    // Both types go into the frame layout. Only when both are keLdImage_Mono8 and the host takes
    // grey images is the side image conversion skipped.
    m_nLeftSensorImageType = nLeft;
    m_nRightSensorImageType = nRight;
    return 0;
}

int CQxXilinxTrellonDevice::SetImageBitDepth(int32_t nDepth)
{
    m_nImageBitDepth = nDepth;
    return 0;
}

int CQxXilinxTrellonDevice::SetImageConvertAlignPos(int32_t nPos)
{
    // Becomes the unsigned nConvertShift of the frame layout, where a negative value would turn
    // into a very large one.
    m_nImageConvertAlignPos = nPos;
    return 0;
}

int CQxXilinxTrellonDevice::EnableTrackingDetect(bool bEnable)
{
    m_bTrackingDetect = bEnable;
    // Reset after the new mode is kept, and also when the mode did not change.
    _ResetOutputRateFilter();
    return 0;
}

int CQxXilinxTrellonDevice::SetDataLost(bool bLost)
{
    m_bDataLost = bLost;
    return 0;
}

// ---- Values learned at open ------------------------------------------------------------------

int CQxXilinxTrellonDevice::GetOriResolution(SQxVideoResolution* pResolution)
{
    return KeptValue(pResolution, m_sOriResolution);
}

int CQxXilinxTrellonDevice::GetSensorStatus(uint8_t* pbyStatus)
{
    if (pbyStatus == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // The caller gives no length, so its buffer must hold at least sizeof(m_bySensorStatus) bytes.
    std::memcpy(pbyStatus, m_bySensorStatus, sizeof(m_bySensorStatus));
    return 0;
}

// A null pointer and parameters that are not valid yet give the same code, so the result alone
// does not tell them apart. The valid flag is read under the same lock as the parameters it
// vouches for.
int CQxXilinxTrellonDevice::GetTrackingScanPara(SQxLdTrackingScanPara* pPara)
{
    std::lock_guard<std::mutex> guard(m_oKeptLock);
    if (pPara == nullptr || !m_bTrackingScanParaValid) {
        return QXLD_E_NULL_INPUT;
    }
    *pPara = m_sTrackingScanPara;
    return 0;
}

bool CQxXilinxTrellonDevice::GetAutoDetectResultSurface(IQxSurface** ppISurface)
{
    if (ppISurface == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_oAutoDetectSurfaceLock);
    if (m_pIAutoDetectSurface == nullptr) {
        return false;
    }
    // The caller gets its own reference and must release it. It is added under the lock, so the
    // surface cannot be replaced and released in between. When the result is false, the caller's
    // pointer is left as it was.
    m_pIAutoDetectSurface->AddRef();
    *ppISurface = m_pIAutoDetectSurface;
    return true;
}

// ---- Stored settings -------------------------------------------------------------------------

namespace {

// Stores one byte under nKey; the kept flag follows only a successful store.
int StoreFlag(IQxDeviceAppDataStore* pIStore, uint32_t nKey, bool bValue, std::atomic<bool>* pbKept)
{
    if (pIStore == nullptr) {
        return kNoDataStore;
    }
    const uint8_t byValue = bValue ? 1 : 0;
    // On failure the store's own result goes back to the caller and the kept flag stays as it was,
    // so the getter still gives the last stored value.
    const int nResult = pIStore->WriteAppData(nKey, &byValue, 1);
    if (nResult == 0) {
        *pbKept = bValue;
    }
    return nResult;
}

}  // namespace

// The keys used with this store are 19, 41, 42, 47, 50, 56, 57 and 58, one for each setting. A new
// setting needs a key of its own, or two settings would overwrite each other.
int CQxXilinxTrellonDevice::EnableCompress(bool bEnable) { return StoreFlag(m_pIDataStore, 42, bEnable, &m_bCompress); }

int CQxXilinxTrellonDevice::IsEnableCompress(bool* pbEnable) { return KeptValue(pbEnable, m_bCompress.load()); }

int CQxXilinxTrellonDevice::EnableLocalMapDataLoad(bool bEnable)
{
    return StoreFlag(m_pIDataStore, 50, bEnable, &m_bLocalMapDataLoad);
}

int CQxXilinxTrellonDevice::IsEnableLocalMapDataLoad(bool* pbEnable) { return KeptValue(pbEnable, m_bLocalMapDataLoad.load()); }

// The three ISP flags are copied into the side image steps of each laser result block, so a change
// shows from the next frame made.
int CQxXilinxTrellonDevice::EnableISPAWB(bool bEnable) { return StoreFlag(m_pIDataStore, 56, bEnable, &m_bISPAWB); }

int CQxXilinxTrellonDevice::IsEnableISPAWB(bool* pbEnable) { return KeptValue(pbEnable, m_bISPAWB.load()); }

int CQxXilinxTrellonDevice::EnableISPCCM(bool bEnable) { return StoreFlag(m_pIDataStore, 57, bEnable, &m_bISPCCM); }

int CQxXilinxTrellonDevice::IsEnableISPCCM(bool* pbEnable) { return KeptValue(pbEnable, m_bISPCCM.load()); }

int CQxXilinxTrellonDevice::EnableISPBeautify(bool bEnable)
{
    return StoreFlag(m_pIDataStore, 58, bEnable, &m_bISPBeautify);
}

int CQxXilinxTrellonDevice::IsEnableISPBeautify(bool* pbEnable) { return KeptValue(pbEnable, m_bISPBeautify.load()); }

int CQxXilinxTrellonDevice::SetROIOffsetAngle(float fFirst, float fSecond)
{
    if (m_pIDataStore == nullptr) {
        return kNoDataStore;
    }
    // The first angle lies at bytes 0 to 3 and the second at bytes 4 to 7.
    uint8_t byValue[8] = {};
    QxRegValue::Put<float>(byValue, fFirst);
    QxRegValue::Put<float>(byValue + 4, fSecond);
    const int nResult = m_pIDataStore->WriteAppData(19, byValue, sizeof(byValue));
    if (nResult == 0) {
        // Locked only after the write, so readers do not wait for the data store.
        std::lock_guard<std::mutex> guard(m_oKeptLock);
        m_fROIOffsetAngle[0] = fFirst;
        m_fROIOffsetAngle[1] = fSecond;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::GetROIOffsetAngle(float* pfFirst, float* pfSecond)
{
    // Both pointers are checked before anything is written, so a failed call changes neither
    // output.
    if (pfFirst == nullptr || pfSecond == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<std::mutex> guard(m_oKeptLock);
    *pfFirst = m_fROIOffsetAngle[0];
    *pfSecond = m_fROIOffsetAngle[1];
    return 0;
}

// An error here does not mean that the old range still holds: only the storing failed.
int CQxXilinxTrellonDevice::SetMaxWorkRange(double dMin, double dMax)
{
    // Kept first: the range holds for this session even when the head cannot store it.
    {
        std::lock_guard<std::mutex> guard(m_oKeptLock);
        m_dWorkRange[0] = dMin;
        m_dWorkRange[1] = dMax;
    }
    if (m_pIDataStore == nullptr) {
        return kNoDataStore;
    }
    // dMin lies at bytes 0 to 7 and dMax at bytes 8 to 15.
    uint8_t byValue[16] = {};
    QxRegValue::Put<double>(byValue, dMin);
    QxRegValue::Put<double>(byValue + 8, dMax);
    return m_pIDataStore->WriteAppData(41, byValue, sizeof(byValue));
}

int CQxXilinxTrellonDevice::GetMaxWorkRange(double* pdMin, double* pdMax)
{
    if (pdMin == nullptr || pdMax == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Gives the range last set, whether or not it could be stored, and always both ends from the
    // same call.
    std::lock_guard<std::mutex> guard(m_oKeptLock);
    *pdMin = m_dWorkRange[0];
    *pdMax = m_dWorkRange[1];
    return 0;
}

int CQxXilinxTrellonDevice::SetLRRGBExpose(int32_t nExpose)
{
    m_nLRRGBExpose = nExpose;  // kept first, as SetMaxWorkRange
    if (m_pIDataStore == nullptr) {
        return kNoDataStore;
    }
    uint8_t byValue[4] = {};
    QxRegValue::Put<int32_t>(byValue, nExpose);
    return m_pIDataStore->WriteAppData(47, byValue, sizeof(byValue));
}

// May differ from the stored exposure after a failed write, unlike the flags above.
int CQxXilinxTrellonDevice::GetLRRGBExpose(int32_t* pnExpose) { return KeptValue(pnExpose, m_nLRRGBExpose.load()); }
