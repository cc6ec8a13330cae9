/*
 * Runs write-and-compare checks against the custom-data areas of one referenced device. The matrix
 * and kernel tests are full round trips through _WriteAndCompare, while kind 2 is split in two:
 * WriteTestData moves the fill value on, and VerifyTestData rebuilds the same block from
 * m_nFillValue, so no copy of the written data is kept. Both paths read through _ReadBack, which
 * settles the length before it fetches bytes.
 */
#include "capture/test_eye.h"

#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace {

// A length the device cannot have written: it left the length as it was.
constexpr uint32_t kNoLength = UINT32_MAX;
// No custom-data area comes near this; a larger stored length is a device fault.
constexpr uint32_t kMaxReadBack = 64u << 20;

class CQxTestEye final : public IQxTestEye {
public:
    ~CQxTestEye() override { SafeRelease(&m_pIDevice); }

    void SetDevice(IQxDevice* pIDevice) override
    {
        // The new reference is taken before the old one is dropped, so setting the device already
        // held cannot free it in between.
        SafeAddRef(pIDevice);
        SafeRelease(&m_pIDevice);
        m_pIDevice = pIDevice;
    }

    void Reserved() override {}

    int WriteTestData() override
    {
        if (m_pIDevice == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        // The value goes up before the write and stays up when the write fails, so a later verify
        // expects the byte of the last attempt. Only its low 8 bits reach the device: 255 is
        // followed by 0, then 1.
        ++m_nFillValue;
        const std::vector<uint8_t> vet(kTestEyeBlockSize, static_cast<uint8_t>(m_nFillValue));
        return m_pIDevice->WriteCustomData(2, vet.data(), kTestEyeBlockSize);
    }

    int VerifyTestData() override
    {
        if (m_pIDevice == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        const std::vector<uint8_t> vetExpected(kTestEyeBlockSize, static_cast<uint8_t>(m_nFillValue));
        std::vector<uint8_t> vetRead;
        const int nResult = _ReadBack(2, kTestEyeBlockSize, &vetRead);
        if (nResult != 0) {
            return nResult;
        }
        // A different length is logged with both sizes and leaves no dump files; these are written
        // only for blocks of equal size with different bytes.
        if (vetRead.size() != vetExpected.size()) {
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Compare Data Size Write Size %d Read Size %d",
                                 static_cast<int>(vetExpected.size()), static_cast<int>(vetRead.size()));
            return kTestEyeDataMismatch;
        }
        if (vetRead != vetExpected) {
            const std::string strRead = QxFilesUtils::MakeCurDirFileName("Read", "data");
            const std::string strWrite = QxFilesUtils::MakeCurDirFileName("Write", "data");
            QxFilesUtils::WriteFile(strRead.c_str(), vetRead.data(), static_cast<uint32_t>(vetRead.size()), false);
            QxFilesUtils::WriteFile(strWrite.c_str(), vetExpected.data(), kTestEyeBlockSize, false);
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Compare Data Failed");
            return kTestEyeDataMismatch;
        }
        return 0;
    }

    int TestMatrixData() override
    {
        std::vector<uint8_t> vet(kTestEyeMatrixSize);
        for (uint32_t i = 0; i < kTestEyeMatrixSize; ++i) {
            vet[i] = static_cast<uint8_t>(i);
        }
        return _WriteAndCompare(1, vet);
    }

    int TestKernelData() override
    {
        std::mt19937 oRandom(static_cast<uint32_t>(std::time(nullptr)));
        std::vector<uint8_t> vet(kTestEyeBlockSize);
        for (uint8_t& b : vet) {
            b = static_cast<uint8_t>(oRandom());
        }
        return _WriteAndCompare(3, vet);
    }

private:
    int _WriteAndCompare(int32_t nKind, const std::vector<uint8_t>& vetData)
    {
        if (m_pIDevice == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        int nResult = m_pIDevice->WriteCustomData(nKind, vetData.data(), static_cast<uint32_t>(vetData.size()));
        if (nResult != 0) {
            return nResult;
        }
        std::vector<uint8_t> vetRead;
        nResult = _ReadBack(nKind, static_cast<uint32_t>(vetData.size()), &vetRead);
        if (nResult != 0) {
            return nResult;
        }
        // The vector comparison covers the length too, so a short or long read-back is a mismatch
        // without a check of its own.
        return vetRead == vetData ? 0 : kTestEyeDataMismatch;
    }

    // The stored length first, then that many bytes (nWritten when the device reports none).
    int _ReadBack(int32_t nKind, uint32_t nWritten, std::vector<uint8_t>* pvetRead)
    {
        // The preset value survives a call that does not touch the length. A reported length of 0
        // is thus kept apart from no report at all and is read as 0 bytes.
        uint32_t nLength = kNoLength;
        int nResult = m_pIDevice->ReadCustomData(nKind, nullptr, 0, &nLength);
        if (nResult != 0) {
            return nResult;
        }
        if (nLength == kNoLength) {
            nLength = nWritten;
        } else if (nLength > kMaxReadBack) {
            // Refused before the buffer is allocated: 67108864 bytes still pass, one more does
            // not.
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Test eye: kind %d reports %u stored bytes", nKind, nLength);
            return kTestEyeDataMismatch;
        }
        pvetRead->assign(nLength, 0);
        // The length from the second call is dropped; the buffer keeps the size settled above.
        uint32_t nIgnored = nLength;
        return m_pIDevice->ReadCustomData(nKind, pvetRead->data(), nLength, &nIgnored);
    }

    IQxDevice* m_pIDevice = nullptr;
    int m_nFillValue = 1;
};

}  // namespace

bool QxCreateTestEye(IQxTestEye** ppITestEye)
{
    if (ppITestEye == nullptr) {
        return false;
    }
    *ppITestEye = new CQxTestEye();
    return true;
}
