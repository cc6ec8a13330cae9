/*
 * Builds and tears down the host object of one head, and answers simple queries from values it
 * already holds. The factory creates the object and runs Init, which copies the description,
 * references both pools and makes the events before starting the two loop threads that sleep on
 * them. Stop first tells waiting work to give up, then ends the threads; the destructor ends them
 * again if needed and releases the members in dependency order. The status notify and the
 * resolution record each have their own mutex, and the notify is called outside its lock.
 */
#include "head/xilinx_trellon_device.h"
#include "head/features/xilinx_hardware_laser_algo.h"

#include <cstring>
#include <new>

#include "kernel/convert_suites.h"
#include "head/chain/device_debug_interface.h"
#include "head/features/device_calib_data_opera.h"
#include "head/features/rgb_camera.h"
#include "head/features/swing_motor_device.h"
#include "head/frames/xilinx_point_convertor.h"
#include "head/xilinx_device_data_store.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/device_notify.h"
#include "kernel/log.h"
#include "kernel/map_data.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "kernel/thread.h"
#include "qxld/qxld_errors.h"

CQxXilinxTrellonDevice::CQxXilinxTrellonDevice() = default;

// Also runs after an Init that failed halfway, so each member may still be null here; the pointers
// that are used directly are checked first.
CQxXilinxTrellonDevice::~CQxXilinxTrellonDevice()
{
    // The channel may outlive us in a feature object's hands: its receive thread stops calling
    // us first. Then threads: nothing may run on the members below while they go.
    if (m_pICmdExecuter != nullptr) {
        m_pICmdExecuter->DetachCallBack();
    }
    m_bAcceptPush = false;
    // The thread procedures capture this device without a reference, so they must end before the
    // members they use are released.
    _StopThreads();
    _ResetOutputRateFilter();
    // The swing object goes first of the feature objects (it borrows this device).
    SafeRelease(&m_pISwingMotor);
    SafeRelease(&m_pIAbortEvent);
    // The data store may outlive us in its users' hands: it stops reaching this device.
    if (m_pIDataStore != nullptr) {
        m_pIDataStore->Detach();
    }
    SafeRelease(&m_pICmdExecuter);
    // Closing a device without a channel does nothing, but the queues may still hold
    // references; they are given back here.
    _DrainQueues();
    _ReleaseLogisticsRecords();
    _ReleaseColorState();
    // The receive thread ended with the channel: the events it sets can go now.
    SafeRelease(&m_pIPauseEvent);
    SafeRelease(&m_pIWakeEvent);
    SafeRelease(&m_pIRequestEvent);
    SafeRelease(&m_pIStopSignal);
    SafeRelease(&m_pITransBuffer);
    SafeRelease(&m_pIDeviceNotify);
    SafeRelease(&m_pIMemPool);
    SafeRelease(&m_pISurfacePool);
    SafeRelease(&m_pISignalFinish);
    _ReleaseConvertSuites();
    SafeRelease(&m_pIAutoDetectSurface);
    SafeRelease(&m_pILastImage);
    SafeRelease(&m_pIDataStore);
    SafeRelease(&m_pIRGBCamera);
    SafeRelease(&m_pPointConvertor);
    SafeRelease(&m_pIMapData);
    SafeRelease(&m_pICalibDataOpera);
    if (m_pILaserAlgo != nullptr) {
        m_pILaserAlgo->DetachDevice();  // callers may still hold it
    }
    SafeRelease(&m_pILaserAlgo);
    _ReleaseFeatureObjects();
    SafeDelete(&m_pFrameParamData);
    _FreeCachedImage(m_sLastLeftImage);
    _FreeCachedImage(m_sLastRightImage);
}

