/*
 * Drives the colour camera of a Xilinx head: plain settings go to registers, the mapping of 3D
 * points goes out as a command with a reply block, and a few settings live in the device's data
 * store. Init reads the resolution, ROI, switches and stored settings, and their getters answer
 * from those copies, which change only after a successful write. Enabling the camera, enabling its
 * synchronisation and setting the ROI pass through _Guarded, which refuses them during a capture.
 * m_mtxCache guards the two cached rectangles, and m_mtxUV the last mapping result.
 */
#include "head/features/xilinx_rgb_camera.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "head/chain/kestrin_device.h"
#include "head/device_app_data_store.h"
#include "head/features/feature_registers.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "kernel/detect_utils.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"

using QxLogUtils::PrintLog;
namespace Reg = QxFeatureReg;

namespace {

// Register map of the camera.
enum : uint32_t {
    // The three colour gains are fixed-point numbers in which 256 stands for 1.0; SetGain and
    // GetGain convert them.
    kRegRed = 0x40002C,
    kRegGreen = 0x400030,
    kRegBlue = 0x400034,
    kRegAWB = 0x400038,
    // Four 32-bit words in the order PutRect writes them.
    kRegROI = 0x40003C,
    kRegCamFrameRate = 0x40004C,
    kRegCamExpose = 0x400050,
    kRegGain = 0x400054,
    kRegTriggerMode = 0x400058,
    kRegParamWord = 0x40005C,
    kRegParamPair = 0x400064,
    kRegEnable = 0x400068,
    kRegAutoExpose = 0x4000C8,
    kRegAutoExposeThres = 0x4000CC,
    kRegAutoAdjustTimeOut = 0x4000D0,
    kRegColorMatrix = 0x4000D4,
    kRegCustomAWB = 0x40011C,
    kRegCenterGrey = 0x400138,
    kRegCenterColorType = 0x40013C,
    kRegHDREnable = 0x400300,
    kRegHDRHighExpose = 0x400304,
    kRegHDRLowExpose = 0x400308,
    kRegSyncRGBD = 0x10009C,
    kRegASyncParam = 0x10011C,
    kRegRefreshExpose = 0x10012C,
    kRegWidth = 0x740000,
    kRegHeight = 0x740004,
};
enum : uint32_t { kKeyHDRSupport = 48, kKeyMoltenPoolROI = 49, kKeyHDRImageMode = 54 };
// The largest colour sensor of any head is 4096 x 3040 (either way round).
constexpr uint32_t kMaxColorSensorSide = 4096;
constexpr uint32_t kColorMatrixBytes = 72;
// Five floats and one 32-bit integer, 6 x 4 bytes.
constexpr uint32_t kASyncParamBytes = 24;
constexpr uint32_t kTriggerColorCamera = 2;
// The first word of a colour map command, which tells the two kinds of request apart.
constexpr uint32_t kColorMapUV = 4;
constexpr uint32_t kColorMapViewSize = 5;
constexpr int32_t kMaxHDRImageMode = 3;

// Keeps eight fractional bits: 1.5 is written as 384. The cast cuts off anything finer than 1/256,
// so 1.999 becomes 511 and reads back as about 1.996.
int SetGain(CQxXilinxEyeCmdExecuter* pIExec, uint32_t nAddress, float fGain)
{
    return Reg::Set<uint32_t>(pIExec, nAddress, static_cast<uint32_t>(fGain * 256.0f));
}

float GetGain(CQxXilinxEyeCmdExecuter* pIExec, uint32_t nAddress, int32_t* pnError)
{
    return static_cast<float>(Reg::Value<uint32_t>(pIExec, nAddress, pnError)) / 256.0f;
}

// Writes left, right, top, bottom as little-endian words, with right ahead of top. The ROI
// register and the stored molten pool ROI share this layout, so a change here also changes how
// rectangles already in the store are read.
void PutRect(uint8_t* p, const SQxLdROIRect& s)
{
    QxWire::PutU32LE(p, static_cast<uint32_t>(s.nLeft));
    QxWire::PutU32LE(p + 4, static_cast<uint32_t>(s.nRight));
    QxWire::PutU32LE(p + 8, static_cast<uint32_t>(s.nTop));
    QxWire::PutU32LE(p + 12, static_cast<uint32_t>(s.nBottom));
}

SQxLdROIRect GetRect(const uint8_t* p)
{
    // The braces fill the fields in the order the struct declares them, so this relies on the
    // declaration running left, right, top, bottom.
    return SQxLdROIRect{static_cast<int32_t>(QxWire::GetU32LE(p)), static_cast<int32_t>(QxWire::GetU32LE(p + 4)),
                        static_cast<int32_t>(QxWire::GetU32LE(p + 8)), static_cast<int32_t>(QxWire::GetU32LE(p + 12))};
}

}  // namespace

