// Sorting what the head pushes, on the receive thread: frames go into the process queue (or
// the in-order swing path), events become status codes, logs or data for the host. Nothing
// here waits for the head or for the process thread.
#include <cstdio>
#include <cstring>

#include "capture/test_factory.h"
#include "head/features/swing_motor_device.h"
#include "head/wire_bytes.h"
#include "head/xilinx_cmd_packet.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/device_notify.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/event.h"

using QxLogUtils::PrintLog;

namespace {

// Kinds of a typed push, sent as the first four payload bytes in little-endian order. They are
// wire values shared with the head: changing one here makes that push go unrecognised or be taken
// for another.
constexpr uint32_t kSubStatistics = 1;
constexpr uint32_t kSubLogisticsInfo = 2;
constexpr uint32_t kSubResultRaw = 3;
constexpr uint32_t kSubLogisticsData = 4;
constexpr uint32_t kSubCircleMark = 5;
constexpr uint32_t kSubDivRebar = 6;
constexpr uint32_t kSubText = 7;
constexpr uint32_t kSubRGB = 10;
constexpr uint32_t kSubRGB2 = 11;
constexpr uint32_t kSubHostData = 100;
constexpr uint32_t kSubTransfer = 101;
constexpr uint32_t kSubChipInfo = 10001;
constexpr uint32_t kSubSwingTimeOut = 10002;
constexpr uint32_t kSubCheckError = 10003;
constexpr uint32_t kSubStatus22 = 10004;
constexpr uint32_t kSubLaserData = 10005;
constexpr uint32_t kSubHostDataWhole = 10006;
constexpr uint32_t kSubLogisticsTime = 10007;
constexpr uint32_t kSubStatus24 = 10008;
constexpr uint32_t kSubStreamError = 10009;
constexpr uint32_t kSubReopenSensor = 10010;
constexpr uint32_t kSubNewClient = 10011;

// Reads the eight bytes as a little-endian integer and copies its bits into the double, so p needs
// no alignment. The caller must have checked that eight bytes are there.
double GetF64(const uint8_t* p)
{
    const uint64_t nBits = QxWire::GetU64LE(p);
    double d = 0.0;
    std::memcpy(&d, &nBits, sizeof(d));
    return d;
}

}  // namespace

// Returns -1 for a push that is not wanted now: pushes are not accepted, or the kind needs a
// capture and none runs. Handled, ignored and dropped packets all return 0. pIBlock stays the
// caller's; a reference is added before it goes into a queue.
int CQxXilinxTrellonDevice::OnRecvPacket(const SQxXilinxCmdPacket* pPacket, IQxMemBlock* pIBlock)
{
    if (!m_bAcceptPush) {
        return -1;
    }
    if (pPacket == nullptr || pPacket->nType != keXilinxPacket_Push) {
        return 0;
    }
    if (pPacket->nCommand == keXilinxCmd_LaserBlock) {
        // Tested before the block, so laser frames outside a capture are turned away without being
        // counted as dropped.
        if (!m_bCapturing) {
            return -1;
        }
        if (pIBlock == nullptr) {
            _DropPush("no data", pPacket->nCommand, 0);
            return 0;
        }
        // This reference belongs to whichever path takes the frame next, the in-order list or the
        // process queue.
        pIBlock->AddRef();
        if (_IsInOrderPath()) {
            _PushLaserBlockInOrder(pIBlock);
            // The flush comes before the wake-up, so the process thread wakes to frames that have
            // already been moved on.
            _FlushPendingLaserBlocks();
            m_pIWakeEvent->Set();
        } else {
            _QueuePush(keXilinxPushDataType_Laser, pIBlock, "Lose Laser Block");
        }
        return 0;
    }
    if (pPacket->nCommand != keXilinxCmd_TypedPush) {
        _DropPush("unknown command", pPacket->nCommand, 0);
        return 0;
    }
    // Four bytes are the least that can hold the kind; handlers that read further check the length
    // themselves.
    if (pPacket->nPayloadLength < 4 || pPacket->pPayload == nullptr) {
        _DropPush("shorter than its kind", pPacket->nCommand, 0);
        return 0;
    }
    const uint32_t nSubKind = QxWire::GetU32LE(pPacket->pPayload);
    // Just these three kinds are turned away without a capture. Others, such as circle marks or
    // chip information, are queued or reported regardless.
    const bool bNeedsCapture = nSubKind == kSubLogisticsInfo || nSubKind == kSubResultRaw ||
                               nSubKind == kSubLogisticsData;
    if (bNeedsCapture && !m_bCapturing) {
        return -1;
    }
    _OnTypedPush(nSubKind, pIBlock, pPacket->pPayload, pPacket->nPayloadLength);
    // Updated after the handler has run, because _OnTypedPush compares the new kind with the
    // previous one to find the first push of a run.
    m_nLastSubKind = nSubKind;
    return 0;
}

