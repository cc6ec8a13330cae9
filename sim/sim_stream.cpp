/*
 * Produces laser frames for a simulated head from two sides: a background thread that paces them,
 * and calls from command handlers or a test. Both sides meet in _Emit, which applies the index's
 * fault, records the frame in the ring and hands the bytes to the head. m_oLock guards indexes,
 * ring, faults and held frames, and is taken before m_oSendLock or m_oTakenLock when they are
 * needed together. An unshaped, fault-free frame is sent by patching one prebuilt packet; the
 * others are built in full. A start must come before the thread emits, and the destructor joins
 * the thread before it replaces the handlers.
 */
#include "sim/sim_stream.h"

#include <algorithm>

#include "head/wire_bytes.h"
#include "sim/sim_head.h"

namespace {

constexpr uint32_t kLaserCommand = 15;
constexpr uint32_t kTypedCommand = 17;
// Bounds the loop of command 209, which runs under m_oLock: 0 to 1048575 is accepted, 0 to 1048576
// is refused.
constexpr uint32_t kMaxRequestSpan = 1u << 20;
constexpr size_t kPacketHeader = 20;  // "QXEB", length, type, command, sequence
constexpr size_t kTakenKept = 8192;   // capture moments kept for TakenAt

std::vector<uint8_t> U32s(std::initializer_list<uint32_t> lst)
{
    // Sized up front because each number is written in place, low byte first: {101, 3} gives 65 00
    // 00 00 03 00 00 00.
    std::vector<uint8_t> v(lst.size() * 4);
    size_t i = 0;
    for (uint32_t n : lst) {
        QxWire::PutU32LE(v.data() + 4 * i++, n);
    }
    return v;
}

}  // namespace

CQxSimStream::CQxSimStream(CQxSimHead& oHead, SQxSimStreamConfig sConfig)
    : m_oHead(oHead), m_sConfig(std::move(sConfig))
{
    // Any mode whose low four bits are not 0 keeps the side images, so a new stream sends them.
    m_nDataMode = 1;
    m_oHead.SetCommand(5, [this](const SQxSimPacket& s, std::vector<uint8_t>&) {
        // The mode is widened to 64 bits so that -1 can mean "no payload" without colliding with a
        // mode of 0xFFFFFFFF.
        _StartStream(s.vetPayload.size() >= 4 ? int64_t{QxWire::GetU32LE(s.vetPayload.data())} : -1);
        return 0;
    });
    m_oHead.SetCommand(6, [this](const SQxSimPacket&, std::vector<uint8_t>&) {
        _StopStream();
        return 0;
    });
    m_oHead.SetCommand(9, [this](const SQxSimPacket&, std::vector<uint8_t>& out) {
        // Parameter command 4 with 1 selects the infrared-mark variant of the head.
        const std::vector<uint8_t> vetParam = m_oHead.LastParamCommand();
        const bool bMarkVariant = vetParam.size() >= 8 && QxWire::GetU32LE(vetParam.data()) == 4 &&
                                  QxWire::GetU32LE(vetParam.data() + 4) == 1;
        CQxPriorityLock guard(*this);
        if (bMarkVariant && !m_vetMarkReply.empty()) {
            out = m_vetMarkReply;
            return 0;
        }
        // The reply uses up an index of the running stream, so the next streamed frame carries the
        // following one. It does not enter the ring, and a later 209 for that index finds nothing
        // to resend.
        out = _Frame(m_nNextIndex++);
        return 0;
    });
    m_oHead.Debug().SetSubCommand(7, [this](const uint8_t* pArgs, uint32_t nBytes, std::vector<uint8_t>&) {
        if (nBytes < 4) {
            return kSimErrBadPayload;
        }
        m_nDataMode = static_cast<int32_t>(QxWire::GetU32LE(pArgs));
        return 0;
    });
    m_oHead.SetCommand(209, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        if (s.vetPayload.size() < 8) {
            return kSimErrBadPayload;
        }
        const uint32_t nFirst = QxWire::GetU32LE(s.vetPayload.data());
        const uint32_t nLast = QxWire::GetU32LE(s.vetPayload.data() + 4);
        CQxPriorityLock guard(*this);
        // Recorded before the range is checked, so Requests() also shows the ranges that are
        // refused below.
        m_vetRequests.emplace_back(nFirst, nLast);
        if (nLast < nFirst || nLast - nFirst >= kMaxRequestSpan) {
            return kSimErrBadPayload;
        }
        if (m_bNeverResend) {
            return 0;
        }
        // With 16-bit frame words the host knows only the low half of an index, so a request for 2
        // also matches a held frame 65538.
        const uint32_t nMask = m_sConfig.b16BitIndex ? 0xFFFFu : 0xFFFFFFFFu;
        // The end test sits at the bottom of the loop: with nLast at 0xFFFFFFFF a condition of n
        // <= nLast would stay true for ever as n wraps to 0.
        for (uint32_t n = nFirst;; ++n) {
            auto it = std::find_if(m_deqRing.begin(), m_deqRing.end(),
                                   [&](const auto& e) { return (e.nIndex & nMask) == (n & nMask); });
            auto itFault = m_mapFaults.find(n);
            const bool bNoResend = itFault != m_mapFaults.end() && itFault->second.first == ESimFrameFault::NoResend;
            if (it != m_deqRing.end() && !bNoResend) {
                // Entries without bytes of their own are rebuilt from index and stamp, so the
                // resend carries the time of the first push and not a new one.
                _Send(it->spBytes ? *it->spBytes : _Frame(it->nIndex, it->oStamp));
            } else {
                // Each index that cannot be resent adds four bytes to the answer; an empty answer
                // means the whole range was pushed again.
                const size_t nAt = out.size();
                out.resize(nAt + 4);
                QxWire::PutU32LE(out.data() + nAt, n);
            }
            if (n == nLast) {
                break;
            }
        }
        return 0;
    });
    // Started last, when the handlers are in place. The thread goes straight into its wait, since
    // m_bStreaming is still false.
    m_oThread = std::thread([this] { _Run(); });
}

