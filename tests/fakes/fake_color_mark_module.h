// Hooks of the fake colour-mark module (libAlgoColorMark.so). Tests reach them with dlsym on
// the module the factory loaded.
//
// Scripted mode (the default): every extraction takes the next queued answer (objects, error
// code, extracted hue); with none queued it finds nothing and answers hue -1. Scene mode:
// the extraction finds blobs of the searched hue inside the ROIs of the images it is given
// (pixels read as B, G, R), pairs left and right blobs on the same rows and places each pair
// in space through the Q matrix; ids are list positions, the hue is the blobs' mean hue.
// Every extraction records what it was given.
#pragma once

#include <cstdint>

#include "tools/colormark/color_mark_module.h"

constexpr int kFakeMarkMax = 80;
constexpr int kFakeMarkRoiMax = 8;

struct SQxFakeMark {
    int32_t nId;
    int32_t arrLeftRect[4];
    int32_t arrRightRect[4];
    double dLeftU, dLeftV, dRightU, dRightV;
    double dX, dY, dZ;
};

struct SQxFakeMarkAnswer {
    int32_t nErrCode;
    double dHue;
    int32_t nCount;
    SQxFakeMark arrMarks[kFakeMarkMax];
};

struct SQxFakeMarkCall {
    uint32_t nLeftCount, nRightCount;
    SQxColorMarkROI arrLeft[kFakeMarkRoiMax];
    SQxColorMarkROI arrRight[kFakeMarkRoiMax];
    double dHueLow, dHueHigh;
    uint32_t nExpected;
    int32_t nTag, nRangeCount;
    int32_t nLeftKind, nRightKind;
    uint32_t nWidth, nHeight;
    double dQ0, dQ3;
    bool bFlag;
    bool bReuseSet;
    uint64_t nLeftIndex;  // first byte of the left image's first pixel
};

extern "C" {
using FnFakeMarkQueueAnswer = void (*)(const SQxFakeMarkAnswer* pAnswer);
using FnFakeMarkSetInt = void (*)(int);
using FnFakeMarkGetInt = int (*)();
using FnFakeMarkCallAt = int (*)(int nIndex, SQxFakeMarkCall* pCall);
using FnFakeMarkReset = void (*)();
}
// Hook names: fakeMarkQueueAnswer, fakeMarkSetScene (1 scene mode), fakeMarkSetDelayMs (each
// extraction takes at least that long), fakeMarkSetInitError (code of the resource entry),
// fakeMarkCalls, fakeMarkCallAt (0 and call i, -1 past the calls), fakeMarkLiveLists,
// fakeMarkLiveResources, fakeMarkReset (forgets answers, calls and settings; live counts stay).
