// A byte stream in memory, over a caller's buffer or over a buffer of its own.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>
#include <vector>

// Modes of Open; every mode starts at position 0.
//   2 read:           reads the bytes there are (the caller's buffer size, or what was
//                     written into an own buffer).
//   4 write in place: writes into the buffer as it is; a write that does not fit fails.
//   5 write growing:  an own buffer grows as writes need it (up to kMaxSize); over a
//                     caller's buffer it behaves as mode 4, since that buffer cannot move.
// Opening for writing starts an empty file (GetFileSize 0); the bytes themselves are left.
// Every Read and Write is all or nothing: it moves all the bytes asked for and advances the
// position, or it moves none, leaves the position and answers false (Read then sets the
// count to 0), so a caller's preset value survives a short stream.
// Thread safety: none; one thread uses a memory file at a time.
class CQxMemFile {
public:
    enum EMode : int { keModeRead = 2, keModeWrite = 4, keModeWriteGrow = 5 };
    static constexpr uint32_t kMaxSize = 1u << 30;

    // Over a caller's buffer, which must outlive the stream; a const buffer is read-only.
    CQxMemFile(void* pBuffer, uint32_t nSize);
    CQxMemFile(const void* pBuffer, uint32_t nSize);
    // An own, zero-filled buffer of nCapacity bytes.
    explicit CQxMemFile(uint32_t nCapacity = 0);
    CQxMemFile(const CQxMemFile&) = delete;
    CQxMemFile& operator=(const CQxMemFile&) = delete;

    // False for an unknown mode, or a write mode over a const buffer.
    bool Open(int nMode);
    void Close();
    bool IsOpen() const { return m_nMode != 0; }

    // In: bytes wanted; out: bytes read (all or 0).
    bool Read(void* pBuffer, uint32_t& nCount);
    bool Write(const void* pData, uint32_t nCount);
    // Absolute position: up to the file size when reading, up to the buffer's size when
    // writing in place, up to kMaxSize when growing an own buffer (the next write grows the
    // buffer; bytes skipped over keep what the buffer held, zero when new).
    bool Seek(uint32_t nPosition);
    uint32_t GetPos() const { return m_nPos; }
    // Highest position written since Open for writing; the readable size when reading.
    uint32_t GetFileSize() const;
    // The byte at nPosition (0: the first byte), null past the buffer's end.
    uint8_t* GetBuffer(uint32_t nPosition = 0);
    // Back to position 0 with an empty file; mode and buffer stay.
    void Clear();

private:
    uint32_t _Capacity() const;
    uint8_t* _Data();
    bool _Reserve(uint64_t nEnd);

    uint8_t* m_pExternal = nullptr;
    uint32_t m_nExternalSize = 0;
    bool m_bReadOnly = false;
    std::vector<uint8_t> m_vetOwn;
    int m_nMode = 0;
    uint32_t m_nPos = 0;
    uint32_t m_nWritten = 0;  // highest position written
};

// Typed values of stored records: least significant byte first, no padding, no tag. Every
// stored format of the head's memory and of record files is laid out by these.

// Integers, enumerations, bool (one byte 0/1), float and double. True when the stream took
// every byte.
template <typename T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
bool MemFileWrite(CQxMemFile* pFile, T value)
{
    uint8_t by[sizeof(T)] = {};
    if constexpr (std::is_same_v<T, bool>) {
        by[0] = value ? 1 : 0;
    } else {
        using U = std::conditional_t<sizeof(T) == 1, uint8_t,
                                     std::conditional_t<sizeof(T) == 2, uint16_t,
                                                         std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
        static_assert(sizeof(U) == sizeof(T), "one of 1, 2, 4 or 8 bytes");
        const U u = std::bit_cast<U>(value);
        for (unsigned i = 0; i < sizeof(T); ++i) {
            by[i] = static_cast<uint8_t>(u >> (8 * i));
        }
    }
    return pFile != nullptr && pFile->Write(by, sizeof(T));
}

// Records of plain fields (ranges, rectangles, filter ranges): field by field, so the stored
// bytes never depend on the compiler's padding.
template <typename T>
    requires(std::is_class_v<T> && requires(T t) { QxMemFileFields(t, [](auto) { return true; }); })
bool MemFileWrite(CQxMemFile* pFile, T value)
{
    return QxMemFileFields(value, [pFile](auto field) { return MemFileWrite(pFile, field); });
}

// A 4- or 8-byte value at the current position. True when it was read; a read the stream
// cannot serve leaves *pValue as the caller preset it and answers false, so decoders stop at
// a short packet instead of going on with stale values.
template <typename T>
    requires((sizeof(T) == 4 || sizeof(T) == 8) && (std::is_arithmetic_v<T> || std::is_enum_v<T>))
bool MemFileRead(CQxMemFile* pFile, T* pValue)
{
    uint8_t by[sizeof(T)] = {};
    uint32_t nLength = sizeof(T);
    if (pFile == nullptr || pValue == nullptr || !pFile->Read(by, nLength)) {
        return false;
    }
    using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    U u = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) {
        u |= static_cast<U>(by[i]) << (8 * i);
    }
    *pValue = std::bit_cast<T>(u);
    return true;
}
