/*
 * Moves calibration data between the host and a head through one command executer. Small
 * fixed-size values travel as registers, while maps and blocks travel as data areas, chosen by
 * address or, where a capability bit allows, by number. Writing the left or right map, the colour
 * block or the Q matrix also sets a bit in a flag word stored on the head; Init loads that word
 * once and later questions are answered from the copy in memory. Init must succeed before other
 * calls, because they use the executer without testing it. One recursive lock covers the area
 * transfers and the flag updates.
 */
#include "head/features/xilinx_calib_data_opera.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "head/wire_bytes.h"
#include "head/xilinx_calib_map_area.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_reg_value.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

using QxLogUtils::PrintLog;

namespace {

// Null pointers get this code, while negative sizes get QXLD_E_INVALID_ARG, so callers can tell
// the two apart.
constexpr int kNullInput = -79993;
// Returned for a Q matrix whose download flag is not set.
constexpr int kNeverWritten = -79921;
constexpr uint32_t kReg3DRef = 0x300084;
constexpr uint32_t k3DRefBytes = 24;
constexpr uint32_t kRegRGBCamInfo = 0x300300;
constexpr uint32_t kRegRGBRTMatrix = 0x300310;
constexpr uint32_t kRGBCamInfoBytes = 16;
constexpr uint32_t kRGBRTMatrixBytes = 48;
constexpr uint32_t kRegRGBTuTv = 0x4000AC;
constexpr uint32_t kRegParallaxOffset = 0x4000C4;
constexpr uint32_t kRegLaserFilterY = 0x600164;
constexpr uint32_t kRegLaserFilterZ = 0x600168;
constexpr uint32_t kLaserFilterBytes = 16;
constexpr uint32_t kRegFittingIntpLeft = 0x700050;
constexpr uint32_t kRegFittingIntpRight = 0x700054;
constexpr uint32_t kRegHeadLinkSpeed = 0x710018;
constexpr uint32_t kCenterMapArea = 0xC000000;
constexpr uint32_t kCenterMapNumber = 5;
constexpr uint32_t kCModeMapArea[2] = {0xF000000, 0xE000000};  // right, left
// Must keep the order of the areas above: the same index picks an address on one head and a number
// on another.
constexpr uint32_t kCModeMapNumber[2] = {4, 3};
// The bools index directly, so C-mode right is [1][0], area 0x16100000 and number 11.
constexpr uint32_t kFittingArea[2][2] = {{0x11100000, 0x11000000}, {0x16100000, 0x16000000}};  // [C-mode][left]
constexpr uint32_t kFittingNumber[2][2] = {{7, 6}, {11, 10}};
constexpr uint32_t kColorCalibArea = 0x5000000;
constexpr uint32_t kColorCalibBytes = 1024;
// Starts right behind the 1024 bytes of the colour block, so that block cannot grow without
// running into the matrix.
constexpr uint32_t kQMatrixArea = 0x5000400;
constexpr uint32_t kQMatrixBytes = 256;
constexpr uint32_t kFlagArea = 0x1FEFFFFF;
constexpr uint32_t kFlagBytes = 512;
constexpr uint32_t kFlagMaps = 0x1;
constexpr uint32_t kFlagColorCalib = 0x2;
constexpr uint32_t kFlagQMatrix = 0x4;
constexpr uint32_t kCapCenterMapQuery = 0x1000002;  // bits 24 and 1
constexpr uint32_t kCapCModeMaps = 0x10000;         // bit 16
constexpr uint32_t kCapSparseMaps = 0x800000;       // bit 23
constexpr uint32_t kFastLinkSpeed = 1000;
constexpr uint32_t kFrameBytes = 16;  // "QXDB", length, version, "QXDE"

// A framed data block ("QXDB", length, version 1, data, "QXDE") in a zero-filled area buffer.
std::vector<uint8_t> BuildFramedBlock(const void* pData, uint32_t nLength, uint32_t nAreaBytes)
{
    // The area must hold nLength + 16 bytes; this is not tested here, so the callers have to
    // ensure it.
    std::vector<uint8_t> vet(nAreaBytes, 0);
    std::memcpy(vet.data(), "QXDB", 4);
    // The length field counts the version word as well as the data: 100 bytes of data store 104,
    // and the end mark begins at byte 112.
    QxWire::PutU32LE(vet.data() + 4, 4 + nLength);
    QxWire::PutU32LE(vet.data() + 8, 1);
    if (nLength != 0) {
        std::memcpy(vet.data() + 12, pData, nLength);
    }
    std::memcpy(vet.data() + 12 + nLength, "QXDE", 4);
    return vet;
}

// The data of a framed block that lies whole inside the buffer; false when damaged.
bool ParseFramedBlock(const std::vector<uint8_t>& vet, const uint8_t** ppData, uint32_t* pnLength)
{
    if (vet.size() < kFrameBytes || std::memcmp(vet.data(), "QXDB", 4) != 0) {
        return false;
    }
    const uint32_t nField = QxWire::GetU32LE(vet.data() + 4);
    // The lower bound keeps nField - 4 from wrapping, and the 64-bit sum keeps a huge field from
    // passing as a small one. In a 1024-byte buffer the field may be at most 1012. These tests
    // must come before the end mark is read at an offset taken from the field.
    if (nField < 4 || static_cast<uint64_t>(nField) + 12 > vet.size() ||
        std::memcmp(vet.data() + 8 + nField, "QXDE", 4) != 0 || QxWire::GetU32LE(vet.data() + 8) != 1) {
        return false;
    }
    *ppData = vet.data() + 12;
    *pnLength = nField - 4;
    // *ppData points into the vector, so it is valid only while the vector lives and is not
    // resized.
    return true;
}

}  // namespace

