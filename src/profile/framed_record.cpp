/*
 * Builds, writes, checks and walks framed records. CQxRecordWriter reserves the body length, lets
 * the caller write through Body, and in End patches that length, closes the frame and copies the
 * result into zeroed, padded bytes with a CRC block behind it if asked. Check goes over the same
 * layout from front to back and reports where the body lies, so that a CQxItemReader can be set on
 * it. The reader keeps one position that moves only forward, and once it has met the end it stays
 * there.
 */
#include "profile/framed_record.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "kernel/log.h"
#include "qxld/qxld_errors.h"

namespace QxFramedRecord {

namespace {

// Runs each byte value through eight shift steps ahead of time, so CalcCRC32 needs one lookup per
// byte. For index 0x80, seven plain shifts leave 1, and the eighth step gives 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCRC32Table()
{
    std::array<uint32_t, 256> a{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        a[i] = c;
    }
    return a;
}

constexpr std::array<uint32_t, 256> kCRC32Table = MakeCRC32Table();

// Stores the low byte first whatever the host's byte order, to match GetU32: kCheckTag 0x43525851
// becomes 51 58 52 43, which reads "QXRC" in memory.
void PutU32(uint8_t* p, uint32_t n)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(n >> (8 * i));
    }
}

// The check block at nEnd (the end of the second marker), when there is one: null when it is
// absent or whole, else what is wrong with it.
const char* CheckBlockFault(const uint8_t* pData, uint32_t nLength, uint32_t nEnd)
{
    // Fewer than 12 bytes left, or another tag such as zero padding, means a record without a
    // check block, which is accepted. Only a block that is there can fail.
    if (nLength - nEnd < kCheckSize || GetU32(pData + nEnd) != kCheckTag) {
        return nullptr;
    }
    if (GetU32(pData + nEnd + 4) != kCheckVersion) {
        return "check version";
    }
    return GetU32(pData + nEnd + 8) != CalcCRC32(pData, nEnd) ? "check value: torn or damaged" : nullptr;
}

}  // namespace

