// The head's feature objects: made at open over the open's channel (or on first call) and
// handed out with a reference.
#include "head/features/hardware_laser_light.h"
#include "head/features/hardware_status_info.h"
#include "head/features/kestrin_product_interface.h"
#include "head/features/rgb_camera.h"
#include "head/features/xilinx_device_debug_interface.h"
#include "head/features/xilinx_device_sensor_interface.h"
#include "head/features/xilinx_file_system_opera.h"
#include "head/features/xilinx_hardware_laser_algo.h"
#include "head/features/xilinx_hardware_laser_light.h"
#include "head/features/xilinx_hardware_status_info.h"
#include "head/features/xilinx_hardware_strobe_laser.h"
#include "head/features/xilinx_rgb_camera.h"
#include "head/xilinx_device_data_store.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"

using QxLogUtils::PrintLog;

namespace {

// Writes the out pointer even when there is no object, so the caller then gets null together with
// false. A null pp gives false and takes no reference.
template <typename T>
bool HandOutFeature(T* p, T** pp)
{
    if (pp == nullptr) {
        return false;
    }
    *pp = p;
    // This reference belongs to the caller, who must release it. It keeps the object alive after
    // _ReleaseFeatureObjects has dropped the device's own.
    SafeAddRef(p);
    return p != nullptr;
}

}  // namespace

bool CQxXilinxTrellonDevice::GetDeviceDebugInterface(IQxDeviceDebugInterface** ppIDebug)
{
    return HandOutFeature(m_pIDebugInterface, ppIDebug);
}

// These three getters create nothing. They give null and false until _CreateFeatureObjects has
// made the object.
bool CQxXilinxTrellonDevice::GetHardwareStatusInfo(IQxHardwareStatusInfo** pp) { return HandOutFeature(m_pIStatusInfo, pp); }
bool CQxXilinxTrellonDevice::GetHardwareLaserLight(IQxHardwareLaserLight** pp) { return HandOutFeature(m_pILaserLight, pp); }
bool CQxXilinxTrellonDevice::GetHardwareStrobeLaser(IQxHardwareStrobeLaser** pp) { return HandOutFeature(m_pIStrobeLaser, pp); }

bool CQxXilinxTrellonDevice::GetDeviceSensorInterface(IQxDeviceSensorInterface** pp)
{
    // The lock covers the test, the creation and the added reference. Two first callers therefore
    // cannot make two objects, and _ReleaseFeatureObjects cannot drop the object before the
    // caller's reference is taken.
    std::lock_guard<std::mutex> guard(m_mtxFeatures);
    // Without a command channel nothing is made and the caller gets false. The pointer stays null,
    // so a later call tries again.
    if (m_pISensorInterface == nullptr && m_pICmdExecuter != nullptr) {
        QxCreateXilinxDeviceSensorInterface(m_pICmdExecuter, &m_pISensorInterface);
    }
    return HandOutFeature(m_pISensorInterface, pp);
}

bool CQxXilinxTrellonDevice::GetKestrinProductInterface(IQxKestrinProductInterface** pp)
{
    std::lock_guard<std::mutex> guard(m_mtxFeatures);
    if (m_pIProductInterface == nullptr && m_pICmdExecuter != nullptr) {
        QxCreateKestrinProductInterface(m_pICmdExecuter, &m_pIProductInterface);
    }
    return HandOutFeature(m_pIProductInterface, pp);
}

bool CQxXilinxTrellonDevice::GetInnerFileSystemOpera(IQxInnerFileSystemOpera** pp)
{
    std::lock_guard<std::mutex> guard(m_mtxFeatures);
    // The object keeps the channel it was made with until _ReleaseFeatureObjects drops it; a later
    // call then makes one over the channel of that time.
    if (m_pIFileSystem == nullptr && m_pICmdExecuter != nullptr) {
        QxCreateXilinxFileSystemOpera(m_pICmdExecuter, &m_pIFileSystem);
    }
    return HandOutFeature(m_pIFileSystem, pp);
}

void CQxXilinxTrellonDevice::CheckAutoTurnOffStrobeLaser()
{
    if (m_pIStrobeLaser != nullptr) {
        m_pIStrobeLaser->CheckAutoTurnOffStrobeLaser();
    }
}

int64_t CQxXilinxTrellonDevice::AutoTurnOffDueInMs()
{
    // -1 stands for no strobe laser object.
    return m_pIStrobeLaser != nullptr ? m_pIStrobeLaser->AutoTurnOffDueInMs() : -1;
}

void CQxXilinxTrellonDevice::_CreateDebugInterface()
{
    // The old object goes first, so the new one is made over the current channel. A failure is
    // only logged here.
    SafeRelease(&m_pIDebugInterface);
    if (!QxCreateXilinxDeviceDebugInterface(this, m_pICmdExecuter, &m_pIDebugInterface)) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Open debug interface not made");
    }
}

