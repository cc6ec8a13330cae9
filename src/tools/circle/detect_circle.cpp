/*
 * Keeps a host-editable list of circle templates in step with the head and passes the head's
 * circle results on to the sink. Edits change the local list and mark it; UpdateDetectParam sends
 * it, and Detect calls that before capturing so the head works from the current templates. Init
 * must succeed before the operations that talk to the head are used, since they call the device
 * without a null check. Replies 131 and 135 come back through OnDeviceData and replace the stored
 * list or the third parameter. Where two locks are taken, the send lock comes first and the data
 * lock inside it.
 */
#include "tools/circle/detect_circle.h"

#include <cstring>

#include "capture/data_capture_engine.h"
#include "detect/detect_result.h"
#include "head/wire_bytes.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "tools/tool_helpers.h"

namespace {

// Commands come in pairs, one to set and one to read back. The answers to 131 and 135 arrive
// through OnDeviceData, while 133 is answered directly by QueryCommand.
enum : int32_t {
    keCmdTemplates = 130,
    keCmdRequestTemplates = 131,
    keCmdOutputParam = 132,
    keCmdQueryOutputParam = 133,
    keCmdThirdParam = 134,
    keCmdRequestThirdParam = 135,
};
constexpr int32_t kTemplateListVersion = 1;
constexpr uint32_t kThirdParamBytes = 12;

// Appends four bytes, low byte first, whatever the host's byte order. Negative values keep their
// two's complement bits, so -1 becomes FF FF FF FF.
void PutI32(std::vector<uint8_t>& vet, int32_t nValue)
{
    const size_t n = vet.size();
    vet.resize(n + 4);
    QxWire::PutU32LE(vet.data() + n, static_cast<uint32_t>(nValue));
}

}  // namespace

bool QxCreateDetectCircle(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    return QxMakeTool<CQxDetectCircle>(ppIDetect, pParam, pIDevice);
}

// A false return may leave the device, engine and callback already held; the destructor releases
// whatever was taken, so nothing is undone here.
bool CQxDetectCircle::Init(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice)
{
    if (pIDevice == nullptr || pIDevice->GetDeviceType() != 1) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "UnSupport This Device");
        return false;
    }
    m_pIDevice = dynamic_cast<IQxDalboxDevice*>(pIDevice);
    if (m_pIDevice == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "UnSupport This Device");
        return false;
    }
    m_pIDevice->AddRef();
    if (pParam != nullptr) {
        m_pICaptureEngine = pParam->m_pIDataCaptureEngine;
        SafeAddRef(m_pICaptureEngine);
    }
    m_pCallBack = new CQxCircleCaptureCallback(this, this);
    // Registered before the template request below, so that the reply already has a receiver.
    m_pIDevice->SetDeviceCallBack(this);
    const int nSwitch = m_pIDevice->SwitchDetectMode(keDetectType_Circle, nullptr, 0);
    if (nSwitch != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Switch Circle %d", nSwitch);
        return false;
    }
    // The head answers with its stored list through OnDeviceData.
    m_pIDevice->SendCommand(keCmdRequestTemplates, nullptr, 0, true, -1);
    return true;
}

// Members may still be null here when Init stopped early, hence the checks.
CQxDetectCircle::~CQxDetectCircle()
{
    // A capture still running holds the callback: from now on its results reach nobody.
    if (m_pCallBack != nullptr) {
        m_pCallBack->Detach();
    }
    if (m_pIDevice != nullptr) {
        // The device is reference counted and may outlive the tool, so its plain pointer to this
        // object is withdrawn before the reference is given up.
        m_pIDevice->SetDeviceCallBack(nullptr);
    }
    SafeRelease(&m_pIDevice);
    m_oSink.SetCurrent(nullptr);
    m_oSink.ClearSink();
    SafeRelease(&m_pICaptureEngine);
    SafeRelease(&m_pCallBack);
}

void CQxDetectCircle::GetResolution(SQxVideoResolution* pResolution) { m_pIDevice->GetResolution(pResolution); }