// The device is not released, because Init takes no reference to it. It must stay alive as long as
// guarded setters can be called.
CQxXilinxRGBCamera::~CQxXilinxRGBCamera()
{
    SafeRelease(&m_pIUVReply);
    SafeRelease(&m_pIDataStore);
    SafeRelease(&m_pIExecuter);
}

// The colour image size sizes the point colour table (4 bytes a pixel): a size no sensor has
// is refused, and the head's image resolution stays.
void CQxXilinxRGBCamera::_ReadResolution()
{
    // Each side starts from the value already held, so if one register cannot be read, that side
    // keeps it while the other may still change.
    uint32_t nWidth = static_cast<uint32_t>(m_sResolution.nWidth);
    uint32_t nHeight = static_cast<uint32_t>(m_sResolution.nHeight);
    uint32_t n = 0;
    if (Reg::Get<uint32_t>(m_pIExecuter, kRegWidth, &n) == 0) {
        nWidth = n;
    }
    if (Reg::Get<uint32_t>(m_pIExecuter, kRegHeight, &n) == 0) {
        nHeight = n;
    }
    // One side too large refuses both, so a new width is not paired with an old height. The
    // comparison is unsigned: a register value of 0x80000000 is refused here and does not become a
    // negative size. 4096 itself passes.
    if (nWidth > kMaxColorSensorSide || nHeight > kMaxColorSensorSide) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxXilinxRGBCamera: colour image of %u x %u refused: no sensor is larger than %u x %u",
                             nWidth, nHeight, kMaxColorSensorSide, kMaxColorSensorSide);
        return;
    }
    m_sResolution.nWidth = static_cast<int32_t>(nWidth);
    m_sResolution.nHeight = static_cast<int32_t>(nHeight);
}

bool CQxXilinxRGBCamera::Init(IQxKestrinDevice* pIDevice, CQxXilinxEyeCmdExecuter* pIExecuter,
                              IQxDeviceAppDataStore* pIDataStore)
{
    if (pIExecuter == nullptr || pIDevice == nullptr) {
        return false;
    }
    m_pIExecuter = pIExecuter;
    m_pIExecuter->AddRef();
    m_pIDevice = pIDevice;
    m_pIDataStore = pIDataStore;
    SafeAddRef(m_pIDataStore);
    // Must come before _ReadResolution, which falls back on this size for whatever it cannot read
    // or accept.
    m_pIDevice->GetOriResolution(&m_sResolution);
    _ReadResolution();
    _DeriveColorFormat();
    uint8_t byRect[16];
    // A failed read leaves the ROI at its initial value and does not make Init fail; the same goes
    // for the store reads below.
    if (m_pIExecuter->ReadReg(kRegROI, byRect, sizeof(byRect)) == 0) {
        m_sROI = GetRect(byRect);
    }
    m_bEnableRGB = Reg::Value<uint32_t>(m_pIExecuter, kRegEnable, nullptr) != 0;
    m_bSyncRGBD = Reg::Value<uint32_t>(m_pIExecuter, kRegSyncRGBD, nullptr) != 0;
    m_bEnableHDR = Reg::Value<bool>(m_pIExecuter, kRegHDREnable, nullptr);
    if (m_pIDataStore != nullptr) {
        uint8_t by[16] = {};
        // Only the first byte counts. SetIsSupportRGBHDR stores 1 as a little-endian word, which
        // puts the 1 into exactly that byte.
        if (m_pIDataStore->ReadAppData(kKeyHDRSupport, by, 4) == 0) {
            m_bSupportHDR = by[0] != 0;
        }
        if (m_pIDataStore->ReadAppData(kKeyMoltenPoolROI, by, 16) == 0) {
            m_sMoltenPoolROI = GetRect(by);
        }
        if (m_pIDataStore->ReadAppData(kKeyHDRImageMode, by, 4) == 0) {
            const int32_t nMode = static_cast<int32_t>(QxWire::GetU32LE(by));
            // A stored mode above 3 is replaced by 0 in the copy only; the store keeps its value.
            m_nHDRImageMode = nMode > kMaxHDRImageMode ? 0 : nMode;
        }
    }
    return true;
}

