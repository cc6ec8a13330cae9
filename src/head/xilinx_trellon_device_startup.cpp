// Start-up steps of the head device: command channel, resolutions, counters, data store,
// convert matrix, counter suites and the calibration-map fetch.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kernel/convert_suites.h"
#include "head/wire_bytes.h"
#include "head/xilinx_calib_map_area.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_counter_wraps.h"
#include "head/xilinx_device_data_store.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace {

// Turns a reachable head into a usable device: register reads fill the capability word,
// resolutions, map scales, tick length and counter limits, and later steps work from those
// members. Order matters. The command channel comes first, the capability word before the counter
// settings that test it, the counter settings before the convert suites that copy them, and
// resolution and map scales before the calibration maps are sized. A setting that cannot be read
// mostly falls back to a default or keeps its old value, while a missing channel, data store,
// suite or map is reported to the caller.
constexpr double kDefaultTimeUnit = 5e-9;     // seconds per tick without a head value
constexpr uint32_t kDefaultLinkSpeed = 1000;  // Mbit/s when the head does not say
// The 4x4 matrix is stored in three pieces, key by key: 6 + 6 + 4 = 16 doubles. Both tables are
// walked with the same index, so they must stay in step.
constexpr uint32_t kConvertMatrixKeys[3] = {14, 15, 16};
constexpr uint32_t kConvertMatrixCounts[3] = {6, 6, 4};

}  // namespace

// On failure *pnValue is not written, so a caller can preset a default or keep using its old
// value. The pointer itself is not checked and must be valid.
int CQxXilinxTrellonDevice::_ReadU32(uint32_t nAddress, uint32_t* pnValue)
{
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t byValue[4] = {};  // a reply with the code only leaves the buffer as it is
    const int nResult = m_pICmdExecuter->ReadReg(nAddress, byValue, sizeof(byValue));
    if (nResult == 0) {
        *pnValue = QxWire::GetU32LE(byValue);
    }
    return nResult;
}

// The value goes out low byte first whatever the host's byte order: 0x12345678 is sent as 78 56 34
// 12.
int CQxXilinxTrellonDevice::_WriteU32(uint32_t nAddress, uint32_t nValue)
{
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t byValue[4] = {};  // a reply with the code only leaves the buffer as it is
    QxWire::PutU32LE(byValue, nValue);
    return m_pICmdExecuter->WriteReg(nAddress, byValue, sizeof(byValue));
}

// Calling it again is harmless: an existing channel is kept and 0 returned. The member is set only
// after creation succeeds, so a failed attempt leaves it null and can be repeated.
int CQxXilinxTrellonDevice::_ConnectCmdExecuter()
{
    if (m_pICmdExecuter != nullptr) {
        return 0;
    }
    // Set before the executer is made, because the executer receives this object as its callback:
    // the flag must already hold when the first call arrives.
    m_bAcceptPush = true;
    // One zeroed byte more than the field, so an address that fills szDeviceIP to its last byte
    // still ends in a terminator.
    char szIP[sizeof(m_sDeviceInfo.szDeviceIP) + 1] = {};
    std::memcpy(szIP, m_sDeviceInfo.szDeviceIP, sizeof(m_sDeviceInfo.szDeviceIP));
    CQxXilinxEyeCmdExecuter* pIExecuter = nullptr;
    // Stop from another thread ends the tries: a device being dropped does not wait them out.
    if (!QxCreateXilinxEyeCmdExecuter(nullptr, m_pIMemPool, szIP, static_cast<IQxXilinxDeviceTCPTransferCallBack*>(this),
                                      &pIExecuter, nullptr, m_pIAbortEvent)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice: no command channel to %s", szIP);
        return QXLD_E_TCP_CONNECT;
    }
    m_pICmdExecuter = pIExecuter;
    return 0;
}

// The two values fail differently. An unread capability word becomes 0, which switches off every
// feature tested by a bit, while an unread project type keeps its earlier value.
void CQxXilinxTrellonDevice::_ReadHeadIdentity()
{
    uint32_t nValue = 0;
    m_nCapability = _ReadU32(0x100034, &nValue) == 0 ? nValue : 0;
    if (_ReadU32(0x700000, &nValue) == 0) {
        m_nProjectType = static_cast<int32_t>(nValue);
    }
}