// Gives back the reference that Init took.
CQxXilinxCalibDataOpera::~CQxXilinxCalibDataOpera() { SafeRelease(&m_pIExecuter); }

// Refuses a null executer before it changes anything. A null resolution or capability leaves the
// member at its initial value, and the data store argument is not used.
bool CQxXilinxCalibDataOpera::Init(int32_t nSubKind, uint32_t nHostLinkSpeed, CQxXilinxEyeCmdExecuter* pIExecuter,
                                   IQxDeviceAppDataStore*, const SQxVideoResolution* pResolution,
                                   const uint32_t* pnCapability)
{
    if (pIExecuter == nullptr) {
        return false;
    }
    m_nSubKind = nSubKind;
    m_nHostLinkSpeed = nHostLinkSpeed;
    m_pIExecuter = pIExecuter;
    // The object keeps its own reference, so the caller may release its one after Init.
    m_pIExecuter->AddRef();
    if (pResolution != nullptr) {
        m_sResolution = *pResolution;
    }
    if (pnCapability != nullptr) {
        m_nCapability = *pnCapability;
    }
    // Comes last because it reads through the executer set above. Its result is ignored, so an
    // unreadable flag area does not fail Init.
    _LoadFlags();  // a head that never stored flags has none set
    return true;
}

// ---- download flags and area helpers --------------------------------------------------

int CQxXilinxCalibDataOpera::_LoadFlags()
{
    // On either failure m_nDownloadFlags keeps its value.
    std::vector<uint8_t> vet(kFlagBytes);
    if (_ReadAreaByAddress(kFlagArea, vet.data(), kFlagBytes) != 0) {
        return QXLD_E_FAILED;
    }
    // The length field is not trusted: the flags sit at their fixed place.
    if (std::memcmp(vet.data(), "QXDB", 4) != 0 || QxWire::GetU32LE(vet.data() + 8) != 1 ||
        std::memcmp(vet.data() + 16, "QXDE", 4) != 0) {
        return QXLD_E_FAILED;
    }
    // The word follows the start mark, the length and the version, 4 bytes each; the end mark at
    // byte 16 fits a block of exactly one word.
    m_nDownloadFlags = QxWire::GetU32LE(vet.data() + 12);
    return 0;
}

