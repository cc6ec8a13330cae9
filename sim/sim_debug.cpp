/*
 * Answers the head's debug command, whose payload is a sub-command word followed by its arguments.
 * OnCommand tries a handler set by SetSubCommand first, then passes the memory kinds to _OnMemory
 * and answers the rest from stored values or simple patterns. Memory transfers are a sequence of
 * begin, steps and end, with the state kept between commands. One mutex guards the settings,
 * counters and transfer state, and the constructor also adds a few debug registers to the head's
 * table.
 */
#include "sim/sim_debug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "head/wire_bytes.h"

namespace {

constexpr uint32_t kReadPieceMax = 1024;
constexpr uint32_t kRequestDataMax = 32780;
constexpr uint32_t kReadBeginAddress = 0x83000000;

bool IsMemoryKind(uint32_t nKind) { return (nKind >= 1 && nKind <= 4) || nKind == 12 || nKind == 13; }

std::vector<uint8_t> U32s(std::initializer_list<uint32_t> lst)
{
    std::vector<uint8_t> vet(lst.size() * 4);
    size_t n = 0;
    for (uint32_t v : lst) {
        QxWire::PutU32LE(vet.data() + n, v);
        n += 4;
    }
    return vet;
}

}  // namespace

CQxSimDebug::CQxSimDebug(CQxSimRegisterTable& oRegisters)
{
    for (uint8_t n = 0; n < 8; ++n) {
        // Types 0 to 7 start with 5000 bytes of log; a type with no entry counts as empty.
        m_mapLogBytes[n] = 5000;
    }
    m_vetCalibROIs.resize(32);
    for (uint32_t i = 0; i < 8; ++i) {
        // Fills the 32 bytes with eight words, 100, 200 and so on up to 800.
        QxWire::PutU32LE(m_vetCalibROIs.data() + 4 * i, 100 * (i + 1));
    }
    // The swing log: an indexed read {0x50003C, index} answers the entry's text.
    oRegisters.Add(0x50003C, 64, {}, [](const uint8_t* pArgs, uint32_t nArgs, std::vector<uint8_t>& vetOut) {
        // A read without an index gets entry 0.
        const uint32_t nIndex = nArgs >= 4 ? QxWire::GetU32LE(pArgs) : 0;
        const std::string str = SwingLogText(nIndex);
        vetOut.assign(str.begin(), str.end());
        vetOut.resize(64, 0);
        return 0;
    });
    oRegisters.AddU32(0x720000, 0);   // swing log switch
    oRegisters.AddU32(0x700048, 0);   // Ethernet send data length
    oRegisters.Add(0x50002C, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});  // swing interrupt info
    oRegisters.AddU32(0x500030, 0);   // written empty
    oRegisters.AddU32(0x700068, 0x5A);  // RTC status
    oRegisters.AddU32(0x500040, 0x0102);  // angle resolution index in the low byte
}

std::string CQxSimDebug::SwingLogText(uint32_t nIndex)
{
    char sz[48];
    // Even index 4294967295 gives only 26 characters, which fits both this buffer and the 64-byte
    // register answer.
    std::snprintf(sz, sizeof(sz), "swing log entry %u", nIndex);
    return sz;
}

void CQxSimDebug::SetSubCommand(uint32_t nSub, SubCommandFn fn)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_mapSub[nSub] = std::move(fn);
}

void CQxSimDebug::SetLogData(uint8_t nType, uint32_t nBytes)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_mapLogBytes[nType] = nBytes;
}

void CQxSimDebug::SetSwingLogCount(uint32_t n)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nSwingLogCount = n;
}

void CQxSimDebug::Set3DRef(int32_t nX, int32_t nY, int32_t nZ)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_n3DRef[0] = nX;
    m_n3DRef[1] = nY;
    m_n3DRef[2] = nZ;
}

void CQxSimDebug::SetSwingCalibROIs(const std::vector<uint8_t>& vet32)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetCalibROIs = vet32;
}