// The stream resolution starts out equal to the original one, so it is valid even if the head
// reports none. The inner block ends the lock before _UpdateResolutionScale, which takes the same
// non-recursive mutex and would otherwise deadlock.
void CQxXilinxTrellonDevice::_InitResolution()
{
    m_sOriResolution.nWidth = static_cast<int32_t>(m_sDeviceInfo.nImageWidth);
    m_sOriResolution.nHeight = static_cast<int32_t>(m_sDeviceInfo.nImageHeight);
    {
        std::lock_guard<std::mutex> guard(m_oResolutionLock);
        m_sResolution = m_sOriResolution;
    }
    _UpdateResolutionScale();
}

// Both registers are read before the lock is taken, so no reader of the resolution waits for the
// network. If either read fails, nothing changes, so a new width is never paired with an old
// height.
void CQxXilinxTrellonDevice::_UpdateResolutionScale()
{
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    if (_ReadU32(0x710008, &nWidth) != 0 || _ReadU32(0x71000C, &nHeight) != 0) {
        return;
    }
    // Zero would be a divisor below, and a value above INT32_MAX would turn negative in the signed
    // fields.
    if (nWidth == 0 || nHeight == 0 || nWidth > INT32_MAX || nHeight > INT32_MAX) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxXilinxTrellonDevice: head reports a stream resolution of %u x %u, ignored", nWidth,
                             nHeight);
        return;
    }
    std::lock_guard<std::mutex> guard(m_oResolutionLock);
    m_sResolution.nWidth = static_cast<int32_t>(nWidth);
    m_sResolution.nHeight = static_cast<int32_t>(nHeight);
    if (m_sResolution.nWidth != m_sOriResolution.nWidth || m_sResolution.nHeight != m_sOriResolution.nHeight) {
        // Original size over stream size: a 2048 pixel width streamed as 1024 gives 2.0, the
        // factor that leads from stream pixels back to original ones.
        m_fBinScaleX = static_cast<float>(static_cast<uint32_t>(m_sOriResolution.nWidth)) / static_cast<float>(nWidth);
        m_fBinScaleY =
            static_cast<float>(static_cast<uint32_t>(m_sOriResolution.nHeight)) / static_cast<float>(nHeight);
    }
}

// Each register stands alone: one that cannot be read keeps its member and does not stop the
// others.
void CQxXilinxTrellonDevice::_ReadLayoutRegisters()
{
    uint32_t nValue = 0;
    if (_ReadU32(0x710004, &nValue) == 0) {
        m_nMaxROISpan = static_cast<int32_t>(nValue);
    }
    if (_ReadU32(0x71002C, &nValue) == 0) {
        m_nROIFormatParam = static_cast<int32_t>(nValue);
    }
    // The map sizes are divided by these: a head answering 0 keeps the step of 1.
    for (auto [nAddress, pnScale] : {std::pair{0x710030u, &m_nMapScaleX}, std::pair{0x710034u, &m_nMapScaleY}}) {
        if (_ReadU32(nAddress, &nValue) != 0) {
            continue;
        }
        if (nValue == 0 || nValue > INT32_MAX) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxXilinxTrellonDevice: map scale %u at 0x%x ignored",
                                 nValue, nAddress);
            continue;
        }
        *pnScale = static_cast<int32_t>(nValue);
    }
}

