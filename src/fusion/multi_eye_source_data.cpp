/*
 * Drives a group of laser heads as one source. Init reads each head's matrix, Y range and order
 * from its product data, takes the head with group index 0 as master and starts the task thread;
 * picture capture, threshold and resolution calls then go to the master alone. StartCapture hangs
 * a queueing callback on the master's stream, GetCaptureImage takes frames from that queue, and
 * StopCapture detaches it again. A recursive scan lock keeps starts, stops and calibration apart,
 * while a second lock guards the callback pointers, so a frame can be fetched without waiting for
 * a start or stop.
 */
#include "fusion/multi_eye_source_data.h"

#include <cstring>

#include "capture/algo_factory.h"
#include "capture/product_data_reader.h"
#include "capture/test_factory.h"
#include "fusion/mul_dev_head_ops.h"
#include "head/chain/kestrin_device.h"
#include "head/frames/trellon_result_block.h"
#include "kernel/debug_profile.h"
#include "kernel/device_notify.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_collection.h"
#include "kernel/surface_pool.h"
#include "kernel/thread.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_types.h"

namespace {

constexpr int kNoImage = -79959;
constexpr int kThresTooHigh = -79960;
constexpr int kGetImageTimeOutMs = 5000;
constexpr int kCorvaneKind = 3;

// A new collection of the pair, left first; false when none could be made.
bool MakePairCollection(IQxSurface* pILeft, IQxSurface* pIRight, IQxSurfaceCollection** ppICollection)
{
    IQxSurfaceCollection* pICollection = nullptr;
    IQxSurface* pISurfaces[2] = {pILeft, pIRight};
    // The release below covers both failures, no collection made and one that refused the
    // surfaces. The output is written on success alone.
    if (!QxCreateSurfaceCollection(&pICollection) || !pICollection->SetSurfaces(pISurfaces, 2)) {
        SafeRelease(&pICollection);
        return false;
    }
    *ppICollection = pICollection;
    return true;
}

}  // namespace

// Callbacks share ownership of the wake, so one that outlives the source can still signal it.
CQxMultiEyeSourceData::CQxMultiEyeSourceData() : m_spWake(std::make_shared<SQxGatherWake>()) {}

CQxMultiEyeSourceData::~CQxMultiEyeSourceData()
{
    // The thread procedure works on this object, so it is told to stop and given up to 2000 ms to
    // end before the members go.
    if (m_pITaskThread != nullptr) {
        m_pITaskThread->Stop();
        m_pITaskThread->Wait(2000);
        SafeRelease(&m_pITaskThread);
    }
    _SetFinishSignal(nullptr);
    SafeRelease(&m_pIAlgoFactory);
    SafeRelease(&m_pISurfacePool);
    // Each callback holds a device reference of its own, so the heads are still there for the
    // detach calls below.
    for (_SQxDeviceSourceInfo& s : m_vetDeviceSource) {
        SafeRelease(&s.pIDevice);
    }
    m_vetDeviceSource.clear();
    SafeRelease(&m_pIMasterDevice);
    // A head that did not stop may still stream: it lets go of the receivers before they go.
    _DetachCallBacks(m_vetDeviceCB);
    m_vetDeviceCB.clear();
    if (m_pICaptureCB) {
        _DetachCallBacks({m_pICaptureCB});
    }
    m_pICaptureCB.reset();
    SafeRelease(&m_pIRandomBlockPool);
    SafeRelease(&m_pIStatusNotify);
}

bool CQxMultiEyeSourceData::Init(IQxRandomMemBlockPool* pIMemPool, IQxEyeAlgoFactory* pIAlgoFactory,
                                 IQxSurfacePool* pISurfacePool, const std::vector<IQxDevice*>& vetDevice)
{
    if (vetDevice.size() < 2) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxMultiEyeSourceData::Init: a group needs two heads or more");
        return false;
    }
    // References taken from here on are given back by the destructor, also when a later step
    // fails, so the early returns clean up nothing.
    SafeAddRef(pIAlgoFactory);
    m_pIAlgoFactory = pIAlgoFactory;
    SafeAddRef(pISurfacePool);
    m_pISurfacePool = pISurfacePool;
    SafeAddRef(pIMemPool);
    m_pIRandomBlockPool = pIMemPool;
    _ReadGroup(vetDevice);
    // A missing reader, a group without index 0 and a group with two masters all leave the master
    // null, so this one check refuses them.
    if (m_pIMasterDevice == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxMultiEyeSourceData::Init: no master head in the group");
        return false;
    }
    if (!QxKernel::QxCreateThread(&m_pITaskThread, 0xFFFFFFFF)) {
        return false;
    }
    m_pITaskThread->SetThreadProc([this](void*, IQxEvent* pIStopEvent) { return _OnTaskThread(pIStopEvent); },
                                  "CQxMultiEyeSourceData::_OnTaskThread", nullptr);
    m_pITaskThread->SetLevel(2);
    return m_pITaskThread->Start(0);
}