bool CQxDetectCircle::IsAutoDetecting() { return m_pIDevice != nullptr && m_pIDevice->IsCapturing(); }

int CQxDetectCircle::GetAlgo(IQxEyeAlgo**) { return QXLD_E_NOT_SUPPORTED; }

int CQxDetectCircle::Detect()
{
    // The previous result goes first, so a failed upload or a missing engine does not leave an old
    // result for GetDetectResult to hand out.
    m_oSink.SetCurrent(nullptr);
    const int nUpload = UpdateDetectParam();
    if (nUpload != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectCircle: templates not uploaded (%d)", nUpload);
        return nUpload;
    }
    if (m_pICaptureEngine == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    IQxDetectResult* pIResult = nullptr;
    const int nResult = m_pICaptureEngine->Detect(m_pIDevice, keDetectType_Circle, &pIResult);
    m_oSink.SetCurrent(pIResult);
    return nResult;
}

// Unlike Detect, this path uploads no templates: edits reach the head only once UpdateDetectParam
// or Detect has run.
int CQxDetectCircle::StartAutoDetect(bool bStart)
{
    return QxToolAutoDetect(m_pICaptureEngine, m_pIDevice, keDetectType_Circle, m_pCallBack, bStart,
                            IsAutoDetecting(), "CQxDetectCircle");
}

void CQxDetectCircle::OnToolData(IQxUnknown*, IQxDetectResult* pIResult)
{
    if (pIResult == nullptr || pIResult->GetType() != keDetectType_Circle) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectCircle: result of kind %d dropped",
                             pIResult != nullptr ? pIResult->GetType() : -1);
        return;
    }
    m_oSink.Deliver(pIResult);
}

int CQxDetectCircle::ClearDetectParam()
{
    std::lock_guard<std::mutex> guard(m_mtxParam);
    m_vet3DCircleParam.clear();
    _MarkEdited();
    return 0;
}

int CQxDetectCircle::AddDetectParam(const SQx3DCircleParam& sParam)
{
    std::lock_guard<std::mutex> guard(m_mtxParam);
    m_vet3DCircleParam.push_back(sParam);
    // The tool-wide deviation replaces the caller's values, while the length of the list stays.
    // With the initial 5, a deviation list of 1, 2, 3 is stored as 5, 5, 5.
    for (int32_t& n : m_vet3DCircleParam.back().vetRDeviation) {
        n = m_nMaxRDeviation;
    }
    _MarkEdited();
    return 0;
}

// Later templates move down by one, so indexes the host noted earlier no longer match after a
// removal.
int CQxDetectCircle::RemoveDetectParam(uint32_t nIndex)
{
    std::lock_guard<std::mutex> guard(m_mtxParam);
    if (nIndex >= m_vet3DCircleParam.size()) {
        return QXLD_E_BAD_SLOT;
    }
    m_vet3DCircleParam.erase(m_vet3DCircleParam.begin() + nIndex);
    _MarkEdited();
    return 0;
}

// Applies to the templates already listed, those read from the head included, and to ones added
// later.
int CQxDetectCircle::SetMaxRDeviation(int32_t nDeviation)
{
    std::lock_guard<std::mutex> guard(m_mtxParam);
    m_nMaxRDeviation = nDeviation;
    for (SQx3DCircleParam& s : m_vet3DCircleParam) {
        for (int32_t& n : s.vetRDeviation) {
            n = nDeviation;
        }
    }
    _MarkEdited();
    return 0;
}

