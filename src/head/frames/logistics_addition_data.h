// The box records of one logistics scan, attached to the laser frame of its last line.
// Frames inside a scan carry an empty object whose state says where they lie.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/mem_block.h"
#include "kernel/unknown.h"
#include "qxld/qxld_logistics.h"

// Box-records message, little-endian: u32 push kind (2), i32 scan number, u32 box count N,
// then N records of 212 + 16 x M bytes: four f32 box values, eight corners of three f64,
// u32 point count M, M entries of 16 bytes (x, y, z as i32 or f32; the last 4 bytes unread).
constexpr uint32_t kLogisticsBoxHeader = 12;
constexpr uint32_t kLogisticsBoxFixed = 212;
constexpr uint32_t kLogisticsBoxPoint = 16;

// State of a frame within a scan.
enum EQxLogisticsState { keLogisticsState_First = 1, keLogisticsState_Inner = 2, keLogisticsState_Last = 3 };

// No lock: one thread at a time uses an object (the one delivering its frame).
class IQxLogisticsAdditionData : public IQxUnknown {
public:
    virtual int GetState() = 0;
    virtual bool IsBeginOffsetReset() = 0;
    // Set once by the logistics tool when it restarts its travel count; never cleared.
    virtual void SetBeginOffsetReset() = 0;
    // Added to every x at the next GetBoxRecords.
    virtual void SetBeginOffset(double dBeginOffset) = 0;
    // Parses the message when needed. Only whole records that lie inside the message are
    // kept: a count that runs past its end yields the boxes before it (logged once).
    // The array stays valid until the next parse or the object's end; null when empty.
    // Arrays the logistics tool hangs on a record (pCodeInfoA/B, made with new[]) and the
    // surfaces it references are freed and released with the object.
    virtual const SQxLogisticsObjInfo* GetBoxRecords(int* pnCount) = 0;
};

class CQxLogisticsAdditionData : public IQxLogisticsAdditionData {
public:
    CQxLogisticsAdditionData(int nState, bool bFloatPoints);
    ~CQxLogisticsAdditionData() override;

    int GetState() override { return m_nState; }
    bool IsBeginOffsetReset() override { return m_bBeginOffsetReset; }
    void SetBeginOffsetReset() override { m_bBeginOffsetReset = true; }
    void SetBeginOffset(double dBeginOffset) override;
    const SQxLogisticsObjInfo* GetBoxRecords(int* pnCount) override;

    bool AttachBlock(IQxMemBlock* pIBlock);

private:
    void _ParseBoxRecords();
    // Boxes of the message that lie whole inside nLength bytes.
    static uint32_t _CountWholeBoxes(const uint8_t* pData, uint32_t nLength, uint32_t nClaimed);
    void _ResizeRecords(uint32_t nCount);
    void _FillRecord(SQxLogisticsObjInfo& sRecord, const uint8_t* pBox);
    static void _FreeRecord(SQxLogisticsObjInfo& sRecord);

    int m_nState;
    std::vector<SQxLogisticsObjInfo> m_vetRecords;
    IQxMemBlock* m_pIBlock = nullptr;
    bool m_bParsed = false;
    bool m_bBeginOffsetReset = false;
    double m_dBeginOffset = 0.0;
    bool m_bFloatPoints;
    bool m_bShortLogged = false;
};

// An object of state 3 over a box-records message (null: no records); the float flag says
// whether point entries are f32 instead of i32.
bool QxCreateLogisticsAdditionData(bool bFloatBoxPoints, IQxMemBlock* pIBlock, IQxLogisticsAdditionData** ppIData);
// An empty object of the given state.
bool QxCreateLogisticsAdditionData(int nState, IQxLogisticsAdditionData** ppIData);
