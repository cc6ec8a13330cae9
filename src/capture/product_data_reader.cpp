/*
 * Reads the multi-device record of the attached head once and answers the group index, matrix, Y
 * range and order from that decoded copy. The public reads all pass through _Read, which asks the
 * head on the first call after an attach and remembers the outcome, good or bad. A record changed
 * on the head meanwhile shows only after a new attach.
 */
#include "capture/product_data_reader.h"

#include <cstring>

#include "capture/product_data_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace {

class CQxEyeProductDataReader final : public TQxProductDataDevice<IQxEyeProductDataReader> {
public:
    int ReadMulDevInfo(double* pdMatrix12) override
    {
        if (!_Read()) {
            return -1;
        }
        if (pdMatrix12 != nullptr) {
            std::memcpy(pdMatrix12, m_sData.dConvertMatrix, sizeof(m_sData.dConvertMatrix));
        }
        // A negative stored index comes out as -1, the same as a failed read; the matrix has been
        // copied by then.
        return m_sData.nGroupIndex < 0 ? -1 : m_sData.nGroupIndex;
    }

    int ReadMulDevYRange(double* pdRange2) override
    {
        if (!_Read() || !m_sData.bHasYRange || pdRange2 == nullptr) {
            return -1;
        }
        pdRange2[0] = m_sData.dYRange[0];
        pdRange2[1] = m_sData.dYRange[1];
        return 0;
    }

    int ReadMulDevOrder(int32_t* pnOrder) override
    {
        if (!_Read() || !m_sData.bHasOrder || pnOrder == nullptr) {
            return -1;
        }
        *pnOrder = m_sData.nOrder;
        return 0;
    }

    int ReadCode() override { return m_nReadCode; }

private:
    void _OnDetach() override
    {
        // AttachDevice detaches first, so this runs on each attach too. m_bValid may stay: it
        // counts only while m_bRead is set.
        m_bRead = false;
        m_nReadCode = 0;
    }

    // Reads the record once per attach; false when there is none or it is damaged.
    bool _Read()
    {
        if (m_pIDevice == nullptr) {
            return false;
        }
        if (m_bRead) {
            return m_bValid;
        }
        // Set before the read, so a failure is remembered and not tried again.
        m_bRead = true;
        m_bValid = false;
        uint8_t byRecord[kQxMulDevProductSize] = {};
        const int nRet = _ReadRecord(byRecord);
        m_nReadCode = nRet;
        if (nRet != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxEyeProductDataReader: product data not read (%d)", nRet);
            return false;
        }
        // Values of an earlier head must not survive into this record.
        m_sData = SQxMulDevProductData{};
        if (!QxMulDevProduct::Decode(byRecord, kQxMulDevProductSize, &m_sData)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxEyeProductDataReader: no valid product data on the head");
            return false;
        }
        m_bValid = true;
        return true;
    }

    bool m_bRead = false;
    bool m_bValid = false;
    int m_nReadCode = 0;
    SQxMulDevProductData m_sData;
};

}  // namespace

bool QxCreateEyeProductDataReader(IQxEyeProductDataReader** ppIReader)
{
    if (ppIReader == nullptr) {
        return false;
    }
    *ppIReader = new CQxEyeProductDataReader();
    return true;
}
