// Calibration data, left-eye records and debug functions of a Kestrin head. Each export is one
// call on the head, its calibration-data object or its debug interface; the codes for a
// missing head or sub-object differ per family, as the comments of qxld_calib.h say.
#include <algorithm>

#include "head/chain/dalbox_device.h"
#include "head/chain/device_calib_interface.h"
#include "head/chain/device_debug_interface.h"
#include "head/chain/kestrin_device.h"
#include "head/features/device_calib_data_opera.h"
#include "kernel/matrix_utils.h"
#include "qxld/qxld_calib.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

using Kestrin = IQxKestrinDevice;
using Calib = IQxDeviceCalibDataOpera;
using Debug = IQxDeviceDebugInterface;

// Logs under the export's name and returns the code in one expression, so HeadCall, ResolveOnly
// and BoxCall can use it as the other branch of a conditional.
int NullBuffer(const char* szExport)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: null buffer", szExport);
    return QXLD_E_INVALID_ARG;
}

// The checked frame on the head; a required buffer (bBufferOk false) is refused before it.
template <typename Fn>
int HeadCall(const char* szExport, void* hDevice, int nMissCode, bool bBufferOk, Fn&& fn)
{
    // The buffer test sits inside the lambda, so it counts only once DeviceCall has a head to
    // pass: with a missing head and a null buffer together, the head's code is returned. The
    // caller works out bBufferOk and fn captures the pointer, so fn can use it without a second
    // test.
    return DeviceCall<Kestrin>(SFrame{szExport, nMissCode}, hDevice,
                               [&](Kestrin* p) { return bBufferOk ? fn(p) : NullBuffer(szExport); });
}

// The head's calibration object; nNoCalib when it has none.
template <typename Fn>
int CalibCall(const char* szExport, void* hDevice, int nMissCode, int nNoCalib, bool bBufferOk, Fn&& fn)
{
    // HeadCall tests the buffer before the calibration object is looked up, so a null buffer on a
    // head without that object gives QXLD_E_INVALID_ARG, not nNoCalib. ResolveOnly has these two
    // tests the other way round.
    return HeadCall(szExport, hDevice, nMissCode, bBufferOk, [&](Kestrin* p) {
        QxRef<Calib> calib;
        // && binds tighter than ?:, so fn runs only if the getter succeeded and also filled calib.
        // The reference stays in scope until fn has returned; the raw pointer is meant for that
        // time only.
        return p->GetDeviceCalibDataOpera(calib.Out()) && calib ? fn(calib.Get()) : nNoCalib;
    });
}

// Lookups without SDK or handle tests: every miss is -80000.
template <typename T, typename Fn>
int ResolveOnly(const char* szExport, void* hDevice, bool bBufferOk, Fn&& fn)
{
    // The order is head, sub-object, buffer. Swapping these steps changes the code a caller sees
    // when more than one of them is wrong.
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        QxRef<Kestrin> head;
        QxRef<T> sub;
        if (!ConvertDetectDevice<Kestrin>(hDevice, head.Out())) {
            return QXLD_E_NOT_SUPPORTED;
        }
        bool bSub = false;
        // T picks the getter at compile time, and if constexpr drops the other branch, whose
        // getter expects the other interface type. A T that is not Calib goes to the debug
        // interface, so a third sub-object type would need a branch of its own.
        if constexpr (std::is_same_v<T, Calib>) {
            bSub = head->GetDeviceCalibDataOpera(sub.Out());
        } else {
            bSub = head->GetDeviceDebugInterface(sub.Out());
        }
        if (!bSub || !sub) {
            return QXLD_E_NOT_SUPPORTED;
        }
        // Tested last: a null buffer on a handle that is no Kestrin head gives -80000, and
        // QXLD_E_INVALID_ARG appears only when head and sub-object were both found.
        return bBufferOk ? fn(sub.Get()) : NullBuffer(szExport);
    });
}

// The head's debug interface in the checked frame; -80000 when it has none.
template <typename Fn>
int DebugCall(const char* szExport, void* hDevice, Fn&& fn)
{
    // The buffer flag is fixed to true because fn gets no caller's buffer on this path. No head
    // and no debug interface give the same code, so a caller cannot tell the two apart.
    return HeadCall(szExport, hDevice, QXLD_E_NOT_SUPPORTED, true, [&](Kestrin* p) {
        QxRef<Debug> debug;
        return p->GetDeviceDebugInterface(debug.Out()) && debug ? fn(debug.Get()) : QXLD_E_NOT_SUPPORTED;
    });
}