// Writes the full 512 bytes, with zeros behind the 20 that carry the block.
int CQxXilinxCalibDataOpera::_SaveFlags()
{
    uint8_t byFlags[4];
    QxWire::PutU32LE(byFlags, m_nDownloadFlags);
    const std::vector<uint8_t> vet = BuildFramedBlock(byFlags, sizeof(byFlags), kFlagBytes);
    return _WriteAreaByAddress(kFlagArea, vet.data(), kFlagBytes);
}

int CQxXilinxCalibDataOpera::_MarkDownloaded(uint32_t nBit)
{
    // Callers such as WriteMapData already hold this lock, so it has to be recursive; a plain
    // mutex would deadlock here.
    std::lock_guard<std::recursive_mutex> guard(m_oTransferLock);
    // Bits are only added, so marking one table keeps the marks of the others. The bit is set in
    // memory before the save and stays set in this object when the save fails; the caller then
    // gets the save's code.
    m_nDownloadFlags |= nBit;
    const int nResult = _SaveFlags();
    if (nResult != 0) {
        // The table is written, but the head would keep telling it is absent.
        PrintLog(QxLogUtils::keLogError, "calibration download flags not saved %d", nResult);
    }
    return nResult;
}

// For areas that have no number: the flags, the colour block and the Q matrix. It uses the address
// even on heads that can address areas by number.
int CQxXilinxCalibDataOpera::_ReadAreaByAddress(uint32_t nAddress, void* pBuffer, uint32_t nSize)
{
    std::lock_guard<std::recursive_mutex> guard(m_oTransferLock);
    return ReadDataArea(m_pIExecuter, nAddress, pBuffer, nSize, nullptr, 0, keXilinxCmd_ReadDataArea);
}

int CQxXilinxCalibDataOpera::_WriteAreaByAddress(uint32_t nAddress, const void* pData, uint32_t nSize)
{
    std::lock_guard<std::recursive_mutex> guard(m_oTransferLock);
    // The last argument is a fixed 0, so SetMapWriteParam has no effect on these areas.
    return WriteDataArea(m_pIExecuter, nAddress, pData, nSize, nullptr, 0, keXilinxCmd_WriteDataArea, 0);
}

int CQxXilinxCalibDataOpera::_ReadArea(uint32_t nAddress, uint32_t nNumber, void* pBuffer, uint32_t nSize)
{
    std::lock_guard<std::recursive_mutex> guard(m_oTransferLock);
    // With the capability set, the area number takes the place of the address. Reading and writing
    // then share one command, and the 4-byte prefix tells them apart.
    if ((m_nCapability & kXilinxCapAreaByNumber) != 0) {
        uint8_t byPrefix[4];
        QxWire::PutU32LE(byPrefix, 2);  // 2: read
        return ReadDataArea(m_pIExecuter, nNumber, pBuffer, nSize, byPrefix, sizeof(byPrefix),
                            keXilinxCmd_NumberedArea);
    }
    return ReadDataArea(m_pIExecuter, nAddress, pBuffer, nSize, nullptr, 0, keXilinxCmd_ReadDataArea);
}

int CQxXilinxCalibDataOpera::_WriteArea(uint32_t nAddress, uint32_t nNumber, const void* pData, uint32_t nSize)
{
    // Also keeps m_nMapWriteParam from changing between its use here and the end of the transfer.
    std::lock_guard<std::recursive_mutex> guard(m_oTransferLock);
    if ((m_nCapability & kXilinxCapAreaByNumber) != 0) {
        uint8_t byPrefix[4];
        QxWire::PutU32LE(byPrefix, 1);  // 1: write
        return WriteDataArea(m_pIExecuter, nNumber, pData, nSize, byPrefix, sizeof(byPrefix), keXilinxCmd_NumberedArea,
                             m_nMapWriteParam);
    }
    return WriteDataArea(m_pIExecuter, nAddress, pData, nSize, nullptr, 0, keXilinxCmd_WriteDataArea,
                         m_nMapWriteParam);
}

