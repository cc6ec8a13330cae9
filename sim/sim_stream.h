// The head's frame stream: command 5 starts pushing laser frames (command 15) at a set rate with
// rising frame indexes, command 6 stops, command 9 answers one frame, command 200 {7, mode}
// sets the stream's data mode (low four bits 0: frames without side images). The last pushed frames stay in a ring: command 209 {first, last}
// pushes the held ones of that range again and answers the indexes no longer held. Switches per
// frame index make the head misbehave (drop, duplicate, hold back, delay, gap) and make it
// answer 209 late, never, or without resending. Typed pushes (command 17) go out on request.
// The frames the stream makes on its own schedule carry the head's clock at their tick as
// their time stamp (a stalled or slower head shows in them); frames pushed on request carry
// the configured one. A shaping function may set its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "sim/sim_frame_builder.h"

class CQxSimHead;

struct SQxSimStreamConfig {
    double dRate = 200.0;          // frames per second while streaming; 0: only pushed ones
    SQxSimLaserFrame sFrame;       // every frame is this one with its own index
    uint32_t nFirstIndex = 0;      // index of the first frame of each start
    bool b16BitIndex = false;      // frame words carry the low 16 bits (frame-header version 1+)
    size_t nRingCapacity = 512;    // frames held for command 209
    // Shapes every frame by its index before it is built (a moving scene, for one); side images
    // the data mode leaves out have a width of 0 already.
    std::function<void(uint32_t, SQxSimLaserFrame&)> fnShapeFrame;
};

enum class ESimFrameFault : uint8_t {
    Drop,       // not pushed, but held: a 209 request brings it
    Gap,        // never made: not pushed, not held; 209 answers it as unavailable
    Duplicate,  // pushed twice
    HoldBack,   // pushed after nValue later frames (1: swapped with the next one)
    Delay,      // pushed nValue ms late
    NoResend,   // held, but 209 answers it as unavailable
};

class CQxSimStream {
public:
    // Installs commands 5, 6, 9 and 209 and debug sub-command 7 on the head.
    CQxSimStream(CQxSimHead& oHead, SQxSimStreamConfig sConfig);
    ~CQxSimStream();
    CQxSimStream(const CQxSimStream&) = delete;
    CQxSimStream& operator=(const CQxSimStream&) = delete;

    void SetRate(double dRate);
    // A fault for one frame index (the last call for an index wins).
    void SetFault(uint32_t nIndex, ESimFrameFault eFault, uint32_t nValue = 0);
    void ClearFaults();
    // Command 209 answers {} and pushes nothing.
    void SetNeverResend(bool bNever) { m_bNeverResend = bNever; }
    // The answer of command 209 goes out nMs late (0: at once), or never.
    void Set209Delay(uint32_t nMs);
    void Set209Never();
    // Command 9 answers this detection frame (kind word first) while the infrared-mark variant is
    // selected; otherwise a laser frame.
    void SetMarkReply(std::vector<uint8_t> vetFrame);

    // Pushes the frame of one index now (held in the ring like a streamed one).
    void PushIndex(uint32_t nIndex);
    void PushIndexes(const std::vector<uint32_t>& vetIndexes);
    // Pushes a laser frame as given (not held).
    void PushLaserFrame(const SQxSimLaserFrame& sFrame);
    // Typed push: kind word then body; PushTypedRaw sends the bytes as they are.
    void PushTyped(uint32_t nKind, const std::vector<uint8_t>& vetBody = {});
    void PushTypedRaw(const std::vector<uint8_t>& vetPayload);
    // Swing time-out (10002): nCommand < 0 sends the 8-byte form, else the 12-byte one.
    void PushSwingTimeOut(uint16_t nEncoder, int32_t nCommand);
    // A transfer (101) of the data in pieces: begin, pieces, end.
    void PushTransfer(const std::vector<uint8_t>& vetData, uint32_t nPiece);

