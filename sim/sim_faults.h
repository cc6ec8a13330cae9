// The one place where the simulated head is told to misbehave. Rules are matched per reply;
// connection-wide switches (chunked writes, refused connections) sit beside them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

enum class EQxSimFault : uint8_t {
    DropReply,        // the request is handled, its reply never sent
    DelayReply,       // the reply goes out nValue ms late (later requests are still read)
    ReplyDataLength,  // the reply data is cut or zero-padded to nValue bytes
    ShortPayload,     // the reply payload is only nValue (< 4) bytes: not even a whole code
    JunkBefore,       // nValue junk bytes are written before the reply
    CutConnection,    // the connection is cut instead of replying
};

struct SQxSimFaultRule {
    EQxSimFault eKind;
    int64_t nCommand = -1;  // -1: any command
    int32_t nCount = 1;     // replies it applies to; -1: until cleared
    uint32_t nValue = 0;
};

// What happens to one reply.
struct SQxSimReplyPlan {
    bool bDrop = false;
    bool bCut = false;
    uint32_t nDelayMs = 0;
    int64_t nDataLength = -1;
    int32_t nShortPayload = -1;
    uint32_t nJunkBytes = 0;
};

class CQxSimFaults {
public:
    void Add(const SQxSimFaultRule& sRule);
    void Clear();
    // Consumes one use of every rule that matches the command.
    SQxSimReplyPlan PlanReply(uint32_t nCommand);

    // Every packet is written in chunks of random size 1..nMaxChunk bytes; 0 writes whole packets.
    void SetChunking(uint32_t nMaxChunk) { m_nMaxChunk = nMaxChunk; }
    uint32_t Chunking() const { return m_nMaxChunk; }
    // Junk written before the next pushed or replied packet, whatever its command.
    void SetJunkBeforeNextPacket(uint32_t nBytes) { m_nJunkNext = nBytes; }
    uint32_t TakeJunkBeforeNextPacket() { return m_nJunkNext.exchange(0); }
    bool JunkPending() const { return m_nJunkNext.load() != 0; }
    // While set the head does not listen: connects are refused.
    void SetRefuseConnections(bool bRefuse) { m_bRefuse = bRefuse; }
    bool RefuseConnections() const { return m_bRefuse; }
    // Each new connection waits this long before the head takes it on (a head slow to accept).
    void SetAcceptDelay(uint32_t nMs) { m_nAcceptDelayMs = nMs; }
    uint32_t AcceptDelay() const { return m_nAcceptDelayMs; }
    // While set, heartbeats (command 203) are taken but never acknowledged.
    void SetStallHeartBeat(bool bStall) { m_bStallHeartBeat = bStall; }
    bool StallHeartBeat() const { return m_bStallHeartBeat; }

private:
    std::mutex m_oLock;
    std::vector<SQxSimFaultRule> m_vetRules;
    std::atomic<uint32_t> m_nMaxChunk{0};
    std::atomic<uint32_t> m_nJunkNext{0};
    std::atomic<bool> m_bRefuse{false};
    std::atomic<bool> m_bStallHeartBeat{false};
    std::atomic<uint32_t> m_nAcceptDelayMs{0};
};
