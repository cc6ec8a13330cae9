// Records and entry points of the colour-mark algorithm module (slot 1). Their layout binds
// the module: the adapter and our fake module both compile from this header.
#pragma once

#include <cstddef>
#include <cstdint>

// One image handed to the module: always kind 3 (packed three-byte pixels).
struct SQxColorMarkImage {
    int32_t nKind;
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t reserved;
    const uint8_t* pData;
};
static_assert(sizeof(SQxColorMarkImage) == 24, "SQxColorMarkImage is 24 bytes");
static_assert(offsetof(SQxColorMarkImage, pData) == 16, "SQxColorMarkImage.pData");

// Right and bottom inclusive.
struct SQxColorMarkROI {
    int32_t nLeft;
    int32_t nRight;
    int32_t nTop;
    int32_t nBottom;
};
static_assert(sizeof(SQxColorMarkROI) == 16, "SQxColorMarkROI is 16 bytes");

// Passed by value: count and buffer.
struct SQxColorMarkROIArray {
    uint32_t nCount;
    uint32_t reserved;
    SQxColorMarkROI* roiBuff;
};
static_assert(sizeof(SQxColorMarkROIArray) == 16, "SQxColorMarkROIArray is 16 bytes");
static_assert(offsetof(SQxColorMarkROIArray, roiBuff) == 8, "SQxColorMarkROIArray.roiBuff");

// Hue in degrees at index 0 of each bound; the other three are fixed (-1, -1, 0 and
// 32767, 32767, 0).
struct SQxColorRange {
    int32_t nOne;
    uint32_t reserved;
    double dLow[4];
    double dHigh[4];
};
static_assert(sizeof(SQxColorRange) == 72, "SQxColorRange is 72 bytes");
static_assert(offsetof(SQxColorRange, dLow) == 8, "SQxColorRange.dLow");
static_assert(offsetof(SQxColorRange, dHigh) == 40, "SQxColorRange.dHigh");

constexpr int kColorRangeCapacity = 64;
struct SQxColorRangeList {
    int32_t nCount;  // 1: only the first entry is used
    uint32_t reserved;
    SQxColorRange arrRanges[kColorRangeCapacity];
};
static_assert(sizeof(SQxColorRangeList) == 4616, "SQxColorRangeList is 4616 bytes");
static_assert(offsetof(SQxColorRangeList, arrRanges) == 8, "SQxColorRangeList.arrRanges");

constexpr int32_t kColorMarkParamTag = 1013;
struct SQxColorMarkParam {
    int32_t nTag;
    uint32_t reserved;
    SQxColorRangeList* pRangeList;
};
static_assert(sizeof(SQxColorMarkParam) == 16, "SQxColorMarkParam is 16 bytes");
static_assert(offsetof(SQxColorMarkParam, pRangeList) == 8, "SQxColorMarkParam.pRangeList");

// A node of the module's answer list; only the named fields are ours to read (and the id to
// write).
struct SQxColorMarkObject {
    int32_t reserved0;
    int32_t nId;
    uint8_t reserved1[12];
    int32_t nLeftRect[4];   // left, right, top, bottom in the left image
    int32_t nRightRect[4];  // the same in the right image
    uint8_t reserved2[76];
    double dLeftU;
    double dLeftV;
    uint8_t reserved3[8];
    double dRightU;
    double dRightV;
    uint8_t reserved4[8];
    double dX;
    double dY;
    double dZ;
    uint8_t reserved5[392];
    SQxColorMarkObject* pNext;  // null ends the list
};
static_assert(sizeof(SQxColorMarkObject) == 600, "SQxColorMarkObject is 600 bytes");
static_assert(offsetof(SQxColorMarkObject, nId) == 4, "SQxColorMarkObject.nId");
static_assert(offsetof(SQxColorMarkObject, nLeftRect) == 20, "SQxColorMarkObject.nLeftRect");
static_assert(offsetof(SQxColorMarkObject, nRightRect) == 36, "SQxColorMarkObject.nRightRect");
static_assert(offsetof(SQxColorMarkObject, dLeftU) == 128, "SQxColorMarkObject.dLeftU");
static_assert(offsetof(SQxColorMarkObject, dLeftV) == 136, "SQxColorMarkObject.dLeftV");
static_assert(offsetof(SQxColorMarkObject, dRightU) == 152, "SQxColorMarkObject.dRightU");
static_assert(offsetof(SQxColorMarkObject, dRightV) == 160, "SQxColorMarkObject.dRightV");
static_assert(offsetof(SQxColorMarkObject, dX) == 176, "SQxColorMarkObject.dX");
static_assert(offsetof(SQxColorMarkObject, dY) == 184, "SQxColorMarkObject.dY");
static_assert(offsetof(SQxColorMarkObject, dZ) == 192, "SQxColorMarkObject.dZ");
static_assert(offsetof(SQxColorMarkObject, pNext) == 592, "SQxColorMarkObject.pNext");

struct SQxColorMarkVersion {
    uint32_t nMajor;
    uint32_t nMinor;
    uint32_t nPatch;
    uint32_t reserved;
    int64_t nBuild;
};
static_assert(sizeof(SQxColorMarkVersion) == 24, "SQxColorMarkVersion is 24 bytes");
static_assert(offsetof(SQxColorMarkVersion, nBuild) == 16, "SQxColorMarkVersion.nBuild");

// The module's entry points.
using FnQxExtractColorMark = SQxColorMarkObject* (*)(const SQxColorMarkImage* pLeft, const SQxColorMarkImage* pRight,
                                                     SQxColorMarkROIArray sLeftROI, SQxColorMarkROIArray sRightROI,
                                                     const SQxColorMarkParam* pParam, const double* pdQMatrix,
                                                     void* pReuse, int32_t* pnErrCode, double* pdHue, bool bFlag,
                                                     uint32_t nExpectedCount);
using FnQxFreeColorMarkList = void (*)(SQxColorMarkObject* pList);
using FnQxInitSysReuse = void* (*)(void* pReserved, int32_t* pnErrCode, int32_t nReserved);
using FnQxDestroySysReuse = void (*)(void* pReuse);
using FnQxGetColorMarkVersion = SQxColorMarkVersion (*)();
