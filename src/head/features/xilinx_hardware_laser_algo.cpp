/*
 * Maps laser-algorithm settings onto head registers through the command executor. Init builds a
 * list of registers, with the fixed table first and the registers described by the head after it;
 * the small value and block helpers then carry most of the later reads and writes. The swing-panel
 * table takes its own path, because its length varies: it is packed before writing and parsed from
 * a raw reply when read. m_oLock guards both the read-modify-write of the support switches and the
 * stored swing-panel table, while m_oDeviceLock guards the clearing of the device pointer. The
 * executor is held with a reference, the device without one.
 */
#include "head/features/xilinx_hardware_laser_algo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "head/chain/trellon_device.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "head/features/xilinx_hardware_laser_algo_addresses.h"

using QxLogUtils::PrintLog;

namespace {

// One row of the fixed table; its position is the register's public index, so moving a row changes
// what FixedName, FixedAddress and FileKey return for that index.
struct SQxFixedAlgoReg {
    const char* szName;
    uint32_t nAddress;
};

// Index order is not address order: CalibParallaxOffset (34) lies between 22 and 23.
constexpr SQxFixedAlgoReg kFixedRegs[kAlgoFixedRegCount] = {
    {"SupportSS", 0x600004},
    {"LineDispatchWinSize", 0x600008},
    {"LineDispatchWinMinThres", 0x60000C},
    {"LinePDMinGap", 0x600010},
    {"LinePDRecordEdgePkgFlagIn", 0x600014},
    {"PkInfoPnsrMinCheckLen", 0x600018},
    {"PkInfoPixelBoundary", 0x60001C},
    {"PkInfoMaxLineWidth", 0x600020},
    {"PkInfoPkWpkSameRng", 0x600024},
    {"PkInfoMax3DWidth", 0x600028},
    {"PkInfoStaureateValTh", 0x60002C},
    {"PkInfoGaussLineWidth", 0x600030},
    {"PkInfoGaussMaxDeviation", 0x600034},
    {"RgnMacroRemoveWeakEnd", 0x600038},
    {"RgnMacroWeakEndChkLen", 0x60003C},
    {"RgnMacroMinEnergyK", 0x600040},
    {"RgnMacroValidRgnMinLen", 0x600044},
    {"CalibPtSnrTh", 0x600048},
    {"CalibBetterPtValTh", 0x60004C},
    {"CalibBetterPtRunLenTh", 0x600050},
    {"CalibBetterRgnPtNumTh", 0x600054},
    {"CalibBetterRgnPtNumRatio", 0x600058},
    {"CalibBetterIterateWinTh", 0x60005C},
    {"LrPtGenDistVrTh", 0x600064},
    {"LrPtGenWeakEnhangceFlag", 0x600068},
    {"LrPtGenStrongSSFlag", 0x60006C},
    {"LrPtGenValidSSLenTh", 0x600070},
    {"LrPtGenSupportMultiMatch", 0x600074},
    {"LrPtGenNoisyLenTh", 0x600078},
    {"LrPtGenSsMaxParallaxDeviTh", 0x60007C},
    {"LrPtGenLargeDepthOfField", 0x600080},
    {"LrPtGenMultiChkRunLenTh", 0x600084},
    {"SmoothingWinSize", 0x60012C},
    {"SmoothingDigiGain", 0x600130},
    {"CalibParallaxOffset", 0x600060},
    {"DegenerationTh", 0x600134},
    {"DeGenerationNoiseTh", 0x600138},
    {"PlaneFlag", 0x60013C},
};

using QxLaserAlgoRegs::kRegSupportSS;
// Two switches share the register at kRegSupportSS, one bit each, so changing one must preserve
// the other; _SetSupportBit does that.
constexpr uint32_t kSupportSSBit = 0x1;
constexpr uint32_t kSingleReflectBit = 0x2;
constexpr uint32_t kRegSmoothingWin = 0x60012C;
constexpr uint32_t kRegSmoothingGain = 0x600130;
constexpr uint32_t kRegDetectObject = 0x60014C;
constexpr uint32_t kRegSwingPanel = 0x300400;
// Tested against the capability word copied in Init, not against a register.
constexpr uint32_t kCapStaticCalib = 0x2000000;  // bit 25
constexpr int kSmoothingRefused = -79945;

}  // namespace

// ---- creation ---------------------------------------------------------------------------

CQxXilinxHardwareLaserAlgo::~CQxXilinxHardwareLaserAlgo()
{
    m_vetAutoRegs.clear();
    SafeRelease(&m_pIExecuter);
}