// Counts every drop but logs a few: numbers 1, 1000, 2000 and so on. A sub-kind of 0 is passed
// where none was read.
void CQxXilinxTrellonDevice::_DropPush(const char* szWhy, uint32_t nCommand, uint32_t nSubKind)
{
    const uint64_t nCount = ++m_nDroppedPushes;
    // The first drop and then every thousandth: a misbehaving head must not flood the log.
    if (nCount == 1 || nCount % 1000 == 0) {
        PrintLog(QxLogUtils::keLogWarning, "%s Push %u/%u dropped (%s), %llu dropped so far", m_sDeviceInfo.szDeviceIP,
                 nCommand, nSubKind, szWhy, static_cast<unsigned long long>(nCount));
    }
}

// After the call the passed reference is gone either way, held by the queue or released, so a
// caller that still needs the block must hold another. The process thread is woken only when an
// element was really added.
void CQxXilinxTrellonDevice::_QueuePush(int32_t nKind, IQxMemBlock* pIBlock, const char* szFullText)
{
    // The caller's reference is handed to the queue; a refusal gives it back.
    if (!m_oPushDataQueue.TryPush(SQxXilinxPushDataEle{nKind, pIBlock})) {
        PrintLog(QxLogUtils::keLogInfo, "%s", szFullText);
        pIBlock->Release();
        _CountRefusedFrame();
        return;
    }
    m_pIWakeEvent->Set();
}

// Warns at the first refusal; the total is left to _WarnCaptureLosses.
void CQxXilinxTrellonDevice::_CountRefusedFrame()
{
    // The per-frame line is an info line; a user without a log file still has to see the gaps.
    if (++m_nRefusedFrames == 1) {
        PrintLog(QxLogUtils::keLogWarning,
                 "%s: process queue full, pushed frames are being dropped (the host takes them slower than the head "
                 "sends)",
                 m_sDeviceInfo.szDeviceIP);
    }
}

// The logged point count is that of the first such frame; later ones are just counted.
void CQxXilinxTrellonDevice::_CountOverCapacityFrame(uint32_t nPoints)
{
    // Such a frame reaches the host with no points at all; without this line nothing says why.
    if (++m_nOverCapacityFrames == 1) {
        PrintLog(QxLogUtils::keLogWarning,
                 "%s: frames carry more points than the device takes (%u > %d): they are delivered without points",
                 m_sDeviceInfo.szDeviceIP, nPoints, m_nPointCapacity);
    }
}