// Reads one head's record into sInfo (its order only with bOrder): the group index (-1 for a
// head without a group record), or -2 with the head's code in *pnCode when the head could not be
// read.
int CQxMultiEyeSourceData::_ReadHead(IQxEyeProductDataReader* pIReader, IQxDevice* pIDevice, bool bOrder,
                                     _SQxDeviceSourceInfo& sInfo, int* pnCode)
{
    *pnCode = pIReader->AttachDevice(pIDevice);
    if (*pnCode != 0) {
        // Every way out detaches, also after a failed attach, because the same reader goes on to
        // the next head.
        pIReader->DetachDevice();
        return -2;
    }
    const int nGroupIndex = pIReader->ReadMulDevInfo(sInfo.dConvertMatrix);
    *pnCode = pIReader->ReadCode();
    // Asked before the group index is used, so a head that did not answer comes back as -2 and is
    // not mistaken for one without a group record, -1.
    if (*pnCode != 0) {
        pIReader->DetachDevice();
        return -2;
    }
    if (nGroupIndex >= 0) {
        // A missing Y range is no error. These bounds lie beyond the plus and minus 99999999 at
        // which a range counts as off, so nothing is cut.
        if (pIReader->ReadMulDevYRange(sInfo.dYRange) != 0) {
            sInfo.dYRange[0] = -9999999999999.0;
            sInfo.dYRange[1] = 9999999999999.0;
        }
        // UpdateCalibration passes false here, so the order found by Init stays for the life of
        // the group.
        if (bOrder && pIReader->ReadMulDevOrder(&sInfo.nDeviceOrder) != 0) {
            sInfo.nDeviceOrder = -1;
        }
    }
    pIReader->DetachDevice();
    return nGroupIndex;
}

bool CQxMultiEyeSourceData::_GetReader(IQxEyeProductDataReader** ppIReader)
{
    // A zero code with a null reader counts as failure too. On success the caller releases the
    // reader.
    if (m_pIAlgoFactory == nullptr || m_pIAlgoFactory->GetProductDataReader(ppIReader) != 0 || *ppIReader == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxMultiEyeSourceData: no product-data reader");
        return false;
    }
    return true;
}

void CQxMultiEyeSourceData::_SetMaster(IQxDevice* pIDevice, const _SQxDeviceSourceInfo& sInfo)
{
    // The new reference comes before the old one is released, so setting the same head again
    // cannot drop its last reference. A null device clears the master.
    SafeAddRef(pIDevice);
    SafeRelease(&m_pIMasterDevice);
    m_pIMasterDevice = pIDevice;
    std::memcpy(m_sMasterSourceInfo.dConvertMatrix, sInfo.dConvertMatrix, sizeof(sInfo.dConvertMatrix));
    std::memcpy(m_sMasterSourceInfo.dYRange, sInfo.dYRange, sizeof(sInfo.dYRange));
    m_sMasterSourceInfo.nDeviceOrder = sInfo.nDeviceOrder;
}