bool CQxXilinxHardwareLaserAlgo::Init(IQxTrellonDevice* pIDevice, CQxXilinxEyeCmdExecuter* pIExecuter,
                                      const uint32_t* pnCapability)
{
    // Refused before any member is set, so the object can be released after a failure without
    // giving back a reference it never took.
    if (pIDevice == nullptr || pIExecuter == nullptr) {
        return false;
    }
    m_pIDevice = pIDevice;
    m_pIExecuter = pIExecuter;
    // This reference is the one the destructor releases. The device gets none, which is why
    // DetachDevice exists to clear that pointer.
    m_pIExecuter->AddRef();
    // The word is copied, so the caller's variable need not outlive this call. Without one, all
    // capability bits read as 0 and the tests on them give false.
    m_nCapability = pnCapability != nullptr ? *pnCapability : 0;
    const uint32_t nCount = GetAutoRegCount();
    // The total includes the fixed registers; the difference is the number the head describes
    // itself.
    m_nDescribedCount = nCount - kAlgoFixedRegCount;
    m_vetAutoRegs.clear();
    m_vetAutoRegs.reserve(nCount);
    for (uint32_t i = 0; i < nCount; ++i) {
        // Zero-initialised, so the name is an empty string until one of the branches below fills
        // it.
        AutoRegInfo sInfo{};
        sInfo.index = static_cast<int32_t>(i);
        // A name the head does not give stays empty: such a register is reachable by index only.
        if (sInfo.index < kAlgoFixedRegCount) {
            // The size limit cuts a long name to fit the field and keeps it NUL-terminated.
            std::snprintf(sInfo.name, sizeof(sInfo.name), "%s", FixedName(sInfo.index));
        } else {
            // The head numbers its described registers from 0, so the fixed count is taken off:
            // the first index after the fixed ones asks for name 0.
            _QueryName(i - kAlgoFixedRegCount, sInfo.name);
        }
        // Pushed even when no name came back, so that the position in the vector always equals the
        // index.
        m_vetAutoRegs.push_back(sInfo);
    }
    return true;
}

void CQxXilinxHardwareLaserAlgo::DetachDevice()
{
    // Clearing under the lock keeps the pointer from changing while another holder of
    // m_oDeviceLock is using it.
    std::lock_guard<std::mutex> guard(m_oDeviceLock);
    m_pIDevice = nullptr;
}

std::string CQxXilinxHardwareLaserAlgo::FileKey(int32_t nIndex)
{
    const char* szName = FixedName(nIndex);
    // FileKey(0) gives "keXilinxReg_Algo_SupportSS"; an index outside the fixed table gives an
    // empty string, never a bare prefix.
    return szName == nullptr ? std::string() : std::string("keXilinxReg_Algo_") + szName;
}

const char* CQxXilinxHardwareLaserAlgo::FixedName(int32_t nIndex)
{
    return nIndex >= 0 && nIndex < kAlgoFixedRegCount ? kFixedRegs[nIndex].szName : nullptr;
}

uint32_t CQxXilinxHardwareLaserAlgo::FixedAddress(int32_t nIndex)
{
    // 0 marks an index outside the table; no row of the table has that address.
    return nIndex >= 0 && nIndex < kAlgoFixedRegCount ? kFixedRegs[nIndex].nAddress : 0;
}

bool QxCreateXilinxHardwareLaserAlgo(CQxXilinxEyeCmdExecuter* pIExecuter, IQxTrellonDevice* pIDevice,
                                     const uint32_t* pnCapability, IQxHardwareLaserAlgo** ppILaserAlgo)
{
    if (ppILaserAlgo == nullptr) {
        return false;
    }
    *ppILaserAlgo = nullptr;
    auto* p = new CQxXilinxHardwareLaserAlgo();
    if (!p->Init(pIDevice, pIExecuter, pnCapability)) {
        // The unfinished object goes through Release like any other; since Init stored nothing,
        // the destructor finds a null executor.
        p->Release();
        return false;
    }
    *ppILaserAlgo = p;
    return true;
}

// ---- register shapes ------------------------------------------------------------------

int CQxXilinxHardwareLaserAlgo::_SetValue(uint32_t nAddress, int32_t nValue)
{
    // Registers travel as 4 little-endian bytes, with the sign kept by the cast: 300 becomes 2C 01
    // 00 00 and -1 becomes FF FF FF FF. _GetValue undoes this.
    uint8_t by[4];
    QxWire::PutU32LE(by, static_cast<uint32_t>(nValue));
    return m_pIExecuter->WriteReg(nAddress, by, sizeof(by));
}

int32_t CQxXilinxHardwareLaserAlgo::_GetValue(uint32_t nAddress, int32_t* pnError)
{
    uint8_t by[4] = {};
    const int nResult = m_pIExecuter->ReadReg(nAddress, by, sizeof(by));
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    // A failed read gives 0, which a register may also hold; pnError is what separates the two.
    return nResult == 0 ? static_cast<int32_t>(QxWire::GetU32LE(by)) : 0;
}

