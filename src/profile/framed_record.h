// The framed records a head keeps in its memory and in record files: a 38-character marker,
// a version, the length of the body, the body, a trailer of the record's own and the marker
// again, then zero bytes up to the next 512-byte step (at least one). Bodies are lists of
// tagged items: tag, length, value (32-bit little-endian tag and length).
//
// Records rewritten in place can be torn by a power loss into the head of the new record and
// the tail of the old one, which the frame alone cannot tell from a whole record. So the
// writer puts a check block right behind the second marker, in what older readers take for
// padding: the tag "QXRC", a check version (1), and the CRC-32 (IEEE, reflected, as zlib) of
// every byte from the first marker to the end of the second. A record grows by one 512-byte
// step when its padding was too short for it. The block is verified when present; a record
// without it (written before it existed) is taken on its frame alone. Lists of names (the
// configuration index, the profile name directory) carry none: one refused would read as
// empty, and the next save would replace every name in it.
//
// WriteInPlace also closes the gap for a record written before the check over which a new
// one is written: the record goes out first with its first byte cleared, then its first step
// whole, so at no point of a cut do a frame and a mix of bytes read as a record.
//
// The readers trust nothing in the bytes: every length, count and offset is checked against
// the bytes held before it is used, and every read moves forward or ends.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kernel/mem_file.h"

namespace QxFramedRecord {

constexpr uint32_t kMarkerSize = 38;
constexpr uint32_t kStepSize = 512;
constexpr uint32_t kValueBufferSize = 1024;
constexpr uint32_t kCheckTag = 0x43525851;  // "QXRC"
constexpr uint32_t kCheckVersion = 1;
constexpr uint32_t kCheckSize = 12;

// The stored length of a record of nLength bytes: the next 512-byte step past it.
constexpr uint32_t PaddedLength(uint32_t nLength) { return nLength - nLength % kStepSize + kStepSize; }

// Builds one record in a buffer of its own that grows up to nCapacity bytes.
class CQxRecordWriter {
public:
    enum class ECheck { keWith, keWithout };

    // szMarker: 38 characters.
    CQxRecordWriter(const char* szMarker, uint32_t nVersion, uint32_t nCapacity, ECheck eCheck = ECheck::keWith);

    // The body is written here, between the header and End.
    CQxMemFile& Body() { return m_oFile; }
    // Patches the body length, runs fnTrailer (may be empty), writes the marker again. False
    // when anything did not fit the capacity with its padding.
    bool End(const std::function<bool(CQxMemFile&)>& fnTrailer);
    // The bytes to store: the record and its padding (valid after a successful End).
    const std::vector<uint8_t>& Bytes() const { return m_vetBytes; }

    // Writes a tag with a length, then the value's bytes.
    static bool WriteItem(CQxMemFile& oFile, uint32_t nTag, const void* pValue, uint32_t nLength);

private:
    const char* m_szMarker;
    uint32_t m_nCapacity;
    ECheck m_eCheck;
    CQxMemFile m_oFile;
    uint32_t m_nSizePos = 0;
    bool m_bOk = true;
    std::vector<uint8_t> m_vetBytes;
};

// Writes nLength bytes of a stored record over the one at the same place through fnWrite
// (offset, bytes, length: the head's code): all of it with the first byte cleared, then the
// first step (or all of a shorter record). The first failing write's code, or 0.
int WriteInPlace(const uint8_t* pData, uint32_t nLength,
                 const std::function<int(uint32_t, const uint8_t*, uint32_t)>& fnWrite);

// Where a checked record's body lies in the bytes given to Check.
struct SQxRecordFrame {
    uint32_t nVersion = 0;
    uint32_t nBodyStart = 0;
    uint32_t nBodySize = 0;
};

// Checks marker, version (1 to nMaxVersion), body length, the trailer (fnTrailer reads it
// from a stream positioned behind the body and answers false for a bad one; may be empty),
// the second marker and the check block behind it when there is one. 0, or -89997 with a
// log line naming szWhat.
int Check(const uint8_t* pData, uint32_t nLength, const char* szMarker, uint32_t nMaxVersion,
          const std::function<bool(CQxMemFile&)>& fnTrailer, const char* szWhat, SQxRecordFrame* pFrame);

// Reads the items of a body one by one into a value buffer of 1024 bytes.
class CQxItemReader {
public:
    enum class EItem {
        keItem,        // tag, length and value are here
        keTooLong,     // the value exceeds the value buffer: skipped, its section ends
        keEndOfData,   // no whole item is left: the record ends
    };

    CQxItemReader(const uint8_t* pBody, uint32_t nSize);

    // The next item. Bytes of the value buffer past the stored length are zero.
    EItem Next();
    // The next item's header only, the value left where it is; keTooLong is not given.
    EItem NextHeader();
    // After NextHeader: the value's bytes, handed out in place (valid while the body lives).
    const uint8_t* TakeValue();

    uint32_t Tag() const { return m_nTag; }
    uint32_t Length() const { return m_nLength; }
    const uint8_t* Value() const { return m_byValue; }
    bool AtEnd() const { return m_bEnd; }

private:
    const uint8_t* m_pBody;
    uint32_t m_nSize;
    uint32_t m_nPos = 0;
    uint32_t m_nTag = 0;
    uint32_t m_nLength = 0;
    bool m_bEnd = false;
    uint8_t m_byValue[kValueBufferSize] = {};
};

// CRC-32 (IEEE 802.3, reflected, initial and final XOR 0xFFFFFFFF) of nLength bytes.
uint32_t CalcCRC32(const uint8_t* pData, uint32_t nLength);

// Little-endian reads of a value held in memory (bounds are the caller's).
uint16_t GetU16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);
uint64_t GetU64(const uint8_t* p);
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
float GetFloat(const uint8_t* p);
double GetDouble(const uint8_t* p);

}  // namespace QxFramedRecord
