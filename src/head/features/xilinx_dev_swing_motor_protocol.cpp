// Sending motor frames, the status decoders and the ready waits of the swing object.
#include <chrono>
#include <cstring>
#include <thread>

#include "head/chain/kestrin_device.h"
#include "head/features/swing_motor_protocol.h"
#include "head/features/xilinx_dev_swing_motor_device.h"
#include "head/head_timing.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

using QxLogUtils::PrintLog;

namespace {

// Counts all attempts, the first included, so a command goes out at most three times.
constexpr int kSendTries = 3;
constexpr uint32_t kFirstSequenceVersion = 16;

}  // namespace

// Shared path of the command, post and data senders. It stamps the frame, tries it up to
// kSendTries times and, when bReply is set, takes the first four reply bytes as the answer. An
// empty frame is refused before the lock, and *pnAnswer is then left as it was.
int CQxXilinxDevSwingMotorDevice::_SendFrame(std::vector<uint8_t>& vetFrame, bool bReply, uint32_t* pnAnswer)
{
    if (vetFrame.empty()) {
        return kSwingErrBadArgument;
    }
    QxRef<IQxMemBlock> pReply;
    int nResult = 0;
    // The device lock is held over all tries, so m_bySequence is read and advanced under the same
    // lock that SequenceForTest takes.
    m_pIDevice->Lock();
    // The constant is cast to signed so that a negative version stays below 16; in an unsigned
    // comparison it would count as a huge version and get a sequence byte.
    if (m_nVersion >= static_cast<int32_t>(kFirstSequenceVersion)) {
        vetFrame[7] = m_bySequence;  // every try of one command carries the same byte
    }
    for (int nTry = 0; nTry < kSendTries; ++nTry) {
        // Drops the block of the try before, so a reply left from a failed attempt can't be read
        // as the answer of a later one.
        pReply.Reset();
        if (bReply) {
            nResult = m_pIExecuter->SendCommand(keXilinxCmd_SwingMotor, vetFrame.data(),
                                                static_cast<uint32_t>(vetFrame.size()), pReply.Out());
        } else {
            nResult = m_pIExecuter->SendCommandNoReply(keXilinxCmd_SwingMotor, vetFrame.data(),
                                                       static_cast<uint32_t>(vetFrame.size()));
        }
        // The counter moves on after each try, failed ones too, while the frame keeps its byte. A
        // command that succeeds on its third try has advanced m_bySequence three times by the time
        // the next frame is stamped.
        m_bySequence = QxSwingNextSequence(m_bySequence);
        // A head that let the command time out would only let the next try time out too,
        // each a full wait under the device lock.
        if (nResult == 0 || nResult == QXLD_E_TIMEOUT) {
            break;
        }
    }
    m_pIDevice->Unlock();
    if (pnAnswer != nullptr) {
        *pnAnswer = 0;
    }
    // Reading the answer happens after the device lock is given up, since pReply belongs to this
    // call alone.
    if (nResult == 0 && bReply && pReply) {
        SQxMemBlockInfo sInfo{};
        if (pReply->Lock(&sInfo)) {
            // The answer is little-endian and bytes after the fourth are ignored: 00 01 00 00
            // gives 256. One to three bytes turn a successful send into kSwingErrShortAnswer,
            // while an empty block leaves the result at 0 and the answer at 0.
            if (sInfo.nLength >= 4) {
                if (pnAnswer != nullptr) {
                    *pnAnswer = QxWire::GetU32LE(sInfo.pData);
                }
            } else if (sInfo.nLength != 0) {
                // A cut answer is no answer: never read past what came.
                PrintLog(QxLogUtils::keLogError, "Swing motor answer of %u bytes", sInfo.nLength);
                nResult = kSwingErrShortAnswer;
            }
            pReply->Unlock();
        }
    }
    return nResult;
}

// The answer is the return value and the send result goes to *pnError. A returned 0 can be a real
// answer or a failed exchange, and pnError is what tells them apart.
uint32_t CQxXilinxDevSwingMotorDevice::_SendMotorCommand(uint32_t nCommand, bool bHasValue, int32_t nValue,
                                                         int* pnError)
{
    std::vector<uint8_t> vetFrame = QxSwingMotorBuildFrame(nCommand, bHasValue, nValue);
    uint32_t nAnswer = 0;
    const int nResult = _SendFrame(vetFrame, true, &nAnswer);
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return nAnswer;
}

// No answer is requested, so the result covers the sending alone and says nothing about what the
// board did with the command.
int CQxXilinxDevSwingMotorDevice::_PostMotorCommand(uint32_t nCommand, bool bHasValue, int32_t nValue)
{
    std::vector<uint8_t> vetFrame = QxSwingMotorBuildFrame(nCommand, bHasValue, nValue);
    return _SendFrame(vetFrame, false, nullptr);
}

// Same contract as _SendMotorCommand, but the frame carries a run of bytes instead of an optional
// value.
uint32_t CQxXilinxDevSwingMotorDevice::_SendMotorData(uint32_t nCommand, const uint8_t* pData, uint32_t nLength,
                                                      int* pnError)
{
    std::vector<uint8_t> vetFrame = QxSwingMotorBuildDataFrame(nCommand, pData, nLength);
    uint32_t nAnswer = 0;
    const int nResult = _SendFrame(vetFrame, true, &nAnswer);
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return nAnswer;
}

