/*
 * Plays the receiving end of a firmware update and keeps what arrived so that it can be read back.
 * Requests come in through the head's command table; the handlers check lengths before reading
 * fields and record the steps under one lock. A transfer on command 202 builds on its earlier
 * steps: 8 clears the whole record, 3 empties the data, 0 sets the length that bounds the pieces,
 * 1 appends a piece and 2 closes with the MD5. The getters return copies made under the same lock,
 * and the setters shape later project replies.
 */
#include "sim/sim_update.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "head/wire_bytes.h"
#include "sim/sim_head.h"

namespace {

// Gives 32 lower-case hex digits, high half of each byte first. The result is compared character
// by character with the text the host sends, so the case matters.
std::string MD5Text(const std::vector<uint8_t>& vet)
{
    unsigned char byDigest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    EVP_Digest(vet.data(), vet.size(), byDigest, &nDigest, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string str;
    for (unsigned int i = 0; i < nDigest; ++i) {
        str += kHex[byDigest[i] >> 4];
        str += kHex[byDigest[i] & 0xF];
    }
    return str;
}

// Reads a fixed-width text field: it ends at the first zero byte, or at n when the field is full
// and has no terminator.
std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n)); }

}  // namespace

// The installed handlers hold this object's pointer, so it must outlive any command the head may
// still pass to them.
CQxSimUpdate::CQxSimUpdate(CQxSimHead& oHead)
{
    oHead.SetCommand(202, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) { return _OnUpdate(s, out); });
    oHead.SetCommand(22, [this](const SQxSimPacket& s, std::vector<uint8_t>&) { return _OnPSChannel(s); });
    oHead.SetCommand(20, [this](const SQxSimPacket& s, std::vector<uint8_t>&) {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetPeta.push_back(s.vetPayload);
        return 0;
    });
    oHead.SetCommand(21, [this](const SQxSimPacket& s, std::vector<uint8_t>&) {
        if (s.vetPayload.size() != 4) {
            return kSimErrBadPayload;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetPetaActive.push_back(QxWire::GetU32LE(s.vetPayload.data()));
        return 0;
    });
    CQxSimRegisterTable& r = oHead.Registers();
    r.Add(0x100040, 16, {});
    r.Add(0x100038, 8, {});
    r.AddU32(0x700020, 0x12345);
}