// Needs m_nCapability from _ReadHeadIdentity, and must run before _CreateConvertSuites, which
// copies the tick length, the time-stamp mask and the frame index limit into the suites.
void CQxXilinxTrellonDevice::_ReadCounterSettings()
{
    m_dTimeUnit = kDefaultTimeUnit;
    // Only heads with capability bit 0x10 are asked for their tick length; for the others the
    // default of 5e-9 s set above stands.
    if ((m_nCapability & 0x10) != 0 && m_pICmdExecuter != nullptr) {
        uint8_t byValue[8] = {};
        if (m_pICmdExecuter->ReadReg(0x10005C, byValue, sizeof(byValue)) == 0) {
            // The eight bytes are first put together as a little-endian integer and then copied
            // bit for bit into the double, which avoids an aliasing cast and an unaligned read.
            const uint64_t nBits = QxWire::GetU64LE(byValue);
            double dUnit = 0.0;
            std::memcpy(&dUnit, &nBits, sizeof(dUnit));
            // The tick length becomes the scale of the time-stamp suites, so NaN, infinity, zero
            // or a negative value would spoil each converted time.
            if (std::isfinite(dUnit) && dUnit > 0.0) {
                m_dTimeUnit = dUnit;
            } else {
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxXilinxTrellonDevice: tick length %g ignored", dUnit);
            }
        }
    }
    uint32_t nVersion = 0;
    // A non-zero version also replaces the frame index limit; version 0 or a failed read leaves
    // the limit from the device info.
    if (_ReadU32(0x100078, &nVersion) == 0) {
        m_nFrameHeaderVersion = nVersion;
        if (nVersion != 0) {
            m_sDeviceInfo.nFrameIndexMax = kXilinxShortFrameIndexMax;
        }
    }
    // The head's time-stamp counter wraps at its hardware version's mask, not at 2^32. Hosts
    // read the record's own field as 0xFFFFFFFF, so the mask stays inside the device.
    uint32_t nMask = 0;
    if (QxXilinxTimeStampMask(m_sDeviceInfo.nHardwareVersion, &nMask)) {
        m_nTimeStampMask = nMask;
    } else {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxXilinxTrellonDevice: hardware version %u unknown, time stamps wrap at 0xFFFFFFFF",
                             m_sDeviceInfo.nHardwareVersion);
    }
}

// An existing store is kept. The factory hands back the base interface, and the static_cast below
// has no run-time check: it relies on the factory making a CQxXilinxDeviceDataStore.
int CQxXilinxTrellonDevice::_CreateDataStore()
{
    if (m_pIDataStore != nullptr) {
        return 0;
    }
    IQxDeviceAppDataStore* pIStore = nullptr;
    if (!QxCreateXilinxDeviceDataStore(static_cast<IQxKestrinDevice*>(this), &pIStore)) {
        return QXLD_E_NO_MEMORY;
    }
    m_pIDataStore = static_cast<CQxXilinxDeviceDataStore*>(pIStore);
    return 0;
}

// pdMatrix must have room for 16 doubles. The pieces land at offsets 0, 6 and 12, asked for as 48,
// 48 and 32 bytes. The first failure ends the loop with earlier pieces already written, so the
// contents count only when 0 is returned.
int CQxXilinxTrellonDevice::_ReadConvertMatrix(double* pdMatrix)
{
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    double* pdPiece = pdMatrix;
    for (int i = 0; i < 3; ++i) {
        const int nResult = m_pIDataStore->ReadAppData(kConvertMatrixKeys[i], pdPiece,
                                                      kConvertMatrixCounts[i] * static_cast<uint32_t>(sizeof(double)));
        if (nResult != 0) {
            return nResult;
        }
        pdPiece += kConvertMatrixCounts[i];
    }
    return 0;
}

// Always hands over a complete matrix. On failure the identity overwrites all 16 values, including
// pieces already read. Without a data store the read fails too, so _CreateDataStore must come
// first or a stored matrix is passed over.
void CQxXilinxTrellonDevice::_LoadConvertMatrix()
{
    double dMatrix[16];
    const int nResult = _ReadConvertMatrix(dMatrix);
    if (nResult != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "CQxXilinxTrellonDevice: no stored convert matrix (%d), identity",
                             nResult);
        QxSetIdentityMatrix4(dMatrix);
    }
    m_pFrameParamData->SetConvertMatrix(dMatrix);
}

