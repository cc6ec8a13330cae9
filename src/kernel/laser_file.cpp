/*
 * Writes and reads profile files: a fixed 40-byte header followed by rows of little-endian floats.
 * Open leaves the object in read or write mode, and the other calls check that mode before
 * touching the file. While writing, the step sizes and the profile count live in m_sHeader and
 * reach the disk only when Close rewrites the header. ReadHeader is shared by Open and the format
 * probe, so both accept the same files, apart from the width limit that Open adds.
 */
#include "kernel/laser_file.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "head/wire_bytes.h"
#include "kernel/log.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr uint32_t kVersion = 1;

struct SQxLaserFileHeader {
    uint32_t nKind = keLaserFile_Profiles;
    uint32_t nWidth = 0;
    double dXStep = 0.0;
    double dYStep = 0.0;
    uint32_t nProfiles = 0;
};

void EncodeHeader(const SQxLaserFileHeader& s, uint8_t* p)
{
    // Clears bytes 36 to 39 as well, which no field below fills.
    std::memset(p, 0, kQxLaserFileHeaderSize);
    std::memcpy(p, "QXLF", 4);
    QxWire::PutU32LE(p + 4, kVersion);
    QxWire::PutU32LE(p + 8, s.nKind);
    QxWire::PutU32LE(p + 12, s.nWidth);
    QxWire::PutF64LE(p + 16, s.dXStep);
    QxWire::PutF64LE(p + 24, s.dYStep);
    QxWire::PutU32LE(p + 32, s.nProfiles);
}

// Fields are stored before the width is checked, so *pOut may be changed even when the result is
// false.
bool DecodeHeader(const uint8_t* p, SQxLaserFileHeader* pOut)
{
    if (std::memcmp(p, "QXLF", 4) != 0 || QxWire::GetU32LE(p + 4) != kVersion ||
        QxWire::GetU32LE(p + 8) != keLaserFile_Profiles) {
        return false;
    }
    pOut->nKind = QxWire::GetU32LE(p + 8);
    pOut->nWidth = QxWire::GetU32LE(p + 12);
    pOut->dXStep = QxWire::GetF64LE(p + 16);
    pOut->dYStep = QxWire::GetF64LE(p + 24);
    pOut->nProfiles = QxWire::GetU32LE(p + 32);
    return pOut->nWidth > 0 && pOut->nWidth <= kQxLaserFileMaxWidth;
}

// The header of an open file, and the file's size; false for another kind, or a file too short
// for its header or for the profiles the header counts.
bool ReadHeader(FILE* pFile, SQxLaserFileHeader* pOut, uint64_t* pnSize)
{
    uint8_t by[kQxLaserFileHeaderSize];
    if (std::fseek(pFile, 0, SEEK_END) != 0) {
        return false;
    }
    // A failed ftell gives -1, which the size check below rejects too. The profile count is later
    // compared by division, which cannot overflow as count times width could: 8040 bytes at width
    // 1000 leave 8000 / 4000 = 2 profiles, so a header counting 3 is refused. Spare bytes after
    // the last profile are accepted.
    const long nSize = std::ftell(pFile);
    if (nSize < static_cast<long>(kQxLaserFileHeaderSize) || std::fseek(pFile, 0, SEEK_SET) != 0 ||
        std::fread(by, 1, sizeof(by), pFile) != sizeof(by)) {
        return false;
    }
    *pnSize = static_cast<uint64_t>(nSize);
    // The profiles the header counts must be there.
    return DecodeHeader(by, pOut) &&
           (*pnSize - kQxLaserFileHeaderSize) / (4ull * pOut->nWidth) >= pOut->nProfiles;
}

class CQxProfileLaserFile final : public IQxLaserFile {
public:
    // Closing here completes the header of a file still being written, but an error is lost; call
    // Close directly to learn of it.
    ~CQxProfileLaserFile() override { Close(); }

    int Close() override
    {
        if (m_pFile == nullptr) {
            return 0;
        }
        int nRet = 0;
        // Only now is the final count known, so the header goes over the provisional one from
        // Open. A file being read is left unchanged.
        if (m_nMode == kQxLaserFileWrite) {
            uint8_t by[kQxLaserFileHeaderSize];
            EncodeHeader(m_sHeader, by);
            if (std::fseek(m_pFile, 0, SEEK_SET) != 0 || std::fwrite(by, 1, sizeof(by), m_pFile) != sizeof(by)) {
                nRet = QXLD_E_OPEN_FAILED;
            }
        }
        // fclose flushes buffered data, so a full disk may show up only here.
        if (std::fclose(m_pFile) != 0) {
            nRet = QXLD_E_OPEN_FAILED;
        }
        // The object counts as closed even after an error, so a second Close returns 0 and Open
        // works again.
        m_pFile = nullptr;
        m_nMode = 0;
        return nRet;
    }

    int SetParam(uint32_t nParam, const void* pValue, uint32_t nSize) override
    {
        // Refused once a profile has been written, so the steps stay the same for the whole file.
        if (m_pFile == nullptr || m_nMode != kQxLaserFileWrite || m_sHeader.nProfiles != 0 || pValue == nullptr ||
            nSize != sizeof(double) || (nParam != kQxLaserFileParamXStep && nParam != kQxLaserFileParamYStep)) {
            return QXLD_E_INVALID_ARG;
        }
        // Copied bytewise, as pValue need not be aligned for a double.
        double d = 0.0;
        std::memcpy(&d, pValue, sizeof(d));
        (nParam == kQxLaserFileParamXStep ? m_sHeader.dXStep : m_sHeader.dYStep) = d;
        return 0;
    }