// Works out the image format from two registers, with the grey flag going first: the colour type
// is read only when the flag is zero. It runs in Init and again after each successful change of
// the flag.
void CQxXilinxRGBCamera::_DeriveColorFormat()
{
    int32_t nError = 0;
    const uint32_t nGrey = Reg::Value<uint32_t>(m_pIExecuter, kRegCenterGrey, &nError);
    // Without the grey flag neither branch can be chosen, so the format stays as it was.
    if (nError != 0) {
        return;
    }
    if (nGrey != 0) {
        m_nColorFormat = 7;
    } else {
        const uint32_t nType = Reg::Value<uint32_t>(m_pIExecuter, kRegCenterColorType, &nError);
        // Indexed by the head's colour type: type 0 gives format 5 and type 3 gives format 6. A
        // type of 5 or more lies outside the table and keeps the previous format, while a failed
        // read of the type sets format 3.
        static const int32_t nFormats[] = {5, 3, 4, 6, 10};
        if (nError != 0) {
            m_nColorFormat = 3;
        } else if (nType < 5) {
            m_nColorFormat = nFormats[nType];
        }
    }
    PrintLog(QxLogUtils::keLogInfo, "Color Sensor Image Type %d", m_nColorFormat.load());
}

// Runs fnWrite under the device lock, or returns QXLD_E_BUSY without running it while the device
// is capturing. The test and the write share one hold of the lock, so anyone who takes it to
// change the capture state cannot come between them. Lock and Unlock are paired by hand, so
// fnWrite must not throw.
template <typename F>
int CQxXilinxRGBCamera::_Guarded(F fnWrite)
{
    m_pIDevice->Lock();
    const int nResult = m_pIDevice->IsCapturing() ? QXLD_E_BUSY : fnWrite();
    m_pIDevice->Unlock();
    return nResult;
}

// ---- Switches and ROI ---------------------------------------------------------------------

int CQxXilinxRGBCamera::EnableRGB(bool bEnable)
{
    return _Guarded([&] {
        const int nResult = Reg::Set<bool>(m_pIExecuter, kRegEnable, bEnable);
        if (nResult == 0) {
            m_bEnableRGB = bEnable;
        }
        return nResult;
    });
}

// Answers from the copy without asking the head, so there is no error to report and *pnError
// becomes 0.
bool CQxXilinxRGBCamera::IsEnableRGB(int32_t* pnError)
{
    if (pnError != nullptr) {
        *pnError = 0;
    }
    return m_bEnableRGB;
}

int CQxXilinxRGBCamera::EnableSyncRGBD(bool bEnable)
{
    return _Guarded([&] {
        const int nResult = Reg::Set<bool>(m_pIExecuter, kRegSyncRGBD, bEnable);
        if (nResult == 0) {
            m_bSyncRGBD = bEnable;
        }
        return nResult;
    });
}

bool CQxXilinxRGBCamera::IsEnableSyncRGBD(int32_t* pnError)
{
    if (pnError != nullptr) {
        *pnError = 0;
    }
    return m_bSyncRGBD;
}

