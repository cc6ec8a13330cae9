/*
 * Simulates a swing board behind a head: it registers a handler for command 18, decodes each frame
 * into a register access and answers from the state kept here. A frame is recorded first, then
 * checked against the injected failures, and only then reaches _Handle, where a fixed answer wins
 * over the register's normal behaviour. Moves finish at once, and "busy" is only a counter that
 * status reads use up. An update runs through registers 48, 49 and 50; register 52 then sets up a
 * read whose data is fetched through the head's debug command. One mutex covers the board's own
 * state.
 */
#include "sim/sim_swing_board.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/crc16_modbus.h"
#include "sim/sim_head.h"

namespace {

constexpr uint32_t kSwingCommand = 18;
constexpr uint32_t kDebugCommand = 200;
constexpr uint32_t kRegCapability = 0x100034;
constexpr uint32_t kPieceAccepted = 21331;
constexpr uint32_t kPieceRefused = 0x4E4E;

// The top byte is cast before the shift, because shifting a promoted int by 24 could reach its
// sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutU32(std::vector<uint8_t>& v, uint32_t n)
{
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
}

}  // namespace

uint16_t CQxSimSwingBoard::Crc16(const uint8_t* p, uint32_t n) { return QxCrc16Modbus(p, n); }

CQxSimSwingBoard::CQxSimSwingBoard(CQxSimHead& oHead) : m_oHead(oHead)
{
    CQxSimRegisterTable& oRegs = m_oHead.Registers();
    oRegs.AddU32(0x500000, 1);
    oRegs.AddU32(0x500004, 0);
    oRegs.AddU32(0x500008, 2);
    oRegs.Add(0x50000C, 8, {});
    oRegs.AddU32(0x500010, 0);
    oRegs.Add(0x500014, 16, {});
    oRegs.AddU32(0x500030, 0);
    oRegs.AddU32(0x500034, 0x5A);
    SetCapabilityBit(true);
    m_oHead.SetCommand(kSwingCommand, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        return _OnFrame(s.vetPayload.data(), static_cast<uint32_t>(s.vetPayload.size()), out);
    });
    // Fetched before the handler is replaced, so every other debug request still reaches the
    // handler that was there first.
    CQxSimHead::CommandFn fnPrevious = m_oHead.Command(kDebugCommand);
    m_oHead.SetCommand(kDebugCommand, [this, fnPrevious](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        const uint8_t* p = s.vetPayload.data();
        // The size test comes first and guards the three reads after it.
        if (s.vetPayload.size() >= 12 && U32(p) == 27 && U32(p + 4) == 76 && U32(p + 8) == 17) {
            out = _DebugBlock();
            return 0;
        }
        return fnPrevious ? fnPrevious(s, out) : kSimErrUnknownCommand;
    });
}

void CQxSimSwingBoard::SetCapabilityBit(bool bSet)
{
    std::vector<uint8_t> vet;
    m_oHead.Registers().Peek(kRegCapability, vet);
    // Changes only bit 0x200 and keeps the rest of the word; a register that cannot be read counts
    // as 0. If Poke refuses the write, the register is added with the new word.
    uint32_t nWord = vet.size() >= 4 ? U32(vet.data()) : 0;
    nWord = bSet ? (nWord | 0x200) : (nWord & ~0x200u);
    std::vector<uint8_t> vetNew;
    PutU32(vetNew, nWord);
    if (!m_oHead.Registers().Poke(kRegCapability, 0, vetNew)) {
        m_oHead.Registers().AddU32(kRegCapability, nWord);
    }
}

void CQxSimSwingBoard::SetPresenceFails(bool bFail)
{
    if (bFail) {
        // Failure is simulated by taking the register away altogether, not by giving it another
        // value.
        m_oHead.Registers().Remove(0x500000);
    } else {
        m_oHead.Registers().AddU32(0x500000, 1);
    }
}

// The setters share the lock that _OnFrame holds for a whole frame, so a setting changes between
// two frames and never in the middle of one.
#define QX_SIM_SET(Name, Type, Member) \
    void CQxSimSwingBoard::Name(Type v)  \
    {                                    \
        std::lock_guard<std::mutex> g(m_oLock); \
        Member = v;                      \
    }
