// The logistics parameters of the head: every setter writes the head first and keeps the
// value only when the head accepts it; getters answer the kept value.
#include <cstring>

#include "capture/encoder_suite.h"
#include "head/chain/trellon_device.h"
#include "kernel/matrix_utils.h"
#include "qxld/qxld_errors.h"
#include "tools/common/head_detect_param.h"
#include "tools/logistics/detect_logistics.h"

// T is deduced from both the value and the mirror field, so a setter whose argument type differs
// from its field does not compile. The body stands in this source file, so other sources cannot
// instantiate it implicitly.
template <class T>
int CQxDetectLogistics::_SetMirrored(uint32_t nId, T tValue, T* pMirror)
{
    // The head is written without the lock, so the capture thread's _Snapshot does not wait for
    // the device. The size sent follows from T: 8 bytes for a double, 4 for an int32_t or a float.
    const int nResult = SetHeadDetectParam(m_pIDevice, nId, &tValue, sizeof(tValue));
    if (nResult == 0) {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        *pMirror = tValue;
    }
    return nResult;
}

// Answers from the mirror without asking the head; a null output is refused before the lock is
// taken.
template <class T>
int CQxDetectLogistics::_GetMirrored(const T* pMirror, T* pOut)
{
    if (pOut == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<std::mutex> guard(m_oParamLock);
    *pOut = *pMirror;
    return 0;
}

// Overwrites a mirror field with the head's value only when the read succeeds; otherwise the field
// keeps its default or last accepted value.
template <class T>
void CQxDetectLogistics::_ReadMirror(uint32_t nId, T* pMirror)
{
    T tValue{};
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        // The buffer starts with the kept value, and the lock is released again before the device
        // is asked.
        tValue = *pMirror;
    }
    if (GetHeadDetectParam(m_pIDevice, nId, &tValue, sizeof(tValue)) == 0) {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        *pMirror = tValue;
    }
}

// Each parameter is read on its own and a failure is not reported, so one the head cannot answer
// does not hold up the rest. The types of the fields set the sizes requested, so changing a
// field's type changes the exchange with the head.
void CQxDetectLogistics::_ReadParamMirror()
{
    _ReadMirror(keLogisticsParam_GetSpeed, &m_dSpeed);
    _ReadMirror(keLogisticsParam_GetRunMode, &m_nRunMode);
    _ReadMirror(keLogisticsParam_GetFilterHeight, &m_dFilterHeight);
    _ReadMirror(keLogisticsParam_GetMaxScanBlockLen, &m_dMaxScanBlockLen);
    _ReadMirror(keLogisticsParam_GetXTotleLength, &m_dXTotleLength);
    _ReadMirror(keLogisticsParam_GetObjectInterval, &m_dObjectInterval);
    _ReadMirror(keLogisticsParam_GetObjectTimeOut, &m_dObjectTimeOut);
    _ReadMirror(keLogisticsParam_CalibData, &m_sCalibData);
    _ReadMirror(keLogisticsParam_GetYDelta, &m_dYDelta);
    _ReadMirror(keLogisticsParam_GetObjMinPoint, &m_nObjMinPoint);
    _ReadMirror(keLogisticsParam_GetSplitObjDeltaHeight, &m_nSplitObjDeltaHeight);
    _ReadMirror(keLogisticsParam_GetScanDelay, &m_nScanDelay);
    _ReadMirror(keLogisticsParam_GetScanMaxLine, &m_nScanMaxLine);
    _ReadMirror(keLogisticsParam_GetEncodeDistance, &m_fEncodeDistance);
}

CQxDetectLogistics::SSnapshot CQxDetectLogistics::_Snapshot()
{
    // All values are copied under one lock, so a frame does not see a setting change halfway
    // through its work.
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return SSnapshot{m_dSpeed,    m_dXTotleLength, m_dObjectInterval, m_dObjectTimeOut,
                     m_nStepMode, m_nClipMode,     m_nDetectDataType};
}

int CQxDetectLogistics::SetFilterHeight(double d) { return _SetMirrored(keLogisticsParam_SetFilterHeight, d, &m_dFilterHeight); }
int CQxDetectLogistics::GetFilterHeight(double* p) { return _GetMirrored(&m_dFilterHeight, p); }

