// Light-accessory installation exports: one slot of the head's strobe-laser object each.
#include "head/chain/kestrin_device.h"
#include "head/features/hardware_strobe_laser.h"
#include "qxld/qxld_light_install.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {
using K = IQxKestrinDevice;
using S = IQxHardwareStrobeLaser;
}  // namespace

// name, setter slot
#define QXLD_LIGHT_INSTALL_SETTERS(ROW)                  \
    ROW(QxLd_SetInstallStrobeDevice, SetInstallStrobeDevice) \
    ROW(QxLd_SetInstallPwmDevice, SetInstallPwmDevice)   \
    ROW(QxLd_SetInstallExtLightDevice, SetInstallExtLightDevice) \
    ROW(QxLd_SetInstallCh3Device, SetInstallCh3Device)

// name, getter slot
#define QXLD_LIGHT_INSTALL_GETTERS(ROW)                  \
    ROW(QxLd_IsSupportStrobeByPl, IsSupportStrobeByPl)   \
    ROW(QxLd_IsInstallStrobeDevice, IsInstallStrobeDevice) \
    ROW(QxLd_IsSupportPwmByPl, IsSupportPwmByPl)         \
    ROW(QxLd_IsInstallPwmDevice, IsInstallPwmDevice)     \
    ROW(QxLd_IsSupportExtLightByPl, IsSupportExtLightByPl) \
    ROW(QxLd_IsInstallExtLightDevice, IsInstallExtLightDevice) \
    ROW(QxLd_IsSupportCh3ByPl, IsSupportCh3ByPl)         \
    ROW(QxLd_IsInstallCh3Device, IsInstallCh3Device)

// Writes one installation flag. SubObjectCall receives the getter as a member pointer and so can
// fetch the strobe-laser object itself. SLOT is pasted as a member name, so a wrong name in a row
// fails to compile. bInstalled is captured by reference and must be used before the export
// returns.
#define QXLD_LIGHT_INSTALL_SETTER(NAME, SLOT)                                                        \
    QXLD_API int NAME(QxLdDeviceHandle hDevice, QxLdBool bInstalled)                                  \
    {                                                                                                 \
        return SubObjectCall<K, S>(Checked(#NAME), hDevice, &K::GetHardwareStrobeLaser,               \
                                   [&](S* s, K*) { return s->SLOT(bInstalled); });                    \
    }
// Reads one flag. b starts as false, the same value that is given to SubObjectValue as the
// default, so a slot that fails without writing looks no different from the default. The host
// tells a real false from a failure by pError.
#define QXLD_LIGHT_INSTALL_GETTER(NAME, SLOT)                                                        \
    QXLD_API QxLdBool NAME(QxLdDeviceHandle hDevice, int32_t* pError)                                 \
    {                                                                                                 \
        return SubObjectValue<K, S, bool>(Checked(#NAME), hDevice, &K::GetHardwareStrobeLaser, pError, \
                                          false, [](S* s, K*, int& n) {                               \
                                              bool b = false;                                         \
                                              n = s->SLOT(&b);                                        \
                                              return b;                                               \
                                          });                                                         \
    }

extern "C" {
// Each of the four light kinds has a ByPl query and an installed query, but only the installed
// flag has a setter. The row QxLd_SetInstallPwmDevice, for instance, becomes an export whose
// lambda returns s->SetInstallPwmDevice(bInstalled).
QXLD_LIGHT_INSTALL_SETTERS(QXLD_LIGHT_INSTALL_SETTER)
QXLD_LIGHT_INSTALL_GETTERS(QXLD_LIGHT_INSTALL_GETTER)
}