    bool IsStreaming() const { return m_bStreaming; }
    uint64_t FramesPushed() const { return m_nPushed; }
    int32_t DataMode() const { return m_nDataMode; }
    // Payload of the last command 5 (-1 without one).
    int64_t StartMode() const { return m_nStartMode; }
    uint32_t Starts() const { return m_nStarts; }
    // Every command 209 range as the head saw it.
    std::vector<std::pair<uint32_t, uint32_t>> Requests();
    // Waits until n frames were pushed in all; false after nMs.
    bool WaitPushed(uint64_t n, int nMs);
    // When the head took the frame of an index on its own schedule (its time stamp's moment),
    // for the last few thousand frames; none for older ones or frames pushed on request.
    std::optional<std::chrono::steady_clock::time_point> TakenAt(uint32_t nIndex);

private:
    using Clock = std::chrono::steady_clock;
    struct SQxHeld {
        std::vector<uint8_t> vetBytes;
        uint32_t nAfterFrames;  // pushed once this many more frames went out
        Clock::time_point tpDue;
    };
    // A lock on m_oLock the stream thread steps aside for: commands from the host get in
    // between two frames even when the stream runs behind its schedule.
    class CQxPriorityLock {
    public:
        explicit CQxPriorityLock(CQxSimStream& s);
        ~CQxPriorityLock();
        CQxPriorityLock(const CQxPriorityLock&) = delete;
        CQxPriorityLock& operator=(const CQxPriorityLock&) = delete;

    private:
        CQxSimStream& m_s;
        std::unique_lock<std::mutex> m_oLock;
    };

    // oStamp: the head's clock at the frame's tick (none: the configured time stamp).
    std::vector<uint8_t> _Frame(uint32_t nIndex, std::optional<uint32_t> oStamp = std::nullopt);
    uint32_t _FrameWord(uint32_t nIndex) const;
    // The push of every index, built once per data mode; only its frame word changes.
    void _PreparePacket();
    void _SendPacketOf(uint32_t nIndex, std::optional<uint32_t> oStamp);
    void _Emit(uint32_t nIndex, std::optional<uint32_t> oStamp = std::nullopt);
    void _Send(const std::vector<uint8_t>& vetBytes);
    void _ReleaseHeld(bool bAll);
    void _Run();
    void _StartStream(int64_t nMode);
    void _StopStream();

    CQxSimHead& m_oHead;
    SQxSimStreamConfig m_sConfig;
    std::mutex m_oLock;
    std::condition_variable m_cv;
    std::thread m_oThread;
    bool m_bQuit = false;
    std::atomic<bool> m_bStreaming{false};
    std::atomic<bool> m_bNeverResend{false};
    std::atomic<uint64_t> m_nPushed{0};
    std::atomic<int32_t> m_nDataMode{0};
    std::atomic<int64_t> m_nStartMode{-1};
    std::atomic<uint32_t> m_nStarts{0};
    uint32_t m_nNextIndex = 0;
    std::map<uint32_t, std::pair<ESimFrameFault, uint32_t>> m_mapFaults;
    struct SQxRingFrame {
        uint32_t nIndex;
        std::optional<uint32_t> oStamp;
        // Null where the frame is the shared packet's with its own frame word and stamp.
        std::shared_ptr<const std::vector<uint8_t>> spBytes;
    };
    std::deque<SQxRingFrame> m_deqRing;
    std::vector<uint8_t> m_vetPacket;  // header, frame, trailer
    SQxSimLaserFrame m_sPacketFrame;
    SQxSimFramePlaces m_sPacketPlaces{};
    int32_t m_nPacketImages = -1;  // side images in m_vetPacket (0/1), -1 not built
    std::atomic<int> m_nLockWanted{0};
    std::deque<SQxHeld> m_deqHeld;
    std::vector<std::pair<uint32_t, uint32_t>> m_vetRequests;
    std::vector<uint8_t> m_vetMarkReply;
    std::mutex m_oSendLock;  // pushes leave in the order they were made
    std::mutex m_oTakenLock;
    std::map<uint32_t, Clock::time_point> m_mapTaken;
};