// Takes the device lock because _SendFrame changes the counter under it.
uint8_t CQxXilinxDevSwingMotorDevice::SequenceForTest()
{
    m_pIDevice->Lock();
    const uint8_t by = m_bySequence;
    m_pIDevice->Unlock();
    return by;
}

int CQxXilinxDevSwingMotorDevice::_QueryMotorState(int* pnState)
{
    int nResult = 0;
    const uint32_t nStatus = _SendMotorCommand(keSwingMotorCommand_QueryStatus, &nResult);
    // A failed exchange leaves nStatus at 0, which must not reach the decoder as if the board had
    // reported it.
    if (nResult != 0) {
        return nResult;
    }
    return QxSwingDecodeStatus(nStatus, pnState);
}

int CQxXilinxDevSwingMotorDevice::_QueryCoverMotorState(int* pnState)
{
    int nResult = 0;
    const uint32_t nStatus = _SendMotorCommand(keSwingMotorCommand_QueryMotorStatus, &nResult);
    PrintLog(QxLogUtils::keLogInfo, "keSwingMotorCommand_QueryMotorStatus nStatus=%d,nErrorCode=%d",
             static_cast<int>(nStatus), nResult);
    if (nResult != 0) {
        return nResult;
    }
    // The cover status is decoded with the board version as well, unlike the swing status in
    // _QueryMotorState.
    return QxSwingDecodeCoverStatus(nStatus, m_nVersion, pnState);
}

// Polls until the chosen motor is idle. The first failed query ends the wait with its own error,
// so kSwingErrNotReady means that the queries worked but the motor was still not idle when time
// ran out.
int CQxXilinxDevSwingMotorDevice::_WaitReady(bool bCover)
{
    // The timing is copied once, so one wait keeps the same limit and poll interval from start to
    // end.
    const SQxHeadTiming sTiming = QxHeadTiming::Get();
    const auto tpStart = std::chrono::steady_clock::now();
    for (;;) {
        int nState = 0;
        const int nResult = bCover ? _QueryCoverMotorState(&nState) : _QueryMotorState(&nState);
        if (nResult != 0) {
            return nResult;
        }
        if (nState == kSwingMotorStateIdle) {
            return 0;
        }
        // The limit is tested after a query, so the state is asked for at least once and the wait
        // can overrun. With a limit of 1000 ms, a poll of 300 ms and instant answers, queries run
        // at 0, 300, 600, 900 and 1200 ms, and the last one gives up.
        if (std::chrono::steady_clock::now() - tpStart >= std::chrono::milliseconds(sTiming.nSwingReadyWaitMs)) {
            return kSwingErrNotReady;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(sTiming.nSwingReadyPollMs));
    }
}

int CQxXilinxDevSwingMotorDevice::WaitSwingReady() { return _WaitReady(false); }

int CQxXilinxDevSwingMotorDevice::_WaitCoverReady() { return _WaitReady(true); }

// Asks once and doesn't wait; the query's error goes to *pnError.
bool CQxXilinxDevSwingMotorDevice::IsSwingReady(int32_t* pnError)
{
    int nState = 0;
    const int nResult = _QueryMotorState(&nState);
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return nState == kSwingMotorStateIdle;
}

// Hands back the status word as the board sent it, without the decoding that _QueryMotorState
// applies.
int32_t CQxXilinxDevSwingMotorDevice::QuerySwingStatus(int32_t* pnError)
{
    int nResult = 0;
    const uint32_t nStatus = _SendMotorCommand(keSwingMotorCommand_QueryStatus, &nResult);
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return static_cast<int32_t>(nStatus);
}

int32_t CQxXilinxDevSwingMotorDevice::QuerySwingStatusEx(int32_t* pnError)
{
    int nResult = 0;
    const uint32_t nStatus = _SendMotorCommand(keSwingMotorCommand_QueryStatusEx, &nResult);
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    // On these versions two answers are codes: 256 is returned but also replaces *pnError with
    // kSwingErrAnswer256, and 1 is turned into 0x2000. Other values pass through unchanged. After
    // a failed exchange nStatus is 0, so neither case applies and the send error stays in
    // *pnError.
    if (QxSwingIsAnswerCodeVersion(m_nVersion)) {
        if (nStatus == 256) {
            if (pnError != nullptr) {
                *pnError = kSwingErrAnswer256;
            }
            return 256;
        }
        if (nStatus == 1) {
            return 0x2000;
        }
    }
    return static_cast<int32_t>(nStatus);
}

int32_t CQxXilinxDevSwingMotorDevice::QueryMotorZero(int32_t* pnError)
{
    // Version 311 is the first one asked; for older ones nothing is sent.
    if (m_nVersion <= 310) {
        if (pnError != nullptr) {
            *pnError = kSwingErrNotSupported;
        }
        return 0;
    }
    int nResult = 0;
    const uint32_t nZero = _SendMotorCommand(keSwingMotorCommand_QueryMotorZero, &nResult);
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return static_cast<int32_t>(nZero);
}

int32_t CQxXilinxDevSwingMotorDevice::GetSwingVersionCode()
{
    // The send error is dropped here, so a failed exchange reads as version code 0.
    return static_cast<int32_t>(_SendMotorCommand(keSwingMotorCommand_GetVersionCode, nullptr));
}