// Fills the list in the order given and skips null entries. A head that cannot be used ends the
// loop, and the heads before it stay listed; false means there was no reader.
bool CQxMultiEyeSourceData::_ReadGroup(const std::vector<IQxDevice*>& vetDevice)
{
    IQxEyeProductDataReader* pIReader = nullptr;
    if (!_GetReader(&pIReader)) {
        return false;
    }
    for (IQxDevice* pIDevice : vetDevice) {
        if (pIDevice == nullptr) {
            continue;
        }
        if (pIDevice->GetDeviceType() == kCorvaneKind) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "This Device is not laserDevice");
            break;
        }
        _SQxDeviceSourceInfo sNew;
        int nCode = 0;
        const int nGroupIndex = _ReadHead(pIReader, pIDevice, true, sNew, &nCode);
        if (nGroupIndex == -2) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxMultiEyeSourceData: a head's group record not read (%d)",
                                 nCode);
            break;
        }
        if (nGroupIndex == -1) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "This Device is not multidevMode");
            break;
        }
        if (nGroupIndex == 0) {
            if (m_pIMasterDevice != nullptr) {
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxMultiEyeSourceData: two master heads in the group");
                // Leaves the group without a master, which makes Init refuse it.
                SafeRelease(&m_pIMasterDevice);
                break;
            }
            _SetMaster(pIDevice, sNew);
        }
        // The master is listed as well, with a second reference besides m_pIMasterDevice. Loops
        // meant for the slaves therefore have to compare each entry with the master.
        pIDevice->AddRef();
        sNew.pIDevice = pIDevice;
        m_vetDeviceSource.push_back(sNew);
    }
    SafeRelease(&pIReader);
    return true;
}

int CQxMultiEyeSourceData::UpdateCalibration()
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    IQxEyeProductDataReader* pIReader = nullptr;
    if (!_GetReader(&pIReader)) {
        return QXLD_E_FAILED;
    }
    // Read aside: a head that does not answer leaves the group as it was, master and all.
    std::vector<_SQxDeviceSourceInfo> vetRead = m_vetDeviceSource;
    IQxDevice* pINewMaster = nullptr;
    size_t nMasters = 0;
    int nCode = 0;
    // The first head with a code other than 0 ends the loop, before anything in the group has been
    // changed.
    for (size_t i = 0; i < vetRead.size() && nCode == 0; ++i) {
        const int nGroupIndex = _ReadHead(pIReader, vetRead[i].pIDevice, false, vetRead[i], &nCode);
        if (nGroupIndex == 0) {
            pINewMaster = vetRead[i].pIDevice;
            ++nMasters;
        }
    }
    SafeRelease(&pIReader);
    if (nCode != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxMultiEyeSourceData::UpdateCalibration: a head did not answer (%d); the group is kept",
                             nCode);
        return nCode;
    }
    // Two heads with index 0 leave no master, just as none does. The new matrices and ranges are
    // still taken, and StartCapture and StopCapture then return QXLD_E_NULL_INPUT.
    if (nMasters > 1) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxMultiEyeSourceData: two master heads in the group");
        pINewMaster = nullptr;
    }
    _SQxDeviceSourceInfo sMaster;
    for (size_t i = 0; i < vetRead.size(); ++i) {
        _SQxDeviceSourceInfo& s = m_vetDeviceSource[i];
        std::memcpy(s.dConvertMatrix, vetRead[i].dConvertMatrix, sizeof(s.dConvertMatrix));
        std::memcpy(s.dYRange, vetRead[i].dYRange, sizeof(s.dYRange));
        // Copied after the two memcpy calls, so the master's record gets the new matrix and range
        // together with the order it already had.
        if (s.pIDevice == pINewMaster) {
            sMaster = s;
        }
    }
    _SetMaster(pINewMaster, sMaster);
    return 0;
}

// The steps run in a fixed order: a capturing head is refused before anything is written to it,
// and the trigger mode is set once the head has come to rest. The first code other than 0 ends the
// preparation.
int CQxMultiEyeSourceData::_PrepareDevice(IQxDevice* pIDevice, int32_t nTriggerMode)
{
    if (QxMulDevHead::IsCapturing(pIDevice)) {
        return QXLD_E_BUSY;
    }
    // The saved mode is the one read from the master, and it is used for each head prepared here.
    // The debug switch can turn picture transfer on but not off.
    const uint8_t nMode = (m_nSavedTransPicMode != 0 || QxIsDebugSwitchOn(&IQxDebugProfile::IsTransPic)) ? 1 : 0;
    QxMulDevHead::SetTransPicMode(pIDevice, nMode);
    if (const int nRet = QxMulDevHead::WaitIdle(pIDevice); nRet != 0) {
        return nRet;
    }
    return QxMulDevHead::SetTriggerMode(pIDevice, nTriggerMode);
}