// Allows 8 bytes per pixel: 1920 x 1080 gives 16588800 bytes. The factors are widened before
// multiplying, so a large resolution does not wrap to a small limit.
uint64_t CQxXilinxCalibDataOpera::_MapLimit() const
{
    return static_cast<uint64_t>(static_cast<uint32_t>(m_sResolution.nWidth)) *
           static_cast<uint64_t>(static_cast<uint32_t>(m_sResolution.nHeight)) * 8u;
}

// ---- registers ----------------------------------------------------------------------------

int CQxXilinxCalibDataOpera::Write3DRef(const void* pData)
{
    // There is no length argument: the caller's memory must cover all 24 bytes. The other
    // fixed-size registers below follow the same rule with their own sizes.
    return pData == nullptr ? kNullInput : m_pIExecuter->WriteReg(kReg3DRef, pData, k3DRefBytes);
}

int CQxXilinxCalibDataOpera::Read3DRef(void* pBuffer)
{
    return pBuffer == nullptr ? kNullInput : m_pIExecuter->ReadReg(kReg3DRef, pBuffer, k3DRefBytes);
}

int CQxXilinxCalibDataOpera::ReadFittingMapIntp(bool bLeft, void* pBuffer, int32_t nLength)
{
    if (pBuffer == nullptr) {
        return kNullInput;
    }
    // A negative length would turn into a huge unsigned one: -1 becomes 4294967295.
    if (nLength < 0) {
        return QXLD_E_INVALID_ARG;
    }
    return m_pIExecuter->ReadReg(bLeft ? kRegFittingIntpLeft : kRegFittingIntpRight, pBuffer,
                                 static_cast<uint32_t>(nLength));
}

int CQxXilinxCalibDataOpera::SetRGBTuTv(float fTu, float fTv, float fTk)
{
    // The three floats lie at bytes 0, 4 and 8 and go out in a single register write, in the order
    // in which GetRGBTuTv takes them apart.
    uint8_t by[12];
    QxRegValue::Put<float>(by, fTu);
    QxRegValue::Put<float>(by + 4, fTv);
    QxRegValue::Put<float>(by + 8, fTk);
    return m_pIExecuter->WriteReg(kRegRGBTuTv, by, sizeof(by));
}

int CQxXilinxCalibDataOpera::GetRGBTuTv(float* pfTu, float* pfTv, float* pfTk)
{
    if (pfTu == nullptr || pfTv == nullptr || pfTk == nullptr) {
        return kNullInput;
    }
    uint8_t by[12];
    const int nResult = m_pIExecuter->ReadReg(kRegRGBTuTv, by, sizeof(by));
    // The outputs are written only after a successful read, so on failure the caller keeps its old
    // values.
    if (nResult == 0) {
        *pfTu = QxRegValue::Get<float>(by);
        *pfTv = QxRegValue::Get<float>(by + 4);
        *pfTk = QxRegValue::Get<float>(by + 8);
    }
    return nResult;
}

int CQxXilinxCalibDataOpera::SetParallaxOffset(int32_t nOffset)
{
    uint8_t by[4];
    // The casts here and in GetParallaxOffset keep the bits, so a negative offset survives: -1 is
    // stored as 0xFFFFFFFF and read back as -1.
    QxWire::PutU32LE(by, static_cast<uint32_t>(nOffset));
    return m_pIExecuter->WriteReg(kRegParallaxOffset, by, sizeof(by));
}

