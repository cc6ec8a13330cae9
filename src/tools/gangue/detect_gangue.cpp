/*
 * Passes host settings to the head and takes in what the head reports. Settings leave through
 * _Send and are read back through _Query, with small numbers packed by CQxMemFile into fixed-size
 * blocks. Init switches the head's mode and then registers the tool, after which OnDeviceData can
 * arrive on another thread. There, notification 136 opens the frame gate in m_pCallBack, and 137
 * replaces the object list and closes the gate. The list is shared with GetObjResult under
 * m_oLock.
 */
#include "tools/gangue/detect_gangue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "kernel/log.h"
#include "kernel/mem_file.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr int32_t kCmdSetParam = 123;
constexpr int32_t kCmdGetParam = 124;
constexpr int32_t kCmdIsCalibrated = 125;
constexpr int32_t kCmdCalibrate = 126;
constexpr int32_t kCmdSetPLC = 46;
constexpr int32_t kCmdGetPLC = 47;
constexpr int32_t kCmdSetInterval = 128;
constexpr int32_t kCmdGetInterval = 129;
constexpr int32_t kCmdSetSpeed = 98;
constexpr int32_t kCmdGetSpeed = 99;
constexpr int32_t kCmdSetBaseFilter = 147;
constexpr int32_t kCmdGetBaseFilter = 148;
constexpr int32_t kPacketLoadBegins = 136;
constexpr int32_t kPacketObjectList = 137;
constexpr uint32_t kPLCTextSize = 16;

// The first 4 or 8 reply bytes, least significant first.
template <typename T>
T ReplyValue(const SQxDalboxNotifyData& sReply)
{
    // The stream reads the reply array in place, and T decides how many bytes are taken: 4 for an
    // int32_t, 8 for a double.
    CQxMemFile oFile(sReply.byData, sizeof(sReply.byData));
    oFile.Open(CQxMemFile::keModeRead);
    T value{};
    MemFileRead(&oFile, &value);
    return value;
}

}  // namespace

// The head is told to forget this tool first, and only if Init got as far as registering. The
// capture callback is reference counted and may outlive the tool, so it is detached before the
// reference is dropped.
CQxDetectGangue::~CQxDetectGangue()
{
    if (m_bRegistered) {
        if (IQxDalboxDevice* p = m_oCore.Dalbox("CQxDetectGangue")) {
            p->SetDeviceCallBack(nullptr);
        }
    }
    if (m_pCallBack != nullptr) {
        m_pCallBack->Detach();
    }
    SafeRelease(&m_pCallBack);
}

bool CQxDetectGangue::Init(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice)
{
    if (!m_oCore.Hold(pParam, pIDevice, "Do not Support This Device")) {
        return false;
    }
    // Created before the tool registers with the head, because OnDeviceData uses m_pCallBack
    // without checking it for null.
    m_pCallBack = new CQxGangueDataCaptureCallback(this, this);
    IQxDalboxDevice* pIDalbox = m_oCore.Dalbox("CQxDetectGangue::Init");
    // A missing Dalbox interface is turned into an error code here, so both failures leave through
    // the same log line and pIDalbox is known to be valid below.
    const int nResult = pIDalbox != nullptr ? pIDalbox->SwitchDetectMode(keDetectType_Gangue, nullptr, 0)
                                            : QXLD_E_NOT_SUPPORTED;
    if (nResult != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Switch Gangue %d", nResult);
        return false;
    }
    pIDalbox->SetDeviceCallBack(this);
    // Set only after the registration, so that the destructor of a tool whose Init failed earlier
    // does not clear a receiver it never installed.
    m_bRegistered = true;
    return true;
}

int CQxDetectGangue::GetAlgo(IQxEyeAlgo** ppIEyeAlgo)
{
    (void)ppIEyeAlgo;
    return QXLD_E_NO_ALGO;
}

// The device interface is fetched for each command; without one the setters answer
// QXLD_E_NOT_SUPPORTED.
int CQxDetectGangue::_Send(int32_t nCommand, const void* pData, uint32_t nLength)
{
    IQxDalboxDevice* p = m_oCore.Dalbox("CQxDetectGangue");
    return p != nullptr ? p->SendCommand(nCommand, pData, nLength, true, -1) : QXLD_E_NOT_SUPPORTED;
}

int CQxDetectGangue::_Query(int32_t nCommand, const void* pData, uint32_t nLength, SQxDalboxNotifyData* pReply)
{
    IQxDalboxDevice* p = m_oCore.Dalbox("CQxDetectGangue");
    return p != nullptr ? p->QueryCommand(nCommand, pData, nLength, pReply) : QXLD_E_NOT_SUPPORTED;
}