// Splits the payload into a little-endian sub-op word and its arguments. A length that doesn't fit
// the sub-op is refused before the record is touched, so vetOps lists accepted steps, plus an end
// whose MD5 failed.
int32_t CQxSimUpdate::_OnUpdate(const SQxSimPacket& sRequest, std::vector<uint8_t>& vetReply)
{
    const std::vector<uint8_t>& vet = sRequest.vetPayload;
    if (vet.size() < 4) {
        return kSimErrBadPayload;
    }
    const uint32_t nOp = QxWire::GetU32LE(vet.data());
    const uint8_t* p = vet.data() + 4;
    const size_t nArgs = vet.size() - 4;
    std::lock_guard<std::mutex> guard(m_oLock);
    SQxSimUpdateTransfer& t = m_sTransfer;
    switch (nOp) {
    case 8:
        if (nArgs != 12) {
            return kSimErrBadPayload;
        }
        // Replacing the whole record drops the old data, digests and bEnded, so nothing of an
        // earlier transfer shows in the new one.
        t = SQxSimUpdateTransfer{};
        t.vetOps.push_back(8);
        t.nDecryptFlag = QxWire::GetU32LE(p);
        std::memcpy(t.byMask, p + 4, 8);
        return 0;
    case 3:
        if (nArgs != 4) {
            return kSimErrBadPayload;
        }
        t.vetOps.push_back(3);
        t.nUpdateType = QxWire::GetU32LE(p);
        // With the data emptied, the next piece must start at offset 0 again. The decryption flag
        // and mask from sub-op 8 stay.
        t.vetData.clear();
        t.vetPieceSizes.clear();
        return 0;
    case 0:
        if (nArgs != 72) {
            return kSimErrBadPayload;
        }
        // The 72 bytes are two words and two 32-byte text fields: length at 0, system type at 4,
        // project at 8, version at 40.
        t.vetOps.push_back(0);
        t.nTotal = QxWire::GetU32LE(p);
        t.nSystemType = QxWire::GetU32LE(p + 4);
        t.strProject = Text(p + 8, 32);
        t.strVersion = Text(p + 40, 32);
        return 0;
    case 1: {
        if (nArgs < 8) {
            return kSimErrBadPayload;
        }
        const uint32_t nOffset = QxWire::GetU32LE(p);
        const uint32_t nSize = QxWire::GetU32LE(p + 4);
        // nArgs is at least 8 here, so the subtraction cannot wrap. The match also keeps the
        // insert below inside the payload.
        if (nSize != nArgs - 8) {
            return kSimErrBadPayload;
        }
        // Pieces come in order and never past the announced length.
        if (nOffset != t.vetData.size() || static_cast<uint64_t>(nOffset) + nSize > t.nTotal) {
            // With 6 of 10 bytes held, offset 6 and size 4 pass, while a repeat of offset 0 or a
            // size of 5 ends here and leaves the data as it was. The sum is taken in 64 bits so
            // that a large offset cannot wrap past the check.
            return kSimErrUpdateOrder;
        }
        t.vetOps.push_back(1);
        t.vetPieceSizes.push_back(nSize);
        t.vetData.insert(t.vetData.end(), p + 8, p + 8 + nSize);
        return 0;
    }
    case 2:
        if (nArgs != 32) {
            return kSimErrBadPayload;
        }
        t.vetOps.push_back(2);
        t.strSentMD5.assign(reinterpret_cast<const char*>(p), 32);
        t.strDataMD5 = MD5Text(t.vetData);
        // Set before the MD5 comparison, so a transfer that fails it still reads as ended, with
        // both digests kept.
        t.bEnded = true;
        // A package's MD5 covers the unmasked payload; plain data is checked as it came.
        if (t.nDecryptFlag == 0 && t.strSentMD5 != t.strDataMD5) {
            return kSimErrUpdateMD5;
        }
        return 0;
    case 4:
    case 5:
    case 9:
    case 10: {
        const size_t nWant = nOp == 10 ? 8 : 4;
        if (nArgs != nWant) {
            return kSimErrBadPayload;
        }
        // nOp is at most 10 in these cases, which fits the 11 entries. Each call replaces the
        // arguments of the previous one.
        std::vector<uint32_t>& vetArgs = m_vetLastArgs[nOp];
        vetArgs.clear();
        for (size_t i = 0; i < nWant; i += 4) {
            vetArgs.push_back(QxWire::GetU32LE(p + i));
        }
        if (nOp == 5) {
            // Sub-op 6 reports this value from now on; it is not checked against the project list.
            m_nCurrentProject = static_cast<int32_t>(vetArgs[0]);
        }
        return 0;
    }
    case 6:
        vetReply.resize(4);
        QxWire::PutU32LE(vetReply.data(), static_cast<uint32_t>(m_nCurrentProject));
        return 0;
    case 7: {
        if (m_nListError != 0) {
            return m_nListError;
        }
        const uint32_t nCount = m_nListCount >= 0 ? static_cast<uint32_t>(m_nListCount)
                                                  : static_cast<uint32_t>(m_vetProjects.size());
        // A count word, then one 64-byte record per name: two projects give 132 bytes. The zero
        // fill pads short names; a name of 64 characters or more fills its record without a
        // terminator.
        vetReply.assign(4 + 64 * m_vetProjects.size(), 0);
        QxWire::PutU32LE(vetReply.data(), nCount);
        for (size_t i = 0; i < m_vetProjects.size(); ++i) {
            std::memcpy(vetReply.data() + 4 + 64 * i, m_vetProjects[i].data(), std::min<size_t>(64, m_vetProjects[i].size()));
        }
        // The limit only shortens the reply: 100 cuts 132 bytes inside the second record, 200
        // changes nothing, and 0 leaves it empty.
        if (m_nListBytes >= 0 && static_cast<size_t>(m_nListBytes) < vetReply.size()) {
            vetReply.resize(static_cast<size_t>(m_nListBytes));
        }
        return 0;
    }
    default:
        return kSimErrBadPayload;
    }
}