int32_t CQxXilinxCalibDataOpera::GetParallaxOffset(int32_t* pnError)
{
    uint8_t by[4] = {};
    const int nResult = m_pIExecuter->ReadReg(kRegParallaxOffset, by, sizeof(by));
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    // An offset of 0 can be a real value or a failed read; only *pnError tells which.
    return nResult == 0 ? static_cast<int32_t>(QxWire::GetU32LE(by)) : 0;
}

int CQxXilinxCalibDataOpera::SetRGBCalibCamInfo(const void* pData)
{
    return pData == nullptr ? kNullInput : m_pIExecuter->WriteReg(kRegRGBCamInfo, pData, kRGBCamInfoBytes);
}

int CQxXilinxCalibDataOpera::GetRGBCalibCamInfo(void* pBuffer)
{
    return pBuffer == nullptr ? kNullInput : m_pIExecuter->ReadReg(kRegRGBCamInfo, pBuffer, kRGBCamInfoBytes);
}

int CQxXilinxCalibDataOpera::SetRGBCalibRTMatrixData(const void* pData)
{
    // The caller must supply 48 bytes, against 16 for the camera info.
    return pData == nullptr ? kNullInput : m_pIExecuter->WriteReg(kRegRGBRTMatrix, pData, kRGBRTMatrixBytes);
}

int CQxXilinxCalibDataOpera::GetRGBCalibRTMatrixData(void* pBuffer)
{
    return pBuffer == nullptr ? kNullInput : m_pIExecuter->ReadReg(kRegRGBRTMatrix, pBuffer, kRGBRTMatrixBytes);
}

int CQxXilinxCalibDataOpera::SetLaserFilterYData(const void* pData)
{
    return pData == nullptr ? kNullInput : m_pIExecuter->WriteReg(kRegLaserFilterY, pData, kLaserFilterBytes);
}

int CQxXilinxCalibDataOpera::GetLaserFilterYData(void* pBuffer)
{
    return pBuffer == nullptr ? kNullInput : m_pIExecuter->ReadReg(kRegLaserFilterY, pBuffer, kLaserFilterBytes);
}

int CQxXilinxCalibDataOpera::SetLaserFilterZData(const void* pData)
{
    return pData == nullptr ? kNullInput : m_pIExecuter->WriteReg(kRegLaserFilterZ, pData, kLaserFilterBytes);
}

int CQxXilinxCalibDataOpera::GetLaserFilterZData(void* pBuffer)
{
    return pBuffer == nullptr ? kNullInput : m_pIExecuter->ReadReg(kRegLaserFilterZ, pBuffer, kLaserFilterBytes);
}

// ---- maps -----------------------------------------------------------------------------------

int CQxXilinxCalibDataOpera::WriteMapData(bool bLeft, const void* pData, uint32_t nSize)
{
    if (pData == nullptr && nSize != 0) {
        return kNullInput;
    }
    // Held over the table write and the flag save together, so another thread's transfer cannot
    // come between them.
    std::lock_guard<std::recursive_mutex> guard(m_oTransferLock);
    int nResult = 0;
    // Sub-kind 3 has areas of its own, and its size is not checked against the resolution.
    if (m_nSubKind == 3) {
        nResult = _WriteArea(bLeft ? kXilinxLeftMapAreaSubKind3 : kXilinxRightMapAreaSubKind3,
                             bLeft ? kXilinxLeftMapNumberSubKind3 : kXilinxRightMapNumberSubKind3, pData, nSize);
    } else {
        if (nSize > _MapLimit()) {
            return QXLD_E_REG_LENGTH;
        }
        nResult = _WriteArea(bLeft ? kXilinxLeftMapArea : kXilinxRightMapArea,
                             bLeft ? kXilinxLeftMapNumber : kXilinxRightMapNumber, pData, nSize);
    }
    // The flag is set only after the table has been written. Both sides share one bit, so writing
    // either the left or the right map sets it.
    return nResult != 0 ? nResult : _MarkDownloaded(kFlagMaps);
}