void CQxXilinxTrellonDevice::_CreateRGBCamera()
{
    SafeRelease(&m_pIRGBCamera);
    // The camera is made only when capability bit 0x2 is set: 0x3 gives one, 0x1 gives none and
    // logs nothing. Without a camera, ConfigEmulationParam skips RGBASyncParam.txt.
    if ((m_nCapability & 0x2) != 0 && !QxCreateXilinxRGBCamera(m_pICmdExecuter, m_pIDataStore, this, &m_pIRGBCamera)) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Open colour camera not made");
    }
}

// Objects that already exist are kept, unlike the debug interface and the colour camera, which are
// made anew on each call.
void CQxXilinxTrellonDevice::_CreateFeatureObjects()
{
    if (m_pIStatusInfo == nullptr) {
        QxCreateXilinxHardwareStatusInfo(m_pICmdExecuter, this, &m_pIStatusInfo);
    }
    if (m_pILaserLight == nullptr) {
        QxCreateXilinxHardwareLaserLight(m_pICmdExecuter, &m_pILaserLight);
    }
    if (m_pIStrobeLaser == nullptr) {
        QxCreateXilinxHardwareStrobeLaser(m_pICmdExecuter, m_pIDataStore, &m_pIStrobeLaser);
    }
}

void CQxXilinxTrellonDevice::_ReleaseFeatureObjects()
{
    SafeRelease(&m_pIDebugInterface);
    SafeRelease(&m_pIRGBCamera);
    SafeRelease(&m_pIStatusInfo);
    SafeRelease(&m_pILaserLight);
    SafeRelease(&m_pIStrobeLaser);
    // Only the three objects made on first call need the lock, because their getters may be
    // creating them at this moment.
    std::lock_guard<std::mutex> guard(m_mtxFeatures);
    SafeRelease(&m_pISensorInterface);
    SafeRelease(&m_pIProductInterface);
    SafeRelease(&m_pIFileSystem);
}

void CQxXilinxTrellonDevice::_ApplyStrobeProduct(int32_t nFlags, int32_t nPupilDistance)
{
    // Both conditions must hold: flags 0x3 with distance 130 pass, while flags 0x1 with 130 or
    // flags 0x2 with 120 change nothing.
    if ((nFlags & 0x2) == 0 || (nPupilDistance != 90 && nPupilDistance != 130)) {
        return;
    }
    if (m_pIStrobeLaser != nullptr) {
        m_pIStrobeLaser->EnableStrobe(true);
    }
    // The gain type is set even when there is no strobe laser object.
    SetAntiReflectGainType(2);
}

bool CQxXilinxTrellonDevice::_StrobeSupported()
{
    bool bSupport = false;
    // A failed query counts as no support.
    return m_pIStrobeLaser != nullptr && m_pIStrobeLaser->IsSupportStrobe(&bSupport) == 0 && bSupport;
}

// Hands a new exposure on to the strobe. A missing or unsupported strobe, or a failed query,
// returns 0 so that the exposure change does not fail for it; only SetStrobeTime can return an
// error.
int CQxXilinxTrellonDevice::_StrobeFollowExposure(int32_t nExpose)
{
    if (m_pIStrobeLaser == nullptr) {
        return 0;
    }
    bool bSupport = false;
    if (m_pIStrobeLaser->IsSupportStrobe(&bSupport) != 0 || !bSupport) {
        return 0;
    }
    const int nResult = m_pIStrobeLaser->SetStrobeTime(static_cast<uint32_t>(nExpose));
    if (nResult != 0) {
        return nResult;
    }
    float fRatio = 0.0f;
    m_pIStrobeLaser->GetStrobeTimeRatio(&fRatio);
    return 0;
}

// ---- Laser-algorithm forwarders -------------------------------------------------------------

int CQxXilinxTrellonDevice::SetLinePDMinGap(int32_t nGap)
{
    // A missing algorithm object is reported as not supported here, whereas ComputeLaserPlane
    // reports it as not open.
    if (m_pILaserAlgo == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return static_cast<IQxHardwareLaserAlgo*>(m_pILaserAlgo)->SetLinePDMinGap(nGap);
}

int CQxXilinxTrellonDevice::GetLinePDMinGap(int32_t* pnGap)
{
    if (m_pILaserAlgo == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pnGap == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // The algorithm returns the gap and passes its error through the argument. *pnGap is written
    // in either case, so callers must check the result before using it.
    int32_t nError = 0;
    *pnGap = static_cast<IQxHardwareLaserAlgo*>(m_pILaserAlgo)->GetLinePDMinGap(&nError);
    return nError;
}