// Slaves follow with 10 when the master runs in 10, and take 2 when it runs in 1 or 2. Group kind
// 1 overrides both with 1, whatever the master's mode.
int32_t CQxMultiEyeSourceData::_SlaveTriggerMode() const
{
    int32_t nMode = m_eExternTriggerMode == 10 ? 10 : 2;
    if (m_nMulDevType == 1) {
        nMode = 1;
    }
    return nMode;
}

// The master goes first. When a head fails, those already prepared keep their new modes.
int CQxMultiEyeSourceData::_PrepareAllDevices()
{
    if (const int nRet = _PrepareDevice(m_pIMasterDevice, m_eExternTriggerMode); nRet != 0) {
        return nRet;
    }
    const int32_t nSlaveMode = _SlaveTriggerMode();
    for (const _SQxDeviceSourceInfo& s : m_vetDeviceSource) {
        if (s.pIDevice == m_pIMasterDevice) {
            continue;
        }
        if (const int nRet = _PrepareDevice(s.pIDevice, nSlaveMode); nRet != 0) {
            return nRet;
        }
    }
    return 0;
}

// As master mode and slave mode, type 0 gives 1 and 2, type 1 gives 2 and 2, type 2 gives 10 and
// 10. A group kind other than 0 gives 1 and 1 for any type. The master's mode is kept, and
// _PrepareAllDevices sends it again.
void CQxMultiEyeSourceData::SwitchExternTrigger(int32_t nTriggerType)
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    if (m_pIMasterDevice == nullptr) {
        return;
    }
    int32_t nSlaveMode = 2;
    if (m_nMulDevType != 0) {
        m_eExternTriggerMode = 1;
        nSlaveMode = 1;
    } else if (nTriggerType == 0) {
        m_eExternTriggerMode = 1;
    } else if (nTriggerType == 1) {
        m_eExternTriggerMode = 2;
    } else if (nTriggerType == 2) {
        m_eExternTriggerMode = 10;
        nSlaveMode = 10;
    }
    QxMulDevHead::SetTriggerMode(m_pIMasterDevice, m_eExternTriggerMode);
    for (const _SQxDeviceSourceInfo& s : m_vetDeviceSource) {
        if (s.pIDevice != m_pIMasterDevice) {
            QxMulDevHead::SetTriggerMode(s.pIDevice, nSlaveMode);
        }
    }
}

void CQxMultiEyeSourceData::_SaveTransPicMode()
{
    uint8_t nMode = 0;
    // When the head does not give its mode, the value saved earlier stands and is the one written
    // back.
    if (QxMulDevHead::GetTransPicMode(m_pIMasterDevice, &nMode)) {
        m_nSavedTransPicMode = nMode;
    }
    m_bTransPicModeSaved = true;
}

void CQxMultiEyeSourceData::_RestoreTransPicMode()
{
    // The flag allows one restore for each save, so a stop without a start before it writes no
    // mode to the head.
    if (m_bTransPicModeSaved) {
        QxMulDevHead::SetTransPicMode(m_pIMasterDevice, m_nSavedTransPicMode);
        m_bTransPicModeSaved = false;
    }
}

CQxMultiEyeSourceData::CallBackPtr CQxMultiEyeSourceData::_MakeCallBack(int32_t bUseConvertMatrix,
                                                                        const _SQxDeviceSourceInfo& sInfo,
                                                                        IQxDevice* pIDevice)
{
    // The capacity is read anew for each callback, so a changed value applies from the next start
    // and not to a queue already in use.
    return std::make_shared<CQxMultiEyeDeviceDataCallBack>(bUseConvertMatrix, sInfo.dConvertMatrix, sInfo.dYRange,
                                                           sInfo.nDeviceOrder, pIDevice, m_spWake,
                                                           m_nQueueCapacity.load());
}