int CQxXilinxHardwareLaserAlgo::_WriteBlock(uint32_t nAddress, const void* pData, uint32_t nBytes)
{
    // Null is refused before the executor is called. nBytes is taken as given, so the caller's
    // data must really be that long.
    return pData == nullptr ? QXLD_E_INVALID_ARG : m_pIExecuter->WriteReg(nAddress, pData, nBytes);
}

int CQxXilinxHardwareLaserAlgo::_ReadBlock(uint32_t nAddress, void* pBuffer, uint32_t nBytes)
{
    return pBuffer == nullptr ? QXLD_E_INVALID_ARG : m_pIExecuter->ReadReg(nAddress, pBuffer, nBytes);
}

// ---- switches of 0x600004, smoothing gain, presets -------------------------------------

int CQxXilinxHardwareLaserAlgo::_SetSupportBit(uint32_t nMask, bool bOn)
{
    // Read and write back under the lock, so two switches set at once keep both bits.
    std::lock_guard<std::mutex> guard(m_oLock);
    int32_t nResult = 0;
    // Reads the current word first because the register is written as a whole; if this read fails,
    // nothing is written.
    const uint32_t nValue = static_cast<uint32_t>(_GetValue(kRegSupportSS, &nResult));
    if (nResult != 0) {
        return nResult;
    }
    // With 0x3 in the register, switching off mask 0x2 writes 0x1, and switching it on again
    // writes 0x3. Bits outside the mask go back as they were read.
    return _SetValue(kRegSupportSS, static_cast<int32_t>(bOn ? (nValue | nMask) : (nValue & ~nMask)));
}

int CQxXilinxHardwareLaserAlgo::EnableSupportSS(bool bEnable) { return _SetSupportBit(kSupportSSBit, bEnable); }

bool CQxXilinxHardwareLaserAlgo::IsEnableSupportSS(int32_t* pnError)
{
    // A failed read yields 0 and therefore false, so false alone does not prove that the switch is
    // off; check pnError.
    return (static_cast<uint32_t>(_GetValue(kRegSupportSS, pnError)) & kSupportSSBit) != 0;
}

int CQxXilinxHardwareLaserAlgo::EnableSupportSingleReflect(bool bEnable)
{
    return _SetSupportBit(kSingleReflectBit, bEnable);
}

bool CQxXilinxHardwareLaserAlgo::IsEnableSupportSingleReflect(int32_t* pnError)
{
    return (static_cast<uint32_t>(_GetValue(kRegSupportSS, pnError)) & kSingleReflectBit) != 0;
}

int CQxXilinxHardwareLaserAlgo::SetSmoothingDigiGain(uint32_t nGain)
{
    int32_t nResult = 0;
    // The window size is fetched from the head for each call, so the check uses the current
    // setting; if it cannot be read, the gain is not written.
    const int32_t nWindow = _GetValue(kRegSmoothingWin, &nResult);
    if (nResult != 0) {
        return nResult;
    }
    // A window of one point cannot take a gain above 1.
    if (nWindow == 1 && nGain > 1) {
        PrintLog(QxLogUtils::keLogError, "Invalid Param, LL Value Is %d", nWindow);
        return kSmoothingRefused;
    }
    return _SetValue(kRegSmoothingGain, static_cast<int32_t>(nGain));
}

int32_t CQxXilinxHardwareLaserAlgo::GetSmoothingDigiGain(int32_t* pnError)
{
    return _GetValue(kRegSmoothingGain, pnError);
}

int CQxXilinxHardwareLaserAlgo::SetDetectObjectType(int32_t nPreset)
{
    // Values 0 to 3 are written to the register. -1 passes this check but returns success below
    // without any traffic, and anything else is an argument error.
    if (nPreset < -1 || nPreset > 3) {
        return QXLD_E_INVALID_ARG;
    }
    if (nPreset == -1) {
        return 0;  // -1: keep the head's preset
    }
    return _SetValue(kRegDetectObject, nPreset);
}