int CQxXilinxRGBCamera::SetRGBROI(const SQxLdROIRect* pROI)
{
    if (pROI == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Copied before the lock is taken, so the check, the register write and the cache all use the
    // same rectangle even if the caller changes its own in the meantime.
    const SQxLdROIRect sROI = *pROI;
    return _Guarded([&] {
        uint32_t nMinWidth = static_cast<uint32_t>(m_pIDevice->GetROIMinWidth());
        const int nValid = QxDetectUtils::IsValidDetectROI(&sROI, &m_sResolution,
                                                           QxDetectUtils::kFlagAlign4 | QxDetectUtils::kFlagEvenRows,
                                                           &nMinWidth);
        // The validator's own code goes back to the caller, and neither the head nor the cached
        // ROI is touched.
        if (nValid != 0) {
            return nValid;
        }
        uint8_t by[16];
        PutRect(by, sROI);
        const int nResult = m_pIExecuter->WriteReg(kRegROI, by, sizeof(by));
        if (nResult == 0) {
            // Taken only for the assignment, inside the device lock. GetRGBROI takes this mutex
            // alone, so it waits neither for the device nor for the register write.
            std::lock_guard<std::mutex> guardCache(m_mtxCache);
            m_sROI = sROI;
        }
        return nResult;
    });
}

int CQxXilinxRGBCamera::GetRGBROI(SQxLdROIRect* pROI)
{
    if (pROI == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<std::mutex> guard(m_mtxCache);
    *pROI = m_sROI;
    return 0;
}

// ---- Plain registers -----------------------------------------------------------------------

int CQxXilinxRGBCamera::EnableRGBAWB(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegAWB, b); }
// The calls of this block do not go through _Guarded, so they are not refused here during a
// capture. They keep no copies: getters ask the head each time and report a failure through
// pnError, setters through their result.
bool CQxXilinxRGBCamera::IsEnableRGBAWB(int32_t* pnError) { return Reg::Value<bool>(m_pIExecuter, kRegAWB, pnError); }
int CQxXilinxRGBCamera::SetRGBRValue(float f) { return SetGain(m_pIExecuter, kRegRed, f); }
float CQxXilinxRGBCamera::GetRGBRValue(int32_t* pnError) { return GetGain(m_pIExecuter, kRegRed, pnError); }
int CQxXilinxRGBCamera::SetRGBGValue(float f) { return SetGain(m_pIExecuter, kRegGreen, f); }
float CQxXilinxRGBCamera::GetRGBGValue(int32_t* pnError) { return GetGain(m_pIExecuter, kRegGreen, pnError); }
int CQxXilinxRGBCamera::SetRGBBValue(float f) { return SetGain(m_pIExecuter, kRegBlue, f); }
float CQxXilinxRGBCamera::GetRGBBValue(int32_t* pnError) { return GetGain(m_pIExecuter, kRegBlue, pnError); }
int CQxXilinxRGBCamera::SetRGBFrameRate(int32_t n) { return Reg::Set<int32_t>(m_pIExecuter, kRegCamFrameRate, n); }
int32_t CQxXilinxRGBCamera::GetRGBFrameRate(int32_t* pnError) { return Reg::Value<int32_t>(m_pIExecuter, kRegCamFrameRate, pnError); }
int CQxXilinxRGBCamera::SetRGBExpose(int32_t n) { return Reg::Set<int32_t>(m_pIExecuter, kRegCamExpose, n); }
int32_t CQxXilinxRGBCamera::GetRGBExpose(int32_t* pnError) { return Reg::Value<int32_t>(m_pIExecuter, kRegCamExpose, pnError); }
// A read of zero bytes into no buffer: the access itself is the request, and its result code is
// all that comes back.
int CQxXilinxRGBCamera::RefreshRGBExpose() { return m_pIExecuter->ReadReg(kRegRefreshExpose, nullptr, 0); }
int CQxXilinxRGBCamera::SetRGBGain(int32_t n) { return Reg::Set<int32_t>(m_pIExecuter, kRegGain, n); }
int32_t CQxXilinxRGBCamera::GetRGBGain(int32_t* pnError) { return Reg::Value<int32_t>(m_pIExecuter, kRegGain, pnError); }
int CQxXilinxRGBCamera::SetRGBTriggerMode(int32_t n) { return Reg::Set<int32_t>(m_pIExecuter, kRegTriggerMode, n); }
int32_t CQxXilinxRGBCamera::GetRGBTriggerMode(int32_t* pnError) { return Reg::Value<int32_t>(m_pIExecuter, kRegTriggerMode, pnError); }
int CQxXilinxRGBCamera::SetRGBParamWord(int32_t n) { return Reg::Set<int32_t>(m_pIExecuter, kRegParamWord, n); }
int32_t CQxXilinxRGBCamera::GetRGBParamWord(int32_t* pnError) { return Reg::Value<int32_t>(m_pIExecuter, kRegParamWord, pnError); }
// No length comes from the caller: the buffer must hold 8 bytes here and 72 bytes for the colour
// matrix below, for reading as well as writing. The contents are passed on without being
// interpreted.
int CQxXilinxRGBCamera::SetRGBParamPair(const void* p) { return Reg::SetBytes(m_pIExecuter, kRegParamPair, p, 8); }
int CQxXilinxRGBCamera::GetRGBParamPair(void* p) { return Reg::GetBytes(m_pIExecuter, kRegParamPair, p, 8); }
int CQxXilinxRGBCamera::EnableRGBAutoExpose(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegAutoExpose, b); }
bool CQxXilinxRGBCamera::IsEnableRGBAutoExpose(int32_t* pnError) { return Reg::Value<bool>(m_pIExecuter, kRegAutoExpose, pnError); }
int CQxXilinxRGBCamera::SetRGBAutoAdjustTimeOut(int32_t n) { return Reg::Set<int32_t>(m_pIExecuter, kRegAutoAdjustTimeOut, n); }
int32_t CQxXilinxRGBCamera::GetRGBAutoAdjustTimeOut(int32_t* pnError) { return Reg::Value<int32_t>(m_pIExecuter, kRegAutoAdjustTimeOut, pnError); }
int CQxXilinxRGBCamera::SetRGBColorCortectMatrix(const void* p) { return Reg::SetBytes(m_pIExecuter, kRegColorMatrix, p, kColorMatrixBytes); }
int CQxXilinxRGBCamera::GetRGBColorCortectMatrix(void* p) { return Reg::GetBytes(m_pIExecuter, kRegColorMatrix, p, kColorMatrixBytes); }
int CQxXilinxRGBCamera::EnableCustomAWBAlgo(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegCustomAWB, b); }
int CQxXilinxRGBCamera::SetRGBHDRHighExpose(int32_t n) { return Reg::Set<int32_t>(m_pIExecuter, kRegHDRHighExpose, n); }
int32_t CQxXilinxRGBCamera::GetRGBHDRHighExpose(int32_t* pnError) { return Reg::Value<int32_t>(m_pIExecuter, kRegHDRHighExpose, pnError); }
int CQxXilinxRGBCamera::SetRGBHDRLowExpose(int32_t n) { return Reg::Set<int32_t>(m_pIExecuter, kRegHDRLowExpose, n); }
int32_t CQxXilinxRGBCamera::GetRGBHDRLowExpose(int32_t* pnError) { return Reg::Value<int32_t>(m_pIExecuter, kRegHDRLowExpose, pnError); }

