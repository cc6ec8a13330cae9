/*
 * Changes part of a head's multi-device record by writing the whole record back. Both public
 * writes only supply the change, as a lambda; _Update reads, decodes, applies it, encodes and
 * writes. Nothing is kept between calls, so each write builds on what the head holds at that
 * moment.
 */
#include "capture/product_data_writer.h"

#include <cstring>

#include "capture/product_data_device.h"
#include "kernel/log.h"

namespace {

class CQxEyeProductDataWriter final : public TQxProductDataDevice<IQxEyeProductDataWriter> {
public:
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
        uint8_t byRecord[kQxMulDevProductSize] = {};
        const int nRead = _ReadRecord(byRecord);
        SQxMulDevProductData sData;
        // Decode runs only after a successful read. Either failure resets sData, which also drops
        // anything a failed decode left in it.
        if (nRead != 0 || !QxMulDevProduct::Decode(byRecord, kQxMulDevProductSize, &sData)) {
            sData = SQxMulDevProductData{};  // nothing usable stored: start from an empty record
        }
        fnChange(sData);
        const std::vector<uint8_t> vetRecord = QxMulDevProduct::Encode(sData);
        // Encode must give at least kQxMulDevProductSize bytes, as that many are copied whatever
        // the vector's size.
        std::memcpy(byRecord, vetRecord.data(), kQxMulDevProductSize);
        const int nRet = _WriteRecord(byRecord);
        if (nRet != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxEyeProductDataWriter: product data not written (%d)",
                                 nRet);
        }
        return nRet;
    }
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