CQxSimStream::CQxPriorityLock::CQxPriorityLock(CQxSimStream& s) : m_s(s)
{
    // Raised before blocking on the mutex, so that _Run sees a caller waiting and gives the lock
    // up between two frames. It drops again as soon as the lock is held.
    ++m_s.m_nLockWanted;
    m_oLock = std::unique_lock<std::mutex>(m_s.m_oLock);
    --m_s.m_nLockWanted;
}

CQxSimStream::CQxPriorityLock::~CQxPriorityLock()
{
    // Only a streaming thread waits for the lock to be free; an idle one would wake for nothing
    // on every push the caller makes itself.
    const bool bWake = m_s.m_bQuit || (m_s.m_bStreaming && m_s.m_sConfig.dRate > 0.0);
    // Unlocked before the notify so the woken thread can take the mutex at once. The wake is what
    // makes _Run look at m_nLockWanted again; without it the thread could sleep on after the last
    // caller left.
    m_oLock.unlock();
    if (bWake) {
        m_s.m_cv.notify_all();
    }
}

CQxSimStream::~CQxSimStream()
{
    {
        CQxPriorityLock guard(*this);
        // Set under the lock, so the thread cannot test its wait condition, miss the change and
        // then sleep through the notify.
        m_bQuit = true;
        m_bStreaming = false;
    }
    m_cv.notify_all();
    m_oThread.join();
    // The handlers point at this object: a head that lives on answers as a plain head again.
    for (uint32_t nCommand : {5u, 6u, 9u, 209u}) {
        m_oHead.SetCommand(nCommand, [](const SQxSimPacket&, std::vector<uint8_t>&) { return 0; });
    }
    m_oHead.Debug().SetSubCommand(7, nullptr);
}

void CQxSimStream::SetRate(double dRate)
{
    CQxPriorityLock guard(*this);
    // A wait for the next frame that is already running keeps its old end time; the new rate
    // counts from the period after it. A thread parked at rate 0 wakes at once.
    m_sConfig.dRate = dRate;
    m_cv.notify_all();
}