// A debug value without SDK or handle tests: every miss gives failValue and -80000.
template <typename V, typename Fn>
V DebugValue(const char* szExport, void* hDevice, int* pError, V failValue, Fn&& fn)
{
    // Starts at the miss code so that pError still gets a failure if the guarded lambda ends
    // before it assigns nError.
    int32_t nError = QXLD_E_NOT_SUPPORTED;
    const V value = Guarded(szExport, failValue, [&]() -> V {
        int32_t n = 0;
        V v = failValue;
        // The inner lambda returns 0 once fn has run, which keeps two results apart: nLookup says
        // whether fn was reached, n is the error fn itself reported.
        const int nLookup = ResolveOnly<Debug>(szExport, hDevice, true, [&](Debug* p) {
            v = fn(p, &n);
            return 0;
        });
        // A lookup error wins over n. If the lookup worked and fn returned 5 with n = -1, the
        // caller gets the value 5 and -1 in pError; if the lookup failed, it gets failValue and
        // the lookup's code.
        nError = nLookup != 0 ? nLookup : n;
        return nLookup != 0 ? failValue : v;
    });
    // pError is optional; a caller that passes null sees the value alone and cannot tell failValue
    // from a real answer.
    if (pError != nullptr) {
        *pError = nError;
    }
    return value;
}

// Shared by the left-eye exports, so a handle that is no Kestrin head gets one and the same code
// from the whole group.
constexpr int kLeftEyeMiss = QXLD_E_NO_TOOL;

// A call on a Dalbox box without SDK or handle tests: every miss is -79995.
template <typename Fn>
int BoxCall(const char* szExport, void* hDevice, bool bBufferOk, Fn&& fn)
{
    // The box is looked up before the buffer is judged, so a null buffer on a handle that is no
    // Dalbox box gives QXLD_E_BAD_HANDLE. Kestrin heads go through HeadCall or ResolveOnly
    // instead.
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        QxRef<IQxDalboxDevice> box;
        if (!ConvertDetectDevice<IQxDalboxDevice>(hDevice, box.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        return bBufferOk ? fn(box.Get()) : NullBuffer(szExport);
    });
}

}  // namespace