int CQxDetectLogistics::SetSpeed(double d)
{
    // A refused speed shows only in GetSpeed, which goes on answering the old value; the
    // time-based steps of _OnFrame keep using that value too.
    _SetMirrored(keLogisticsParam_SetSpeed, d, &m_dSpeed);
    return 0;  // callers rely on 0 here whatever the head answered
}
int CQxDetectLogistics::GetSpeed(double* p) { return _GetMirrored(&m_dSpeed, p); }
int CQxDetectLogistics::SetRunMode(int32_t n) { return _SetMirrored(keLogisticsParam_SetRunMode, n, &m_nRunMode); }
int CQxDetectLogistics::GetRunMode(int32_t* p) { return _GetMirrored(&m_nRunMode, p); }

// This limit is not part of _Snapshot, so unlike the three auto-reset limits below it plays no
// part in _OnFrame.
int CQxDetectLogistics::AutoStopForMaxScanBlockLen(double d)
{
    return _SetMirrored(keLogisticsParam_SetMaxScanBlockLen, d, &m_dMaxScanBlockLen);
}
int CQxDetectLogistics::GetAutoStopForMaxScanBlockLen(double* p) { return _GetMirrored(&m_dMaxScanBlockLen, p); }
// Used twice: the head receives it, and _OnFrame compares it with the total travel at the first
// frame of an object.
int CQxDetectLogistics::AutoResetForXTotleLength(double d)
{
    return _SetMirrored(keLogisticsParam_SetXTotleLength, d, &m_dXTotleLength);
}
int CQxDetectLogistics::GetAutoResetForXTotleLength(double* p) { return _GetMirrored(&m_dXTotleLength, p); }
// _OnFrame compares this with the single step that leads to an object's first frame, not with a
// sum of steps.
int CQxDetectLogistics::AutoResetForObjectInterval(double d)
{
    return _SetMirrored(keLogisticsParam_SetObjectInterval, d, &m_dObjectInterval);
}
int CQxDetectLogistics::GetAutoResetForObjectInterval(double* p) { return _GetMirrored(&m_dObjectInterval, p); }
// In milliseconds: _OnFrame compares it with the steady-clock time since the last object ended.
int CQxDetectLogistics::AutoResetForObjectTimeOut(double d)
{
    return _SetMirrored(keLogisticsParam_SetObjectTimeOut, d, &m_dObjectTimeOut);
}
int CQxDetectLogistics::GetAutoResetForObjectTimeOut(double* p) { return _GetMirrored(&m_dObjectTimeOut, p); }
int CQxDetectLogistics::SetYDelta(double d) { return _SetMirrored(keLogisticsParam_SetYDelta, d, &m_dYDelta); }
int CQxDetectLogistics::GetYDelta(double* p) { return _GetMirrored(&m_dYDelta, p); }
int CQxDetectLogistics::SetObjMinPoint(int32_t n) { return _SetMirrored(keLogisticsParam_SetObjMinPoint, n, &m_nObjMinPoint); }
int CQxDetectLogistics::GetObjMinPoint(int32_t* p) { return _GetMirrored(&m_nObjMinPoint, p); }
int CQxDetectLogistics::SetSplitObjDeltaHeight(int32_t n)
{
    return _SetMirrored(keLogisticsParam_SetSplitObjDeltaHeight, n, &m_nSplitObjDeltaHeight);
}
int CQxDetectLogistics::GetSplitObjDeltaHeight(int32_t* p) { return _GetMirrored(&m_nSplitObjDeltaHeight, p); }
int CQxDetectLogistics::SetScanDelay(int32_t n) { return _SetMirrored(keLogisticsParam_SetScanDelay, n, &m_nScanDelay); }
int CQxDetectLogistics::GetScanDelay(int32_t* p) { return _GetMirrored(&m_nScanDelay, p); }
int CQxDetectLogistics::SetScanMaxLine(int32_t n) { return _SetMirrored(keLogisticsParam_SetScanMaxLine, n, &m_nScanMaxLine); }
int CQxDetectLogistics::GetScanMaxLine(int32_t* p) { return _GetMirrored(&m_nScanMaxLine, p); }