// Must succeed once before the device is used. A false answer can leave some members already made;
// nothing is rolled back here, and the caller gives up its reference so that the destructor cleans
// up.
bool CQxXilinxTrellonDevice::Init(IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool,
                                  const SQxLdEyeDeviceInfoEx* pInfo)
{
    if (pInfo == nullptr || pInfo->sBase.nDeviceType != QXLD_DEVICE_KESTRIN) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Init device kind %d is not 4",
                             pInfo != nullptr ? pInfo->sBase.nDeviceType : -1);
        return false;
    }
    // One member that is set is enough to refuse. A second pass would overwrite events and threads
    // that are in use.
    if (m_pISurfacePool != nullptr || m_pIMemPool != nullptr || m_pFrameParamData != nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Init called twice");
        return false;
    }
    std::memcpy(&m_sDeviceInfo, pInfo, sizeof(m_sDeviceInfo));
    // Wraps of the frame index and the time stamp until the head says otherwise at open.
    m_sDeviceInfo.nFrameIndexMax = 0xFFFFFFFF;
    // The whole record was copied just above, so both wraps must be set after the copy or the
    // caller's values would win.
    m_sDeviceInfo.nTimeStampMax = 0xFFFFFFFF;

    m_pISurfacePool = pISurfacePool;
    SafeAddRef(m_pISurfacePool);
    m_pIMemPool = pIMemPool;
    SafeAddRef(m_pIMemPool);

    m_pFrameParamData = new (std::nothrow) SQxPointConvertParam();
    if (m_pFrameParamData == nullptr) {
        return false;
    }
    // Both set: the process loop starts paused and a stop wait returns at once.
    if (!QxKernel::QxCreateEvent(true, true, &m_pIPauseEvent) || !QxKernel::QxCreateEvent(true, true, &m_pIStopSignal) ||
        !QxKernel::QxCreateEvent(true, false, &m_pIAbortEvent) ||
        !QxKernel::QxCreateEvent(false, false, &m_pIWakeEvent) ||
        !QxKernel::QxCreateEvent(false, false, &m_pIRequestEvent)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Init events not created");
        return false;
    }
    // Started last, because the loops use the events made above as soon as they run.
    if (!_StartThread(&m_pIProcessThread, true) || !_StartThread(&m_pIRequestThread, false)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Init threads not started");
        return false;
    }
    return true;
}

// The thread stays in *ppIThread even when Start fails, so _StopThreads still finds and releases
// it.
bool CQxXilinxTrellonDevice::_StartThread(IQxThread** ppIThread, bool bProcess)
{
    if (!QxKernel::QxCreateThread(ppIThread, 0xFFFFFFFF)) {
        return false;
    }
    if (bProcess) {
        (*ppIThread)->SetThreadProc([this](void* p, IQxEvent* e) { return _OnProcessLoop(p, e); },
                                    "CQxXilinxTrellonDevice::_OnProcessLoop", nullptr);
    } else {
        (*ppIThread)->SetThreadProc([this](void* p, IQxEvent* e) { return _OnRequestLoop(p, e); },
                                    "CQxXilinxTrellonDevice::_OnRequestLoop", nullptr);
    }
    return (*ppIThread)->Start(0);
}

// Ends the request thread, then the process thread. Null entries are skipped, so the destructor
// can call this after Stop. Both work events are set on each pass; they are auto-reset, so a wake
// consumed by one thread is given again for the other.
void CQxXilinxTrellonDevice::_StopThreads()
{
    for (IQxThread** ppIThread : {&m_pIRequestThread, &m_pIProcessThread}) {
        if (*ppIThread == nullptr) {
            continue;
        }
        (*ppIThread)->Stop();
        // The loops sleep on their work events: wake them to see the stop.
        for (IQxEvent* pIEvent : {m_pIWakeEvent, m_pIRequestEvent}) {
            if (pIEvent != nullptr) {
                pIEvent->Set();
            }
        }
        // A time-out is only logged; the caller is not told, and the release below happens either
        // way.
        if (!(*ppIThread)->Wait(kXilinxThreadStopWaitMs)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxXilinxTrellonDevice::Stop thread did not end in %d ms",
                                 kXilinxThreadStopWaitMs);
        }
        SafeRelease(ppIThread);  // joins whatever is left
    }
}