QX_SIM_SET(SetVersion, int32_t, m_nVersion)
QX_SIM_SET(SetResolution, uint32_t, m_nResolution)
QX_SIM_SET(SetPositionTenths, int32_t, m_nPosition)
QX_SIM_SET(SetBusyPolls, int32_t, m_nBusyPolls)
QX_SIM_SET(SetCoverAnswer, uint32_t, m_nCoverAnswer)
QX_SIM_SET(SetStatusEx, uint32_t, m_nStatusEx)
QX_SIM_SET(SetSpeedRaw, uint32_t, m_nSpeed)
QX_SIM_SET(SetLinearActuator, bool, m_bLinearActuator)
QX_SIM_SET(SetReadChunk, uint32_t, m_nReadChunk)
QX_SIM_SET(CutNextAnswer, int32_t, m_nCutAnswer)
#undef QX_SIM_SET

void CQxSimSwingBoard::SetAngles(uint32_t nFullTenths, uint32_t nLimitTenths)
{
    std::lock_guard<std::mutex> g(m_oLock);
    m_nFullTenths = nFullTenths;
    m_nLimitTenths = nLimitTenths;
}

void CQxSimSwingBoard::SetStatusBits(uint32_t nBits, bool bClearDriverBit)
{
    std::lock_guard<std::mutex> g(m_oLock);
    // These bits are ORed into the status word and can only add to it. bClearDriverBit removes the
    // default 0x8000, which still shows if nBits contains it.
    m_nStatusBits = nBits;
    m_bClearDriverBit = bClearDriverBit;
}

void CQxSimSwingBoard::SetCoverStatus(uint32_t nStatus)
{
    std::lock_guard<std::mutex> g(m_oLock);
    // A separate flag is needed because 0 is a valid status to force.
    m_bCoverStatusSet = true;
    m_nCoverStatus = nStatus;
}

void CQxSimSwingBoard::SetAnswer(uint8_t nRegister, uint32_t nAnswer)
{
    std::lock_guard<std::mutex> g(m_oLock);
    // Replacing an existing entry keeps at most one per register, so the first match in _Handle is
    // the only one.
    for (auto& pr : m_vetAnswers) {
        if (pr.first == nRegister) {
            pr.second = nAnswer;
            return;
        }
    }
    m_vetAnswers.emplace_back(nRegister, nAnswer);
}

void CQxSimSwingBoard::ClearAnswer(uint8_t nRegister)
{
    std::lock_guard<std::mutex> g(m_oLock);
    // The register goes back to its normal behaviour, with the state it had before, as the fixed
    // answer kept accesses from changing it.
    std::erase_if(m_vetAnswers, [&](const auto& pr) { return pr.first == nRegister; });
}

void CQxSimSwingBoard::SetLog(std::vector<uint8_t> vetLog)
{
    std::lock_guard<std::mutex> g(m_oLock);
    m_vetLog = std::move(vetLog);
}

void CQxSimSwingBoard::SetDebugBlockOverride(std::vector<uint8_t> vetBlock)
{
    std::lock_guard<std::mutex> g(m_oLock);
    m_vetBlockOverride = std::move(vetBlock);
}

void CQxSimSwingBoard::FailNextFrames(int32_t n, int32_t nCode)
{
    std::lock_guard<std::mutex> g(m_oLock);
    // With n at 3 the next three frames return nCode and later ones work again; 0 switches the
    // failures off. Frames too short to decode do not use up the count.
    m_nFailFrames = n;
    m_nFailCode = nCode;
}

void CQxSimSwingBoard::FailRegister(uint8_t nRegister, int32_t nCode)
{
    std::lock_guard<std::mutex> g(m_oLock);
    // Code 0 would read as success, so it serves to remove the failure.
    if (nCode == 0) {
        m_mapFailRegister.erase(nRegister);
    } else {
        m_mapFailRegister[nRegister] = nCode;
    }
}

int32_t CQxSimSwingBoard::PositionTenths()
{
    std::lock_guard<std::mutex> g(m_oLock);
    // Stays in tenths whatever the version, unlike the answer of register 18.
    return m_nPosition;
}