int CQxXilinxCalibDataOpera::ReadMapData(bool bLeft, void* pBuffer, int32_t nSize)
{
    if (pBuffer == nullptr) {
        return kNullInput;
    }
    // Has to come before the cast below, which would make a negative size a very large one.
    if (nSize < 0) {
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<std::recursive_mutex> guard(m_oTransferLock);
    return QxXilinxReadMapData(m_pIExecuter, m_nSubKind, m_nCapability, bLeft, pBuffer, static_cast<uint32_t>(nSize));
}

bool CQxXilinxCalibDataOpera::IsSupportSparseMapData() { return (m_nCapability & kCapSparseMaps) != 0; }

int CQxXilinxCalibDataOpera::WriteSparseMapData(bool bCMode, bool bLeft, const void* pData, int32_t nSize)
{
    // Support is tested before the arguments, so a head without sparse maps answers "not
    // supported" even to a null pointer.
    if (!IsSupportSparseMapData()) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pData == nullptr) {
        return kNullInput;
    }
    if (nSize < 0) {
        return QXLD_E_INVALID_ARG;
    }
    // Sets no download flag: IsDownloadMap does not tell about sparse maps.
    return _WriteArea(kFittingArea[bCMode][bLeft], kFittingNumber[bCMode][bLeft], pData, static_cast<uint32_t>(nSize));
}

int CQxXilinxCalibDataOpera::ReadSparseMapData(bool bCMode, bool bLeft, void* pBuffer, int32_t nSize)
{
    if (!IsSupportSparseMapData()) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pBuffer == nullptr) {
        return kNullInput;
    }
    if (nSize < 0) {
        return QXLD_E_INVALID_ARG;
    }
    return _ReadArea(kFittingArea[bCMode][bLeft], kFittingNumber[bCMode][bLeft], pBuffer, static_cast<uint32_t>(nSize));
}

int CQxXilinxCalibDataOpera::QueryMapData(bool bLeft, void* pBuffer, uint32_t nSize)
{
    if (pBuffer == nullptr && nSize != 0) {
        return kNullInput;
    }
    uint8_t byPayload[8];
    QxWire::PutU32LE(byPayload, 1);
    // The second word selects the map: 1 is left, 2 is right, and ReadCenterMapData uses 3 with
    // the same command.
    QxWire::PutU32LE(byPayload + 4, bLeft ? 1 : 2);
    QxRef<IQxMemBlock> pReply;
    const int nResult = m_pIExecuter->SendCommand(keXilinxCmd_CalibMap, byPayload, sizeof(byPayload), pReply.Out());
    SQxMemBlockInfo sInfo{};
    if (nResult == 0 && pReply && pReply->Lock(&sInfo)) {
        // Bounded by both sides: a 100-byte reply to a 400-byte request fills the first 100 bytes
        // and leaves the rest of the buffer as it was.
        const uint32_t nCopy = std::min(sInfo.nLength, nSize);
        if (nCopy != 0) {
            std::memcpy(pBuffer, sInfo.pData, nCopy);
        }
        // Belongs to the successful Lock above; a failed one is not unlocked.
        pReply->Unlock();
    }
    return nResult;
}

int CQxXilinxCalibDataOpera::WriteCModeMapData(bool bLeft, const void* pData, uint32_t nSize)
{
    // The order of the checks decides the code: missing support first, then a size above the
    // limit, then a null pointer. A null pointer with size 0 passes.
    if ((m_nCapability & kCapCModeMaps) == 0) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (nSize > _MapLimit()) {
        return QXLD_E_REG_LENGTH;
    }
    if (pData == nullptr && nSize != 0) {
        return kNullInput;
    }
    // bLeft as an index gives 0 for right and 1 for left, and must match the order of both tables.
    return _WriteArea(kCModeMapArea[bLeft], kCModeMapNumber[bLeft], pData, nSize);
}

