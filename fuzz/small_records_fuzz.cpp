// Small fixed records a head keeps for the host. Byte 0 picks the record: 0 the camera-feature
// frame of the register block, 1 the multi-device product record (byte 1 odd: its CRC is put
// right first, so the fields behind it are reached), 2 the packed swing-panel table. The
// record lies on the heap at its exact size.
#include <memory>
#include <vector>

#include "fuzz_blocks.h"
#include "head/features/swing_panel_calib_data.h"
#include "head/mul_dev_product_record.h"
#include "head/trellon_info_interface.h"
#include "kernel/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize < 2 || nSize > 0x20000) {
        return 0;
    }
    const auto nLength = static_cast<uint32_t>(nSize - 2);
    std::unique_ptr<uint8_t[]> pBytes(new uint8_t[nLength == 0 ? 1 : nLength]);
    std::memcpy(pBytes.get(), pData + 2, nLength);
    double dSum = 0;
    switch (pData[0] % 3) {
    case 0: {
        CQxTrellonInfoInterface oInfo;
        SQxCamFeatureData s{};
        if (oInfo.DecodeFrame(pBytes.get(), static_cast<int32_t>(nLength), &s) == 0) {
            dSum += s.nVersion + s.nFlags + s.nPupilDistance;
        }
        break;
    }
    case 1: {
        if ((pData[1] & 1u) && nLength >= 134) {
            QxWire::PutU16LE(pBytes.get() + 132, QxMulDevProduct::Crc16(pBytes.get(), 132));
        }
        SQxMulDevProductData s;
        if (QxMulDevProduct::Decode(pBytes.get(), nLength, &s)) {
            dSum += s.nGroupIndex + s.dConvertMatrix[11] + s.dYRange[1] + s.nOrder;
        }
        break;
    }
    default: {
        float fStep = 0;
        std::vector<SQxPanelCalibData> vet;
        if (QxParseSwingPanelCalibData(pBytes.get(), nLength, &fStep, &vet) == 0) {
            dSum += fStep + (vet.empty() ? 0.0 : vet.back().fPlane[3]);
        }
        break;
    }
    }
    g_dFuzzSink = dSum;
    return 0;
}
