// The data blocks a head frame becomes, and the result block of a laser frame with its slots
// in the order callers (the external laser-scan module among them) rely on.
//
// Thread-safety: the frame data of a block never changes after it is made, so its getters
// may be called from any thread. Point conversion (Get3DPoints, Get2DPoints, ConvertPoints,
// SetAfterProcParam) keeps state in the block and is for one consumer thread at a time.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"
#include "qxld/qxld_points.h"

#include "head/frames/data_block.h"

class IQxSurface;
class IQxLogisticsAdditionData;
struct SQxLaserResultAfterProcParam;

// Progress of SaveToFolder, supplied by the host; called from the writer threads.
class IQxProgressCallBack {
public:
    virtual void OnProgress(uint32_t nDone, uint32_t nTotal) = 0;
    virtual bool IsEnable() = 0;

protected:
    ~IQxProgressCallBack() = default;
};

class IQxTrellonResultBlock : public IQxBaseDataBlock {
public:
    // Copies the parameters in and marks the points stale unless they equal the held ones.
    virtual void SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam) = 0;
    virtual uint32_t GetRawTimeStamp() = 0;
    virtual uint32_t GetRawFrameIndex() = 0;
    virtual uint32_t GetEncoderValue() = 0;  // low 32 bits of the encoder total
    virtual float GetSwingAngle(bool* pbValid) = 0;
    virtual void SetSwingTurn(bool bTurn) = 0;
    virtual bool IsSwingTurn() = 0;
    virtual bool IsScanEnd() = 0;
    // Total travel and travel of this frame; returns 0.
    virtual int GetStep(double* pdTotal, double* pdStep) = 0;
    // Converted records of a type in the block's own storage; null when none.
    virtual const void* Get3DPoints(EQxResultDataType eType, int* pnCount) = 0;
    virtual const void* Get2DPoints(EQxResultDataType eType, int* pnCount) = 0;
    // Converts into the caller's arrays, which hold at least the raw point count (or
    // end - first rows with row ordering on).
    virtual int ConvertPoints(EQxResultDataType eType, void* p3D, void* p2D, int* pnCount) = 0;
    virtual bool IsValidFrameIndex() = 0;
    virtual uint32_t GetDataSize() = 0;
    virtual void SaveToFolder(const char* szPath, double dInterval, IQxProgressCallBack* pICallBack) = 0;
    virtual uint32_t GetPointCount() = 0;
    virtual void GetCoalData(SQxCoalStatistics* pData) = 0;
    virtual uint16_t GetCoalValue() = 0;
    virtual bool IsLastLine() = 0;
    virtual void SetAdditionData(IQxLogisticsAdditionData* pIData) = 0;
    virtual bool GetAdditionData(IQxLogisticsAdditionData** ppIData) = 0;
    virtual void NotifyMemBlock(void* pParam) = 0;
};

// Profile heads: tear lists and the kept points of the two parts of a frame.
class IQxSEResultIntreface {
public:
    virtual bool GetProfileFlag() = 0;
    // 16-byte entries (SQxLd3DPointFPad layout).
    virtual const void* GetTearList(bool bFirst, int* pnCount) = 0;
    virtual uint16_t GetPartPointCount(bool bFirst) = 0;

protected:
    ~IQxSEResultIntreface() = default;
};