int CQxXilinxCalibDataOpera::ReadCModeMapData(bool bLeft, void* pBuffer, uint32_t nSize)
{
    if ((m_nCapability & kCapCModeMaps) == 0) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (nSize > _MapLimit()) {
        return QXLD_E_REG_LENGTH;
    }
    if (pBuffer == nullptr && nSize != 0) {
        return kNullInput;
    }
    return _ReadArea(kCModeMapArea[bLeft], kCModeMapNumber[bLeft], pBuffer, nSize);
}

int CQxXilinxCalibDataOpera::WriteCenterMapData(const void* pData, int32_t nSize)
{
    if (pData == nullptr) {
        return kNullInput;
    }
    if (nSize < 0) {
        return QXLD_E_INVALID_ARG;
    }
    // The size is not compared with the resolution limit, and no download flag is set.
    return _WriteArea(kCenterMapArea, kCenterMapNumber, pData, static_cast<uint32_t>(nSize));
}

int CQxXilinxCalibDataOpera::ReadCenterMapData(void* pBuffer, uint32_t nSize)
{
    if (pBuffer == nullptr) {
        return kNullInput;
    }
    // Comparing with the mask demands both bits; a plain non-zero test would accept a head that
    // has just one of them.
    if ((m_nCapability & kCapCenterMapQuery) == kCapCenterMapQuery) {
        uint8_t byLink[4];
        // Stays at the fast value when the register cannot be read, so such a head is still tried
        // with the query.
        uint32_t nLink = kFastLinkSpeed;
        if (m_pIExecuter->ReadReg(kRegHeadLinkSpeed, byLink, sizeof(byLink)) == 0) {
            nLink = QxWire::GetU32LE(byLink);
        }
        // The slower end decides: a head at 1000 with a host at 100 gives 100, and the table is
        // read from its area. A host speed of 0 sets no limit.
        if (m_nHostLinkSpeed != 0 && m_nHostLinkSpeed < nLink) {
            nLink = m_nHostLinkSpeed;
        }
        if (nLink == kFastLinkSpeed) {
            uint8_t byPayload[8];
            QxWire::PutU32LE(byPayload, 1);
            QxWire::PutU32LE(byPayload + 4, 3);  // 3: the centre map
            QxRef<IQxMemBlock> pReply;
            if (m_pIExecuter->SendCommand(keXilinxCmd_CalibMap, byPayload, sizeof(byPayload), pReply.Out()) == 0 &&
                pReply) {
                SQxMemBlockInfo sInfo{};
                // Remembered in a variable so that the block is unlocked before the function
                // returns.
                bool bWhole = false;
                if (pReply->Lock(&sInfo)) {
                    // A shorter answer would leave the end of the table stale: take the area instead.
                    bWhole = sInfo.nLength >= nSize;
                    if (bWhole) {
                        std::memcpy(pBuffer, sInfo.pData, nSize);
                    }
                    pReply->Unlock();
                }
                if (bWhole) {
                    return 0;
                }
            }
        }
    }
    // Reached whenever the query is not allowed or not successful: a missing capability bit, a
    // slower link, a failed command or a short reply. A failed query is therefore not reported;
    // the caller sees the result of this read.
    return _ReadArea(kCenterMapArea, kCenterMapNumber, pBuffer, nSize);
}

// ---- framed blocks -----------------------------------------------------------------------

int CQxXilinxCalibDataOpera::WriteColorCalibInfo(const void* pData, uint32_t nLength)
{
    // Keeps the frame inside the 1024-byte buffer that BuildFramedBlock fills. The largest
    // accepted length is 1007 bytes.
    if (nLength >= kColorCalibBytes - kFrameBytes) {
        return QXLD_E_FAILED;
    }
    if (pData == nullptr && nLength != 0) {
        return kNullInput;
    }
    const std::vector<uint8_t> vet = BuildFramedBlock(pData, nLength, kColorCalibBytes);
    // The block is built before locking, since it touches only the caller's data; the lock then
    // spans the write and its flag.
    std::lock_guard<std::recursive_mutex> guard(m_oTransferLock);
    const int nResult = _WriteAreaByAddress(kColorCalibArea, vet.data(), kColorCalibBytes);
    return nResult != 0 ? nResult : _MarkDownloaded(kFlagColorCalib);
}