extern "C" {

// ---- calibration data ------------------------------------------------------------------------

QXLD_API int QxLd_Read3DRef(QxLdDeviceHandle hDevice, void* pBuffer)
{
    // No length travels with pBuffer, so its capacity is the caller's responsibility; only null is
    // refused here.
    return ResolveOnly<Calib>("QxLd_Read3DRef", hDevice, pBuffer != nullptr, [&](Calib* p) { return p->Read3DRef(pBuffer); });
}

QXLD_API int QxLd_Write3DRef(QxLdDeviceHandle hDevice, const void* pData)
{
    return ResolveOnly<Calib>("QxLd_Write3DRef", hDevice, pData != nullptr, [&](Calib* p) { return p->Write3DRef(pData); });
}

QXLD_API int QxLd_ReadColorCalibInfo(QxLdDeviceHandle hDevice, void* pBuffer, unsigned int nLength)
{
    // The buffer flag is true, so pBuffer and nLength reach the calibration object exactly as the
    // caller gave them.
    return CalibCall("QxLd_ReadColorCalibInfo", hDevice, QXLD_E_NOT_SUPPORTED, QXLD_E_NOT_SUPPORTED, true,
                     [&](Calib* p) { return p->ReadColorCalibInfo(pBuffer, nLength); });
}

QXLD_API int QxLd_ReadSparseMapData(QxLdDeviceHandle hDevice, QxLdBool bCMode, QxLdBool bLeft, void* pBuffer, int nSize)
{
    // Three cases share QXLD_E_NO_TOOL: no Kestrin head, no calibration object, and an object that
    // does not support sparse maps. The support query comes first so that nothing is read from an
    // object that denies it.
    return CalibCall("QxLd_ReadSparseMapData", hDevice, QXLD_E_NO_TOOL, QXLD_E_NO_TOOL, true, [&](Calib* p) {
        return p->IsSupportSparseMapData() ? p->ReadSparseMapData(bCMode, bLeft, pBuffer, nSize) : QXLD_E_NO_TOOL;
    });
}

QXLD_API int QxLd_WriteSparseMapData(QxLdDeviceHandle hDevice, QxLdBool bCMode, QxLdBool bLeft, const void* pData,
                                     int nSize)
{
    // Mirrors QxLd_ReadSparseMapData, with the same support query before the write. Keep the two
    // in step, or a map could be writable where it is not readable.
    return CalibCall("QxLd_WriteSparseMapData", hDevice, QXLD_E_NO_TOOL, QXLD_E_NO_TOOL, true, [&](Calib* p) {
        return p->IsSupportSparseMapData() ? p->WriteSparseMapData(bCMode, bLeft, pData, nSize) : QXLD_E_NO_TOOL;
    });
}

// clang-format off
QXLD_API int QxLd_GetLaserFilterYData(QxLdDeviceHandle h, void* p) { return CalibCall("QxLd_GetLaserFilterYData", h, QXLD_E_BAD_HANDLE, QXLD_E_NOT_SUPPORTED, p != nullptr, [&](Calib* c) { return c->GetLaserFilterYData(p); }); }
// The laser-filter exports keep two misses apart: QXLD_E_BAD_HANDLE for no head,
// QXLD_E_NOT_SUPPORTED for a head without calibration data. A null p is refused between those two
// tests.
QXLD_API int QxLd_SetLaserFilterYData(QxLdDeviceHandle h, const void* p) { return CalibCall("QxLd_SetLaserFilterYData", h, QXLD_E_BAD_HANDLE, QXLD_E_NOT_SUPPORTED, p != nullptr, [&](Calib* c) { return c->SetLaserFilterYData(p); }); }
QXLD_API int QxLd_GetLaserFilterZData(QxLdDeviceHandle h, void* p) { return CalibCall("QxLd_GetLaserFilterZData", h, QXLD_E_BAD_HANDLE, QXLD_E_NOT_SUPPORTED, p != nullptr, [&](Calib* c) { return c->GetLaserFilterZData(p); }); }
QXLD_API int QxLd_SetLaserFilterZData(QxLdDeviceHandle h, const void* p) { return CalibCall("QxLd_SetLaserFilterZData", h, QXLD_E_BAD_HANDLE, QXLD_E_NOT_SUPPORTED, p != nullptr, [&](Calib* c) { return c->SetLaserFilterZData(p); }); }
// clang-format on

QXLD_API QxLdBool QxLd_IsDownloadMap(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<Kestrin>(SFrame{"QxLd_IsDownloadMap", QXLD_E_BAD_HANDLE}, hDevice, pError, false,
                                [](Kestrin* p, int& nStatus) {
                                    // CalibCall returns status codes only, so the lookup is
                                    // repeated here for a bool result. When the object exists
                                    // nStatus is left as DeviceValue set it, because IsDownloadMap
                                    // reports no error of its own.
                                    QxRef<Calib> calib;
                                    if (!p->GetDeviceCalibDataOpera(calib.Out()) || !calib) {
                                        nStatus = QXLD_E_NOT_SUPPORTED;
                                        return false;
                                    }
                                    return calib->IsDownloadMap();
                                });
}

// The inverse of the head's RT matrix; the identity when the head's matrix cannot be read.
QXLD_API int QxLd_QueryInverseRT(QxLdDeviceHandle hDevice, double* pMatrix)
{
    return HeadCall("QxLd_QueryInverseRT", hDevice, QXLD_E_BAD_HANDLE, pMatrix != nullptr, [&](Kestrin* p) -> int {
        // A cross cast from the head to a separate interface. A head that does not implement it is
        // answered like a missing head, and pMatrix stays untouched.
        auto* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(p);
        if (pICalib == nullptr) {
            return QXLD_E_BAD_HANDLE;
        }
        // The head's matrix goes into a local first, so a failed read cannot leave half a matrix
        // in the caller's buffer. pMatrix must have room for 16 doubles.
        double dRT[16] = {};
        const int nRead = pICalib->QueryInverseRT(dRT);
        if (nRead != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "QxLd_QueryInverseRT: the head's matrix was not read (%d)",
                                 nRead);
            // Ones at indices 0, 5, 10 and 15 make a 4x4 identity, which reads the same by rows
            // and by columns.
            const double dIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            std::copy(dIdentity, dIdentity + 16, pMatrix);
        } else {
            QxMatrixUtils::GetInverseRT(dRT, pMatrix);
        }
        // Also returned after a failed read, so the warning in the log is the only sign that
        // pMatrix holds the identity in place of a real inverse.
        return 0;
    });
}

// ---- left-eye calibration --------------------------------------------------------------------

