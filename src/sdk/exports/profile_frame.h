// The frame of the exports on a Kestrin head's stored settings and profiles: each call makes a
// store object of its own (CQxUserProfile or CQxParameterConfig), Inits it with the head and
// the handle's laser tool, runs one operation, and holds the head's profile lock throughout.
#pragma once

#include <utility>

#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "profile/parameter_config.h"
#include "profile/profile_lock.h"
#include "profile/user_profile.h"
#include "sdk/exports/export_frame.h"

namespace qxexp {

// Checks, the export's own argument check, fnBefore(), then the head (-80000 for anything but
// a Kestrin head), the lock, the object and fn(object).
template <typename TStore, typename Before, typename Fn>
int StoreCall(const char* szExport, void* hDevice, int nArgCheck, Before&& fnBefore, Fn&& fn)
{
    const SFrame frame{szExport, QXLD_E_NOT_SUPPORTED};
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(frame, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (nArgCheck != 0) {
            return nArgCheck;
        }
        fnBefore();
        QxRef<IQxKestrinDevice> device;
        if (!ConvertDetectDevice<IQxKestrinDevice>(hDevice, device.Out())) {
            return frame.nMissCode;
        }
        const CQxProfileLock oLock(device.Get());
        QxRef<IQxDetectLaser> tool;  // none begun is fine
        QueryDetectTool<IQxDetectLaser>(hDevice, keDetectType_Laser, tool.Out());
        TStore oStore;
        const int nInit = oStore.Init(device.Get(), tool.Get());
        if (nInit != 0) {
            return nInit;
        }
        return fn(oStore);
    });
}

// The frame with nothing to do before the head is examined, for each kind of store.
template <typename Fn>
int ProfileCall(const char* szExport, void* hDevice, int nArgCheck, Fn&& fn)
{
    return StoreCall<CQxUserProfile>(szExport, hDevice, nArgCheck, [] {}, std::forward<Fn>(fn));
}

template <typename Fn>
int ConfigCall(const char* szExport, void* hDevice, int nArgCheck, Fn&& fn)
{
    return StoreCall<CQxParameterConfig>(szExport, hDevice, nArgCheck, [] {}, std::forward<Fn>(fn));
}

}  // namespace qxexp