// Prints a line for each kind of loss that occurred and nothing for a zero count. Each counter is
// read once into a local, so the tested and the printed value agree even if it changes meanwhile.
// The counters are not reset here.
void CQxXilinxTrellonDevice::_WarnCaptureLosses()
{
    const uint64_t nRefused = m_nRefusedFrames;
    if (nRefused != 0) {
        PrintLog(QxLogUtils::keLogWarning, "%s: %llu pushed frames dropped in this capture: process queue full",
                 m_sDeviceInfo.szDeviceIP, static_cast<unsigned long long>(nRefused));
    }
    const uint64_t nOver = m_nOverCapacityFrames;
    if (nOver != 0) {
        PrintLog(QxLogUtils::keLogWarning,
                 "%s: %llu frames without points in this capture: more points than the device takes (%d)",
                 m_sDeviceInfo.szDeviceIP, static_cast<unsigned long long>(nOver), m_nPointCapacity);
    }
    const uint64_t nStopped = m_nStopDroppedFrames;
    if (nStopped != 0) {
        PrintLog(QxLogUtils::keLogWarning, "%s: %llu queued frames dropped at the stop: not delivered",
                 m_sDeviceInfo.szDeviceIP, static_cast<unsigned long long>(nStopped));
    }
}

// The receiver is shared under the lock but called after it is released, so a slow receiver does
// not block m_oNotifyLock and a replaced one stays alive until its call ends. pData is lent for
// the call: callers pass packet payloads or locked blocks. Without a receiver the event is lost.
void CQxXilinxTrellonDevice::_OnDeviceStatusEx(int nEvent, void* pData, int nLength)
{
    QxRef<IQxDeviceNotify> pINotify;
    {
        std::lock_guard<std::mutex> guard(m_oNotifyLock);
        if (m_pIDeviceNotify == nullptr) {
            return;
        }
        pINotify = QxRef<IQxDeviceNotify>::Share(m_pIDeviceNotify);
    }
    pINotify->OnDeviceStatusEx(nEvent, pData, nLength);
}

