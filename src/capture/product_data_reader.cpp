#include "capture/product_data_reader.h"

#include <cstring>

#include "head/chain/kestrin_device.h"
#include "head/mul_dev_product_record.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace {

class CQxEyeProductDataReader final : public IQxEyeProductDataReader {
public:
    ~CQxEyeProductDataReader() override { SafeRelease(&m_pIDevice); }

    int AttachDevice(IQxDevice* pIDevice) override
    {
        DetachDevice();
        if (pIDevice == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        pIDevice->AddRef();
        m_pIDevice = pIDevice;
        return 0;
    }

    void DetachDevice() override
    {
        SafeRelease(&m_pIDevice);
        m_bRead = false;
    }

    int ReadMulDevInfo(double* pdMatrix12) override
    {
        if (!_Read()) {
            return -1;
        }
        if (pdMatrix12 != nullptr) {
            std::memcpy(pdMatrix12, m_sData.dConvertMatrix, sizeof(m_sData.dConvertMatrix));
        }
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

private:
    // Reads the record once per attach; false when there is none or it is damaged.
    bool _Read()
    {
        if (m_pIDevice == nullptr) {
            return false;
        }
        if (m_bRead) {
            return m_bValid;
        }
        m_bRead = true;
        m_bValid = false;
        uint8_t byRecord[kQxMulDevProductSize] = {};
        int nRet = 0;
        if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(m_pIDevice); pIKestrin != nullptr) {
            nRet = pIKestrin->ReadDeviceMemory(kQxMulDevProductAddress, byRecord, kQxMulDevProductSize);
        } else {
            nRet = m_pIDevice->ReadExtendData(kQxMulDevProductExtendOffset, byRecord, kQxMulDevProductSize);
        }
        if (nRet != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxEyeProductDataReader: product data not read (%d)", nRet);
            return false;
        }
        m_sData = SQxMulDevProductData{};
        if (!QxMulDevProduct::Decode(byRecord, kQxMulDevProductSize, &m_sData)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxEyeProductDataReader: no valid product data on the head");
            return false;
        }
        m_bValid = true;
        return true;
    }

    IQxDevice* m_pIDevice = nullptr;
    bool m_bRead = false;
    bool m_bValid = false;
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
