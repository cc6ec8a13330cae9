// Check values: MD5 digests, CRC-16 and the one-byte XOR check.
#pragma once

#include <cstdint>
#include <memory>

// Thread safety: the functions keep no state and may be called from any thread at once.
// One CQxMD5Calc is used by one thread at a time.
namespace QxVerifyUtils {

// Digest texts are 32 lower-case hexadecimal characters and a NUL, so szOut needs at least
// 33 bytes (nCapacity). False when it is smaller or an argument is null.
bool MD5(const void* pData, uint32_t nLength, char* szOut, uint32_t nCapacity);
// MD5 of a file's bytes; false when the file cannot be read.
bool MD5File(const char* szPath, char* szOut, uint32_t nCapacity);

// An MD5 computed chunk by chunk.
class CQxMD5Calc {
public:
    CQxMD5Calc();
    ~CQxMD5Calc();
    CQxMD5Calc(const CQxMD5Calc&) = delete;
    CQxMD5Calc& operator=(const CQxMD5Calc&) = delete;

    // Starts over. nTotalLength, when not 0, is the byte count the caller means to add:
    // End then fails if another count was added (a short read shows up as a failure, not as
    // a wrong digest).
    bool Begin(uint64_t nTotalLength = 0);
    bool Add(const void* pData, uint32_t nLength);
    // Writes the digest text; the calculation must be begun again before further use.
    bool End(char* szOut, uint32_t nCapacity);

private:
    struct SState;
    std::unique_ptr<SState> m_pState;
};

// The same as calls on a CQxMD5Calc, for code written in that style.
inline bool BeginCalcMD5(CQxMD5Calc& oCalc, uint64_t nTotalLength) { return oCalc.Begin(nTotalLength); }
inline bool CalcMD5(CQxMD5Calc& oCalc, const void* pData, uint32_t nLength) { return oCalc.Add(pData, nLength); }
inline bool EndCalcMD5(CQxMD5Calc& oCalc, char* szOut, uint32_t nCapacity) { return oCalc.End(szOut, nCapacity); }

// CRC-16/MODBUS: polynomial 0x8005 bit-reversed (0xA001), input and output reflected, no
// final XOR, starting from nInitial (callers pass 0xFFFF). "123456789" from 0xFFFF gives
// 0x4B37. A running CRC may be continued by passing the previous result as nInitial.
uint16_t CalcCRC16(const uint8_t* pData, uint32_t nLength, uint16_t nInitial);

// XOR of all bytes; 0 for no bytes.
uint8_t XORDataCheck(const void* pData, uint32_t nLength);

}  // namespace QxVerifyUtils