int CQxDetectGangue::SetDetectParam(const SQxLdGangueDetectParam* pParam)
{
    if (pParam == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    // 1024 is only the starting room of a buffer that can grow. The length sent is the number of
    // bytes written, not the size of the buffer.
    CQxMemFile oFile(1024);
    oFile.Open(CQxMemFile::keModeWriteGrow);
    oFile.Write(pParam->byData, sizeof(pParam->byData));
    return _Send(kCmdSetParam, oFile.GetBuffer(), oFile.GetFileSize());
}

int CQxDetectGangue::GetDetectParam(SQxLdGangueDetectParam* pParam)
{
    if (pParam == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    SQxDalboxNotifyData sReply{};
    const int nResult = _Query(kCmdGetParam, nullptr, 0, &sReply);
    if (nResult == 0) {
        // The caller's array sets the copy length, so it must not be larger than the reply's.
        // After a failed query the caller's data stays untouched.
        std::memcpy(pParam->byData, sReply.byData, sizeof(pParam->byData));
    }
    return nResult;
}

int CQxDetectGangue::Calibration() { return _Send(kCmdCalibrate, nullptr, 0); }

// A failed query also answers false, so false does not tell an uncalibrated head from one that did
// not reply.
bool CQxDetectGangue::IsCalibration()
{
    SQxDalboxNotifyData sReply{};
    return _Query(kCmdIsCalibrated, nullptr, 0, &sReply) == 0 && ReplyValue<int32_t>(sReply) != 0;
}

int CQxDetectGangue::SetPLCNetwork(const char* szAddress)
{
    if (szAddress == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    // Never more of the caller's text than it holds: up to its terminator, zero-filled.
    char szBlock[kPLCTextSize] = {};
    // A text of 15 characters leaves one zero at the end; one of 16 or more fills the block and is
    // sent without a terminator.
    std::memcpy(szBlock, szAddress, strnlen(szAddress, kPLCTextSize));
    return _Send(kCmdSetPLC, szBlock, kPLCTextSize);
}

// szAddress is both input and output: its present text goes out with the query, and the answer
// overwrites it. It must therefore hold readable text on entry and have room for 16 bytes.
int CQxDetectGangue::GetPLCNetwork(char* szAddress)
{
    if (szAddress == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    SQxDalboxNotifyData sReply{};
    char szBlock[kPLCTextSize] = {};
    std::memcpy(szBlock, szAddress, strnlen(szAddress, kPLCTextSize));
    const int nResult = _Query(kCmdGetPLC, szBlock, kPLCTextSize, &sReply);
    if (nResult == 0) {
        // The head answers with four single bytes. At their longest they print as four three-digit
        // numbers and three dots, 15 characters, which with the terminator just fills the 16
        // bytes.
        std::snprintf(szAddress, kPLCTextSize, "%u.%u.%u.%u", unsigned{sReply.byData[0]}, unsigned{sReply.byData[1]},
                      unsigned{sReply.byData[2]}, unsigned{sReply.byData[3]});
    }
    return nResult;
}

int CQxDetectGangue::SetPointInterval(int32_t nInterval)
{
    // The stream writes directly into this array, so the array is what gets sent, always at its
    // full 4 bytes.
    uint8_t by[4] = {};
    CQxMemFile oFile(by, sizeof(by));
    oFile.Open(CQxMemFile::keModeWrite);
    MemFileWrite(&oFile, nInterval);
    return _Send(kCmdSetInterval, by, sizeof(by));
}

int CQxDetectGangue::GetPointInterval(int32_t* pnInterval)
{
    if (pnInterval == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    SQxDalboxNotifyData sReply{};
    const int nResult = _Query(kCmdGetInterval, nullptr, 0, &sReply);
    if (nResult == 0) {
        *pnInterval = ReplyValue<int32_t>(sReply);
    }
    return nResult;
}

int CQxDetectGangue::SetConveyorBeltSpeed(double dSpeed)
{
    // Packed like the point interval, but as an 8-byte double; GetConveyorBeltSpeed reads back the
    // same width.
    uint8_t by[8] = {};
    CQxMemFile oFile(by, sizeof(by));
    oFile.Open(CQxMemFile::keModeWrite);
    MemFileWrite(&oFile, dSpeed);
    return _Send(kCmdSetSpeed, by, sizeof(by));
}

int CQxDetectGangue::GetConveyorBeltSpeed(double* pdSpeed)
{
    if (pdSpeed == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    SQxDalboxNotifyData sReply{};
    const int nResult = _Query(kCmdGetSpeed, nullptr, 0, &sReply);
    if (nResult == 0) {
        *pdSpeed = ReplyValue<double>(sReply);
    }
    return nResult;
}

int CQxDetectGangue::EnableFilterBaseHeight(bool bEnable)
{
    uint8_t by[4] = {};
    CQxMemFile oFile(by, sizeof(by));
    oFile.Open(CQxMemFile::keModeWrite);
    // The switch travels as a 4-byte integer, not as a bool, whose size is left to the compiler.
    MemFileWrite(&oFile, static_cast<int32_t>(bEnable ? 1 : 0));
    return _Send(kCmdSetBaseFilter, by, sizeof(by));
}

int CQxDetectGangue::IsEnableFilterBaseHeight(bool* pbEnable)
{
    if (pbEnable == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    SQxDalboxNotifyData sReply{};
    // Only the first reply byte is looked at, and a value other than zero counts as enabled.
    const int nResult = _Query(kCmdGetBaseFilter, nullptr, 0, &sReply);
    if (nResult == 0) {
        *pbEnable = sReply.byData[0] != 0;
    }
    return nResult;
}

// The caller gets its own copy, made under the lock. Reading does not empty the list, so repeated
// calls give the same objects until the head sends the next list.
void CQxDetectGangue::GetObjResult(std::vector<SQxLdGangueObjResult>* pvetResult)
{
    if (pvetResult == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    *pvetResult = m_vetGangueObjResult;
}

// Trusts the packet's length over its announced count. With a count of 5 in 604 bytes, (604 - 4) /
// 200 = 3 records are present, so 3 are returned and the answer is false. A count of zero or less
// gives an empty list and true.
bool QxDecodeGangueObjects(const void* pData, uint32_t nLength, std::vector<SQxLdGangueObjResult>* pvetList)
{
    pvetList->clear();
    // Null data is read as an empty packet, whatever length came with it; the count then cannot be
    // read and the result is false.
    CQxMemFile oFile(pData, pData != nullptr ? nLength : 0);
    oFile.Open(CQxMemFile::keModeRead);
    int32_t nCount = 0;
    const bool bCount = MemFileRead(&oFile, &nCount);
    // Only whole records the packet holds reach the host.
    const uint32_t nPresent = (oFile.GetFileSize() - oFile.GetPos()) / sizeof(SQxLdGangueObjResult);
    // Counts below 1 are sorted out before the cast, since a negative number would turn into a
    // huge unsigned one.
    const uint32_t nTake = nCount < 1 ? 0 : std::min(static_cast<uint32_t>(nCount), nPresent);
    pvetList->resize(nTake);
    for (SQxLdGangueObjResult& s : *pvetList) {
        uint32_t nSize = sizeof(s.byData);
        oFile.Read(s.byData, nSize);
    }
    if (!bCount || (nCount > 0 && nTake < static_cast<uint32_t>(nCount))) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Gangue: object list of %u bytes announces %d objects, holds %u",
                             nLength, nCount, nTake);
        return false;
    }
    return true;
}

// A list that came short still replaces the old one with the records it did hold. Decoding happens
// before the lock is taken, and the swap keeps the locked part short; the old list is freed after
// the guard has let go, because vetList was declared first.
void CQxDetectGangue::_TakeObjectList(const void* pData, uint32_t nLength)
{
    std::vector<SQxLdGangueObjResult> vetList;
    QxDecodeGangueObjects(pData, nLength, &vetList);
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetGangueObjResult.swap(vetList);
}

int CQxDetectGangue::OnDeviceData(int32_t nCommand, const void* pData, uint32_t nLength)
{
    if (nCommand == kPacketObjectList) {
        _TakeObjectList(pData, nLength);
        // The new list is already in place when the gate closes, so a host that notices frames
        // stopping finds the objects of the load just finished.
        m_pCallBack->SetDeliver(false);
        return 0;
    }
    if (nCommand == kPacketLoadBegins) {
        m_pCallBack->SetDeliver(true);
    }
    return -1;
}

void CQxDetectGangue::OnToolData(IQxUnknown*, IQxDetectResult* pIResult) { m_oCore.Deliver(pIResult); }

// On failure the caller's pointer is set to null and the half-built tool is released, which runs
// its destructor and undoes what Init had done so far.
bool QxCreateDetectGangue(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    if (ppIDetect == nullptr) {
        return false;
    }
    auto* pTool = new (std::nothrow) CQxDetectGangue();
    if (pTool == nullptr || !pTool->Init(pParam, pIDevice)) {
        SafeRelease(&pTool);
        *ppIDetect = nullptr;
        return false;
    }
    *ppIDetect = pTool;
    return true;
}