int CQxMultiEyeSourceData::StartCapture()
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    if (m_pIMasterDevice == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (QxMulDevHead::IsCapturing(m_pIMasterDevice)) {
        return QXLD_E_BUSY;
    }
    _SaveTransPicMode();
    // Held over the mode change and the stream start, so both are one step for others that lock
    // the device.
    m_pIMasterDevice->Lock();
    QxMulDevHead::SetTransPicMode(m_pIMasterDevice, 1);
    // Flag 0: the master's frame is the one the other heads are converted into, so its own points
    // need no matrix.
    CallBackPtr spCallBack = _MakeCallBack(0, m_sMasterSourceInfo, m_pIMasterDevice);
    {
        std::lock_guard<std::mutex> cbGuard(m_oCallBackLock);
        // Stored before the stream starts, so GetCaptureImage can find the queue as soon as the
        // first frame arrives.
        m_pICaptureCB = spCallBack;
    }
    const int nRet = QxMulDevHead::StartStream(m_pIMasterDevice, spCallBack.get(), nullptr);
    m_pIMasterDevice->Unlock();
    if (nRet != 0) {
        // The master stays in picture-transfer mode until the next stop.
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxMultiEyeSourceData::StartCapture: start failed (%d)", nRet);
        // The stream was given a bare pointer, so the head has to let go of it before the last
        // shared owner does. The local spCallBack keeps it alive until then.
        _DetachCallBacks({spCallBack});
        std::lock_guard<std::mutex> cbGuard(m_oCallBackLock);
        m_pICaptureCB.reset();
    }
    return nRet;
}

int CQxMultiEyeSourceData::GetCaptureImage(IQxSurfaceCollection** ppICollection)
{
    // This copy keeps the queue alive even if StopCapture drops the member meanwhile. The scan
    // lock is not taken, so a long start or stop does not hold up the caller.
    CallBackPtr spCallBack;
    {
        std::lock_guard<std::mutex> guard(m_oCallBackLock);
        spCallBack = m_pICaptureCB;
    }
    _SQxRecvFrameInfo sFrame;
    // Does not wait for a frame: an empty queue gives kNoImage at once, and each success uses up
    // the oldest frame.
    if (ppICollection == nullptr || spCallBack == nullptr || !spCallBack->TakeFrameInfo(&sFrame)) {
        return kNoImage;
    }
    if (sFrame.pILeftSurface == nullptr && sFrame.pIResultBlock != nullptr) {
        // A head that delivers blocks only: the block carries the frame's images.
        sFrame.pIResultBlock->GetLRSurface(&sFrame.pILeftSurface, &sFrame.pIRightSurface);
    }
    const bool bMade = sFrame.pILeftSurface != nullptr &&
                       MakePairCollection(sFrame.pILeftSurface, sFrame.pIRightSurface, ppICollection);
    QxReleaseRecvFrame(&sFrame);
    return bMade ? 0 : kNoImage;
}

int CQxMultiEyeSourceData::StopCapture()
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    if (m_pIMasterDevice == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    const int nRet = QxMulDevHead::StopStream(m_pIMasterDevice);
    // The picture-transfer mode goes back even when the stop failed.
    _RestoreTransPicMode();
    // After a failed stop the head may still deliver, so the callback stays attached and owned
    // until a later stop or the destructor.
    if (nRet == 0) {
        CallBackPtr spGone;
        {
            std::lock_guard<std::mutex> cbGuard(m_oCallBackLock);
            // Swapped out under the lock but detached after it, so a GetCaptureImage call does not
            // wait for the head.
            spGone.swap(m_pICaptureCB);
        }
        if (spGone) {
            _DetachCallBacks({spGone});
        }
    }
    return nRet;
}

int CQxMultiEyeSourceData::GetImage(IQxSurfaceCollection** ppICollection)
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    IQxDevice* pIMaster = m_pIMasterDevice;
    auto* pIEye = dynamic_cast<IQxEyeDevice*>(pIMaster);
    if (ppICollection == nullptr || pIMaster == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    bool bMade = false;
    // Asks the master directly, without the capture queue, and may wait up to 5000 ms. The scan
    // lock is held all that time, so other calls that need it wait as well.
    if (pIEye != nullptr && pIEye->GetImage(&pILeft, &pIRight, kGetImageTimeOutMs) == 0 && pILeft != nullptr) {
        bMade = MakePairCollection(pILeft, pIRight, ppICollection);
    }
    // Reached on every path, so a surface is given back also when the call failed or the
    // collection was not made.
    SafeRelease(&pILeft);
    SafeRelease(&pIRight);
    return bMade ? 0 : kNoImage;
}

int CQxMultiEyeSourceData::SetThres(uint32_t nThres)
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    // Checked before the master, so 256 gives kThresTooHigh even in a group without one.
    if (nThres > 255) {
        return kThresTooHigh;
    }
    if (m_pIMasterDevice == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return QxMulDevHead::SetThres(m_pIMasterDevice, nThres);
}