// Only missing suites are made, but limits and scales are set on each call, so a repeated call
// brings existing suites up to date. The chain stops at the first failure; suites made until then
// stay in m_sSuites for a later call or for _ReleaseConvertSuites.
bool CQxXilinxTrellonDevice::_CreateConvertSuites()
{
    char szName[64];
    // The name contains this object's address, which keeps the suites of two live devices apart.
    auto fnValue = [&](IQxValueConvertSuite** ppI, const char* szFormat, uint32_t nMax, uint32_t nThreshold) {
        if (*ppI == nullptr) {
            std::snprintf(szName, sizeof(szName), szFormat, static_cast<void*>(this));
            if (!QxCreateValueConvertSuite(szName, ppI)) {
                return false;
            }
        }
        (*ppI)->SetMaxValue(nMax);
        (*ppI)->SetDeltaThreshold(nThreshold);
        return true;
    };
    // The scale turns ticks into microseconds: the default 5e-9 s gives 0.005, so 200 ticks make 1
    // microsecond.
    auto fnTime = [&](IQxTimeStampConvertSuite** ppI, const char* szFormat) {
        if (*ppI == nullptr) {
            std::snprintf(szName, sizeof(szName), szFormat, static_cast<void*>(this));
            if (!QxCreateTimeStampConvertSuite(szName, ppI)) {
                return false;
            }
        }
        (*ppI)->EnableDeltaCheck(true);
        (*ppI)->SetMaxValue(m_nTimeStampMask);
        (*ppI)->SetScale(m_dTimeUnit * 1000000.0);
        return true;
    };
    const uint32_t nFrameMax = m_sDeviceInfo.nFrameIndexMax;
    return fnTime(&m_sSuites.pITimeStamp, "PXR TimeStamp Check %p") &&
           fnValue(&m_sSuites.pIFrame, "PXR Frame Check %p", nFrameMax, 1) &&
           fnValue(&m_sSuites.pIEncoder, "PXR Encoder Check %p", kXilinxEncoderMaxValue, 10000) &&
           fnValue(&m_sSuites.pIRGBFrame, "RGB PXR Frame Check %p", nFrameMax, 1) &&
           fnTime(&m_sSuites.pIRGBTimeStamp, "RGB PXR TimeStamp Check %p") &&
           fnValue(&m_sSuites.pIRGBEncoder, "RGB PXR Encoder Check %p", kXilinxEncoderMaxValue, 10000);
}

// Null pointers are skipped, so this also works when _CreateConvertSuites got only part of the
// way.
void CQxXilinxTrellonDevice::_ResetConvertSuites()
{
    // Makes both counts equal, so a later difference can only come from a restart after this
    // reset.
    m_nIndexRestartsSeen = m_nStreamRestarts;
    for (IQxTimeStampConvertSuite* p : {m_sSuites.pITimeStamp, m_sSuites.pIRGBTimeStamp}) {
        if (p != nullptr) {
            p->Reset();
        }
    }
    for (IQxValueConvertSuite* p : {m_sSuites.pIFrame, m_sSuites.pIEncoder, m_sSuites.pIRGBFrame, m_sSuites.pIRGBEncoder}) {
        if (p != nullptr) {
            p->Reset();
        }
    }
}

// The run's warnings are reported before the suites are stopped. The suites stay allocated and can
// be used for another run; only _ReleaseConvertSuites gives them up.
void CQxXilinxTrellonDevice::_StopConvertSuites()
{
    _ReportRunWarnings();
    for (IQxTimeStampConvertSuite* p : {m_sSuites.pITimeStamp, m_sSuites.pIRGBTimeStamp}) {
        if (p != nullptr) {
            p->Stop();
        }
    }
    for (IQxValueConvertSuite* p : {m_sSuites.pIFrame, m_sSuites.pIEncoder, m_sSuites.pIRGBFrame, m_sSuites.pIRGBEncoder}) {
        if (p != nullptr) {
            p->Stop();
        }
    }
}

void CQxXilinxTrellonDevice::_ReleaseConvertSuites()
{
    SafeRelease(&m_sSuites.pITimeStamp);
    SafeRelease(&m_sSuites.pIFrame);
    SafeRelease(&m_sSuites.pIEncoder);
    SafeRelease(&m_sSuites.pIRGBFrame);
    SafeRelease(&m_sSuites.pIRGBTimeStamp);
    SafeRelease(&m_sSuites.pIRGBEncoder);
}

// Each axis is divided on its own and drops its remainder, then each cell counts 8 bytes: 2048 x
// 1536 with scales of 2 gives 1024 * 768 * 8 = 6291456. The product is formed in 64 bits, and a
// size that does not fit 32 bits becomes 0, which _QueryCalibMapBlocks treats as no size.
uint32_t CQxXilinxTrellonDevice::_CalibMapSize() const
{
    const uint64_t nSize = static_cast<uint64_t>(static_cast<uint32_t>(m_sOriResolution.nWidth) /
                                                 static_cast<uint32_t>(m_nMapScaleX)) *
                           (static_cast<uint32_t>(m_sOriResolution.nHeight) / static_cast<uint32_t>(m_nMapScaleY)) * 8;
    return nSize > UINT32_MAX ? 0 : static_cast<uint32_t>(nSize);
}

