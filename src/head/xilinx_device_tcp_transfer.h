// The one TCP connection between the SDK and one head (port 6679). Requests run on the
// caller's thread, one at a time; replies are matched by command and sequence; pushed packets
// and unclaimed replies go to the callback as views into the received frame.
// It never reconnects by itself: after a drop every command fails fast until ReConnect.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "head/chain/xilinx_tcp_transfer_callback.h"
#include "head/xilinx_cmd_packet.h"
#include "kernel/alarm_clock.h"
#include "kernel/event.h"
#include "kernel/mem_block.h"
#include "net/tcp_client.h"

constexpr int32_t kXilinxCommandPort = 6679;

// The receiver of pushed packets and transport status is the device chain's
// IQxXilinxDeviceTCPTransferCallBack: both calls run on the TCP client's receive thread and
// must not block on a command; the view handed to OnRecvPacket is valid for the call (AddRef
// it to keep it); OnStatusNotify(4) reports a lost connection, on the receive thread or on
// the thread whose send failed (then after that command has let the command lock go, so the
// callback may send or reconnect). Neither call may ReConnect or release the transport on
// the receive thread: that thread cannot wait for itself to end.

class CQxXilinxDeviceTCPTransfer : public IQxTCPClientNotify, public IQxTCPClientReplyClaim, public IQxUnknown {
public:
    enum ECommandState : int32_t { keIdle = 0, kePending = 1, keAnswered = 4 };

    CQxXilinxDeviceTCPTransfer() = default;
    ~CQxXilinxDeviceTCPTransfer() override;

    // IQxTCPClientNotify, on the client's receive thread.
    void OnRecvData(IQxMemBlock* pIMemBlock) override;
    void OnDisconnect(int32_t nReason) override;
    bool Reserved() override { return true; }
    // IQxTCPClientReplyClaim, on the thread of a command waiting for its reply data.
    bool ClaimFrame(IQxMemBlock* pIFrame) override;
    bool IsWaiting() override { return m_nCommandState.load() == kePending; }
    // Another command is queued for the command lock: it reads its own reply or sends, and
    // the last command of a queue lets the receive thread hear the socket again.
    bool NextReaderComing() override { return m_nCommandWaiters.load() > 0; }

    // Sends a request. Without a signal: waits up to nTimeoutMs for the reply and returns the
    // head's code (0 success) or a transport error; with ppIReply and 0 the caller owns a view
    // of the reply data (without the code), or null when the head sent no data.
    // With ppISignal: returns 0 once sent and hands out a signal raised by the reply (cancelled
    // when the send fails or the connection drops); the next command waits for that reply or
    // for the clock of this request to run out. Thread-safe; requests go out one at a time.
    int32_t SendCommand(uint32_t nCommand, const void* pPayload, uint32_t nLength, IQxMemBlock** ppIReply,
                        uint32_t nTimeoutMs, IQxSignal** ppISignal);
    // A type-3 packet nobody answers. Thread-safe.
    int32_t SendOneWay(uint32_t nCommand, const void* pPayload, uint32_t nLength);
    // No reference is taken; pOwner only tags log lines.
    void SetCallBack(IQxXilinxDeviceTCPTransferCallBack* pICallBack, void* pOwner = nullptr);
    // Clears the callback and returns once no call of it runs (but the caller's own, when it is
    // called from inside one): the transfer may outlive its owner in other holders' hands.
    void DetachCallBack();
    // Replaces the connection with one to the four address bytes (one try). Thread-safe;
    // waits for a request in progress. Commands meanwhile fail fast as offline; the command
    // lock is not held while the old connection's receive thread is waited for.
    int32_t ReConnect(const uint8_t* pbyIP);
    bool IsOnline() const { return !m_bOffline; }
    // False from a command's time-out until the head answers any command again (a new
    // connection starts answering).
    bool IsAnswering() const { return !m_bNotAnswering; }
    // What the head's liveness is judged by, without waiting for anything. Times are
    // steady-clock nanoseconds; 0 is none.
    struct SQxLiveness {
        uint32_t nConnection = 0;   // changes with every drop and every new connection
        bool bConnected = false;
        int64_t nOwedSinceNs = 0;   // the oldest request on this connection the head let pass unheard
        int64_t nLastHeardNs = 0;   // the head's last packet of any kind on this connection
    };
    SQxLiveness Liveness() const;
    // An acknowledged request sent only when the command lock is free and no earlier request
    // awaits its answer; QXLD_E_BUSY otherwise (that request's silence then tells the same).
    // The acknowledgement only shows in Liveness.
    int32_t TrySendAcked(uint32_t nCommand);
    // Local IPv4 address of the connection into szOut (16 bytes); false when none.
    bool GetLocalAddress(char* szOut);

    // Creation step: up to the configured number of connect tries. 0, -69998 or -69999.
    // pIAbort (optional): once set, no further try is made and the wait between tries ends.
    int32_t _Connect(IQxRandomMemBlockPool* pIPool, const char* szIP, int32_t nPort, IQxEvent* pIAbort = nullptr);

private:
    // One command's hold on the command lock, counted while it waits; letting go with no other
    // command queued makes sure the receive thread hears the socket.
    class CQxCommandTurn {
    public:
        explicit CQxCommandTurn(CQxXilinxDeviceTCPTransfer* pTransfer);
        // Takes the lock only when it is free.
        CQxCommandTurn(CQxXilinxDeviceTCPTransfer* pTransfer, std::try_to_lock_t);
        bool Owns() const { return m_oGuard.owns_lock(); }
        ~CQxCommandTurn() { Unlock(); }
        CQxCommandTurn(const CQxCommandTurn&) = delete;
        CQxCommandTurn& operator=(const CQxCommandTurn&) = delete;
        void Unlock();

