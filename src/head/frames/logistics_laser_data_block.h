// One laser profile of a logistics head (push kind 4): the frame's stamps and flags, and on
// demand its points in millimetres with a 16-bit value per point.
#pragma once

#include <cstdint>

#include "head/frames/data_block.h"
#include "head/frames/laser_after_proc_param.h"
#include "head/frames/logistics_addition_data.h"
#include "kernel/mem_block.h"
#include "qxld/qxld_types.h"

// A point record of the frame: x, y, z as i32 with 10 fraction bits, then a u32 whose low
// 16 bits are the point's value.
constexpr uint32_t kLogisticsLaserPoint = 16;

// No lock: one thread at a time uses a block (the delivering thread, then the algorithm).
class IQxLogisticsLaserDataBlock : public IQxDataBlock {
public:
    // Copied every time (no comparison); the next point request parses again. 0.
    virtual int SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam) = 0;
    virtual uint64_t GetFrameIndex() = 0;
    virtual uint64_t GetTimeStamp() = 0;
    virtual int GetEncodeNo() = 0;
    virtual bool IsLastLine() = 0;
    virtual bool IsExtFlag() = 0;
    virtual int GetScanNo() = 0;
    // The kept points, parsed once per parameter set; valid until the next parse.
    virtual const SQxLd3DPosition* Get3DPoints(int* pnCount) = 0;
    virtual const uint16_t* GetPointValues(int* pnCount) = 0;
    virtual void SetAdditionData(IQxLogisticsAdditionData* pIData) = 0;
    virtual bool GetAdditionData(IQxLogisticsAdditionData** ppIData) = 0;
    // Travel of this frame, from the after-processing parameters.
    virtual double GetStep() = 0;
};

struct SQxLogisticsLaserFrameInfo {
    uint64_t nTimeStamp = 0;
    uint64_t nFrameIndex = 0;
    int nEncodeNo = 0;
    int nScanNo = 0;
    bool bLastLine = false;
    bool bExtFlag = false;
    int nHeaderLength = 256;   // head layout values: where the frame tail lies
    int nSectionLength = 104;
};

class CQxLogisticsLaserDataBlock : public IQxLogisticsLaserDataBlock {
public:
    ~CQxLogisticsLaserDataBlock() override;

    int SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam) override;
    uint64_t GetFrameIndex() override { return m_nFrameIndex; }
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }
    int GetEncodeNo() override { return m_nEncodeNo; }
    bool IsLastLine() override { return m_bLastLine; }
    bool IsExtFlag() override { return m_bExtFlag; }
    int GetScanNo() override { return m_nScanNo; }
    const SQxLd3DPosition* Get3DPoints(int* pnCount) override;
    const uint16_t* GetPointValues(int* pnCount) override;
    void SetAdditionData(IQxLogisticsAdditionData* pIData) override;
    bool GetAdditionData(IQxLogisticsAdditionData** ppIData) override;
    double GetStep() override { return m_sAfterProcParam.dStep; }

    bool Init(IQxRandomMemBlockPool* pIPool, IQxMemBlock* pIFrame, const SQxLogisticsLaserFrameInfo& sInfo);

private:
    // Points in millimetres after the after-processing; dropped points leave no gap.
    // Points the frame really holds: the count of its 3D header, cut to the records that lie
    // whole inside the block (logged once). The buffer is sized from that count.
    void _ParsePoints();
    uint32_t _WholePoints(const uint8_t* pFrame, uint32_t nFrameLength, const uint8_t** ppPoints);
    void _Refuse(const char* szWhy, uint32_t nLength);

    IQxMemBlock* m_pIFrame = nullptr;
    int m_nScanNo = 0;
    bool m_bLastLine = false;
    bool m_bExtFlag = false;
    int m_nEncodeNo = 0;
    IQxRandomMemBlockPool* m_pIPool = nullptr;
    IQxMemBlock* m_pIPointBuffer = nullptr;
    bool m_bNeedsParse = true;
    SQxLd3DPosition* m_pPoints = nullptr;
    uint32_t m_nPointCount = 0;
    uint16_t* m_pValues = nullptr;
    uint64_t m_nTimeStamp = 0;
    uint64_t m_nFrameIndex = 0;
    IQxLogisticsAdditionData* m_pIAdditionData = nullptr;
    int m_nHeaderLength = 256;
    int m_nSectionLength = 104;
    SQxLaserResultAfterProcParam m_sAfterProcParam;
    bool m_bBadFrameLogged = false;
};

// False with null through ppIBlock for a null frame or pool.
bool QxCreateLogisticsLaserDataBlock(IQxRandomMemBlockPool* pIPool, IQxMemBlock* pIFrame, uint64_t nTimeStamp,
                                     uint64_t nFrameIndex, int nEncodeNo, int nScanNo, bool bLastLine, bool bExtFlag,
                                     int nHeaderLength, int nSectionLength, IQxLogisticsLaserDataBlock** ppIBlock);
