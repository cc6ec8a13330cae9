/*
 * Relays mark settings to the infrared head and passes its mark results on to the sink. Init picks
 * one of two paths by device type: a Dalbox head (type 1) is switched into the mark mode, a
 * Kestrin head (type 4) is driven by numbered sub-commands and registers. Results from both meet
 * in OnMarkResult, raw blocks being converted first. Most settings need a Kestrin head and answer
 * QXLD_E_NOT_SUPPORTED on a Dalbox. Init must succeed before the other operations are used.
 */
#include "tools/infrared/detect_infrared_mark.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "capture/data_capture_engine.h"
#include "detect/trellon_infrared_mark_result.h"
#include "head/chain/dalbox_device.h"
#include "head/chain/trellon_device.h"
#include "head/wire_bytes.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "tools/tool_helpers.h"

namespace {

constexpr int32_t kMarkCommand = 100;
constexpr int32_t kReadRegister = 1;
constexpr int32_t kWriteRegister = 2;
constexpr uint32_t kRegSaturation = 0x610000;
constexpr uint32_t kCapabilityInfraredMark = 0x40;
constexpr int32_t kDalboxDiameter = 103;

}  // namespace

bool QxCreateDetectInfraredMark(bool bMark, const SQxDetectCreateParam* pParam, IQxDevice* pIDevice,
                                IQxDetect** ppIDetect)
{
    return QxMakeTool<CQxDetectInfraredMark>(ppIDetect, bMark, pParam, pIDevice);
}

bool CQxDetectInfraredMark::Init(bool bMark, const SQxDetectCreateParam* pParam, IQxDevice* pIDevice)
{
    // A null device gets kind 0 and is refused together with the unsupported types.
    const int nKind = pIDevice != nullptr ? pIDevice->GetDeviceType() : 0;
    if (nKind != 1 && nKind != 4) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "UnSupport This Device");
        return false;
    }
    m_pIDevice = pIDevice;
    // References are taken before the head is set up, so a later failure in Init leaves them to
    // the destructor.
    m_pIDevice->AddRef();
    if (pParam != nullptr) {
        m_pICaptureEngine = pParam->m_pIDataCaptureEngine;
        SafeAddRef(m_pICaptureEngine);
    }
    m_pCallBack = new CQxInfraredMarkCaptureCallback(this, this);
    if (nKind == 1) {
        auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(pIDevice);
        uint8_t byMode[4];
        // The mode parameter travels as four little-endian bytes: 01 00 00 00 for bMark, 02 00 00
        // 00 otherwise.
        QxWire::PutU32LE(byMode, bMark ? 1 : 2);
        const int nSwitch = pIDalbox != nullptr ? pIDalbox->SwitchDetectMode(keDetectType_InfraredMark, byMode, 4)
                                                : QXLD_E_NOT_SUPPORTED;
        if (nSwitch != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Switch Infrared Mark %d", nSwitch);
            return false;
        }
        return true;
    }
    // The capability bit is tested before the cast, and both must hold: the bit says that the head
    // can find marks, the interface is what the commands go through.
    if ((pIDevice->GetDetectCapability() & kCapabilityInfraredMark) == 0 || _Kestrin() == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "No Infrared Mark Device");
        return false;
    }
    const int32_t nType = 1;
    _MarkCommand(keMarkType, &nType, 4, nullptr, 0);
    return true;
}

CQxDetectInfraredMark::~CQxDetectInfraredMark()
{
    // A capture still running holds the callback: from now on its results reach nobody.
    if (m_pCallBack != nullptr) {
        m_pCallBack->Detach();
    }
    SafeRelease(&m_pIDevice);
    m_oSink.SetCurrent(nullptr);
    m_oSink.ClearSink();
    SafeRelease(&m_pICaptureEngine);
    SafeRelease(&m_pCallBack);
}

IQxTrellonDevice* CQxDetectInfraredMark::_Kestrin()
{
    if (m_pIDevice == nullptr || m_pIDevice->GetDeviceType() != 4) {
        return nullptr;
    }
    return dynamic_cast<IQxTrellonDevice*>(m_pIDevice);
}