void CQxSimDebug::SetUseCalibParam(uint32_t n)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nUseCalibParam = n;
}

std::vector<uint8_t> CQxSimDebug::MemoryWritten(uint32_t nKind)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    // A kind that was never written gives an empty vector. During a write it shows the bytes so
    // far, with zeros where none have arrived.
    return m_mapWritten[nKind];
}

uint32_t CQxSimDebug::Reboots()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_nReboots;
}

uint32_t CQxSimDebug::RefusedBegins()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_nRefusedBegins;
}

int32_t CQxSimDebug::OnCommand(const SQxSimPacket& s, std::vector<uint8_t>& out)
{
    if (s.vetPayload.size() < 4) {
        return kSimErrBadPayload;
    }
    const uint32_t nSub = QxWire::GetU32LE(s.vetPayload.data());
    const uint8_t* pArgs = s.vetPayload.data() + 4;
    const uint32_t nBytes = static_cast<uint32_t>(s.vetPayload.size() - 4);
    // Gives argument word i, or 0 when it is not wholly there: with 10 bytes, words 0 and 1 are
    // read and word 2 is 0. Cases where a missing word matters check nBytes themselves.
    auto fnWord = [&](uint32_t i) { return nBytes >= 4 * (i + 1) ? QxWire::GetU32LE(pArgs + 4 * i) : 0u; };
    SubCommandFn fnCustom;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        auto it = m_mapSub.find(nSub);
        if (it != m_mapSub.end()) {
            // The handler is copied out and run after the lock is released, so it may call this
            // object's setters without deadlock. It also comes ahead of the size limit and the
            // built-in answers, memory kinds included.
            fnCustom = it->second;
        }
    }
    if (fnCustom) {
        return fnCustom(pArgs, nBytes, out);
    }
    if (nBytes > kRequestDataMax) {
        return kSimErrBadPayload;
    }
    // Must come before the lock below, because _OnMemory takes the same non-recursive mutex.
    if (IsMemoryKind(nSub)) {
        return _OnMemory(nSub, pArgs, nBytes, out);
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    switch (nSub) {
    case 7: case 8: case 9: case 10: case 14: case 18: case 25: case 26: case 29:
        return 0;  // switches and modes: acknowledged (the request log keeps them)
    case 22: ++m_nReboots; return 0;
    case 27: out = U32s({fnWord(0), fnWord(1)}); return 0;
    case 30: out = m_vetCalibROIs; return 0;
    case 31:
        out = U32s({static_cast<uint32_t>(m_n3DRef[0]), static_cast<uint32_t>(m_n3DRef[1]),
                    static_cast<uint32_t>(m_n3DRef[2])});
        return 0;
    case 32: out = U32s({fnWord(0) * 2}); return 0;
    case 34: out = U32s({m_nSwingLogCount}); return 0;
    case 36: {
        if (nBytes < 4) {
            return kSimErrBadPayload;
        }
        // Only the low byte picks the type, so 0x105 asks for type 5.
        out = U32s({m_mapLogBytes[static_cast<uint8_t>(fnWord(0))]});
        return 0;
    }
    case 37: {
        const uint8_t nType = static_cast<uint8_t>(fnWord(0));
        const uint32_t nOffset = fnWord(1);
        const uint32_t nLength = fnWord(2);
        const uint32_t nHave = m_mapLogBytes[nType];
        // Refusing an offset beyond the log keeps the subtraction below from wrapping; an offset
        // equal to the length passes and gives an empty piece.
        if (nBytes < 12 || nLength > kReadPieceMax || nOffset > nHave) {
            return kSimErrBadPayload;
        }
        // The last piece is cut short: at offset 4096 of 5000 bytes, a request for 1024 gets 904.
        const uint32_t n = std::min(nLength, nHave - nOffset);
        out.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = LogByte(nType, nOffset + i);
        }
        return 0;
    }
    case 38: out = U32s({m_nUseCalibParam}); return 0;
    case 39:
        out.resize(80);
        for (uint32_t i = 0; i < 80; ++i) {
            out[i] = static_cast<uint8_t>(0x80 + i);
        }
        return 0;
    default:
        // Other debug kinds answer their data back.
        out.assign(pArgs, pArgs + nBytes);
        return 0;
    }
}