int32_t CQxMultiEyeSourceData::GetThres()
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    // Without a master the answer is 0, which a caller cannot tell from a threshold of 0.
    return m_pIMasterDevice != nullptr ? QxMulDevHead::GetThres(m_pIMasterDevice) : 0;
}

int CQxMultiEyeSourceData::GetResolution(SQxVideoResolution* pResolution)
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    if (m_pIMasterDevice != nullptr && pResolution != nullptr) {
        m_pIMasterDevice->GetResolution(pResolution);
    }
    return 0;
}

bool CQxMultiEyeSourceData::IsCapturing()
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    return m_pIMasterDevice != nullptr && QxMulDevHead::IsCapturing(m_pIMasterDevice);
}

bool CQxMultiEyeSourceData::IsMasterDev(IQxDevice* pIDevice)
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    return pIDevice != nullptr && pIDevice == m_pIMasterDevice;
}

bool CQxMultiEyeSourceData::GetMasterDevice(IQxDevice** ppIDevice)
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    if (ppIDevice == nullptr) {
        return false;
    }
    // The caller owns this reference and must release it. Without a master the output becomes null
    // and the result is false.
    SafeAddRef(m_pIMasterDevice);
    *ppIDevice = m_pIMasterDevice;
    return *ppIDevice != nullptr;
}

bool CQxMultiEyeSourceData::GetDevice(int32_t nIndex, IQxDevice** ppIDevice)
{
    // The cast turns a negative index into a large one, -1 into 4294967295, so one comparison
    // refuses both ends.
    if (ppIDevice == nullptr || static_cast<uint32_t>(nIndex) >= m_vetDeviceSource.size()) {
        return false;
    }
    *ppIDevice = m_vetDeviceSource[static_cast<uint32_t>(nIndex)].pIDevice;
    SafeAddRef(*ppIDevice);
    return *ppIDevice != nullptr;
}

void CQxMultiEyeSourceData::SetStatusNotify(IQxMulDevNotify* pINotify)
{
    // Taken before the swap, so setting the receiver that is already kept does not free it.
    SafeAddRef(pINotify);
    IQxMulDevNotify* pIOld = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oCallBackLock);
        pIOld = m_pIStatusNotify;
        m_pIStatusNotify = pINotify;
    }
    // Released outside the lock, because the last release can run the receiver's own code, which
    // might call back into this source.
    SafeRelease(&pIOld);
}

bool CQxMultiEyeSourceData::IsSupportHighFrequenceFallingEdge()
{
    for (const _SQxDeviceSourceInfo& s : m_vetDeviceSource) {
        auto* pIKestrin = s.pIDevice != nullptr && s.pIDevice->GetDeviceType() == 4
                              ? dynamic_cast<IQxKestrinDevice*>(s.pIDevice)
                              : nullptr;
        // One head of another device type, or one without the feature, is enough to answer false
        // for the whole group.
        if (pIKestrin == nullptr || !pIKestrin->IsSupportHighFrequenceFallingEdge()) {
            return false;
        }
    }
    return true;
}

// The entries must not be null. Each callback names its own head, so this works even after the
// group's list has been emptied.
void CQxMultiEyeSourceData::_DetachCallBacks(const std::vector<CallBackPtr>& vetCallBacks)
{
    for (const CallBackPtr& spCallBack : vetCallBacks) {
        QxMulDevHead::DetachReceiver(spCallBack->GetDevice(), spCallBack.get());
    }
}

size_t CQxMultiEyeSourceData::CallBackCount()
{
    std::lock_guard<std::mutex> guard(m_oCallBackLock);
    return m_vetDeviceCB.size();
}

// On success the caller owns the one reference. On failure the output stays null, and Release lets
// the destructor give back whatever Init had already taken.
bool QxCreateMultiEyeSourceData(IQxRandomMemBlockPool* pIMemPool, IQxEyeAlgoFactory* pIAlgoFactory,
                                IQxSurfacePool* pISurfacePool, const std::vector<IQxDevice*>& vetDevice,
                                CQxMultiEyeSourceData** ppISource)
{
    if (ppISource == nullptr) {
        return false;
    }
    *ppISource = nullptr;
    auto* pSource = new CQxMultiEyeSourceData();
    if (!pSource->Init(pIMemPool, pIAlgoFactory, pISurfacePool, vetDevice)) {
        pSource->Release();
        return false;
    }
    *ppISource = pSource;
    return true;
}