// On success the caller owns both blocks. On failure both outputs are null, because the blocks
// stay in local references and are detached only once both maps are complete.
bool CQxXilinxTrellonDevice::_QueryCalibMapBlocks(IQxMemBlock** ppILeft, IQxMemBlock** ppIRight)
{
    if (ppILeft == nullptr || ppIRight == nullptr) {
        return false;
    }
    *ppILeft = nullptr;
    *ppIRight = nullptr;
    if (m_pICmdExecuter == nullptr) {
        return false;
    }
    const uint32_t nMapSize = _CalibMapSize();
    if (nMapSize == 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice: no calibration map size for %d x %d",
                             m_sOriResolution.nWidth, m_sOriResolution.nHeight);
        return false;
    }
    uint32_t nLinkSpeed = kDefaultLinkSpeed;
    if (_ReadU32(0x710018, &nLinkSpeed) != 0) {
        nLinkSpeed = kDefaultLinkSpeed;
    }
    // The host card's speed is 0 when unknown: only a known slower card counts.
    const uint32_t nHostSpeed = m_sDeviceInfo.sNetCard.nLinkSpeed;
    // The slower end decides: a head at 10000 behind a card at 1000 gives 1000 and the command
    // route below; behind a card at 100 it gives 100 and the stored-map route.
    if (nHostSpeed != 0 && nHostSpeed < nLinkSpeed) {
        nLinkSpeed = nHostSpeed;
    }
    QxRef<IQxMemBlock> pLeft;
    QxRef<IQxMemBlock> pRight;
    if (nLinkSpeed == kDefaultLinkSpeed) {
        // Side 1 is the left map and side 2 the right one; the payload is the number 1 followed by
        // the side, four bytes each.
        for (uint32_t nSide : {1u, 2u}) {
            uint8_t byPayload[8];
            QxWire::PutU32LE(byPayload, 1);
            QxWire::PutU32LE(byPayload + 4, nSide);
            QxRef<IQxMemBlock>& pBlock = nSide == 1 ? pLeft : pRight;
            const int nResult = m_pICmdExecuter->SendCommand(keXilinxCmd_CalibMap, byPayload, sizeof(byPayload),
                                                             pBlock.Out());
            SQxMemBlockInfo sInfo{};
            // The tests run in this order so that a failed command or an empty reference is never
            // locked. The lock serves only to learn the length, which stays in sInfo after the
            // unlock.
            if (nResult != 0 || !pBlock || !pBlock->Lock(&sInfo)) {
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice: map %u not fetched (%d)", nSide,
                                     nResult);
                return false;
            }
            pBlock->Unlock();
            // Whoever reads the map reads nMapSize bytes: a shorter answer is no map.
            if (sInfo.nLength < nMapSize) {
                QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                     "CQxXilinxTrellonDevice: map %u answered with %u bytes, %u expected", nSide,
                                     sInfo.nLength, nMapSize);
                return false;
            }
        }
    } else {
        if (m_pIMemPool == nullptr || !m_pIMemPool->RequestBlock(nMapSize, pLeft.Out()) ||
            !m_pIMemPool->RequestBlock(nMapSize, pRight.Out())) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice: no memory for two maps of %u bytes",
                                 nMapSize);
            return false;
        }
        for (IQxMemBlock* pIBlock : {pLeft.Get(), pRight.Get()}) {
            SQxMemBlockInfo sInfo{};
            if (!pIBlock->Lock(&sInfo)) {
                return false;
            }
            // Comparing with the left block tells the reader which side to fetch, so the loop
            // needs no index. The unlock comes before the result is tested, so a failed read does
            // not leave the block locked.
            const int nResult = QxXilinxReadMapData(m_pICmdExecuter, m_nProjectType, m_nCapability,
                                                    pIBlock == pLeft.Get(), sInfo.pData, nMapSize);
            pIBlock->Unlock();
            if (nResult != 0) {
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice: stored map not read (%d)",
                                     nResult);
                return false;
            }
        }
    }
    *ppILeft = pLeft.Detach();
    *ppIRight = pRight.Detach();
    return true;
}