uint32_t CalcCRC32(const uint8_t* pData, uint32_t nLength)
{
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < nLength; ++i) {
        c = kCRC32Table[(c ^ pData[i]) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

CQxRecordWriter::CQxRecordWriter(const char* szMarker, uint32_t nVersion, uint32_t nCapacity, ECheck eCheck)
    : m_szMarker(szMarker), m_nCapacity(nCapacity), m_eCheck(eCheck)
{
    m_oFile.Open(CQxMemFile::keModeWriteGrow);
    m_bOk = m_oFile.Write(m_szMarker, kMarkerSize) && MemFileWrite(&m_oFile, nVersion);
    // The length is not known yet, so its position is kept and a zero holds the place until End. A
    // failed write leaves m_bOk false, and End then refuses the record.
    m_nSizePos = m_oFile.GetPos();
    m_bOk = m_bOk && MemFileWrite(&m_oFile, uint32_t{0});
}

bool CQxRecordWriter::End(const std::function<bool(CQxMemFile&)>& fnTrailer)
{
    const uint32_t nBodyEnd = m_oFile.GetPos();
    // The 4 bytes of the length field itself are not counted: with the field at 42 and the body
    // ending at 146, the size is 146 - 42 - 4 = 100.
    const uint32_t nBodySize = nBodyEnd - m_nSizePos - 4;
    bool bOk = m_bOk && m_oFile.Seek(m_nSizePos) && MemFileWrite(&m_oFile, nBodySize) && m_oFile.Seek(nBodyEnd);
    bOk = bOk && (!fnTrailer || fnTrailer(m_oFile)) && m_oFile.Write(m_szMarker, kMarkerSize);
    const uint32_t nLength = m_oFile.GetFileSize();
    const uint32_t nCheckSize = m_eCheck == ECheck::keWith ? kCheckSize : 0;
    // Padding is at least one byte, so a full step costs another: 500 bytes and the 12 of the
    // check block make 512 and are stored as 1024. On failure the bytes are emptied, so no
    // half-built record can be stored.
    if (!bOk || nLength > m_nCapacity - nCheckSize || PaddedLength(nLength + nCheckSize) > m_nCapacity) {
        m_vetBytes.clear();
        return false;
    }
    m_vetBytes.assign(PaddedLength(nLength + nCheckSize), 0);
    std::memcpy(m_vetBytes.data(), m_oFile.GetBuffer(0), nLength);
    if (m_eCheck == ECheck::keWithout) {
        return true;
    }
    uint8_t* pCheck = m_vetBytes.data() + nLength;
    PutU32(pCheck, kCheckTag);
    PutU32(pCheck + 4, kCheckVersion);
    // The CRC stops at nLength, the end of the second marker, so neither the block nor the padding
    // is covered. CheckBlockFault uses the same range.
    PutU32(pCheck + 8, CalcCRC32(m_vetBytes.data(), nLength));
    return true;
}

int WriteInPlace(const uint8_t* pData, uint32_t nLength,
                 const std::function<int(uint32_t, const uint8_t*, uint32_t)>& fnWrite)
{
    if (nLength == 0) {
        return fnWrite(0, pData, 0);
    }
    // The cleared byte goes into a copy because the second write needs the caller's bytes as they
    // are. If the first write fails the second is not tried.
    std::vector<uint8_t> vetFirst(pData, pData + nLength);
    vetFirst[0] = 0;
    const int nResult = fnWrite(0, vetFirst.data(), nLength);
    return nResult != 0 ? nResult : fnWrite(0, pData, std::min(nLength, kStepSize));
}

bool CQxRecordWriter::WriteItem(CQxMemFile& oFile, uint32_t nTag, const void* pValue, uint32_t nLength)
{
    return MemFileWrite(&oFile, nTag) && MemFileWrite(&oFile, nLength) && (nLength == 0 || oFile.Write(pValue, nLength));
}

int Check(const uint8_t* pData, uint32_t nLength, const char* szMarker, uint32_t nMaxVersion,
          const std::function<bool(CQxMemFile&)>& fnTrailer, const char* szWhat, SQxRecordFrame* pFrame)
{
    const char* szFault = nullptr;
    CQxMemFile oFile(static_cast<const void*>(pData), pData != nullptr ? nLength : 0);
    char szMarkerRead[kMarkerSize] = {};
    uint32_t n = kMarkerSize;
    uint32_t nVersion = 0;
    uint32_t nBodySize = 0;
    uint32_t nBodyStart = 0;
    if (!oFile.Open(CQxMemFile::keModeRead) || !oFile.Read(szMarkerRead, n) ||
        std::memcmp(szMarkerRead, szMarker, kMarkerSize) != 0) {
        szFault = "first marker";
    } else if (MemFileRead(&oFile, &nVersion), nVersion < 1 || nVersion > nMaxVersion) {
        szFault = "version";
    } else if (MemFileRead(&oFile, &nBodySize), nBodyStart = oFile.GetPos(),
               nBodySize > oFile.GetFileSize() - nBodyStart || !oFile.Seek(nBodyStart + nBodySize)) {
        // The size is compared with what remains, not added to the start first: 46 + 0xFFFFFFF0
        // would wrap round to 30 and look valid.
        szFault = "body length";
    } else if (fnTrailer && !fnTrailer(oFile)) {
        szFault = "trailer";
    } else if (n = kMarkerSize, !oFile.Read(szMarkerRead, n) || std::memcmp(szMarkerRead, szMarker, kMarkerSize) != 0) {
        szFault = "second marker";
    } else {
        szFault = CheckBlockFault(pData, nLength, oFile.GetPos());
    }
    if (szFault != nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: stored record refused (%s)", szWhat, szFault);
        return QXLD_E_STORED_DATA;
    }
    if (pFrame != nullptr) {
        *pFrame = SQxRecordFrame{nVersion, nBodyStart, nBodySize};
    }
    return 0;
}

CQxItemReader::CQxItemReader(const uint8_t* pBody, uint32_t nSize) : m_pBody(pBody), m_nSize(pBody != nullptr ? nSize : 0)
{
}

CQxItemReader::EItem CQxItemReader::NextHeader()
{
    m_nTag = 0;
    m_nLength = 0;
    // m_nPos does not pass m_nSize when each header is followed by at most one TakeValue, so this
    // subtraction cannot wrap. Fewer than 8 bytes cannot hold a tag and a length.
    if (m_bEnd || m_nSize - m_nPos < 8) {
        m_bEnd = true;
        return EItem::keEndOfData;
    }
    m_nTag = GetU32(m_pBody + m_nPos);
    m_nLength = GetU32(m_pBody + m_nPos + 4);
    m_nPos += 8;
    if (m_nLength > m_nSize - m_nPos) {
        // A length past the data leaves nothing that could be trusted behind it.
        m_bEnd = true;
        m_nLength = 0;
        return EItem::keEndOfData;
    }
    return EItem::keItem;
}

// Call it once per header. Without it the next NextHeader would take value bytes for a header; a
// second call would step over bytes that belong to later items.
const uint8_t* CQxItemReader::TakeValue()
{
    const uint8_t* p = m_pBody + m_nPos;
    m_nPos += m_nLength;
    return p;
}

CQxItemReader::EItem CQxItemReader::Next()
{
    const EItem e = NextHeader();
    if (e != EItem::keItem) {
        return e;
    }
    // The value is stepped over before its size is judged, so after keTooLong the reader already
    // stands at the next item. The buffer then still holds the previous item's value.
    const uint8_t* p = TakeValue();
    if (m_nLength > kValueBufferSize) {
        return EItem::keTooLong;
    }
    std::memcpy(m_byValue, p, m_nLength);
    std::memset(m_byValue + m_nLength, 0, kValueBufferSize - m_nLength);
    return EItem::keItem;
}

uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t GetU32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted by
    // 24 as an int would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint64_t GetU64(const uint8_t* p) { return static_cast<uint64_t>(GetU32(p)) | static_cast<uint64_t>(GetU32(p + 4)) << 32; }

float GetFloat(const uint8_t* p) { return std::bit_cast<float>(GetU32(p)); }

double GetDouble(const uint8_t* p) { return std::bit_cast<double>(GetU64(p)); }

}  // namespace QxFramedRecord
