// Fake algorithm modules (libAlgoLaserScan.so, libAlgoLogistics.so, libAlgoObjCenter.so)
// for the algorithm factory and its adapters. Tests reach the hooks with dlsym on the module
// the factory loaded (the same file path gives the same handle).
#pragma once

#include <cstdint>
#include "qxld/qxld_types.h"

// Layout of the laser-scan module's object list, as the adapter reads it.
struct SQxFakeScanNode {
    uint8_t reserved0[8];
    double dLeftCol;   // 8
    double dLeftRow;   // 16
    uint8_t reserved1[8];
    double dRightCol;  // 32
    double dRightRow;  // 40
    uint8_t reserved2[8];
    double dX;         // 56
    double dY;         // 64
    double dZ;         // 72
    uint8_t reserved3[24];
    SQxFakeScanNode* pNext;  // 104
};
static_assert(sizeof(SQxFakeScanNode) == 112);

struct SQxFakeScanObject {
    uint8_t reserved[584];
    SQxFakeScanNode* pFirstNode;  // 584
    SQxFakeScanObject* pNext;     // 592
};
static_assert(sizeof(SQxFakeScanObject) == 600);

// What the last scan was given.
struct SQxFakeScanCall {
    int32_t nLeftChannels, nLeftWidth, nLeftHeight;
    int32_t nRightChannels, nRightWidth, nRightHeight;
    int32_t nParamA, nParamB, nConst, nScanCount;
    int32_t arrLeftROI[4], arrRightROI[4];
    int32_t nWord32, nWord36;
    uint8_t byFlag;
    double dQ0, dQ15;
    double dLeftMean, dRightMean;  // mean byte value of each image
};

// Node g (0-based over all objects, in list order) of a scan: the columns and rows are
// 10g + 0.9, 20g + 0.4, 30g + 0.6, 40g + 0.1; x = 1.5g + left mean; y = 2g + 1 + right mean;
// z = 100 + g.
extern "C" {
using FnFakeScanSetObjects = void (*)(int nObjects, const int* pnNodes);  // default: two, 3 and 2 nodes
using FnFakeScanSetInt = void (*)(int);
using FnFakeScanGetInt = int (*)();
using FnFakeScanLastCall = SQxFakeScanCall (*)();
}
// Hook names in libAlgoLaserScan.so: fakeScanSetObjects, fakeScanSetInitError (error code the
// resource entry reports), fakeScanSetNullList (1: the scan returns no list), fakeScanCalls,
// fakeScanLiveLists (lists not yet destroyed), fakeScanLiveResources, fakeScanLastCall.
//
// libAlgoLogistics.so: fakeLogisticsSetNullHandle (1: no handle), fakeLogisticsLiveHandles,
// fakeLogisticsLiveObjects; named objects report the version "4.5.6".
// Its "cartonslicer" is a parcel processor (IQxLogisticsSWProc) and its "labelscanner" a code
// reader (IQxLogisticsCodeReader): fakeLogisticsReset, fakeLogisticsProcCalls,
// fakeCodeReaderScript (0 QR, 1 bar codes; a null text is answered as a null pointer),
// fakeCodeReaderSetImage (size of every code image, 0: none; pixels are index + 1),
// fakeCodeReaderSetLoadAnswer, fakeCodeReaderLoad, fakeCodeReaderDecodes, fakeLogisticsSetNamedFail
// (1: neither object can be made).
// libAlgoObjCenter.so: fakeObjCenterSetFail (1: no common handle, 2: no object),
// fakeObjCenterLiveCommons, fakeObjCenterLiveObjects, fakeObjCenterCommonOf (object -> the
// common handle its first operation was given).

// What the parcel processor was called with.
struct SQxFakeSWProcCalls {
    int nSetScanMaxLine;
    int32_t nScanMaxLine;
    int nSetBasePlane;
    double dBasePlane;
    int nSetCallBack;
    bool bCallBack;
    int nStart;
    int nLaserBlocks;
    int nObjInfoBlocks;
    int nStop;
};
// The code reader's last LoadData: length of each part (-1 for a null part) and its first byte.
struct SQxFakeCodeReaderLoad {
    int nLoads;
    int32_t nLengths[4];
    uint8_t byFirst[4];
};
extern "C" {
using FnFakeLogisticsProcCalls = SQxFakeSWProcCalls (*)();
using FnFakeCodeReaderScript = void (*)(int nKind, int nCount, const char* const* pszTexts);
using FnFakeCodeReaderLoad = SQxFakeCodeReaderLoad (*)();
}

// libAlgoAggregate.so: one frame record of the last Calc's chain, and the last SaveImage call.
struct SQxFakeAggregateFrame {
    int32_t nIndex;
    int32_t nPointCount;
    uint64_t nTimeStamp;
    double dFirstX;  // x of the frame's first point, 0 without points
};
struct SQxFakeAggregateSave {
    int32_t nValue;
    void* pParam;
    float fA, fB, fC;
};
// Hooks: fakeAggregateReset, fakeAggregateSetCount (-1: count the runs of frames with points),
// fakeAggregateSetCalc (answer, delay ms), fakeAggregateSetFeature (384 bytes),
// fakeAggregateSetLevel, fakeAggregateSetMeans, fakeAggregateSetTexts (base texts it answers),
// fakeAggregateSetImage (width, height, reported byte size, pixel value; width 0: no image),
// fakeAggregateCalcs, fakeAggregateLive, fakeAggregateImagesOut (images not given back),
// fakeAggregateChain (frames of the last chain into a buffer; answers their number),
// fakeAggregateLastSave.
extern "C" {
using FnFakeAggregateChain = int (*)(SQxFakeAggregateFrame*, int);
using FnFakeAggregateSetCalc = void (*)(int, int);
using FnFakeAggregateSetFeature = void (*)(const uint8_t*);
using FnFakeAggregateSetLevel = void (*)(int32_t, int32_t, float, float, float);
using FnFakeAggregateSetMeans = void (*)(float, float, float, float);
using FnFakeAggregateSetTexts = void (*)(const char*, const char*);
using FnFakeAggregateSetImage = void (*)(uint32_t, uint32_t, uint32_t, uint8_t);
using FnFakeAggregateLastSave = SQxFakeAggregateSave (*)();
using FnFakeVoid = void (*)();
}

// libAlgoCounter.so: Calc records the points it got and, unless a count is scripted, counts
// the clusters of their x values (sorted x with gaps over fakeCounterGap(), default 2.0).
// Grain i of GetResult: values {i + 1, i + 2, i + 3, i + 4}, every block byte i + 1.
// SaveData writes the point count as text to the file it is given and records the name.
// Hooks: fakeCounterReset, fakeCounterSetCount (any value; -1000 unscripted), fakeCounterSetCalc
// (answer), fakeCounterCalcs, fakeCounterLive, fakeCounterLastPoints (into a buffer; answers
// their number), fakeCounterSaves (names, one a line, into a buffer).
extern "C" {
using FnFakeCounterLastPoints = int (*)(SQxLd3DPosition*, int);
using FnFakeCounterSaves = int (*)(char*, int);
}