// The height is one field of the calibration record, which is mirrored as a whole, so it is picked
// out under the lock here instead of through _GetMirrored.
int CQxDetectLogistics::GetBasePlaneHeight(double* p)
{
    if (p == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<std::mutex> guard(m_oParamLock);
    *p = m_sCalibData.dBasePlaneHeight;
    return 0;
}

int CQxDetectLogistics::SetEncodeDistance(float f)
{
    const int nResult = _SetMirrored(keLogisticsParam_SetEncodeDistance, f, &m_fEncodeDistance);
    // The encoder suite follows only when the head has accepted the value, so both convert pulses
    // with the same distance.
    if (nResult == 0) {
        m_pIEncoderSuite->SetDistancePerPulse(f);
    }
    return nResult;
}
int CQxDetectLogistics::GetEncodeDistance(float* p) { return _GetMirrored(&m_fEncodeDistance, p); }

int CQxDetectLogistics::ResetBeginOffsetValue(double dOffset)
{
    // The offset is stored before the flag is raised: the capture thread loads the offset once it
    // sees the flag and would otherwise restart from the old one.
    m_dBeginOffset = dOffset;
    m_bResetRequest = true;
    // The result tells only of the head. The request on the host side stands either way and takes
    // effect at the next first frame of an object.
    return SetHeadDetectParam(m_pIDevice, keLogisticsParam_BeginOffset, &dOffset, sizeof(dOffset));
}

int CQxDetectLogistics::GenRunSignal(bool bSignal)
{
    // The run mode comes from the mirror, so a mode the head refused does not count. In a mode
    // other than 1 nothing is sent and no reset is requested.
    int32_t nRunMode = 0;
    _GetMirrored(&m_nRunMode, &nRunMode);
    if (nRunMode != 1) {
        return QXLD_E_NOT_SUPPORTED;
    }
    const int32_t nValue = bSignal ? 1 : 0;
    const int nResult = SetHeadDetectParam(m_pIDevice, keLogisticsParam_RunSignal, &nValue, sizeof(nValue));
    // The travel restarts for either signal value and whatever the head answered, from the begin
    // offset set last.
    m_bResetRequest = true;
    return nResult;
}

namespace {
// Only the low byte of the answer decides: 0x01 reads as true and 0x100 as false. On failure the
// caller's flag is left untouched.
int ReadFlag(IQxTrellonDevice* pIDevice, uint32_t nId, bool* pbOut)
{
    if (pbOut == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    int32_t nValue = 0;
    const int nResult = GetHeadDetectParam(pIDevice, nId, &nValue, sizeof(nValue));
    if (nResult == 0) {
        *pbOut = (nValue & 0xFF) != 0;
    }
    return nResult;
}
}  // namespace

int CQxDetectLogistics::IsCalibration(bool* pb) { return ReadFlag(m_pIDevice, keLogisticsParam_IsCalib, pb); }
int CQxDetectLogistics::IsEnableHeadSwitch(bool* pb) { return ReadFlag(m_pIDevice, keLogisticsParam_IsEnableHeadSwitch, pb); }

int CQxDetectLogistics::EnableHeadSwitch(bool bEnable)
{
    // The head takes the flag as a 4-byte integer, so the bool is widened before its address is
    // passed.
    const int32_t nValue = bEnable ? 1 : 0;
    return SetHeadDetectParam(m_pIDevice, keLogisticsParam_EnableHeadSwitch, &nValue, sizeof(nValue));
}

int CQxDetectLogistics::SetHeadMatrix(const void* pMatrix)
{
    if (pMatrix == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Exactly 128 bytes are taken from the caller's pointer, so its buffer must hold at least that
    // many.
    return SetHeadDetectParam(m_pIDevice, keLogisticsParam_HeadMatrix, pMatrix, 128);
}

// The command carries no data, hence the null pointer and the zero length.
int CQxDetectLogistics::ClearCalibration() { return SetHeadDetectParam(m_pIDevice, keLogisticsParam_ClearCalib, nullptr, 0); }

int CQxDetectLogistics::SetPackageSyncType(int32_t nType)
{
    return SetHeadDetectParam(m_pIDevice, keLogisticsParam_SetPackageSyncType, &nType, sizeof(nType));
}

// The sync type is not mirrored: each call asks the head, which writes straight into the caller's
// variable.
int CQxDetectLogistics::GetPackageSyncType(int32_t* pnType)
{
    if (pnType == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return GetHeadDetectParam(m_pIDevice, keLogisticsParam_GetPackageSyncType, pnType, sizeof(*pnType));
}