// Splits pushes by cost: kinds that need converting are queued for the process thread, while short
// texts, status codes and host data are handled right here. Receivers called from here run on the
// receive thread and hold up further packets until they return. nLength is at least 4, as
// OnRecvPacket has checked.
void CQxXilinxTrellonDevice::_OnTypedPush(uint32_t nSubKind, IQxMemBlock* pIBlock, const uint8_t* pData,
                                          uint32_t nLength)
{
    // The reference is added once a block is known to exist; _QueuePush then takes it over. A push
    // without a block is counted as dropped.
    auto fnQueue = [&](int32_t nKind, const char* szFullText) {
        if (pIBlock == nullptr) {
            _DropPush("no data", keXilinxCmd_TypedPush, nSubKind);
            return;
        }
        pIBlock->AddRef();
        _QueuePush(nKind, pIBlock, szFullText);
    };
    // True when the previous typed push was of another kind. Swing timeouts use it to log a run of
    // repeats once.
    const bool bFirstOfRun = m_nLastSubKind != nSubKind;
    char szText[256];
    switch (nSubKind) {
    case kSubStatistics: {
        // The last counter read sits at offset 140 and takes four bytes, hence 144.
        if (nLength < 144) {
            _DropPush("statistics too short", keXilinxCmd_TypedPush, nSubKind);
            return;
        }
        QxRef<IQxTestDataNotify> pINotify = QxGetTestDataNotify();
        // Without a listener the text is not built at all.
        if (!pINotify) {
            return;
        }
        auto u = [&](uint32_t nOffset) { return static_cast<int>(QxWire::GetU32LE(pData + nOffset)); };
        // The words at offsets 4 to 20 and at 32 are not printed. Output beyond 255 characters is
        // cut, and the text stays terminated.
        std::snprintf(szText, sizeof(szText),
                      "SS FPS %d %d Rotate FPS %d %d Triple DMA %d LineDispath %d LinePD %d %d PkInfo %d %d %d %d %d %d "
                      "RgnMacro %d %d Coe %d %d Calib %d %d RefPlane %d LrtGen %d CoeRdDma %d %dRotate90FullCnt %d %d "
                      "Rotate90RsltFullCnt %d %d Unit3DFull %d",
                      u(24), u(28), u(36), u(40), u(44), u(48), u(52), u(56), u(60), u(64), u(68), u(72), u(76), u(80),
                      u(84), u(88), u(92), u(96), u(100), u(104), u(108), u(112), u(116), u(120), u(124), u(128),
                      u(132), u(136), u(140));
        pINotify->OnData(static_cast<IQxKestrinDevice*>(this), 1, szText);
        return;
    }
    case kSubLogisticsInfo: fnQueue(keXilinxPushDataType_LogisticsInfo, "Lose Logistic Block"); return;
    case kSubResultRaw: fnQueue(keXilinxPushDataType_ResultRaw, "Lose Res Ori Block"); return;
    case kSubLogisticsData: fnQueue(keXilinxPushDataType_LogisticsData, "Lose Logistics Data Block"); return;
    case kSubCircleMark: fnQueue(keXilinxPushDataType_CircleMark, "Circle Mark Block"); return;
    case kSubDivRebar: fnQueue(keXilinxPushDataType_DivRebar, "Lose DivRebar Block"); return;
    case kSubText: {
        QxRef<IQxTestDataNotify> pINotify = QxGetTestDataNotify();
        // The text starts behind the four-byte kind. A payload of 304 bytes holds 300 bytes of
        // text, of which 255 are passed on with the closing zero.
        if (pINotify && nLength > 4) {
            // The text need not end in a zero: copy it into a terminated buffer.
            const uint32_t nText = std::min<uint32_t>(nLength - 4, sizeof(szText) - 1);
            std::memcpy(szText, pData + 4, nText);
            szText[nText] = '\0';
            pINotify->OnData(static_cast<IQxKestrinDevice*>(this), 1, szText);
        }
        return;
    }
    case kSubRGB: fnQueue(keXilinxPushDataType_CenterImage, "Lose RGB Block"); return;
    case kSubRGB2: fnQueue(keXilinxPushDataType_RGBImage, "RGB Block"); return;
    case kSubHostData:
        // The kind word is cut off here, so a payload of just four bytes reports a length of 0.
        // Event 4 below passes its payload whole, kind word included.
        _OnDeviceStatusEx(2, const_cast<uint8_t*>(pData + 4), static_cast<int>(nLength - 4));
        return;
    case kSubTransfer: _OnTransferData(pIBlock, pData, nLength); return;
    case kSubChipInfo: fnQueue(keXilinxPushDataType_ChipInfo, "Lose Chip Info Block"); return;
    case kSubSwingTimeOut: _OnSwingTimeOut(pData, nLength, bFirstOfRun); return;
    case kSubCheckError:
        if (nLength < 8) {
            _DropPush("check error too short", keXilinxCmd_TypedPush, nSubKind);
            return;
        }
        PrintLog(QxLogUtils::keLogError, "Check Error Info 0x%4x", QxWire::GetU32LE(pData + 4));
        _NotifyStatus(21);
        return;
    case kSubStatus22: _NotifyStatus(22); return;
    case kSubLaserData: fnQueue(keXilinxPushDataType_LaserDataBlock, "Lose Laser Block"); return;
    case kSubHostDataWhole:
        _OnDeviceStatusEx(4, const_cast<uint8_t*>(pData), static_cast<int>(nLength));
        return;
    case kSubLogisticsTime:
        // Twenty bytes are needed: the kind and two doubles at offsets 4 and 12. The factor of
        // 1000 turns seconds into the printed milliseconds. A shorter push is ignored without
        // being counted.
        if (nLength > 19) {
            PrintLog(QxLogUtils::keLogInfo, "Logistics Time %.2lf ms Output Time %.2lf ms", GetF64(pData + 4) * 1000,
                     GetF64(pData + 12) * 1000);
        }
        return;
    case kSubStatus24: _NotifyStatus(24); return;
    case kSubStreamError:
        if (nLength > 19) {
            PrintLog(QxLogUtils::keLogInfo, "Start Stream Error Signal %d",
                     static_cast<int32_t>(QxWire::GetU32LE(pData + 4)));
        }
        return;
    case kSubReopenSensor: PrintLog(QxLogUtils::keLogInfo, "%s Reopen Sensor!", m_sDeviceInfo.szDeviceIP); return;
    case kSubNewClient:
        _NotifyStatus(25);
        PrintLog(QxLogUtils::keLogInfo, "New Client Connected");
        return;
    default: _DropPush("unknown kind", keXilinxCmd_TypedPush, nSubKind); return;
    }
}