int CQxXilinxHardwareLaserAlgo::GetDetectObjectType(int32_t* pnPreset)
{
    if (pnPreset == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    int32_t nResult = 0;
    const int32_t nValue = _GetValue(kRegDetectObject, &nResult);
    // The caller's variable changes only on success. The value is handed over as read, without the
    // range check used when setting.
    if (nResult == 0) {
        *pnPreset = nValue;
    }
    return nResult;
}

bool CQxXilinxHardwareLaserAlgo::IsSupportStaticCalibParam() { return (m_nCapability & kCapStaticCalib) != 0; }

// ---- swing-panel table ------------------------------------------------------------------

int CQxXilinxHardwareLaserAlgo::SetSwingPanelCalibData(const SQxPanelCalibData* pTable, uint32_t nCount,
                                                       float fAngleStep)
{
    uint32_t nLength = 0;
    // First of two passes: the null buffer makes the packer report the length it needs, and bad
    // input already ends the call here, before anything is allocated or sent.
    int nResult = QxPackageSwingPanelCalibData(pTable, nCount, fAngleStep, nullptr, &nLength);
    if (nResult != 0) {
        return nResult;
    }
    std::vector<uint8_t> vetPacked(nLength);
    // The second pass packs into a buffer of that length; the same arguments must be used in both
    // passes for the size to fit.
    nResult = QxPackageSwingPanelCalibData(pTable, nCount, fAngleStep, vetPacked.data(), &nLength);
    if (nResult != 0) {
        return nResult;
    }
    return m_pIExecuter->WriteReg(kRegSwingPanel, vetPacked.data(), nLength);
}

int CQxXilinxHardwareLaserAlgo::_ReadSwingPanel(std::vector<SQxPanelCalibData>* pvetTable, float* pfAngleStep)
{
    // Sent as a raw ReadReg command because the table's size is not known beforehand; the reply
    // block brings its own length for the parser.
    uint8_t byPayload[4];
    QxWire::PutU32LE(byPayload, kRegSwingPanel);
    // The holder owns the reply's reference and gives it back on each return path, so the early
    // returns need no cleanup.
    QxRef<IQxMemBlock> pReply;
    int nResult = m_pIExecuter->SendCommand(keXilinxCmd_ReadReg, byPayload, sizeof(byPayload), pReply.Out());
    if (nResult != 0) {
        return nResult;
    }
    SQxMemBlockInfo sInfo{};
    // A success code with no block, or with one that cannot be locked, is turned into an error, so
    // callers never take a missing reply for an empty table.
    if (!pReply || !pReply->Lock(&sInfo)) {
        return QXLD_E_FAILED;
    }
    // Parsed while the block is locked, because the parser works directly on the block's bytes;
    // the entries land in the caller's vector.
    nResult = QxParseSwingPanelCalibData(sInfo.pData, sInfo.nLength, pfAngleStep, pvetTable);
    pReply->Unlock();
    if (nResult != 0) {
        PrintLog(QxLogUtils::keLogError, "swing-panel table of %u bytes does not parse", sInfo.nLength);
    }
    return nResult;
}

const SQxPanelCalibData* CQxXilinxHardwareLaserAlgo::GetSwingPanelCalibData(uint32_t* pnCount, int32_t* pnError,
                                                                              float* pfAngleStep)
{
    std::vector<SQxPanelCalibData> vetTable;
    float fStep = 0.0f;
    // The head is queried into a local vector before the lock is taken, so a slow reply does not
    // block the support switches, which use the same mutex.
    const int nResult = _ReadSwingPanel(&vetTable, &fStep);
    const SQxPanelCalibData* pTable = nullptr;
    if (nResult == 0) {
        std::lock_guard<std::mutex> guard(m_oLock);
        // The table of the previous call goes now, as its callers were told.
        m_vetPanel.swap(vetTable);
        m_fPanelStep = fStep;
        // The pointer leads into m_vetPanel and stays good until the next successful call replaces
        // the table. An empty table may give null without an error, so judge success by pnError.
        // On failure the stored table, *pnCount and *pfAngleStep keep their values.
        pTable = m_vetPanel.data();
        if (pnCount != nullptr) {
            *pnCount = static_cast<uint32_t>(m_vetPanel.size());
        }
        if (pfAngleStep != nullptr) {
            *pfAngleStep = fStep;
        }
    }
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return pTable;
}

int CQxXilinxHardwareLaserAlgo::CopySwingPanelCalibData(SQxPanelCalibData* pTable, uint32_t* pnCount,
                                                        float* pfAngleStep)
{
    // A null table is allowed with a count of 0, which makes the call a pure size query.
    if (pnCount == nullptr || (pTable == nullptr && *pnCount != 0)) {
        return QXLD_E_INVALID_ARG;
    }
    // A table of its own: no other caller's read can free it under the copy.
    std::vector<SQxPanelCalibData> vetTable;
    float fStep = 0.0f;
    const int nResult = _ReadSwingPanel(&vetTable, &fStep);
    if (nResult != 0) {
        return nResult;
    }
    // *pnCount is the capacity in entries on entry and the full table size on return: with room
    // for 10 of 25 entries, 10 are copied, *pnCount becomes 25 and the result is 0. A count above
    // the capacity passed in means the copy was cut.
    const size_t nCopy = std::min<size_t>(*pnCount, vetTable.size());
    if (nCopy != 0) {
        std::memcpy(pTable, vetTable.data(), nCopy * sizeof(SQxPanelCalibData));
    }
    *pnCount = static_cast<uint32_t>(vetTable.size());
    if (pfAngleStep != nullptr) {
        *pfAngleStep = fStep;
    }
    return 0;
}