// clang-format off
QXLD_API int QxLd_EnableLeftEyeOrigin(QxLdDeviceHandle h, QxLdBool b) { return HeadCall("QxLd_EnableLeftEyeOrigin", h, kLeftEyeMiss, true, [&](Kestrin* p) { return p->EnableLeftEyeOrigin(b); }); }
// In this group of matrix and data calls a null d gives QXLD_E_INVALID_ARG, and no element count
// is passed along, so the array must be as long as the head's method expects.
QXLD_API int QxLd_SaveLeftEyeCalibData(QxLdDeviceHandle h, const double* d) { return HeadCall("QxLd_SaveLeftEyeCalibData", h, kLeftEyeMiss, d != nullptr, [&](Kestrin* p) { return p->SaveLeftEyeCalibData(d); }); }
QXLD_API int QxLd_QueryLeftEyeCalibData(QxLdDeviceHandle h, double* d) { return HeadCall("QxLd_QueryLeftEyeCalibData", h, kLeftEyeMiss, d != nullptr, [&](Kestrin* p) { return p->QueryLeftEyeCalibData(d); }); }
QXLD_API int QxLd_SaveLeftEye2StereoMatrix(QxLdDeviceHandle h, const double* d) { return HeadCall("QxLd_SaveLeftEye2StereoMatrix", h, kLeftEyeMiss, d != nullptr, [&](Kestrin* p) { return p->SaveLeftEye2StereoMatrix(d); }); }
QXLD_API int QxLd_QueryLeftEye2StereoMatrix(QxLdDeviceHandle h, double* d) { return HeadCall("QxLd_QueryLeftEye2StereoMatrix", h, kLeftEyeMiss, d != nullptr, [&](Kestrin* p) { return p->QueryLeftEye2StereoMatrix(d); }); }
// The two directions are separate calls on the head. These exports do not derive one matrix from
// the other, so a caller that changes one has to decide about the other.
QXLD_API int QxLd_SaveStereo2LeftEyeMatrix(QxLdDeviceHandle h, const double* d) { return HeadCall("QxLd_SaveStereo2LeftEyeMatrix", h, kLeftEyeMiss, d != nullptr, [&](Kestrin* p) { return p->SaveStereo2LeftEyeMatrix(d); }); }
QXLD_API int QxLd_QueryStereo2LeftEyeMatrix(QxLdDeviceHandle h, double* d) { return HeadCall("QxLd_QueryStereo2LeftEyeMatrix", h, kLeftEyeMiss, d != nullptr, [&](Kestrin* p) { return p->QueryStereo2LeftEyeMatrix(d); }); }
// clang-format on

QXLD_API QxLdBool QxLd_IsEnableLeftEyeOrigin(QxLdDeviceHandle hDevice, int* pError)
{
    return Guarded("QxLd_IsEnableLeftEyeOrigin", false, [&]() -> bool {
        const SFrame frame{"QxLd_IsEnableLeftEyeOrigin", kLeftEyeMiss};
        // A failed check returns before pError is touched, so pError is written only for a call
        // that got past the SDK and handle tests.
        if (CheckSdkAndHandle(frame, hDevice) != 0) {
            return false;
        }
        bool bEnabled = false;
        // Preset to the miss code: a handle that is no Kestrin head skips the read below and
        // reports QXLD_E_NO_TOOL with false.
        int nCode = frame.nMissCode;
        QxRef<Kestrin> head;
        if (ConvertDetectDevice<Kestrin>(hDevice, head.Out())) {
            nCode = head->IsEnableLeftEyeOrigin(&bEnabled);
        }
        if (pError != nullptr) {
            *pError = nCode;
        }
        // The flag counts only with code 0, so a value stored by a failing read is never returned
        // as true.
        return nCode == 0 && bEnabled;
    });
}

// ---- debug functions -------------------------------------------------------------------------

QXLD_API int QxLd_EnterDebugMode(QxLdDeviceHandle hDevice, QxLdBool bEnter)
{
    // Returns 0 once the debug interface was found; the switch itself reports nothing to the
    // caller. QxLd_IsEnterDebugMode reads the state back.
    return ResolveOnly<Debug>("QxLd_EnterDebugMode", hDevice, true, [&](Debug* p) {
        p->EnterDebugMode(bEnter);
        return 0;
    });
}

QXLD_API QxLdBool QxLd_IsEnterDebugMode(QxLdDeviceHandle hDevice, int* pError)
{
    // The error slot is ignored, so pError becomes 0 whenever the debug interface was reached;
    // false with 0 is a real answer, false with -80000 a miss.
    return DebugValue("QxLd_IsEnterDebugMode", hDevice, pError, false, [](Debug* p, int32_t*) { return p->IsEnterDebugMode(); });
}