// The index is checked before the pointer: a bad index with a null pointer answers
// QXLD_E_BAD_SLOT.
int CQxDetectCircle::GetDetectParam(uint32_t nIndex, SQx3DCircleParam* pParam)
{
    std::lock_guard<std::mutex> guard(m_mtxParam);
    if (nIndex >= m_vet3DCircleParam.size()) {
        return QXLD_E_BAD_SLOT;
    }
    if (pParam == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pParam = m_vet3DCircleParam[nIndex];
    return 0;
}

int CQxDetectCircle::GetDetectParamCount()
{
    std::lock_guard<std::mutex> guard(m_mtxParam);
    return static_cast<int>(m_vet3DCircleParam.size());
}

// Layout: version and template count, then per template its type, nCount, the radii and the
// deviations. One template with nCount 2 takes 8 + 8 + 2 * 2 * 4 = 32 bytes. A list shorter than
// nCount is filled up with zeros, a longer one is cut.
std::vector<uint8_t> CQxDetectCircle::EncodeTemplates(const std::vector<SQx3DCircleParam>& vetParams)
{
    std::vector<uint8_t> vet;
    PutI32(vet, kTemplateListVersion);
    PutI32(vet, static_cast<int32_t>(vetParams.size()));
    for (const SQx3DCircleParam& s : vetParams) {
        PutI32(vet, s.eCircleType);
        PutI32(vet, s.nCount);
        // nCount values each, whatever the lists hold.
        for (const std::vector<int32_t>* pList : {&s.vetRadius, &s.vetRDeviation}) {
            for (int32_t i = 0; i < s.nCount; ++i) {
                PutI32(vet, static_cast<size_t>(i) < pList->size() ? (*pList)[static_cast<size_t>(i)] : 0);
            }
        }
    }
    return vet;
}

bool CQxDetectCircle::DecodeTemplates(const uint8_t* pData, uint32_t nLength, std::vector<SQx3DCircleParam>* pvetParams)
{
    QxWire::CQxWireReader r(pData, nLength);
    uint32_t nVersion = 0;
    uint32_t nCount = 0;
    // A template needs at least 8 bytes for its type and count, so a larger claim is refused
    // before the vector is allocated.
    if (!r.U32LE(&nVersion) || !r.U32LE(&nCount) || nCount > r.Left() / 8) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectCircle: template list of %u bytes claims %u templates",
                             nLength, nCount);
        return false;
    }
    std::vector<SQx3DCircleParam> vet(nCount);
    for (SQx3DCircleParam& s : vet) {
        uint32_t nType = 0;
        uint32_t nCircles = 0;
        // Each circle takes 8 bytes, a radius and a deviation. With 16 bytes left, 2 circles pass
        // and 3 are refused.
        if (!r.U32LE(&nType) || !r.U32LE(&nCircles) || nCircles > r.Left() / 8) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectCircle: template list of %u bytes ends inside a template",
                                 nLength);
            return false;
        }
        s.eCircleType = static_cast<int32_t>(nType);
        s.nCount = static_cast<int32_t>(nCircles);
        for (std::vector<int32_t>* pList : {&s.vetRadius, &s.vetRDeviation}) {
            pList->resize(nCircles);
            for (int32_t& n : *pList) {
                uint32_t v = 0;
                r.U32LE(&v);  // room checked above
                n = static_cast<int32_t>(v);
            }
        }
    }
    *pvetParams = std::move(vet);
    return true;
}

// The flag says that an upload is due; the count tells an upload whether the list moved while it
// was sending, which the flag, already set by then, could not show.
void CQxDetectCircle::_MarkEdited()
{
    m_bParamChanged = true;
    ++m_nParamEdits;
}

int CQxDetectCircle::UpdateDetectParam()
{
    // The list lock is not held across the upload: a library may hand the tool a reply (131)
    // on this thread, and its handler takes it.
    std::lock_guard<std::mutex> upload(m_mtxParamSend);
    std::vector<uint8_t> vet;
    uint64_t nEdits = 0;
    {
        std::lock_guard<std::mutex> guard(m_mtxParam);
        if (!m_bParamChanged) {
            return 0;
        }
        // The bytes and the edit count are taken under the same lock, so they describe the same
        // list.
        vet = EncodeTemplates(m_vet3DCircleParam);
        nEdits = m_nParamEdits;
    }
    const int nResult =
        m_pIDevice->SendCommand(keCmdTemplates, vet.data(), static_cast<uint32_t>(vet.size()), true, -1);
    // A failed send leaves the flag set, so the next call tries again. If the count was 7 at the
    // copy and an edit made it 8, the flag also stays set and the newer list goes out next time.
    if (nResult == 0) {
        std::lock_guard<std::mutex> guard(m_mtxParam);
        // A list changed during the upload (an edit, a reply 131) is not the one sent.
        if (m_nParamEdits == nEdits) {
            m_bParamChanged = false;
        }
    }
    return nResult;
}