bool CQxXilinxTrellonDevice::_ThreadsRunning() const
{
    return m_pIProcessThread != nullptr && m_pIProcessThread->IsRunning() && m_pIRequestThread != nullptr &&
           m_pIRequestThread->IsRunning();
}

void CQxXilinxTrellonDevice::Stop()
{
    // First, so a reconnect or an open on another thread stops trying while we wait below.
    m_bStopped = true;
    // A reconnect compares this count with the one it took at its start: if it took 3 and finds 4,
    // _ReconnectAborted answers true and it gives up.
    ++m_nCloseCount;
    if (m_pIAbortEvent != nullptr) {
        // Created manual-reset, so it stays set and also ends waits that begin after this point.
        m_pIAbortEvent->Set();
    }
    m_bAcceptPush = false;
    _StopThreads();
    // Cleared after the threads have been stopped, since the process thread is the one that calls
    // it.
    m_pIDataCallBack = nullptr;
}

// Each queued surface carries one reference, which is given back here. Laser ranges are plain
// values, so popping them is enough.
void CQxXilinxTrellonDevice::_DrainQueues()
{
    IQxSurface* pISurface = nullptr;
    while (m_oCenterSurfaceQueue.TryPop(pISurface)) {
        SafeRelease(&pISurface);
    }
    SQxXilinxGetLaserData sRange{};
    while (m_oGetLaserDataQueue.TryPop(sRange)) {
    }
    _DropQueuedFrames();
    // The logistics records belong to the process thread, which drops them at stop and start.
}

// The new notify is referenced before the old one is released, so setting the same object twice
// cannot destroy it. The old one is released outside the lock, because its last release may run
// foreign code. Null removes the notify. The final call lets a new notify learn of a swing alarm
// that was raised before it was set.
void CQxXilinxTrellonDevice::SetDeviceStatusNotify(IQxDeviceNotify* pINotify)
{
    SafeAddRef(pINotify);
    IQxDeviceNotify* pIOld = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oNotifyLock);
        pIOld = m_pIDeviceNotify;
        m_pIDeviceNotify = pINotify;
    }
    SafeRelease(&pIOld);
    _NotifySwingAlarm();
}

// Takes its own reference under the lock and calls after leaving it. The notify can thus be
// replaced meanwhile, even from inside the callback, without a deadlock or a dangling pointer.
void CQxXilinxTrellonDevice::_NotifyStatus(int nStatus)
{
    QxRef<IQxDeviceNotify> pINotify;
    {
        std::lock_guard<std::mutex> guard(m_oNotifyLock);
        if (m_pIDeviceNotify == nullptr) {
            return;
        }
        pINotify = QxRef<IQxDeviceNotify>::Share(m_pIDeviceNotify);
    }
    pINotify->OnDeviceStatus(static_cast<IQxKestrinDevice*>(this), nStatus);
}

// Translates head values into another bit layout: capability bit 0x80 becomes 0x20, and the
// project type adds at most one more bit. With that bit set and project type 3 the answer is 0x01
// | 0x20 | 0x40 = 0x61.
uint32_t CQxXilinxTrellonDevice::GetDetectCapability()
{
    uint32_t nCapability = 0x01;
    if ((m_nCapability & 0x80) != 0) {
        nCapability |= 0x20;
    }
    switch (m_nProjectType) {
    case 2: nCapability |= 0x10; break;
    case 3: nCapability |= 0x40; break;
    case 4: nCapability |= 0x80; break;
    default: break;
    }
    return nCapability;
}

