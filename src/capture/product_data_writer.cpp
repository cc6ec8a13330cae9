#include "capture/product_data_writer.h"

#include <cstring>

#include "capture/product_data_reader.h"
#include "head/chain/kestrin_device.h"
#include "head/mul_dev_product_record.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace {

class CQxEyeProductDataWriter final : public IQxEyeProductDataWriter {
public:
    ~CQxEyeProductDataWriter() override { SafeRelease(&m_pIDevice); }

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

    void DetachDevice() override { SafeRelease(&m_pIDevice); }

    int WriteMulDevData(int32_t nIndex, const void* pGroupData96, const void* pExtraData16) override
    {
        if (pGroupData96 == nullptr || pExtraData16 == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        return _Update([&](SQxMulDevProductData& s) {
            s.nGroupIndex = nIndex;
            std::memcpy(s.dConvertMatrix, pGroupData96, sizeof(s.dConvertMatrix));
            std::memcpy(s.dYRange, pExtraData16, sizeof(s.dYRange));
            s.bHasYRange = true;
        });
    }

    int WriteMulDevOrder(int32_t nOrder) override
    {
        return _Update([&](SQxMulDevProductData& s) {
            s.nOrder = nOrder;
            s.bHasOrder = true;
        });
    }

private:
    template <typename Fn>
    int _Update(Fn&& fnChange)
    {
        if (m_pIDevice == nullptr) {
            return -1;
        }
        auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(m_pIDevice);
        uint8_t byRecord[kQxMulDevProductSize] = {};
        const int nRead = pIKestrin != nullptr
                              ? pIKestrin->ReadDeviceMemory(kQxMulDevProductAddress, byRecord, kQxMulDevProductSize)
                              : m_pIDevice->ReadExtendData(kQxMulDevProductExtendOffset, byRecord, kQxMulDevProductSize);
        SQxMulDevProductData sData;
        if (nRead != 0 || !QxMulDevProduct::Decode(byRecord, kQxMulDevProductSize, &sData)) {
            sData = SQxMulDevProductData{};  // nothing usable stored: start from an empty record
        }
        fnChange(sData);
        const std::vector<uint8_t> vetRecord = QxMulDevProduct::Encode(sData);
        const uint32_t nSize = static_cast<uint32_t>(vetRecord.size());
        const int nRet = pIKestrin != nullptr
                             ? pIKestrin->WriteDeviceMemory(kQxMulDevProductAddress, vetRecord.data(),
                                                            static_cast<int32_t>(nSize))
                             : m_pIDevice->WriteExtendData(kQxMulDevProductExtendOffset, vetRecord.data(), nSize);
        if (nRet != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxEyeProductDataWriter: product data not written (%d)",
                                 nRet);
        }
        return nRet;
    }

    IQxDevice* m_pIDevice = nullptr;
};

}  // namespace

bool QxCreateEyeProductDataWriter(IQxEyeProductDataWriter** ppIWriter)
{
    if (ppIWriter == nullptr) {
        return false;
    }
    *ppIWriter = new CQxEyeProductDataWriter();
    return true;
}