void CQxSimStream::SetFault(uint32_t nIndex, ESimFrameFault eFault, uint32_t nValue)
{
    CQxPriorityLock guard(*this);
    // The entry stays until ClearFaults, so it applies again when a restarted stream reaches the
    // same index.
    m_mapFaults[nIndex] = {eFault, nValue};
}

void CQxSimStream::ClearFaults()
{
    CQxPriorityLock guard(*this);
    m_mapFaults.clear();
}

void CQxSimStream::Set209Delay(uint32_t nMs)
{
    m_oHead.Faults().Add(SQxSimFaultRule{EQxSimFault::DelayReply, 209, -1, nMs});
}

void CQxSimStream::SetMarkReply(std::vector<uint8_t> vetFrame)
{
    CQxPriorityLock guard(*this);
    m_vetMarkReply = std::move(vetFrame);
}

void CQxSimStream::Set209Never() { m_oHead.Faults().Add(SQxSimFaultRule{EQxSimFault::DropReply, 209, -1, 0}); }

uint32_t CQxSimStream::_FrameWord(uint32_t nIndex) const
{
    const uint32_t nWord = m_sConfig.sFrame.nFrameWord;
    // Example with 16-bit indexes: a configured word of 0x00010000 and index 70000 (0x11170) give
    // 0x00011170. The upper half always comes from the configuration.
    return m_sConfig.b16BitIndex ? ((nWord & 0xFFFF0000u) | (nIndex & 0xFFFF)) : nIndex;
}

void CQxSimStream::_PreparePacket()
{
    // Only the low four bits decide: mode 0x10 leaves the side images out, mode 0x11 keeps them.
    // The packet is rebuilt only when this outcome changes, which relies on m_sConfig.sFrame
    // staying as it was constructed.
    const int32_t nImages = (m_nDataMode & 0xF) == 0 ? 0 : 1;
    if (m_nPacketImages == nImages) {
        return;
    }
    m_sPacketFrame = m_sConfig.sFrame;
    if (nImages == 0) {
        // Laser points only: the side images stay on the head.
        m_sPacketFrame.sLeft.nWidth = 0;
        m_sPacketFrame.sRight.nWidth = 0;
    }
    const std::vector<uint8_t> vetFrame = QxSimFrames::LaserFrame(m_sPacketFrame);
    m_vetPacket = QxSimBuildPacket(3, kLaserCommand, 0, vetFrame.data(), static_cast<uint32_t>(vetFrame.size()));
    // The places must belong to the same frame as the packet bytes, because _SendPacketOf patches
    // the packet through both.
    m_sPacketPlaces = QxSimFrames::LaserFramePlaces(m_sPacketFrame);
    m_nPacketImages = nImages;
}

// Built in full each time: replies and resends are rare; the stream's own pushes go through
// the shared packet.
std::vector<uint8_t> CQxSimStream::_Frame(uint32_t nIndex, std::optional<uint32_t> oStamp)
{
    SQxSimLaserFrame f = m_sConfig.sFrame;
    f.nFrameWord = _FrameWord(nIndex);
    if (oStamp) {
        f.nTimeStamp = *oStamp;
    }
    if ((m_nDataMode & 0xF) == 0) {
        // Laser points only: the side images stay on the head (and a scene need not draw them).
        f.sLeft.nWidth = 0;
        f.sRight.nWidth = 0;
    }
    // Runs last, so the function can override the frame word, the stamp and the image sizes set
    // above.
    if (m_sConfig.fnShapeFrame) {
        m_sConfig.fnShapeFrame(nIndex, f);
    }
    return QxSimFrames::LaserFrame(f);
}