// An explicitly set output resolution wins over the binned stream resolution, which wins over the
// size in the description. The lock keeps width and height from the same update.
int CQxXilinxTrellonDevice::GetResolution(SQxVideoResolution* pResolution)
{
    if (pResolution == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<std::mutex> guard(m_oResolutionLock);
    if (m_bOutputResolutionSet) {
        *pResolution = m_sOutputResolution;
    } else if (m_bBinResolution) {
        *pResolution = m_sResolution;
    } else {
        pResolution->nWidth = static_cast<int32_t>(m_sDeviceInfo.nImageWidth);
        pResolution->nHeight = static_cast<int32_t>(m_sDeviceInfo.nImageHeight);
    }
    return 0;
}

int CQxXilinxTrellonDevice::GetDeviceConstants(int32_t* pnFirst, int32_t* pnSecond)
{
    if (pnFirst != nullptr) {
        *pnFirst = 65;
    }
    if (pnSecond != nullptr) {
        *pnSecond = 0x20000;
    }
    return 0;
}

// On success the caller owns one reference. Without a store the out-pointer is still written, as
// null.
int CQxXilinxTrellonDevice::GetDeviceAppDataStore(IQxDeviceAppDataStore** ppIDataStore)
{
    if (ppIDataStore == nullptr) {
        return -1;
    }
    *ppIDataStore = m_pIDataStore;
    if (m_pIDataStore == nullptr) {
        return -1;
    }
    m_pIDataStore->AddRef();
    return 0;
}

// Both factors are read under one lock, so they belong to the same update.
void CQxXilinxTrellonDevice::_GetBinScale(float* pfX, float* pfY) const
{
    std::lock_guard<std::mutex> guard(m_oResolutionLock);
    *pfX = m_fBinScaleX;
    *pfY = m_fBinScaleY;
}

void CQxXilinxTrellonDevice::_GetMapScale(int32_t* pnX, int32_t* pnY) const
{
    *pnX = m_nMapScaleX;
    *pnY = m_nMapScaleY;
}

// Copies 16 doubles, 128 bytes, without a null check; GetImageCalibMatrix checks the pointer for
// outside callers.
void CQxXilinxTrellonDevice::_GetQMatrix(double* pdMatrix) const { std::memcpy(pdMatrix, m_dQMatrix, sizeof(m_dQMatrix)); }

int CQxXilinxTrellonDevice::GetImageCalibMatrix(double* pdQMatrix)
{
    if (pdQMatrix == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    _GetQMatrix(pdQMatrix);
    return 0;
}

// The caller provides room for four rectangles.
void CQxXilinxTrellonDevice::_GetROIs(SQxLdROIRect* pROIs) const
{
    pROIs[0] = m_sLeftROI;
    pROIs[1] = m_sRightROI;
    pROIs[2] = m_sCalibROI[0];
    pROIs[3] = m_sCalibROI[1];
}

void CQxXilinxTrellonDevice::_GetFrameLayout(int32_t* pnHeader, int32_t* pnSection) const
{
    *pnHeader = m_nHeaderLength;
    *pnSection = m_nSectionLength;
}

void CQxXilinxTrellonDevice::_GetServoParams(int32_t* pnBlock) const
{
    std::memcpy(pnBlock, m_nServoParam, sizeof(m_nServoParam));
}

void CQxXilinxTrellonDevice::_GetSensorImageTypes(int32_t* pnLeft, int32_t* pnRight) const
{
    *pnLeft = m_nLeftSensorImageType;
    *pnRight = m_nRightSensorImageType;
}

// The out-pointer is nulled before anything can fail, so it holds a device only when the answer is
// true. The caller then owns the single reference.
bool QxCreateXilinxTrellonDevice(const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
                                 IQxRandomMemBlockPool* pIMemPool, IQxKestrinDevice** ppITrellonDevice)
{
    if (ppITrellonDevice == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateXilinxTrellonDevice: nullptr != ppITrellonDevice");
        return false;
    }
    *ppITrellonDevice = nullptr;
    CQxXilinxTrellonDevice* pDevice = new (std::nothrow) CQxXilinxTrellonDevice();
    if (pDevice == nullptr) {
        return false;
    }
    if (!pDevice->Init(pISurfacePool, pIMemPool, pInfo)) {
        // The destructor is protected, so a device whose Init failed is given up through Release,
        // which also frees what Init had already made.
        static_cast<IQxKestrinDevice*>(pDevice)->Release();
        return false;
    }
    *ppITrellonDevice = pDevice;
    return true;
}