int CQxXilinxCalibDataOpera::ReadColorCalibInfo(void* pBuffer, uint32_t nLength)
{
    if (pBuffer == nullptr && nLength != 0) {
        return kNullInput;
    }
    std::vector<uint8_t> vet(kColorCalibBytes);
    const int nResult = _ReadAreaByAddress(kColorCalibArea, vet.data(), kColorCalibBytes);
    if (nResult != 0) {
        return nResult;
    }
    const uint8_t* pData = nullptr;
    uint32_t nStored = 0;
    // Asking for less than is stored is allowed and returns the beginning; asking for more is
    // refused with pBuffer untouched.
    if (!ParseFramedBlock(vet, &pData, &nStored) || nLength > nStored) {
        return QXLD_E_FAILED;
    }
    if (nLength != 0) {
        std::memcpy(pBuffer, pData, nLength);
    }
    return 0;
}

int CQxXilinxCalibDataOpera::WriteForeCModeQMatrix(const void* pData)
{
    if (pData == nullptr) {
        return kNullInput;
    }
    std::lock_guard<std::recursive_mutex> guard(m_oTransferLock);
    // The matrix is stored as 256 raw bytes without marks or a length, so nothing in the area
    // itself shows whether it was ever written. The download flag is what records that.
    const int nResult = _WriteAreaByAddress(kQMatrixArea, pData, kQMatrixBytes);
    return nResult != 0 ? nResult : _MarkDownloaded(kFlagQMatrix);
}

int CQxXilinxCalibDataOpera::ReadForeCModeQMatrix(void* pBuffer)
{
    if (pBuffer == nullptr) {
        return kNullInput;
    }
    // Answered from the flags in memory without asking the head. If Init could not load them, a
    // stored matrix is also reported as never written until this object writes one.
    if ((m_nDownloadFlags & kFlagQMatrix) == 0) {
        return kNeverWritten;
    }
    return _ReadAreaByAddress(kQMatrixArea, pBuffer, kQMatrixBytes);
}

// Uses the copy in memory and costs no transfer.
bool CQxXilinxCalibDataOpera::IsDownloadMap() { return (m_nDownloadFlags & kFlagMaps) != 0; }

int CQxXilinxCalibDataOpera::SetMapWriteParam(uint64_t nParam)
{
    // Waits for a running transfer to end; the new value then applies to each later write through
    // _WriteArea, until it is set again.
    std::lock_guard<std::recursive_mutex> guard(m_oTransferLock);
    m_nMapWriteParam = nParam;
    return 0;
}

// Clears the output first, so after a failure the caller holds null and not an old pointer. On
// success the new object's reference passes to the caller, who must release it.
bool QxCreateXilinxCalibDataOpera(int32_t nSubKind, uint32_t nHostLinkSpeed, CQxXilinxEyeCmdExecuter* pIExecuter,
                                  IQxDeviceAppDataStore* pIDataStore, const SQxVideoResolution* pResolution,
                                  const uint32_t* pnCapability, IQxDeviceCalibDataOpera** ppICalibData)
{
    if (ppICalibData == nullptr) {
        return false;
    }
    *ppICalibData = nullptr;
    auto* p = new CQxXilinxCalibDataOpera();
    if (!p->Init(nSubKind, nHostLinkSpeed, pIExecuter, pIDataStore, pResolution, pnCapability)) {
        // The object is reference counted, so a failed one is given up through Release and not
        // deleted directly.
        p->Release();
        return false;
    }
    *ppICalibData = p;
    return true;
}