// Rebuilds one large piece of data from several pushes: step 1 opens it with its size, step 2
// appends a part and step 3 reports the whole. The buffer and the two byte counts live in members
// between calls, so one transfer can be open at a time.
void CQxXilinxTrellonDevice::_OnTransferData(IQxMemBlock*, const uint8_t* pData, uint32_t nLength)
{
    if (nLength < 8) {
        _DropPush("transfer too short", keXilinxCmd_TypedPush, kSubTransfer);
        return;
    }
    const uint32_t nStep = QxWire::GetU32LE(pData + 4);
    switch (nStep) {
    case 1: {
        // A new begin throws away whatever the previous transfer left. Zeroing both counts before
        // the size is checked means that after a refused begin, parts with data are refused too.
        SafeRelease(&m_pITransBuffer);
        m_nTransReceived = 0;
        m_nTransExpected = 0;
        if (nLength < 12) {
            _DropPush("transfer begin too short", keXilinxCmd_TypedPush, kSubTransfer);
            return;
        }
        const int32_t nSize = static_cast<int32_t>(QxWire::GetU32LE(pData + 8));
        // The size comes from the head: a negative or huge one would allocate without bound.
        if (nSize < 0 || nSize > kXilinxMaxTransferSize) {
            PrintLog(QxLogUtils::keLogError, "Trans Data Size %d refused (0 to %d)", nSize, kXilinxMaxTransferSize);
            return;
        }
        m_nTransExpected = nSize;
        if (nSize == 0) {
            PrintLog(QxLogUtils::keLogInfo, "Trans Data Size: 0");
            return;
        }
        // If no block can be had, the expected size stays set but the buffer is null, and the end
        // step then reports nothing.
        if (m_pIMemPool == nullptr || !m_pIMemPool->RequestBlock(static_cast<uint32_t>(nSize), &m_pITransBuffer)) {
            PrintLog(QxLogUtils::keLogError, "Trans Data: no block of %d bytes", nSize);
            m_pITransBuffer = nullptr;
        }
        return;
    }
    case 2: {
        if (nLength < 16) {
            PrintLog(QxLogUtils::keLogInfo, "Trans Data Failed!");
            return;
        }
        const int32_t nOffset = static_cast<int32_t>(QxWire::GetU32LE(pData + 8));
        const int32_t nSize = static_cast<int32_t>(QxWire::GetU32LE(pData + 12));
        // Compared in 64 bits: head values near the i32 limits must not wrap into a pass.
        if (nOffset != m_nTransReceived || nSize < 0 || static_cast<int64_t>(nLength) != int64_t{nSize} + 16 ||
            int64_t{m_nTransReceived} + nSize > m_nTransExpected) {
            PrintLog(QxLogUtils::keLogInfo, "Trans Data Failed!");
            return;
        }
        // An empty part at the right offset is accepted and changes nothing.
        if (nSize > 0) {
            SQxMemBlockInfo sInfo{};
            if (m_pITransBuffer != nullptr && m_pITransBuffer->Lock(&sInfo)) {
                // Checked against the block's own length before the copy, so a write cannot run
                // past its end.
                if (int64_t{sInfo.nLength} < int64_t{nOffset} + nSize) {
                    PrintLog(QxLogUtils::keLogInfo, "MemBlock Copy Data Error");
                } else {
                    std::memcpy(sInfo.pData + nOffset, pData + 16, static_cast<size_t>(nSize));
                }
                m_pITransBuffer->Unlock();
            } else {
                PrintLog(QxLogUtils::keLogInfo, "MemBlock Copy Data Error");
            }
        }
        m_nTransReceived += nSize;
        return;
    }
    case 3:
        // Data is reported only if exactly the announced number of bytes was counted.
        if (m_nTransReceived != m_nTransExpected) {
            PrintLog(QxLogUtils::keLogInfo, "Trans Data End Failed!");
            return;
        }
        // A transfer of size 0 ends without a notification.
        if (m_nTransExpected != 0 && m_pITransBuffer != nullptr) {
            SQxMemBlockInfo sInfo{};
            if (m_pITransBuffer->Lock(&sInfo)) {
                // The receiver runs on the receive thread while the buffer is locked. The buffer
                // is kept afterwards until the next begin releases it.
                _OnDeviceStatusEx(3, sInfo.pData, static_cast<int>(sInfo.nLength));
                m_pITransBuffer->Unlock();
            }
        }
        return;
    default: _DropPush("unknown transfer step", keXilinxCmd_TypedPush, kSubTransfer); return;
    }
}