    int Open(const char* szPath, uint32_t nMode, uint32_t nWidth) override
    {
        if (m_pFile != nullptr || szPath == nullptr || nWidth == 0 || nWidth > kQxLaserFileMaxWidth ||
            (nMode != kQxLaserFileRead && nMode != kQxLaserFileWrite)) {
            return QXLD_E_INVALID_ARG;
        }
        // "w+b" empties an existing file at once, before anything is written to it.
        FILE* pFile = std::fopen(szPath, nMode == kQxLaserFileRead ? "rb" : "w+b");
        if (pFile == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Laser file %s does not open", szPath);
            return QXLD_E_OPEN_FAILED;
        }
        SQxLaserFileHeader sHeader;
        if (nMode == kQxLaserFileRead) {
            uint64_t nSize = 0;
            // When reading, nWidth is an upper limit: with nWidth 1000 a file of width 800 opens
            // and each Read fills 800 floats, while one of width 1200 is refused.
            if (!ReadHeader(pFile, &sHeader, &nSize) || sHeader.nWidth > nWidth) {
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "Laser file %s is no profile file of at most %u points",
                                     szPath, nWidth);
                std::fclose(pFile);
                return QXLD_E_STORED_DATA;
            }
        } else {
            sHeader.nWidth = nWidth;
            uint8_t by[kQxLaserFileHeaderSize];
            // Until Close the header on disk counts 0 profiles, so a file that was never closed
            // reads as empty.
            EncodeHeader(sHeader, by);  // the count follows at close
            if (std::fwrite(by, 1, sizeof(by), pFile) != sizeof(by)) {
                std::fclose(pFile);
                return QXLD_E_OPEN_FAILED;
            }
        }
        // Members change only after every check has passed, so a failed Open leaves the object
        // closed and ready for another try.
        m_pFile = pFile;
        m_nMode = nMode;
        m_sHeader = sHeader;
        m_nRead = 0;
        return 0;
    }

    int Read(void* pBuffer) override
    {
        if (m_pFile == nullptr || m_nMode != kQxLaserFileRead || pBuffer == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        // The header's count marks the end, not the end of the file, so spare bytes are never
        // delivered as a profile.
        if (m_nRead >= m_sHeader.nProfiles) {
            return QXLD_E_FAILED;
        }
        m_vetBytes.resize(4ull * m_sHeader.nWidth);
        if (std::fread(m_vetBytes.data(), 1, m_vetBytes.size(), m_pFile) != m_vetBytes.size()) {
            return QXLD_E_STORED_DATA;
        }
        // The caller's buffer need not be aligned for floats.
        auto* pbyOut = static_cast<uint8_t*>(pBuffer);
        // Each value is converted from little-endian on its own, so the file reads alike on any
        // host.
        for (uint32_t i = 0; i < m_sHeader.nWidth; ++i) {
            const float f = QxWire::GetF32LE(&m_vetBytes[4ull * i]);
            std::memcpy(pbyOut + 4ull * i, &f, 4);
        }
        ++m_nRead;
        return 0;
    }

    int Write(const void* pData) override
    {
        // At UINT32_MAX another profile would wrap the count to 0.
        if (m_pFile == nullptr || m_nMode != kQxLaserFileWrite || pData == nullptr ||
            m_sHeader.nProfiles == UINT32_MAX) {
            return QXLD_E_INVALID_ARG;
        }
        m_vetBytes.resize(4ull * m_sHeader.nWidth);
        const auto* pbyIn = static_cast<const uint8_t*>(pData);
        for (uint32_t i = 0; i < m_sHeader.nWidth; ++i) {
            float f = 0;
            std::memcpy(&f, pbyIn + 4ull * i, 4);
            QxWire::PutF32LE(&m_vetBytes[4ull * i], f);
        }
        if (std::fwrite(m_vetBytes.data(), 1, m_vetBytes.size(), m_pFile) != m_vetBytes.size()) {
            return QXLD_E_OPEN_FAILED;
        }
        ++m_sHeader.nProfiles;
        return 0;
    }

private:
    FILE* m_pFile = nullptr;
    uint32_t m_nMode = 0;
    SQxLaserFileHeader m_sHeader;
    // Profiles delivered since Open; unused when writing.
    uint32_t m_nRead = 0;
    // Holds one profile in file byte order; kept between calls so that rows of equal width reuse
    // the memory.
    std::vector<uint8_t> m_vetBytes;
};

}  // namespace

// On false *ppIFile is left untouched, so the caller should not rely on it being null.
bool QxCreateLaserFile(EQxLaserFileType eType, IQxLaserFile** ppIFile)
{
    if (ppIFile == nullptr || eType != keLaserFile_Profiles) {
        return false;
    }
    *ppIFile = new CQxProfileLaserFile();
    return true;
}

// Checks the header and the file size, not the extension or the profile values. A file that cannot
// be opened gives the same answer as one of another format.
EQxLaserFileType QxIsSupportLaserType(const char* szPath)
{
    if (szPath == nullptr) {
        return keLaserFile_Unknown;
    }
    FILE* pFile = std::fopen(szPath, "rb");
    if (pFile == nullptr) {
        return keLaserFile_Unknown;
    }
    SQxLaserFileHeader sHeader;
    uint64_t nSize = 0;
    const bool bOk = ReadHeader(pFile, &sHeader, &nSize);
    std::fclose(pFile);
    return bOk ? keLaserFile_Profiles : keLaserFile_Unknown;
}