// Runs one transfer at a time for all kinds together. m_nTransfer is 0 when idle, 1 for a read and
// 2 for a write; a begin sets it and only the matching end clears it. A refused step leaves the
// transfer open, so the host can send it again.
int32_t CQxSimDebug::_OnMemory(uint32_t nKind, const uint8_t* pArgs, uint32_t nBytes, std::vector<uint8_t>& out)
{
    auto fnWord = [&](uint32_t i) { return nBytes >= 4 * (i + 1) ? QxWire::GetU32LE(pArgs + 4 * i) : 0u; };
    std::lock_guard<std::mutex> guard(m_oLock);
    // Begins: read {0x83000000, 1, length}, write {1, length}.
    const bool bReadBegin = nBytes == 12 && fnWord(0) == kReadBeginAddress && fnWord(1) == 1;
    const bool bWriteBegin = nBytes == 8 && fnWord(0) == 1;
    if (bReadBegin || bWriteBegin) {
        // A begin during a transfer is counted and refused, and the running transfer goes on
        // unchanged.
        if (m_nTransfer != 0) {
            ++m_nRefusedBegins;
            return kSimErrBadAreaStep;
        }
        m_nTransfer = bReadBegin ? 1 : 2;
        m_nTransferKind = nKind;
        m_nTransferLength = bReadBegin ? fnWord(2) : fnWord(1);
        if (bWriteBegin) {
            // Drops what an earlier write of this kind left and zero-fills the full length, so
            // steps can arrive in any order and gaps read as 0.
            m_mapWritten[nKind].assign(m_nTransferLength, 0);
        }
        return 0;
    }
    if (m_nTransfer == 0 || m_nTransferKind != nKind) {
        return kSimErrBadAreaStep;
    }
    if (m_nTransfer == 1) {
        // {address, 2, offset, length} or the end {address, 3}
        if (nBytes == 8 && fnWord(1) == 3) {
            m_nTransfer = 0;
            return 0;
        }
        const uint32_t nOffset = fnWord(2);
        const uint32_t nLength = fnWord(3);
        // The offset is tested first so that the subtraction cannot wrap. For a length of 3000 and
        // offset 2048, 952 bytes pass and 953 are refused.
        if (nBytes != 16 || fnWord(1) != 2 || nLength > kReadPieceMax || nOffset > m_nTransferLength ||
            nLength > m_nTransferLength - nOffset) {
            return kSimErrBadAreaStep;
        }
        out.resize(nLength);
        for (uint32_t i = 0; i < nLength; ++i) {
            // The byte follows from kind and absolute address, so the data is the same however the
            // host splits the read. The address comes from each step.
            out[i] = MemoryByte(nKind, fnWord(0) + nOffset + i);
        }
        return 0;
    }
    // Write: {2, offset, length, bytes} or the end {3}.
    if (nBytes == 4 && fnWord(0) == 3) {
        m_nTransfer = 0;
        return 0;
    }
    const uint32_t nOffset = fnWord(1);
    const uint32_t nLength = fnWord(2);
    // The size test comes first so that nBytes - 12 cannot wrap, and the stated length must equal
    // the bytes that follow the three words.
    if (nBytes < 12 || fnWord(0) != 2 || nBytes - 12 != nLength || nOffset > m_nTransferLength ||
        nLength > m_nTransferLength - nOffset) {
        return kSimErrBadAreaStep;
    }
    // Stays inside the buffer because the begin sized it to m_nTransferLength and the step was
    // checked against that.
    std::memcpy(m_mapWritten[nKind].data() + nOffset, pArgs + 12, nLength);
    return 0;
}
