/*
 * Produces MD5 digest texts, CRC-16 values and XOR check bytes. All MD5 paths run through
 * CQxMD5Calc, which must be driven as Begin, any number of Add calls, then End; MD5 does this for
 * one buffer and MD5File for a file read in 64 KiB pieces. The OpenSSL context and the byte counts
 * live in SState and are reused by the next Begin. The CRC and XOR functions share none of this
 * state.
 */
#include "kernel/verify_utils.h"

#include <openssl/evp.h>

#include <cstdio>
#include <vector>

#include "kernel/crc16_modbus.h"
#include "kernel/log.h"

namespace QxVerifyUtils {
namespace {

constexpr uint32_t kDigestText = 33;

// Writes the high half of each byte first, so 0xA7 becomes "a7". szOut must hold 33 bytes, which
// the callers check beforehand.
void ToHex(const unsigned char* pDigest, char* szOut)
{
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        szOut[2 * i] = kHex[pDigest[i] >> 4];
        szOut[2 * i + 1] = kHex[pDigest[i] & 0x0F];
    }
    szOut[32] = '\0';
}

}  // namespace

struct CQxMD5Calc::SState {
    EVP_MD_CTX* pCtx = nullptr;
    // Set by a successful Begin and cleared by End; Add and End refuse to work while it is false.
    bool bStarted = false;
    uint64_t nExpected = 0;
    uint64_t nAdded = 0;
};

CQxMD5Calc::CQxMD5Calc() : m_pState(std::make_unique<SState>())
{
    m_pState->pCtx = EVP_MD_CTX_new();
}

CQxMD5Calc::~CQxMD5Calc()
{
    EVP_MD_CTX_free(m_pState->pCtx);
}

bool CQxMD5Calc::Begin(uint64_t nTotalLength)
{
    // A context that could not be allocated shows up here as a failed Begin, since the constructor
    // reports nothing.
    m_pState->bStarted = m_pState->pCtx != nullptr && EVP_DigestInit_ex(m_pState->pCtx, EVP_md5(), nullptr) == 1;
    m_pState->nExpected = nTotalLength;
    m_pState->nAdded = 0;
    return m_pState->bStarted;
}

bool CQxMD5Calc::Add(const void* pData, uint32_t nLength)
{
    if (!m_pState->bStarted || (pData == nullptr && nLength != 0)) {
        return false;
    }
    // An empty chunk succeeds without reaching OpenSSL, which is why a null pointer is accepted
    // with length 0.
    if (nLength != 0 && EVP_DigestUpdate(m_pState->pCtx, pData, nLength) != 1) {
        return false;
    }
    m_pState->nAdded += nLength;
    return true;
}

bool CQxMD5Calc::End(char* szOut, uint32_t nCapacity)
{
    if (!m_pState->bStarted || szOut == nullptr || nCapacity < kDigestText) {
        return false;
    }
    // Cleared before finalising, so even a failed digest needs a new Begin. The argument check
    // above leaves the calculation running, so End can be repeated with a larger buffer.
    m_pState->bStarted = false;
    unsigned char arrDigest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    if (EVP_DigestFinal_ex(m_pState->pCtx, arrDigest, &nDigest) != 1 || nDigest != 16) {
        return false;
    }
    if (m_pState->nExpected != 0 && m_pState->nAdded != m_pState->nExpected) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "MD5 over %llu bytes where %llu were announced",
                             static_cast<unsigned long long>(m_pState->nAdded),
                             static_cast<unsigned long long>(m_pState->nExpected));
        return false;
    }
    ToHex(arrDigest, szOut);
    return true;
}

bool MD5(const void* pData, uint32_t nLength, char* szOut, uint32_t nCapacity)
{
    if (szOut == nullptr || nCapacity < kDigestText || (pData == nullptr && nLength != 0)) {
        return false;
    }
    CQxMD5Calc oCalc;
    return oCalc.Begin() && oCalc.Add(pData, nLength) && oCalc.End(szOut, nCapacity);
}

bool MD5File(const char* szPath, char* szOut, uint32_t nCapacity)
{
    if (szPath == nullptr || szOut == nullptr || nCapacity < kDigestText) {
        return false;
    }
    FILE* pFile = std::fopen(szPath, "rb");
    if (pFile == nullptr) {
        return false;
    }
    CQxMD5Calc oCalc;
    bool bOk = oCalc.Begin();
    std::vector<uint8_t> vetChunk(64 * 1024);
    while (bOk) {
        const size_t nRead = std::fread(vetChunk.data(), 1, vetChunk.size(), pFile);
        bOk = oCalc.Add(vetChunk.data(), static_cast<uint32_t>(nRead));
        // A short read means end of file or an error, and only ferror tells them apart. A
        // 150000-byte file reads as 65536, 65536 and 18928 bytes; one of exactly 131072 bytes
        // needs a third read that returns 0.
        if (nRead < vetChunk.size()) {
            bOk = bOk && std::ferror(pFile) == 0;
            break;
        }
    }
    std::fclose(pFile);
    return bOk && oCalc.End(szOut, nCapacity);
}

uint16_t CalcCRC16(const uint8_t* pData, uint32_t nLength, uint16_t nInitial)
{
    // Null data leaves a running CRC unchanged.
    return pData == nullptr ? nInitial : QxCrc16Modbus(pData, nLength, nInitial);
}

uint8_t XORDataCheck(const void* pData, uint32_t nLength)
{
    uint8_t nCheck = 0;
    if (pData == nullptr) {
        return nCheck;
    }
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    for (uint32_t i = 0; i < nLength; ++i) {
        // Order does not matter: 0x12 and 0x34 give 0x26 either way round.
        nCheck ^= p[i];
    }
    return nCheck;
}

}  // namespace QxVerifyUtils
