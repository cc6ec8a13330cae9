// Fake algorithm modules (libAlgoLaserScan.so, libAlgoLogistics.so, libAlgoObjCenter.so)
// for the algorithm factory and its adapters. Tests reach the hooks with dlsym on the module
// the factory loaded (the same file path gives the same handle).
#pragma once

#include <cstdint>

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
// libAlgoObjCenter.so: fakeObjCenterSetFail (1: no common handle, 2: no object),
// fakeObjCenterLiveCommons, fakeObjCenterLiveObjects, fakeObjCenterCommonOf (object -> the
// common handle its first operation was given).