std::vector<SQxSimSwingFrame> CQxSimSwingBoard::Frames()
{
    std::lock_guard<std::mutex> g(m_oLock);
    return m_vetFrames;
}

std::vector<SQxSimSwingFrame> CQxSimSwingBoard::Frames(uint8_t nRegister)
{
    std::lock_guard<std::mutex> g(m_oLock);
    std::vector<SQxSimSwingFrame> vet;
    for (const SQxSimSwingFrame& s : m_vetFrames) {
        if (s.nRegister == nRegister) {
            vet.push_back(s);
        }
    }
    return vet;
}

void CQxSimSwingBoard::ClearFrames()
{
    std::lock_guard<std::mutex> g(m_oLock);
    m_vetFrames.clear();
}

std::vector<uint8_t> CQxSimSwingBoard::ReceivedData()
{
    std::lock_guard<std::mutex> g(m_oLock);
    return m_vetReceived;
}

uint32_t CQxSimSwingBoard::UpdateBeginLength()
{
    std::lock_guard<std::mutex> g(m_oLock);
    return m_nBeginLength;
}

bool CQxSimSwingBoard::UpdateEnded(uint16_t* pnCRC)
{
    std::lock_guard<std::mutex> g(m_oLock);
    // The caller may pass null when only the end flag matters. The CRC is the one the host sent
    // with register 50, not one computed from the received data.
    if (pnCRC != nullptr) {
        *pnCRC = m_nEndCRC;
    }
    return m_bEnded;
}

bool CQxSimSwingBoard::LaserOn()
{
    std::lock_guard<std::mutex> g(m_oLock);
    return m_bLaser;
}

uint32_t CQxSimSwingBoard::SpeedRaw()
{
    std::lock_guard<std::mutex> g(m_oLock);
    return m_nSpeed;
}

int32_t CQxSimSwingBoard::StartTenths()
{
    std::lock_guard<std::mutex> g(m_oLock);
    return m_nStart;
}

int32_t CQxSimSwingBoard::EndTenths()
{
    std::lock_guard<std::mutex> g(m_oLock);
    return m_nEnd;
}

int32_t CQxSimSwingBoard::_OnFrame(const uint8_t* p, uint32_t n, std::vector<uint8_t>& vetOut)
{
    // Fourteen bytes reach to the end of the value field, so the fixed reads below stay inside the
    // payload.
    if (n < 14) {
        return kSimErrBadPayload;
    }
    SQxSimSwingFrame s;
    s.nWriteFlag = U16(p + 4);
    s.nRegister = p[6];
    s.nSequence = p[7];
    s.nParameter = U16(p + 8);
    // The high half comes first although each half has its low byte first: 01 00 02 00 gives
    // 0x00010002 (65538), and FF FF F6 FF gives -10.
    s.nValue = static_cast<int32_t>((static_cast<uint32_t>(U16(p + 10)) << 16) | U16(p + 12));
    // Starts at the same offset as the value, so a register that carries a block, such as 49,
    // reads its CRC and length from the bytes others take as a number.
    s.vetData.assign(p + 10, p + n);
    s.nLength = n;
    std::lock_guard<std::mutex> g(m_oLock);
    // Recorded before any failure, so Frames() also shows the attempts that were refused.
    m_vetFrames.push_back(s);
    // The frame count is tested before the register failures. Either way the frame is not handled:
    // no state changes, and a pending cut stays for the next frame that is.
    if (m_nFailFrames > 0) {
        --m_nFailFrames;
        return m_nFailCode;
    }
    if (const auto it = m_mapFailRegister.find(s.nRegister); it != m_mapFailRegister.end()) {
        return it->second;
    }
    bool bAnswer = true;
    const uint32_t nAnswer = _Handle(s, &bAnswer);
    if (bAnswer) {
        PutU32(vetOut, nAnswer);
    }
    // Applies to one answer and then switches itself off with -1. A length of 3 leaves three of
    // the four bytes, 0 leaves none, and more than the answer has pads it with zeros.
    if (m_nCutAnswer >= 0) {
        vetOut.resize(static_cast<size_t>(m_nCutAnswer));
        m_nCutAnswer = -1;
    }
    return 0;
}

