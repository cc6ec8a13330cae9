// Records the logistics tool exchanges with the head and with the two algorithm modules it
// loads by name: the parcel processor ("wuliufengewindow") and the code reader
// ("erweimashibie"). The module objects are IQxUnknown objects of their modules; the slot
// order of both interfaces is what the modules are built against: keep it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/unknown.h"
#include "qxld/qxld_types.h"

class IQxDataCaptureCallBack;
class IQxLogisticsLaserDataBlock;
class IQxLogisticsObjInfoDataBlock;

// The head's calibration (parameter 22, 152 bytes, little-endian doubles).
struct SQxLogisticsCalibData {
    double dFactor0;        // scaled by cos(angle) when the angle calibration is applied
    double dFactor1;
    double dRT[16];         // head to conveyor, row by row
    double dBasePlaneHeight;
};
static_assert(sizeof(SQxLogisticsCalibData) == 152, "SQxLogisticsCalibData is 152 bytes");
static_assert(offsetof(SQxLogisticsCalibData, dRT) == 16, "SQxLogisticsCalibData.dRT");
static_assert(offsetof(SQxLogisticsCalibData, dBasePlaneHeight) == 144, "SQxLogisticsCalibData.dBasePlaneHeight");

// What parameter 40 carries (144 bytes): the rotated RT and both factors x cos(angle).
struct SQxLogisticsCalibApply {
    double dRT[16];
    double dFactor0;
    double dFactor1;
};
static_assert(sizeof(SQxLogisticsCalibApply) == 144, "SQxLogisticsCalibApply is 144 bytes");
static_assert(offsetof(SQxLogisticsCalibApply, dFactor0) == 128, "SQxLogisticsCalibApply.dFactor0");

// The code reader's answer: the reader owns the items and their texts.
struct SQxCodeDecodeItem {
    uint8_t reserved[8];
    const char* szText;     // zero-terminated, null when the reader has none
};
static_assert(sizeof(SQxCodeDecodeItem) == 16, "SQxCodeDecodeItem is 16 bytes");
static_assert(offsetof(SQxCodeDecodeItem, szText) == 8, "SQxCodeDecodeItem.szText");

struct SQxCodeDecodeResult {
    uint32_t nCount;
    uint32_t reserved;
    const SQxCodeDecodeItem* pItems;
};
static_assert(sizeof(SQxCodeDecodeResult) == 16, "SQxCodeDecodeResult is 16 bytes");
static_assert(offsetof(SQxCodeDecodeResult, pItems) == 8, "SQxCodeDecodeResult.pItems");

// Parcel processor of heads whose capability asks for host-side processing.
class IQxLogisticsSWProc : public IQxUnknown {
public:
    virtual int ReservedA() = 0;
    virtual int ReservedB() = 0;
    virtual int ReservedC() = 0;
    virtual int SetScanMaxLine(int32_t nLines) = 0;
    virtual int SetBasePlaneHeight(double dHeight) = 0;
    virtual int SetDataCallBack(IQxDataCaptureCallBack* pICallBack) = 0;
    virtual int Start() = 0;
    virtual int AddLaserDataBlock(IQxLogisticsLaserDataBlock* pIBlock) = 0;
    virtual int AddObjInfoDataBlock(IQxLogisticsObjInfoDataBlock* pIBlock) = 0;
    virtual int Stop() = 0;
};

// Reads QR and bar codes in a grey cut-out.
class IQxLogisticsCodeReader : public IQxUnknown {
public:
    // 128 characters.
    virtual void GetVersion(char* szVersion) = 0;
    virtual int DecodeQRCode(SQxCodeDecodeResult* pResult, SQxLdImageData sImage) = 0;
    virtual int DecodeBarCode(SQxCodeDecodeResult* pResult, SQxLdImageData sImage) = 0;
    virtual int ReservedA() = 0;
    // With a null buffer: the size of the image of the index-th code of the last decode; with
    // a buffer of that size: its grey pixels.
    virtual bool GetCodeImage(int32_t nIndex, int32_t* pnWidth, int32_t* pnHeight, uint8_t* pPixels) = 0;
    virtual bool LoadData(const uint8_t* pPart0, int32_t nLength0, const uint8_t* pPart1, int32_t nLength1,
                          const uint8_t* pPart2, int32_t nLength2, const uint8_t* pPart3, int32_t nLength3) = 0;
};