void CQxSimStream::_SendPacketOf(uint32_t nIndex, std::optional<uint32_t> oStamp)
{
    _PreparePacket();
    // Patching and pushing share one lock, since all these frames use the same buffer; the word of
    // one frame must not change before it has been handed over.
    std::lock_guard<std::mutex> guard(m_oSendLock);
    QxSimFrames::SetLaserFrameWord(m_vetPacket.data() + kPacketHeader, m_sPacketFrame, m_sPacketPlaces,
                                   _FrameWord(nIndex));
    // Written even without a stamp of its own, because the buffer still holds the stamp of the
    // frame sent before.
    QxSimFrames::SetLaserFrameTimeStamp(m_vetPacket.data() + kPacketHeader, m_sPacketFrame, m_sPacketPlaces,
                                        oStamp.value_or(m_sPacketFrame.nTimeStamp));
    m_oHead.PushPacket(m_vetPacket);
    ++m_nPushed;
}

void CQxSimStream::_Send(const std::vector<uint8_t>& vetBytes)
{
    // Takes only m_oSendLock, so it can be called with m_oLock held, as _Emit and the 209 handler
    // do, or without it, as PushLaserFrame does.
    std::lock_guard<std::mutex> guard(m_oSendLock);
    m_oHead.Push(kLaserCommand, vetBytes);
    ++m_nPushed;
}

void CQxSimStream::_ReleaseHeld(bool bAll)
{
    const Clock::time_point tpNow = Clock::now();
    for (auto it = m_deqHeld.begin(); it != m_deqHeld.end();) {
        // A frame goes out when both its count and its due time have run out. The two kinds of
        // hold each leave the other condition already met, and frames ready together leave in the
        // order they were held.
        if (bAll || (it->nAfterFrames == 0 && it->tpDue <= tpNow)) {
            _Send(it->vetBytes);
            it = m_deqHeld.erase(it);
        } else {
            ++it;
        }
    }
}

// Under m_oLock.
void CQxSimStream::_Emit(uint32_t nIndex, std::optional<uint32_t> oStamp)
{
    auto itFault = m_mapFaults.find(nIndex);
    // The value used when there is no fault has no effect, since each test below also asks for
    // bFault. A real NoResend passes all of them: the frame is pushed normally and only command
    // 209 treats it differently.
    const ESimFrameFault eFault = itFault != m_mapFaults.end() ? itFault->second.first : ESimFrameFault::NoResend;
    const bool bFault = itFault != m_mapFaults.end();
    const uint32_t nValue = bFault ? itFault->second.second : 0;
    // Returns before the ring is touched, which is how Gap differs from Drop further down.
    if (bFault && eFault == ESimFrameFault::Gap) {
        return;
    }
    const bool bShared = !m_sConfig.fnShapeFrame;
    std::vector<uint8_t> vetBytes;
    if (bShared && !bFault) {
        // Index and stamp are enough to rebuild an unshaped frame, so the ring stores no bytes for
        // it. Shaped frames keep theirs, and a resend does not call the shaping function a second
        // time.
        m_deqRing.push_back({nIndex, oStamp, nullptr});
    } else {
        vetBytes = _Frame(nIndex, oStamp);
        m_deqRing.push_back(
            {nIndex, oStamp, bShared ? nullptr : std::make_shared<const std::vector<uint8_t>>(vetBytes)});
    }
    // With a capacity of 512 the 513th frame pushes out the oldest; with 0 nothing stays held.
    while (m_deqRing.size() > m_sConfig.nRingCapacity) {
        m_deqRing.pop_front();
    }
    if (bFault && eFault == ESimFrameFault::Drop) {
        return;
    }
    if (bFault && eFault == ESimFrameFault::HoldBack) {
        // A value of 0 counts as 1. The default time point lies in the past, so only the count
        // holds the frame: index 5 held with 1 goes out right after index 6, giving 6, 5.
        m_deqHeld.push_back({std::move(vetBytes), std::max<uint32_t>(nValue, 1), Clock::time_point{}});
        return;
    }
    if (bFault && eFault == ESimFrameFault::Delay) {
        m_deqHeld.push_back({std::move(vetBytes), 0, Clock::now() + std::chrono::milliseconds(nValue)});
        return;
    }
    // Empty bytes mark the shared-packet path; a faulty or shaped frame was built above.
    if (vetBytes.empty()) {
        _SendPacketOf(nIndex, oStamp);
    } else {
        _Send(vetBytes);
    }
    if (bFault && eFault == ESimFrameFault::Duplicate) {
        _Send(vetBytes);
    }
    // Counted down only after a frame really went out: dropped, skipped and newly held frames have
    // returned before this point. The release comes last, so a held frame follows the one that
    // freed it.
    for (SQxHeld& h : m_deqHeld) {
        if (h.nAfterFrames > 0) {
            --h.nAfterFrames;
        }
    }
    _ReleaseHeld(false);
}

