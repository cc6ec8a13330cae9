/*
 * Runs the counting of one Dalbox head: it streams laser lines to the sink and fetches the count
 * on request. The core handles the device and the streaming, while the algorithm object created in
 * Init sends the counting commands. Speed and direction are kept here and sent later, speed at a
 * start and direction with a count request. A count needs a capturing head, so StartAutoDetect
 * comes before GetCounterResult.
 */
#include "tools/rebar/detect_rebar.h"

#include <new>

#include "detect/detect_laser_result.h"
#include "head/chain/dalbox_device.h"
#include "kernel/log.h"
#include "kernel/mem_file.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "tools/rebar/detect_rebar_dalbox_algo.h"

namespace {
constexpr int32_t kCmdSimpleResultMode = 109;
constexpr int32_t kCountTimeOut = 5000;
}  // namespace

CQxDetectRebar::~CQxDetectRebar()
{
    // The callback points back to this tool, so it is detached before the tool's members go.
    if (m_pCallBack != nullptr) {
        m_pCallBack->Detach();
    }
    SafeRelease(&m_pIAlgo);
    SafeRelease(&m_pCallBack);
}

bool CQxDetectRebar::Init(const SQxDetectCreateParam* pParam, int32_t nMode, IQxDevice* pIDevice)
{
    if (pIDevice == nullptr || !m_oCore.Hold(pParam, pIDevice, "Do not Support This Device")) {
        return false;
    }
    m_pCallBack = new CQxRebarDataCaptureCallback(this, this);
    // The constructor switches the head to nMode, so the timeout below is sent after the mode.
    // With a device that is no Dalbox the cast gives null, and the object's sends answer
    // QXLD_E_NOT_SUPPORTED.
    m_pIAlgo = new CQxDetectRebarDalboxAlgo(nMode, dynamic_cast<IQxDalboxDevice*>(pIDevice));
    m_pIAlgo->SetCountTimeOut(kCountTimeOut);
    return m_oCore.Engine() != nullptr;
}

int CQxDetectRebar::StartAutoDetect(bool bStart)
{
    if (m_oCore.Device() == nullptr || m_oCore.Engine() == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Asking for the state it is already in gives 0 and sends nothing, not even a changed run
    // speed.
    if (bStart == IsAutoDetecting()) {
        return 0;
    }
    if (!bStart) {
        const int nResult = m_oCore.StopAutoDetect();
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "StopAutoDetect %d", nResult);
        return nResult;
    }
    // Sent before the stream starts; if this fails, detection does not start. A speed changed
    // while running waits for the next start.
    int nResult = m_pIAlgo->ConfigRunSpeed(m_dRunSpeed);
    if (nResult != 0) {
        return nResult;
    }
    // Both modes stream as kind 17.
    nResult = m_oCore.StartAutoDetect(true, keDetectType_Rebar, m_pCallBack);
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "StartAutoDetect %d", nResult);
    return nResult;
}

int CQxDetectRebar::GetAlgo(IQxEyeAlgo** ppIEyeAlgo)
{
    (void)ppIEyeAlgo;
    return 0;
}

int CQxDetectRebar::ConfigDetectValue(int32_t nValue)
{
    m_nDetectValue = nValue;
    return 0;
}

int CQxDetectRebar::ConfigRunSpeedValue(double dSpeed)
{
    m_dRunSpeed = dSpeed;
    return 0;
}

int CQxDetectRebar::SetRunDirection(int32_t nDirection)
{
    m_nRunDirection = nDirection;
    return 0;
}

int CQxDetectRebar::ConfigDetectRange(uint32_t nFrontDis, uint32_t nBackDis)
{
    return m_pIAlgo->ConfigDetectRange(static_cast<int32_t>(nFrontDis), static_cast<int32_t>(nBackDis));
}

int CQxDetectRebar::GetCounterResult(IQxDetectRebarResult** ppIResult)
{
    return m_pIAlgo->GetCounterResult(m_nRunDirection, ppIResult);
}

int CQxDetectRebar::ConfigMarkSize(uint64_t nMarkSize) { return m_pIAlgo->ConfigMarkSize(nMarkSize); }

int CQxDetectRebar::EnableSimpleResultMode(bool bEnable)
{
    IQxDalboxDevice* p = dynamic_cast<IQxDalboxDevice*>(m_oCore.Device());
    if (p == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // The flag travels as a four-byte integer, low byte first: true becomes 1, 0, 0, 0.
    uint8_t by[4] = {};
    CQxMemFile oFile(by, sizeof(by));
    oFile.Open(CQxMemFile::keModeWrite);
    MemFileWrite(&oFile, static_cast<int32_t>(bEnable ? 1 : 0));
    return p->SendCommand(kCmdSimpleResultMode, by, sizeof(by), true, -1);
}

void CQxDetectRebar::OnToolData(IQxUnknown*, IQxDetectResult* pIResult)
{
    // Laser results get the tool's after-processing settings before they are delivered; the cast
    // is null for other kinds, which pass without them.
    if (auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(pIResult)) {
        pILaser->SetAfterProcParam(&m_sAfterProcParam);
    }
    m_oCore.Deliver(pIResult);
}

bool QxCreateDetectRebarByMode(const SQxDetectCreateParam* pParam, int32_t nMode, IQxDevice* pIDevice,
                               IQxDetect** ppIDetect)
{
    // A null argument is turned down before anything is written, whereas a failed Init sets
    // *ppIDetect to null.
    if (pIDevice == nullptr || ppIDetect == nullptr) {
        return false;
    }
    auto* pTool = new (std::nothrow) CQxDetectRebar();
    if (pTool == nullptr || !pTool->Init(pParam, nMode, pIDevice)) {
        SafeRelease(&pTool);
        *ppIDetect = nullptr;
        return false;
    }
    *ppIDetect = pTool;
    return true;
}

bool QxCreateDetectRebar(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    // Differs from the counter factory in the mode alone; the tool reports keDetectType_Rebar
    // either way.
    return QxCreateDetectRebarByMode(pParam, keDetectType_Rebar, pIDevice, ppIDetect);
}

bool QxCreateDetectCounter(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    return QxCreateDetectRebarByMode(pParam, keDetectType_Counter, pIDevice, ppIDetect);
}