int CQxDetectInfraredMark::_MarkCommand(uint32_t nSub, const void* pData, uint32_t nLength, void* pReply,
                                        uint32_t nReply)
{
    IQxTrellonDevice* pIHead = _Kestrin();
    if (pIHead == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // The packet is the sub-command as a little-endian word, followed by the data copied byte for
    // byte. Setting a diameter of 12 gives 02 00 00 00 0C 00 00 00 on a little-endian host. The
    // data's byte order is therefore up to the caller.
    std::vector<uint8_t> vet(4 + static_cast<size_t>(nLength));
    QxWire::PutU32LE(vet.data(), nSub);
    // Queries pass a null pointer with length 0, which must not reach memcpy.
    if (nLength > 0) {
        std::memcpy(vet.data() + 4, pData, nLength);
    }
    return pIHead->SendCommand(kMarkCommand, vet.data(), static_cast<int32_t>(vet.size()), pReply, nReply);
}

void CQxDetectInfraredMark::GetResolution(SQxVideoResolution* pResolution) { m_pIDevice->GetResolution(pResolution); }

int CQxDetectInfraredMark::GetAlgo(IQxEyeAlgo**) { return QXLD_E_NOT_SUPPORTED; }

bool CQxDetectInfraredMark::IsAutoDetecting()
{
    // The state is asked from the head each time, so no flag here can drift from it.
    if (IQxTrellonDevice* pIHead = _Kestrin()) {
        return pIHead->IsCapturing();
    }
    auto* pIDalbox = m_pIDevice != nullptr && m_pIDevice->GetDeviceType() == 1 ? dynamic_cast<IQxDalboxDevice*>(m_pIDevice)
                                                                               : nullptr;
    return pIDalbox != nullptr && pIDalbox->IsCapturing();
}

int CQxDetectInfraredMark::Detect()
{
    // The previous result goes first, so a call that fails early does not leave an old one to be
    // read by GetDetectResult.
    m_oSink.SetCurrent(nullptr);
    if (m_pICaptureEngine == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    IQxDetectResult* pIResult = nullptr;
    const int nResult = m_pICaptureEngine->Detect(m_pIDevice, keDetectType_InfraredMark, &pIResult);
    m_oSink.SetCurrent(pIResult);
    return nResult;
}

int CQxDetectInfraredMark::StartAutoDetect(bool bStart)
{
    return QxToolAutoDetect(m_pICaptureEngine, m_pIDevice, keDetectType_InfraredMark, m_pCallBack, bStart,
                            IsAutoDetecting(), "CQxDetectInfraredMark");
}

void CQxDetectInfraredMark::OnMarkResult(IQxDetectResult* pIResult)
{
    // A null result gets type -1 and is dropped by the same test as a foreign kind.
    const int32_t nType = pIResult != nullptr ? pIResult->GetType() : -1;
    if (nType != keDetectType_InfraredMark && nType != keDetectType_InfraredFaceMark) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectInfraredMark: result of kind %d dropped", nType);
        return;
    }
    m_oSink.Deliver(pIResult);
}

void CQxDetectInfraredMark::OnMarkBlock(IQxDataBlock* pIDataBlock)
{
    // The cast gives null for a null block as well as for a block of another type, and both are
    // ignored without a log entry.
    auto* pIMarks = dynamic_cast<IQxXilinxInfraredMarkDataBlock*>(pIDataBlock);
    QxRef<IQxDetectInfraredMarkResult> result;
    if (pIMarks == nullptr || !QxCreateTrellonInfraredMarkResult(pIMarks, result.Out())) {
        return;
    }
    // A converted block passes the same type check as a finished result. The local reference ends
    // with this method, after the delivery.
    OnMarkResult(result.Get());
}

int CQxDetectInfraredMark::SetMarkDiameter(int32_t nDiameter)
{
    // The diameter is the one setting here with a Dalbox path, under a command number of its own.
    // Reading it back needs a Kestrin head.
    if (m_pIDevice != nullptr && m_pIDevice->GetDeviceType() == 1) {
        auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(m_pIDevice);
        return pIDalbox != nullptr ? pIDalbox->SendCommand(kDalboxDiameter, &nDiameter, 4, true, -1)
                                   : QXLD_E_NOT_SUPPORTED;
    }
    return _MarkCommand(keSetDiameter, &nDiameter, 4, nullptr, 0);
}

int CQxDetectInfraredMark::GetMarkDiameter(int32_t* pnDiameter)
{
    if (pnDiameter == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return _MarkCommand(keGetDiameter, nullptr, 0, pnDiameter, 4);
}

int CQxDetectInfraredMark::SetMarkSatureate(int32_t nSaturation)
{
    IQxTrellonDevice* pIHead = _Kestrin();
    if (pIHead == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // Saturation is a register of the head, not a mark sub-command, so it bypasses _MarkCommand.
    // The packet holds the address and then the value, both little-endian: a value of 5 gives 00
    // 00 61 00 05 00 00 00.
    uint8_t byData[8];
    QxWire::PutU32LE(byData, kRegSaturation);
    QxWire::PutU32LE(byData + 4, static_cast<uint32_t>(nSaturation));
    return pIHead->SendCommand(kWriteRegister, byData, sizeof(byData), nullptr, 0);
}

int CQxDetectInfraredMark::GetMarkSatureate(int32_t* pnSaturation)
{
    IQxTrellonDevice* pIHead = _Kestrin();
    if (pIHead == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pnSaturation == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byAddress[4];
    QxWire::PutU32LE(byAddress, kRegSaturation);
    // A read sends the address alone, and the four reply bytes go straight into the caller's
    // integer.
    return pIHead->SendCommand(kReadRegister, byAddress, sizeof(byAddress), pnSaturation, 4);
}

int CQxDetectInfraredMark::EnableTraceMark(bool bEnable)
{
    // The flag is widened to four bytes, the size the other single-value settings send.
    const int32_t nValue = bEnable ? 1 : 0;
    return _MarkCommand(keEnableTrace, &nValue, 4, nullptr, 0);
}

int CQxDetectInfraredMark::IsEnableTraceMark(bool* pbEnable)
{
    if (_Kestrin() == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pbEnable == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // The buffer starts at zero, so a failed command that writes no reply reports tracing as off.
    // The caller has to check the return value to tell the two apart.
    uint8_t byValue[4] = {};
    const int nResult = _MarkCommand(keIsEnableTrace, nullptr, 0, byValue, sizeof(byValue));
    *pbEnable = byValue[0] != 0;
    return nResult;
}

int CQxDetectInfraredMark::SetMarkTraceDistance(float fDistance)
{
    // The float's four bytes are sent as they lie in memory, without conversion to an integer.
    return _MarkCommand(keSetTraceDistance, &fDistance, 4, nullptr, 0);
}

int CQxDetectInfraredMark::GetMarkTraceDistance(float* pfDistance)
{
    if (_Kestrin() == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pfDistance == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return _MarkCommand(keGetTraceDistance, nullptr, 0, pfDistance, 4);
}

int CQxDetectInfraredMark::ResetMarkSequenceID(const uint32_t* pIDs, uint32_t nCount)
{
    if (_Kestrin() == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // A null list is accepted with a count of 0; the packet then carries just that zero count.
    if (nCount > kMaxSequenceIDs || (nCount > 0 && pIDs == nullptr)) {
        return QXLD_E_INVALID_ARG;
    }
    // The count comes first, then one little-endian word per number. Two numbers make 12 bytes
    // here and 16 once _MarkCommand has put its sub-command in front.
    std::vector<uint8_t> vet(4 + 4 * static_cast<size_t>(nCount));
    QxWire::PutU32LE(vet.data(), nCount);
    for (uint32_t i = 0; i < nCount; ++i) {
        QxWire::PutU32LE(vet.data() + 4 + 4 * static_cast<size_t>(i), pIDs[i]);
    }
    return _MarkCommand(keResetSequence, vet.data(), static_cast<uint32_t>(vet.size()), nullptr, 0);
}

int CQxDetectInfraredMark::GetMarkSequenceID(uint32_t* pIDs, uint32_t* pnCount)
{
    if (_Kestrin() == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pnCount == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // *pnCount is the capacity of pIDs on entry and the head's count on return, so the capacity is
    // saved before it is overwritten.
    const uint32_t nCapacity = *pnCount;
    uint32_t nHead = 0;
    int nResult = _MarkCommand(keGetSequenceCount, nullptr, 0, &nHead, 4);
    if (nResult != 0) {
        return nResult;
    }
    // The count comes from the head and sizes the buffer below, so it is bounded first. At the
    // limit of 65536 the buffer takes 262148 bytes.
    if (nHead > kMaxSequenceIDs) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectInfraredMark: head reports %u sequence numbers", nHead);
        return QXLD_E_SHORT_PACKET;
    }
    *pnCount = nHead;
    // With a null list or zero capacity the call is a pure count query, which lets a caller size
    // its array and call again.
    if (pIDs == nullptr || nHead == 0 || nCapacity == 0) {
        return 0;
    }
    // The reply has one word ahead of the numbers, hence the extra element and the copy from word
    // 1. With 5 numbers and room for 3, 24 bytes are requested, words 1 to 3 are copied and
    // *pnCount still says 5.
    std::vector<uint32_t> vetWords(static_cast<size_t>(nHead) + 1, 0);
    nResult = _MarkCommand(keGetSequence, nullptr, 0, vetWords.data(), static_cast<uint32_t>(vetWords.size() * 4));
    if (nResult == 0) {
        std::copy_n(vetWords.begin() + 1, std::min(nHead, nCapacity), pIDs);
    }
    // If this second command fails, pIDs is untouched but *pnCount already holds the head's count.
    return nResult;
}