// Handles the head's report that the swing motor did not answer. During an in-order capture it
// also checks whether all frames have left the in-order path, and if so may end the operation
// through the finish signal. The status goes out in either case.
void CQxXilinxTrellonDevice::_OnSwingTimeOut(const uint8_t* pData, uint32_t nLength, bool bFirstOfRun)
{
    const char* szIP = m_sDeviceInfo.szDeviceIP;
    bool bDrained = false;
    if (m_bCapturing && _IsInOrderPath()) {
        if (bFirstOfRun) {
            PrintLog(QxLogUtils::keLogInfo, "%s receive keXilinxPushDataType_SwingTimeOut", szIP);
        }
        // Held-back frames get a chance to move on first, so the test below does not count frames
        // that could already have gone.
        _FlushPendingLaserBlocks();
        m_pIWakeEvent->Set();
        // Drained needs both the pending list and m_oGetLaserDataQueue empty. The flag is written
        // either way, so a later timeout that finds frames waiting sets it back to false.
        bDrained = _PendingLaserBlocks() == 0 && m_oGetLaserDataQueue.IsEmpty();
        m_bSwingDrained = bDrained;
    }
    // Stays -1 unless the 12-byte form brings a command, so the other forms are treated as a
    // command other than 1.
    int32_t nCommand = -1;
    if (nLength == 8) {
        if (bFirstOfRun) {
            PrintLog(QxLogUtils::keLogInfo, "%s Swing No Respond Encode %04x", szIP, QxWire::GetU16LE(pData + 4));
        }
    } else if (nLength == 12) {
        nCommand = QxWire::GetU16LE(pData + 8);
        if (bFirstOfRun) {
            PrintLog(QxLogUtils::keLogInfo, "%s Swing No Respond Encode %04x Command %04x", szIP,
                     QxWire::GetU16LE(pData + 4), static_cast<unsigned>(nCommand));
        }
    } else if (bFirstOfRun) {
        PrintLog(QxLogUtils::keLogError, "%s Swing No Respond", szIP);
    }
    // The finish signal belongs to the operation mutex's owner; the receive thread only raises it.
    const bool bRaise = bDrained && (nCommand != 1 || !m_bSwingDebugMode);
    // In swing debug mode, command 1 does not raise the signal: it just reports status 23. Command
    // 4 with everything drained raises it and reports 18. If frames are still waiting nothing is
    // raised, and the next timeout push tests again.
    if (bRaise) {
        QxRef<IQxSignal> pISignal = _FinishSignal();
        if (pISignal) {
            pISignal->Raise();
        }
    }
    _NotifyStatus(nCommand == 1 ? 23 : 18);
}