QXLD_API int QxLd_SetTestPatten(QxLdDeviceHandle hDevice, unsigned int nPattern)
{
    return ResolveOnly<Debug>("QxLd_SetTestPatten", hDevice, true, [&](Debug* p) { return p->SetTestPatten(nPattern); });
}

QXLD_API int QxLd_SetEthSendDataLength(QxLdDeviceHandle hDevice, unsigned int nLength)
{
    return ResolveOnly<Debug>("QxLd_SetEthSendDataLength", hDevice, true,
                              [&](Debug* p) { return p->SetEthSendDataLength(nLength); });
}

QXLD_API int QxLd_GetRTCStatus(QxLdDeviceHandle hDevice, int* pError)
{
    // 0 is also the value for a miss, so pError has to be read to know whether a returned 0 came
    // from the interface.
    return DebugValue("QxLd_GetRTCStatus", hDevice, pError, 0, [](Debug* p, int32_t* e) { return p->GetRTCStatus(e); });
}

QXLD_API int QxLd_EnableCModeImage(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    // Goes through DebugCall and so through the SDK and handle checks, unlike the ResolveOnly
    // exports above.
    return DebugCall("QxLd_EnableCModeImage", hDevice, [&](Debug* p) { return p->EnableCModeImage(bEnable); });
}

// Flags 136; bit 1 set (138) switches the free frame rate off.
QXLD_API int QxLd_EnableFreeFrameRate(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return DebugCall("QxLd_EnableFreeFrameRate", hDevice, [&](Debug* p) {
        const uint32_t nFlags = bEnable ? 0x88u : 0x8Au;
        // The flags are passed by address from a local, so the pointer is valid only during this
        // call.
        return p->EnableFreeFrameRate(&nFlags);
    });
}

QXLD_API int QxLd_WriteDebugRegister(QxLdDeviceHandle hDevice, unsigned int nFirst, unsigned int nSecond)
{
    // Served by the head itself and not by its debug interface, so a head without that interface
    // is still reached.
    return HeadCall("QxLd_WriteDebugRegister", hDevice, QXLD_E_BAD_HANDLE, true,
                    [&](Kestrin* p) { return p->WriteDebugRegister(nFirst, nSecond); });
}

QXLD_API int QxLd_SaveLRBayerImage(QxLdDeviceHandle hDevice, const char* szLeftFile, const char* szRightFile)
{
    // Both file names are handed on as given; the head's method decides what they must be.
    return HeadCall("QxLd_SaveLRBayerImage", hDevice, QXLD_E_BAD_HANDLE, true,
                    [&](Kestrin* p) { return p->SaveLRBayerImage(szLeftFile, szRightFile); });
}

// ---- Dalbox boxes ----------------------------------------------------------------------------

QXLD_API int QxLd_Get3399FrameRate(QxLdDeviceHandle hDevice, int* pFrameRate)
{
    return BoxCall("QxLd_Get3399FrameRate", hDevice, pFrameRate != nullptr, [&](IQxDalboxDevice* p) {
        // The box fills 16 bits, hence the local before widening to int. *pFrameRate is stored
        // whatever the result, so it means something only when 0 is returned; QxLd_GetFrameRate
        // stores on success alone.
        uint16_t nRate = 0;
        const int nResult = p->GetFrameRate(&nRate);
        *pFrameRate = nRate;
        return nResult;
    });
}

QXLD_API int QxLd_GetRobotCalibParam(QxLdDeviceHandle hDevice, double* pMatrix)
{
    return BoxCall("QxLd_GetRobotCalibParam", hDevice, pMatrix != nullptr,
                   [&](IQxDalboxDevice* p) { return p->GetRobotCalibParam(pMatrix); });
}

QXLD_API int QxLd_SetRobotCalibParam(QxLdDeviceHandle hDevice, const double* pMatrix)
{
    // QxLd_ResetRobotCalibParam gives this same device call an array of 16 doubles, so pMatrix has
    // to hold as many.
    return BoxCall("QxLd_SetRobotCalibParam", hDevice, pMatrix != nullptr,
                   [&](IQxDalboxDevice* p) { return p->SetRobotCalibParam(pMatrix); });
}

QXLD_API int QxLd_ResetRobotCalibParam(QxLdDeviceHandle hDevice)
{
    // Reset means writing the 4x4 identity through the normal setter. The setter's answer is
    // dropped: 0 is returned once the box was found, and QXLD_E_BAD_HANDLE if it was not.
    return BoxCall("QxLd_ResetRobotCalibParam", hDevice, true, [](IQxDalboxDevice* p) {
        const double dIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        p->SetRobotCalibParam(dIdentity);
        return 0;
    });
}
}