// Kind 2 logs an activation and kind 1 carries a transfer, whose step selects header, piece or
// end. The 8-byte minimum covers both words read first.
int32_t CQxSimUpdate::_OnPSChannel(const SQxSimPacket& sRequest)
{
    const std::vector<uint8_t>& vet = sRequest.vetPayload;
    if (vet.size() < 8) {
        return kSimErrBadPayload;
    }
    const uint32_t nKind = QxWire::GetU32LE(vet.data());
    const uint32_t nStep = QxWire::GetU32LE(vet.data() + 4);
    std::lock_guard<std::mutex> guard(m_oLock);
    if (nKind == 2) {
        m_sPS.vetActivations.push_back(nStep);
        return 0;
    }
    if (nKind != 1) {
        return kSimErrBadPayload;
    }
    switch (nStep) {
    case 1:
        if (vet.size() != 12) {
            return kSimErrBadPayload;
        }
        // A new header drops the previous pieces and data but carries the activations over. The
        // initializers follow the field order of SQxSimPSChannel, so reordering its fields would
        // break this line.
        m_sPS = SQxSimPSChannel{{}, QxWire::GetU32LE(vet.data() + 8), {}, {}, {}, m_sPS.vetActivations};
        m_sPS.vetItems.push_back(1);
        return 0;
    case 2: {
        if (vet.size() < 16) {
            return kSimErrBadPayload;
        }
        const uint32_t nOffset = QxWire::GetU32LE(vet.data() + 8);
        const uint32_t nSize = QxWire::GetU32LE(vet.data() + 12);
        // A piece holds at most 0x200000 bytes and must start where the data ends, so gaps and
        // repeats are refused.
        if (nSize != vet.size() - 16 || nSize > 0x200000 || nOffset != m_sPS.vetData.size()) {
            return kSimErrBadPayload;
        }
        m_sPS.vetItems.push_back(2);
        m_sPS.vetPieceSizes.push_back(nSize);
        m_sPS.vetPieceOffsets.push_back(nOffset);
        m_sPS.vetData.insert(m_sPS.vetData.end(), vet.begin() + 16, vet.end());
        return 0;
    }
    case 3:
        m_sPS.vetItems.push_back(3);
        return 0;
    default:
        return kSimErrBadPayload;
    }
}

// Returns a copy, so the caller can examine it while later commands change the record.
SQxSimUpdateTransfer CQxSimUpdate::Transfer()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_sTransfer;
}

SQxSimPSChannel CQxSimUpdate::PSChannel()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_sPS;
}

std::vector<std::vector<uint8_t>> CQxSimUpdate::PetaData()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetPeta;
}

std::vector<uint32_t> CQxSimUpdate::PetaActivations()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetPetaActive;
}

// Replaces the list and the current project under one lock, so a request never sees the new list
// with the old current project.
void CQxSimUpdate::SetProjects(const std::vector<std::string>& vetNames, int32_t nCurrent)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetProjects = vetNames;
    m_nCurrentProject = nCurrent;
}

void CQxSimUpdate::SetProjectListError(int32_t nCode)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nListError = nCode;
}

void CQxSimUpdate::SetProjectListBytes(int32_t nBytes)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nListBytes = nBytes;
}

void CQxSimUpdate::SetProjectListCount(int64_t nCount)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nListCount = nCount;
}

// Sub-ops that store no arguments, and numbers above 10, give an empty vector.
std::vector<uint32_t> CQxSimUpdate::LastArgs(uint32_t nSubOp)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return nSubOp < 11 ? m_vetLastArgs[nSubOp] : std::vector<uint32_t>{};
}