int CQxDetectCircle::OnDeviceData(int32_t nCommand, const void* pData, uint32_t nLength)
{
    if (nCommand == keCmdRequestTemplates) {
        std::vector<SQx3DCircleParam> vet;
        if (pData == nullptr || !DecodeTemplates(static_cast<const uint8_t*>(pData), nLength, &vet)) {
            return 0;  // the list stays as it was
        }
        std::lock_guard<std::mutex> guard(m_mtxParam);
        // The reply replaces local edits not yet uploaded. A valid reply with no templates empties
        // the list.
        m_vet3DCircleParam = std::move(vet);
        m_bParamChanged = false;
        ++m_nParamEdits;
        return 0;
    }
    if (nCommand == keCmdRequestThirdParam) {
        if (pData == nullptr || nLength != kThirdParamBytes) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectCircle: third parameter reply of %u bytes ignored",
                                 nLength);
            return 0;
        }
        std::lock_guard<std::mutex> guard(m_mtxOutput);
        std::memcpy(m_fThirdParam, pData, kThirdParamBytes);
    }
    return 0;
}

int CQxDetectCircle::SetDetectOutputParam(double dValue, bool bFlag)
{
    // m_mtxOutput is not held across the command: a library may hand the tool a reply (135) on
    // this thread, and its handler takes it. One send at a time: the record kept is the last sent.
    std::lock_guard<std::mutex> send(m_mtxOutputSend);
    uint8_t byRecord[sizeof(SQxCircleOutputParam)];
    {
        std::lock_guard<std::mutex> guard(m_mtxOutput);
        m_sOutputParam.dOutputValue = dValue;
        m_sOutputParam.nOutputFlag = bFlag ? 1 : 0;
        // The send works from this copy, as a reply may change the record meanwhile. nReserved
        // goes out as the last query left it, zero before the first.
        std::memcpy(byRecord, &m_sOutputParam, sizeof(byRecord));
    }
    return m_pIDevice->SendCommand(keCmdOutputParam, byRecord, sizeof(byRecord), true, -1);
}

// Both outputs stay untouched when the query fails. A flag value other than 1 reads as false.
int CQxDetectCircle::GetDetectOutputParam(double* pdValue, bool* pbFlag)
{
    if (pdValue == nullptr || pbFlag == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    SQxDalboxNotifyData sReply{};
    const int nResult = m_pIDevice->QueryCommand(keCmdQueryOutputParam, nullptr, 0, &sReply);
    if (nResult == 0) {
        std::lock_guard<std::mutex> guard(m_mtxOutput);
        std::memcpy(&m_sOutputParam, sReply.byData, sizeof(m_sOutputParam));
        *pdValue = m_sOutputParam.dOutputValue;
        *pbFlag = m_sOutputParam.nOutputFlag == 1;
    }
    return nResult;
}

int CQxDetectCircle::SetThirdDetectParam(const float* pfValues)
{
    if (pfValues == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return m_pIDevice->SendCommand(keCmdThirdParam, pfValues, kThirdParamBytes, true, -1);
}

// Copies the values last stored by a reply 135, which are zeros until one has arrived. The lock is
// taken after the command because the reply handler needs it too.
int CQxDetectCircle::GetThirdDetectParam(float* pfValues)
{
    if (pfValues == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    const int nResult = m_pIDevice->SendCommand(keCmdRequestThirdParam, nullptr, 0, true, -1);
    if (nResult == 0) {
        std::lock_guard<std::mutex> guard(m_mtxOutput);
        std::memcpy(pfValues, m_fThirdParam, kThirdParamBytes);
    }
    return nResult;
}