    private:
        CQxXilinxDeviceTCPTransfer* m_pTransfer;
        std::unique_lock<std::mutex> m_oGuard;
    };

    int32_t _CreateClient();
    // Under m_oReplyLock: the callback, counted as in use until _PutCallBack; null when none.
    IQxXilinxDeviceTCPTransferCallBack* _TakeCallBackLocked();
    void _PutCallBack(IQxXilinxDeviceTCPTransferCallBack* pICallBack);
    int32_t _SendCommand(uint32_t nCommand, const void* pPayload, uint32_t nLength, IQxMemBlock** ppIReply,
                         uint32_t nTimeoutMs, IQxSignal** ppISignal, bool bOnlyWhenFree = false);
    // Any packet of the head: heard now; still owed from now when a request stays pending.
    void _NoteHeard();
    void _NoteHeardLocked();
    int32_t _SendOneWay(uint32_t nCommand, const void* pPayload, uint32_t nLength);
    // A drop reported by our own failed send is told to the callback only here, after the
    // command lock has been let go.
    void _NotifyPendingDrop();
    int32_t _WaitPreCommand(uint32_t nTimeoutMs);
    // Under the command lock, without waiting: no request awaits its answer any more (an
    // acknowledged one whose clock ran out is ended here).
    bool _PreviousEnded();
    // A command of a fail-fast thread to a head that let such a command time out; logged.
    bool _FailFast(uint32_t nCommand) const;
    // A command's time-out: the head is not answering.
    void _MarkTimedOut();
    // The packet with sequence 0 in a locked block of the packet pool (null on failure).
    int32_t _BuildPacket(uint32_t nType, uint32_t nCommand, const void* pPayload, uint32_t nLength,
                         SQxXilinxCmdPacket* pSent, IQxMemBlock** ppIBlock, SQxMemBlockInfo* pInfo);
    void _LogBuildFailure(int32_t nResult) const;
    // Under the command lock: the next sequence, into the record and the packet bytes.
    static void _StampSequence(SQxXilinxCmdPacket* pSent, const SQxMemBlockInfo& sInfo);
    // With m_oReplyLock held and the reply matched: ends the pending request. True when the
    // reply's data is to be handed on to the callback.
    bool _TakeReply(const SQxXilinxCmdPacket& sPacket, IQxMemBlock* pIFrame);
    void _Deliver(const SQxXilinxCmdPacket& sPacket, IQxMemBlock* pIFrame, const uint8_t* pData, uint32_t nLength);
    const void* _Tag() const { return m_pOwner != nullptr ? m_pOwner : this; }

    IQxTCPClient* m_pITCPClient = nullptr;
    IQxRandomMemBlockPool* m_pIPacketPool = nullptr;
    std::mutex m_oCommandLock;
    std::atomic<int32_t> m_nCommandWaiters{0};  // commands waiting for m_oCommandLock
    std::mutex m_oReconnectLock;  // one ReConnect at a time; never held by a command
    std::atomic<bool> m_bDropPending{false};
    IQxAlarmClock* m_pIAlarmClock = nullptr;
    // Guards what the receive thread hands to the waiting caller.
    std::mutex m_oReplyLock;
    // Calls of m_pICallBack in progress, under m_oReplyLock.
    int m_nCallBackCalls = 0;
    std::condition_variable m_oCallBackIdle;
    IQxSignal* m_pIAckSignal = nullptr;
    SQxXilinxCmdPacket m_sExpected{};
    std::atomic<bool> m_bReplyWanted{false};
    int32_t m_nResultCode = 0;
    IQxMemBlock* m_pIReplyBlock = nullptr;
    IQxXilinxDeviceTCPTransferCallBack* m_pICallBack = nullptr;
    std::atomic<bool> m_bOffline{false};
    std::atomic<bool> m_bNotAnswering{false};
    // A command of a fail-fast scope timed out (the head may also just have ignored a command
    // of another kind: those do not make a stop give up unsent).
    std::atomic<bool> m_bEndingTimedOut{false};
    char m_szIP[16] = {};
    int32_t m_nPort = 0;
    std::atomic<int32_t> m_nCommandState{keIdle};
    // Liveness; the two times are set under m_oReplyLock, read without it.
    std::atomic<uint32_t> m_nConnection{0};
    std::atomic<int64_t> m_nOwedSinceNs{0};
    std::atomic<int64_t> m_nLastHeardNs{0};
    void* m_pOwner = nullptr;
};

// While one lives on a thread, that thread's commands to a head that has not answered since a
// command of such a scope (on any thread) timed out fail at once with the time-out code instead
// of each waiting out its own: a stop, end and close of a hung head then take about one
// time-out in all. Nests.
class CQxFailFastScope {
public:
    CQxFailFastScope();
    ~CQxFailFastScope();
    CQxFailFastScope(const CQxFailFastScope&) = delete;
    CQxFailFastScope& operator=(const CQxFailFastScope&) = delete;
};

// Connects (with retries) before handing out the transport; false and null when it cannot.
// pnError (optional) receives 0, -69998 or -69999. pIAbort (optional) ends the tries early.
bool QxCreateXilinxDeviceTCPTransfer(IQxRandomMemBlockPool* pIMemBlockPool, const char* szIP, int32_t nPort,
                                     CQxXilinxDeviceTCPTransfer** ppITransfer, int32_t* pnError = nullptr,
                                     IQxEvent* pIAbort = nullptr);
