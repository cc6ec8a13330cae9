// The detection-tool interface and the detect-kind numbering shared by tools, results,
// the device registry and the exported API.
#pragma once

#include <cstdint>

#include "kernel/late_release.h"
#include "kernel/unknown.h"
#include "qxld/qxld_types.h"

class IQxDetectResult;
class IQxEyeDeviceSink;
class IQxEyeAlgo;
class IQxEyeAlgoFactory;
class IQxDataCaptureEngine;
class IQxSurfacePool;
class IQxRandomMemBlockPool;

enum EQxDetectType : int32_t {
    keDetectType_Laser = 0,
    keDetectType_LaserObject = 2,
    keDetectType_LaserPeakValley = 3,
    keDetectType_Line = 4,
    keDetectType_Rect = 5,
    keDetectType_Triangle = 6,
    keDetectType_WorkPieceSlot = 7,
    keDetectType_CowNipple = 8,
    keDetectType_RedDates = 9,
    keDetectType_Asparagus = 10,
    keDetectType_3DObject = 11,
    keDetectType_Circle = 12,
    keDetectType_ColorMark = 13,
    keDetectType_Grains = 14,
    keDetectType_MultiDevLaser = 15,
    keDetectType_Aggregate = 16,
    keDetectType_Rebar = 17,
    keDetectType_InfraredMark = 18,
    keDetectType_InfraredFaceMark = 19,
    keDetectType_Counter = 20,
    keDetectType_Gangue = 21,
    keDetectType_Logistics = 22,
    keDetectType_DivRebar = 23,
};

// Number of tool slots a device handle has, one per detect kind 0..23.
constexpr int kDetectTypeCount = 24;

inline bool IsValidDetectType(int eDetectType) { return eDetectType >= 0 && eDetectType < kDetectTypeCount; }

// Every detection tool. Tools are called from host threads and deliver results on their own
// or their capture's threads; each tool guards its own state.
class IQxDetect : public IQxUnknown {
public:
    // A last release on a thread that delivers results leaves the destructor to the finisher:
    // it may stop and wait for the very capture that thread runs.
    int32_t Release() override
    {
        const int32_t nAfter = _DecrementRef();
        if (nAfter == 0) {
            QxKernel::DeleteReleased(this);
        }
        return nAfter;
    }

    virtual int32_t GetDetectType() = 0;
    virtual void GetResolution(SQxVideoResolution* pResolution) = 0;
    // One result now; it becomes the current result.
    virtual int Detect() = 0;
    // true starts continuous detection, false stops it.
    virtual int StartAutoDetect(bool bStart) = 0;
    virtual bool IsAutoDetecting() = 0;
    // The current result with a reference, or null.
    virtual int GetDetectResult(IQxDetectResult** ppIDetectResult) = 0;
    virtual void SetResultSink(IQxEyeDeviceSink* pISink) = 0;
    virtual void ClearResultSink() = 0;
    virtual int GetAlgo(IQxEyeAlgo** ppIEyeAlgo) = 0;
};

// What every tool creator receives; pointers without references of their own (a tool takes
// one on each member it keeps).
struct SQxDetectCreateParam {
    IQxEyeAlgoFactory* m_pIAlgoFactory;
    IQxDataCaptureEngine* m_pIDataCaptureEngine;
    IQxSurfacePool* m_pISurfacePool;
    IQxRandomMemBlockPool* m_pIMemPool;
};