void CQxSimStream::PushIndex(uint32_t nIndex)
{
    // m_nNextIndex is left alone, so a running stream goes on with its own numbering. It also
    // works while the stream is stopped.
    CQxPriorityLock guard(*this);
    _Emit(nIndex);
}

void CQxSimStream::PushIndexes(const std::vector<uint32_t>& vetIndexes)
{
    // The lock is taken anew for each index, so streamed frames can land between two of these.
    for (uint32_t n : vetIndexes) {
        PushIndex(n);
    }
}

void CQxSimStream::PushLaserFrame(const SQxSimLaserFrame& sFrame) { _Send(QxSimFrames::LaserFrame(sFrame)); }

void CQxSimStream::PushTyped(uint32_t nKind, const std::vector<uint8_t>& vetBody)
{
    std::vector<uint8_t> v = U32s({nKind});
    v.insert(v.end(), vetBody.begin(), vetBody.end());
    PushTypedRaw(v);
}

void CQxSimStream::PushTypedRaw(const std::vector<uint8_t>& vetPayload)
{
    // Shares the send lock with the frames but leaves m_nPushed as it is, so WaitPushed does not
    // count typed pushes.
    std::lock_guard<std::mutex> guard(m_oSendLock);
    m_oHead.Push(kTypedCommand, vetPayload);
}

void CQxSimStream::PushSwingTimeOut(uint16_t nEncoder, int32_t nCommand)
{
    std::vector<uint8_t> v = U32s({10002, nEncoder});
    // Command 0 is a real value and makes the 12-byte form; only negative ones leave the third
    // word out.
    if (nCommand >= 0) {
        const std::vector<uint8_t> c = U32s({static_cast<uint32_t>(nCommand)});
        v.insert(v.end(), c.begin(), c.end());
    }
    PushTypedRaw(v);
}

void CQxSimStream::PushTransfer(const std::vector<uint8_t>& vetData, uint32_t nPiece)
{
    PushTypedRaw(U32s({101, 1, static_cast<uint32_t>(vetData.size())}));
    // nPiece must be above 0 or the offset never moves. Ten bytes in pieces of 4 give offsets 0, 4
    // and 8 with sizes 4, 4 and 2; empty data sends just the begin and end messages.
    for (size_t nAt = 0; nAt < vetData.size(); nAt += nPiece) {
        const uint32_t nSize = static_cast<uint32_t>(std::min<size_t>(nPiece, vetData.size() - nAt));
        std::vector<uint8_t> v = U32s({101, 2, static_cast<uint32_t>(nAt), nSize});
        v.insert(v.end(), vetData.begin() + static_cast<std::ptrdiff_t>(nAt),
                 vetData.begin() + static_cast<std::ptrdiff_t>(nAt + nSize));
        PushTypedRaw(v);
    }
    PushTypedRaw(U32s({101, 3}));
}

std::vector<std::pair<uint32_t, uint32_t>> CQxSimStream::Requests()
{
    CQxPriorityLock guard(*this);
    return m_vetRequests;
}