int32_t CQxSimSwingBoard::_PositionInUnit() const
{
    if (m_nVersion <= 18) {
        // Example: 900 tenths give 900 / 20 * 16384 / 360 = 2048.
        return static_cast<int32_t>(std::lround(m_nPosition / 20.0 * 16384.0 / 360.0));
    }
    // The unit depends on the version: 900 tenths read as 9000 for version 308, but as 900 for
    // version 307.
    const bool bHundredths = (m_nVersion >= 210 && m_nVersion <= 299) || (m_nVersion >= 308 && m_nVersion <= 399);
    return bHundredths ? m_nPosition * 10 : m_nPosition;
}

void CQxSimSwingBoard::_StartMove(int32_t nTarget)
{
    // The position is the target from the first moment, even while the status still reports busy.
    // A changed poll count therefore takes effect with the next move, not the current one.
    m_nPosition = nTarget;
    m_nBusyLeft = m_nBusyPolls;
}

uint32_t CQxSimSwingBoard::_StatusWord()
{
    uint32_t n = m_bClearDriverBit ? 0 : 0x8000;
    // Reading the status is what makes time pass. With two busy polls and no other bits set, three
    // reads give 0xA000, 0xA000 and 0x8000.
    if (m_nBusyLeft > 0) {
        --m_nBusyLeft;
        n |= 0x2000;
    }
    if (m_bLaser) {
        n |= 0x2;
    }
    return n | m_nStatusBits;
}

uint32_t CQxSimSwingBoard::_Handle(const SQxSimSwingFrame& s, bool* pbAnswer)
{
    // A fixed answer returns before the switch, so the access has no side effect: a fixed answer
    // for register 9, for one, keeps the position where it is.
    for (auto it = m_vetAnswers.begin(); it != m_vetAnswers.end(); ++it) {
        if (it->first == s.nRegister) {
            return it->second;
        }
    }
    // Selects which pair of words register 66 uses for busy and idle.
    const bool bCodeWindow = (m_nVersion >= 212 && m_nVersion <= 299) || (m_nVersion >= 316 && m_nVersion <= 399);
    const uint32_t v = static_cast<uint32_t>(s.nValue);
    switch (s.nRegister) {
    case 1: m_bLaser = true; return 0;
    case 2: m_bLaser = false; return 0;
    case 3: m_nLaserLevel = v; return 0;
    case 30: return m_nLaserLevel;
    case 27: return m_nLimitTenths;
    case 21: m_nStart = s.nValue; return 0;
    case 22: m_nEnd = s.nValue; return 0;
    case 28: return static_cast<uint32_t>(m_nStart);
    case 29: return static_cast<uint32_t>(m_nEnd);
    case 9: _StartMove(s.nValue); return 0;
    case 23: _StartMove(m_nStart); return 0;
    // Reloads the busy count without touching the position.
    case 17: m_nBusyLeft = m_nBusyPolls; return 0;
    case 18: return static_cast<uint32_t>(_PositionInUnit());
    case 8: m_nSpeed = v; return 0;
    case 31: return m_nSpeed;
    case 32: return m_nResolution;
    case 15: return _StatusWord();
    // Steps by 10 tenths, one degree, from the current position, and counts as a move with its
    // busy polls. The start and end limits are not applied.
    case 26: _StartMove(m_nPosition - 10); return 0;
    case 25: _StartMove(m_nPosition + 10); return 0;
    case 36: return static_cast<uint32_t>(m_nVersion);
    case 37: return m_nFullTenths;
    case 41: m_nSpeedPI = v; return 0;
    case 42: return m_nSpeedPI;
    case 43: m_nCurrentPI = v; return 0;
    case 44: return m_nCurrentPI;
    case 48:
        // Clears the data and the end mark of an earlier update, so what is received afterwards
        // belongs to this one alone.
        m_nBeginLength = v;
        m_vetReceived.clear();
        m_bEnded = false;
        return 0;
    case 49: {
        // Piece: u16 CRC, u16 length, the bytes.
        if (s.vetData.size() < 4) {
            return kPieceRefused;
        }
        const uint16_t nCrc = U16(s.vetData.data());
        const uint16_t nLen = U16(s.vetData.data() + 2);
        // The lengths are checked before the CRC, which would otherwise read past the data. A full
        // piece of 32 bytes needs 36 bytes here, that is a frame of 46. A refused piece adds
        // nothing, so it can be sent again.
        if (nLen == 0 || nLen > 32 || 4u + nLen > s.vetData.size() || Crc16(s.vetData.data() + 4, nLen) != nCrc) {
            return kPieceRefused;
        }
        // Pieces carry no offset here; they are joined in the order they arrive.
        m_vetReceived.insert(m_vetReceived.end(), s.vetData.begin() + 4, s.vetData.begin() + 4 + nLen);
        return kPieceAccepted;
    }
    case 50:
        m_bEnded = true;
        m_nEndCRC = static_cast<uint16_t>(v);
        return 0;
    case 52:
        // Only notes the request; _DebugBlock delivers the data. The flag stays set, so further
        // reads need just a new offset.
        m_nReadOffset = v;
        m_bReadAsked = true;
        return 0;
    case 56: return (static_cast<uint32_t>('Q') << 8) | 'X';
    case 60:
    case 61:
        // The cover has its own busy counter, so status reads of register 15 do not use it up.
        m_nCoverBusyLeft = m_nBusyPolls;
        return m_nCoverAnswer;
    case 63: m_bLinearActuator = true; return 0;
    case 64: m_bLinearActuator = false; return 0;
    case 65: return m_bLinearActuator ? 1 : 0;
    case 66:
        // A forced status comes first and leaves the busy count untouched. Otherwise each read
        // uses up one poll and reports busy until none are left.
        if (m_bCoverStatusSet) {
            return m_nCoverStatus;
        }
        if (m_nCoverBusyLeft > 0) {
            --m_nCoverBusyLeft;
            return bCodeWindow ? 0x4000 : 0xA000;
        }
        return bCodeWindow ? 0 : 0x8000;
    case 67: m_nOpenRound = v; return 0;
    case 68: return m_nOpenRound;
    case 69: m_nCloseOffset = v; return 0;
    case 70: return m_nCloseOffset;
    case 72: m_nDustAngle = v; return 0;
    case 73: return m_nDustAngle;
    case 75: return m_nStatusEx;
    case 77: return 1234;
    // Registers not listed above leave the switch here: a read is answered with 0, a write gets an
    // empty answer.
    default: break;
    }
    *pbAnswer = s.nWriteFlag == 0;
    return 0;
}