int CQxXilinxRGBCamera::GenRGBSoftSignal()
{
    uint8_t by[4];
    QxWire::PutU32LE(by, kTriggerColorCamera);
    // The command has no reply, so the result speaks for the sending only and not for an image.
    return m_pIExecuter->SendCommandNoReply(keXilinxCmd_Trigger, by, sizeof(by));
}

int CQxXilinxRGBCamera::SetRGBAutoExposeThres(float f)
{
    const int nResult = Reg::Set<float>(m_pIExecuter, kRegAutoExposeThres, f);
    PrintLog(QxLogUtils::keLogWarning, "Exp Thres %.2f [%d]", f, nResult);
    return nResult;
}

float CQxXilinxRGBCamera::GetRGBAutoExposeThres(int32_t* pnError)
{
    // The error is kept in a local variable first, so the log shows it even when the caller passes
    // no pnError.
    int32_t nError = 0;
    const float f = Reg::Value<float>(m_pIExecuter, kRegAutoExposeThres, &nError);
    PrintLog(QxLogUtils::keLogWarning, "Get Exp Thres %.2f [%d]", f, nError);
    if (pnError != nullptr) {
        *pnError = nError;
    }
    return f;
}

int CQxXilinxRGBCamera::SetRGBASyncParamData(float fBase, const float* pfMiddle, const float* pfMaximum,
                                             int32_t nDivisor)
{
    // Both pointers must lead to two floats each.
    if (pfMiddle == nullptr || pfMaximum == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Base at byte 0, the two middle values at 4 and 8, the two maximum values at 12 and 16, the
    // divisor at 20. All six go out in one write, so the head does not get a new base with an old
    // divisor. GetRGBASyncParamData reads the same layout.
    uint8_t by[kASyncParamBytes];
    QxRegValue::Put<float>(by, fBase);
    QxRegValue::Put<float>(by + 4, pfMiddle[0]);
    QxRegValue::Put<float>(by + 8, pfMiddle[1]);
    QxRegValue::Put<float>(by + 12, pfMaximum[0]);
    QxRegValue::Put<float>(by + 16, pfMaximum[1]);
    QxRegValue::Put<int32_t>(by + 20, nDivisor);
    return m_pIExecuter->WriteReg(kRegASyncParam, by, sizeof(by));
}

int CQxXilinxRGBCamera::GetRGBASyncParamData(float* pfBase, float* pfMiddle, float* pfMaximum, int32_t* pnDivisor)
{
    if (pfBase == nullptr || pfMiddle == nullptr || pfMaximum == nullptr || pnDivisor == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t by[kASyncParamBytes];
    const int nResult = m_pIExecuter->ReadReg(kRegASyncParam, by, sizeof(by));
    // On failure none of the caller's values is changed.
    if (nResult == 0) {
        *pfBase = QxRegValue::Get<float>(by);
        pfMiddle[0] = QxRegValue::Get<float>(by + 4);
        pfMiddle[1] = QxRegValue::Get<float>(by + 8);
        pfMaximum[0] = QxRegValue::Get<float>(by + 12);
        pfMaximum[1] = QxRegValue::Get<float>(by + 16);
        *pnDivisor = QxRegValue::Get<int32_t>(by + 20);
    }
    return nResult;
}

// ---- Colour mapping --------------------------------------------------------------------------

float CQxXilinxRGBCamera::CalcRGBViewXSize(const SQxLd3DPointF* pPoint, bool bHighEnd, float fScale)
{
    if (pPoint == nullptr) {
        return 0.0f;
    }
    // The request is the kind of command, the point as three floats, the chosen end and the scale,
    // six words of 4 bytes.
    uint8_t by[24];
    QxWire::PutU32LE(by, kColorMapViewSize);
    QxRegValue::Put<float>(by + 4, pPoint->fX);
    QxRegValue::Put<float>(by + 8, pPoint->fY);
    QxRegValue::Put<float>(by + 12, pPoint->fZ);
    // The flag is inverted on the wire: the high end is sent as 0.
    QxWire::PutU32LE(by + 16, bHighEnd ? 0 : 1);
    QxRegValue::Put<float>(by + 20, fScale);
    IQxMemBlock* pIReply = nullptr;
    const int nResult = m_pIExecuter->SendCommand(keXilinxCmd_ColorMap, by, sizeof(by), &pIReply);
    float fSize = 0.0f;
    SQxMemBlockInfo sInfo{};
    // A failed command, an absent reply, a failed lock and a reply shorter than one float all end
    // in 0, as does a null point above. The caller cannot tell these apart from a computed size of
    // 0.
    if (nResult == 0 && pIReply != nullptr && pIReply->Lock(&sInfo)) {
        if (sInfo.nLength >= 4) {
            fSize = QxRegValue::Get<float>(sInfo.pData);
        }
        pIReply->Unlock();
    }
    // Reached on every path after the command, so a reply that came with an error or was too short
    // is given back too.
    SafeRelease(&pIReply);
    return fSize;
}

// Sends the points and returns the head's reply, or null on any failure; the caller has to release
// the reply. The message is the kind of command and the count, 8 bytes, followed by 12 bytes for
// each point, so two points make 32 bytes.
IQxMemBlock* CQxXilinxRGBCamera::_SendUV(const SQxLd3DPointF* pPoints, int32_t nCount)
{
    // The limit works out to 178956969 points, which keeps 8 + 12 * nCount within INT32_MAX and so
    // within the 32-bit length passed below. Zero points are allowed, even with a null pointer,
    // and send just the 8 bytes.
    if (nCount < 0 || (nCount > 0 && pPoints == nullptr) || nCount > (INT32_MAX - 8) / 12) {
        return nullptr;
    }
    std::vector<uint8_t> vet(8 + 12 * static_cast<size_t>(nCount));
    QxWire::PutU32LE(vet.data(), kColorMapUV);
    QxWire::PutU32LE(vet.data() + 4, static_cast<uint32_t>(nCount));
    for (int32_t i = 0; i < nCount; ++i) {
        uint8_t* p = vet.data() + 8 + 12 * static_cast<size_t>(i);
        QxRegValue::Put<float>(p, pPoints[i].fX);
        QxRegValue::Put<float>(p + 4, pPoints[i].fY);
        QxRegValue::Put<float>(p + 8, pPoints[i].fZ);
    }
    IQxMemBlock* pIReply = nullptr;
    // A reply block that came along with an error is dropped, so callers need to test only for
    // null.
    if (m_pIExecuter->SendCommand(keXilinxCmd_ColorMap, vet.data(), static_cast<uint32_t>(vet.size()), &pIReply) != 0) {
        SafeRelease(&pIReply);
    }
    return pIReply;
}

// Copies the records out of a reply that holds the count and then two 32-bit words for each point.
// Three points need 4 + 3 * 8 = 28 bytes, and (28 - 4) / 8 gives back 3. The length is tested
// before the count is read, which also keeps the subtraction from wrapping. Unless the reply
// passes, nothing is written to pnUV, which must have room for 2 * nCount words.
bool CQxXilinxRGBCamera::_ReadUV(IQxMemBlock* pIReply, int32_t nCount, int32_t* pnUV)
{
    SQxMemBlockInfo sInfo{};
    // A null reply from _SendUV ends here, so callers pass its result on untested. After a failed
    // lock there is nothing to unlock.
    if (pIReply == nullptr || !pIReply->Lock(&sInfo)) {
        return false;
    }
    // The count and its records must really be there. They sit at an odd place of the reply:
    // callers get them as aligned 32-bit words of our own.
    const bool bWhole = sInfo.nLength >= 4 && static_cast<int32_t>(QxWire::GetU32LE(sInfo.pData)) == nCount &&
                        (sInfo.nLength - 4) / 8 >= static_cast<uint32_t>(nCount);
    if (bWhole) {
        for (size_t i = 0; i < 2 * static_cast<size_t>(nCount); ++i) {
            pnUV[i] = static_cast<int32_t>(QxWire::GetU32LE(sInfo.pData + 4 + 4 * i));
        }
    }
    // The records are copied by now, so the caller's data does not depend on the block staying
    // locked.
    pIReply->Unlock();
    return bWhole;
}

// Hands out a pointer into m_vetUV. It holds until the next successful call, which replaces the
// buffer; a failed call returns null and leaves the earlier records in place. The mutex covers the
// call itself, not the caller's later use of the pointer.
const void* CQxXilinxRGBCamera::CalcRGBUV(const SQxLd3DPointF* pPoints, int32_t nCount)
{
    std::lock_guard<std::mutex> guard(m_mtxUV);
    SafeRelease(&m_pIUVReply);
    m_pIUVReply = _SendUV(pPoints, nCount);
    // The extra word keeps the buffer non-empty for zero points, so success does not return a null
    // pointer. A negative count is raised to 0 because _SendUV has refused it but this line still
    // runs, and converting -1 to size_t would ask for a huge buffer.
    std::vector<int32_t> vet(2 * static_cast<size_t>(std::max(nCount, 0)) + 1, 0);
    if (!_ReadUV(m_pIUVReply, nCount, vet.data())) {
        return nullptr;
    }
    // Swapped in only after the whole reply was read. The old records go into the local vector and
    // are freed on return.
    m_vetUV.swap(vet);
    return m_vetUV.data();
}

int CQxXilinxRGBCamera::CopyRGBUV(const SQxLd3DPointF* pPoints, int32_t nCount, int32_t* pnUV)
{
    // With zero points nothing is copied, so a null target is accepted then.
    if (pnUV == nullptr && nCount > 0) {
        return QXLD_E_NULL_INPUT;
    }
    // A reply of its own: the records CalcRGBUV handed out stay as they are.
    std::lock_guard<std::mutex> guard(m_mtxUV);
    // The reference is held by reply and given back when the method returns, whether or not the
    // records could be read.
    QxRef<IQxMemBlock> reply(_SendUV(pPoints, nCount));
    return _ReadUV(reply.Get(), nCount, pnUV) ? 0 : static_cast<int>(QXLD_E_FAILED);
}

// Gives the size settled in Init and does not read the registers again.
void CQxXilinxRGBCamera::GetRGBResolution(SQxVideoResolution* pResolution)
{
    if (pResolution != nullptr) {
        *pResolution = m_sResolution;
    }
}

// ---- Centre sensor and HDR -------------------------------------------------------------------

int CQxXilinxRGBCamera::SetCenterSensorImageType(bool bGrey)
{
    const int nResult = Reg::Set<bool>(m_pIExecuter, kRegCenterGrey, bGrey);
    if (nResult == 0) {
        // The flag alone is not enough to know the format: when grey is turned off, the colour
        // type has to come from the head. A failed write changes nothing, so the old format stays.
        _DeriveColorFormat();
    }
    return nResult;
}

int CQxXilinxRGBCamera::GetCenterSensorImageType(bool* pbGrey) { return Reg::Get<bool>(m_pIExecuter, kRegCenterGrey, pbGrey); }

int CQxXilinxRGBCamera::SetIsSupportRGBHDR(bool bSupport)
{
    // HDR support is a setting in the data store and not a register, so without a store it cannot
    // be changed and stays as it is.
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    uint8_t by[4];
    // Written as a whole word, although Init looks only at the first byte when it reads this back.
    QxWire::PutU32LE(by, bSupport ? 1 : 0);
    const int nResult = m_pIDataStore->WriteAppData(kKeyHDRSupport, by, sizeof(by));
    if (nResult == 0) {
        m_bSupportHDR = bSupport;
    }
    return nResult;
}

int CQxXilinxRGBCamera::IsSupportRGBHDR(bool* pbSupport)
{
    if (pbSupport == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pbSupport = m_bSupportHDR;
    return 0;
}

// Does not go through _Guarded, so a running capture is no reason for refusal here, unlike with
// EnableRGB.
int CQxXilinxRGBCamera::EnableRGBHDR(bool bEnable)
{
    const int nResult = Reg::Set<bool>(m_pIExecuter, kRegHDREnable, bEnable);
    if (nResult == 0) {
        m_bEnableHDR = bEnable;
    }
    return nResult;
}

int CQxXilinxRGBCamera::IsEnableRGBHDR(bool* pbEnable)
{
    if (pbEnable == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pbEnable = m_bEnableHDR;
    return 0;
}

int CQxXilinxRGBCamera::ConfigMoltenPoolROI(const SQxLdROIRect* pROI)
{
    if (pROI == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    uint8_t by[16];
    // Stored as given: no register is written, and the rectangle is not checked against the image
    // size as SetRGBROI does.
    PutRect(by, *pROI);
    const int nResult = m_pIDataStore->WriteAppData(kKeyMoltenPoolROI, by, sizeof(by));
    if (nResult == 0) {
        // The same mutex as for the image ROI. It is taken after the store write, so readers of
        // either rectangle do not wait for the store.
        std::lock_guard<std::mutex> guard(m_mtxCache);
        m_sMoltenPoolROI = *pROI;
    }
    return nResult;
}

int CQxXilinxRGBCamera::GetConfigMoltenPoolROI(SQxLdROIRect* pROI)
{
    if (pROI == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<std::mutex> guard(m_mtxCache);
    *pROI = m_sMoltenPoolROI;
    return 0;
}

int CQxXilinxRGBCamera::SetRGBHDRImageMode(int32_t nMode)
{
    // Tested before the store is looked at, so mode 4 gives this error even on a device without a
    // store.
    if (nMode > kMaxHDRImageMode) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxRGBCamera::SetRGBHDRImageMode: Input eMode is not Support: %d", nMode);
        return QXLD_E_NULL_INPUT;
    }
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    uint8_t by[4];
    QxWire::PutU32LE(by, static_cast<uint32_t>(nMode));
    const int nResult = m_pIDataStore->WriteAppData(kKeyHDRImageMode, by, sizeof(by));
    if (nResult == 0) {
        // Changed only after the store accepted the mode, so a failed write leaves the getter on
        // the earlier one.
        m_nHDRImageMode = nMode;
    }
    return nResult;
}

int32_t CQxXilinxRGBCamera::GetRGBHDRImageMode(int32_t* pnError)
{
    if (pnError != nullptr) {
        *pnError = 0;
    }
    return m_nHDRImageMode;
}

bool QxCreateXilinxRGBCamera(CQxXilinxEyeCmdExecuter* pIExecuter, IQxDeviceAppDataStore* pIDataStore,
                             IQxKestrinDevice* pIDevice, IQxRGBCamera** ppICamera)
{
    if (ppICamera == nullptr) {
        return false;
    }
    *ppICamera = nullptr;
    auto* p = new (std::nothrow) CQxXilinxRGBCamera();
    if (p == nullptr) {
        return false;
    }
    // Init takes the device first, unlike this function. It must succeed before the camera is
    // handed out, because the methods use the executor and the device without a null check; a
    // missing store is accepted.
    if (!p->Init(pIDevice, pIExecuter, pIDataStore)) {
        p->Release();
        return false;
    }
    *ppICamera = p;
    return true;
}