bool CQxSimStream::WaitPushed(uint64_t n, int nMs)
{
    const Clock::time_point tpEnd = Clock::now() + std::chrono::milliseconds(nMs);
    // The count runs from construction and is not reset by a start; duplicates and resends add to
    // it. A target already reached returns true even with a wait of 0.
    while (m_nPushed < n) {
        if (Clock::now() >= tpEnd) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void CQxSimStream::_StartStream(int64_t nMode)
{
    {
        CQxPriorityLock guard(*this);
        m_nStartMode = nMode;
        ++m_nStarts;
        // A start during a running stream also goes back to the first index. Ring and held frames
        // are emptied with it, so frames of the earlier run cannot be mistaken for new ones with
        // the same index.
        m_nNextIndex = m_sConfig.nFirstIndex;
        m_deqRing.clear();
        m_deqHeld.clear();
        m_bStreaming = true;
    }
    {
        std::lock_guard<std::mutex> guard(m_oTakenLock);
        m_mapTaken.clear();  // the indexes start again
    }
    m_oHead.Registers().Poke(0x200018, 0, U32s({1}));
    m_cv.notify_all();
}

void CQxSimStream::_StopStream()
{
    {
        CQxPriorityLock guard(*this);
        m_bStreaming = false;
        // Held frames are discarded, not sent. The ring stays, so command 209 can still resend
        // after a stop.
        m_deqHeld.clear();
    }
    m_oHead.Registers().Poke(0x200018, 0, U32s({0}));
    m_cv.notify_all();
}

void CQxSimStream::_Run()
{
    // The thread owns m_oLock for its whole life and lets go only inside the waits, so others get
    // in only there.
    std::unique_lock<std::mutex> lock(m_oLock);
    Clock::time_point tpNext = Clock::now();
    // The head's own schedule, which its time stamps follow: a stream that only runs late (a
    // busy machine) keeps it; a pause, or a stall longer than kStall, moves it on.
    Clock::time_point tpTick = tpNext;
    constexpr auto kStall = std::chrono::seconds(1);
    while (!m_bQuit) {
        if (!m_bStreaming || m_sConfig.dRate <= 0.0) {
            // A rate of 0 streams only what the test pushes itself.
            m_cv.wait(lock, [&] { return m_bQuit || (m_bStreaming && m_sConfig.dRate > 0.0); });
            // Both schedules restart after a pause, so the idle time is not treated as lateness.
            tpNext = Clock::now();
            tpTick = tpNext;
            continue;
        }
        const double dRate = m_sConfig.dRate;
        const auto dPeriod = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / dRate));
        tpNext += dPeriod;
        tpTick += dPeriod;
        // A late tick does not bunch frames up to catch the schedule.
        const Clock::time_point tpNow = Clock::now();
        // Example at 200 frames per second: a thread 60 ms late sends one frame at once and the
        // next 5 ms later, not twelve in a row. tpTick keeps its old course, so the stamps still
        // follow the planned times.
        if (tpNext < tpNow - std::chrono::milliseconds(50)) {
            tpNext = tpNow;
        }
        if (tpTick < tpNow - kStall) {
            tpTick = tpNow;
        }
        if (tpNext > tpNow) {
            m_cv.wait_until(lock, tpNext, [&] { return m_bQuit || !m_bStreaming; });
        }
        // Behind schedule the thread never lets go of the lock on its own: a command from the
        // host (a stop, above all) goes first.
        m_cv.wait(lock, [&] { return m_bQuit || m_nLockWanted == 0; });
        // Checked again because both waits release the lock, and a stop or a rate of 0 may have
        // come in meanwhile.
        if (m_bQuit || !m_bStreaming || m_sConfig.dRate <= 0.0) {
            continue;
        }
        // The head's clock at its tick (when the frame is taken, however late it goes out): a
        // head that stalled or runs slower shows it.
        {
            std::lock_guard<std::mutex> guard(m_oTakenLock);
            m_mapTaken[m_nNextIndex] = tpTick;
            // The map is sorted by index, so its first entry is the lowest index; the 8193rd entry
            // removes it.
            if (m_mapTaken.size() > kTakenKept) {
                m_mapTaken.erase(m_mapTaken.begin());
            }
        }
        _Emit(m_nNextIndex++, m_oHead.ClockStamp(tpTick));
    }
}

std::optional<std::chrono::steady_clock::time_point> CQxSimStream::TakenAt(uint32_t nIndex)
{
    // Uses its own lock, so a lookup does not compete with the stream for m_oLock.
    std::lock_guard<std::mutex> guard(m_oTakenLock);
    const auto it = m_mapTaken.find(nIndex);
    if (it == m_mapTaken.end()) {
        return std::nullopt;
    }
    return it->second;
}