std::vector<uint8_t> CQxSimSwingBoard::_DebugBlock()
{
    // Takes the lock itself, so it must not be called from code that already holds it, such as
    // _Handle.
    std::lock_guard<std::mutex> g(m_oLock);
    // An override is returned as it is, without a length word, even if no read was asked for.
    if (!m_vetBlockOverride.empty()) {
        return m_vetBlockOverride;
    }
    std::vector<uint8_t> vet;
    if (!m_bReadAsked) {
        // Before the first read request the block is just a length of 0.
        PutU32(vet, 0);
        return vet;
    }
    // Written data reads back in chunks from the asked offset; without any, the log.
    if (!m_vetReceived.empty()) {
        // The offset is limited first so the subtraction below cannot wrap. With 100 bytes and a
        // chunk of 64, offset 64 gives the last 36 bytes, and offset 100 or more gives a length of
        // 0.
        const uint32_t nOffset = std::min<uint32_t>(m_nReadOffset, static_cast<uint32_t>(m_vetReceived.size()));
        const uint32_t n = std::min<uint32_t>(m_nReadChunk, static_cast<uint32_t>(m_vetReceived.size()) - nOffset);
        PutU32(vet, n);
        vet.insert(vet.end(), m_vetReceived.begin() + nOffset, m_vetReceived.begin() + nOffset + n);
        return vet;
    }
    // The log goes out whole behind its length; offset and chunk size do not apply to it.
    PutU32(vet, static_cast<uint32_t>(m_vetLog.size()));
    vet.insert(vet.end(), m_vetLog.begin(), m_vetLog.end());
    return vet;
}
