// The marks of one infrared-mark block a Kestrin head pushed, as a kind-18 result: it holds the
// block and answers by asking it. Created by the mark tool for each pushed block, no pool: the
// last release deletes it and lets the block go. Block data never changes, so any thread may
// read it.
#pragma once

#include "detect/detect_infrared_mark_result.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"

class CQxTrellonInfraredMarkResult : public IQxDetectInfraredMarkResult {
public:
    explicit CQxTrellonInfraredMarkResult(IQxXilinxInfraredMarkDataBlock* pIBlock);
    ~CQxTrellonInfraredMarkResult() override;

    // Lets the block go.
    void Reset() override;
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override;
    // A pushed block's result carries no frame data of its own.
    uint64_t GetTimeStamp() override { return 0; }
    uint64_t GetFrameIndex() override { return 0; }
    void GetName(char*) override {}
    // The block's marks; null with 0 without a block.
    const SQxCircleMarkPosInfo* Get3DResult(int* pnCount) override;
    void SaveToFolder(const char* szPath) override;

    // Reserved; nothing in the SDK calls them.
    void SetResultFlag(bool) {}
    bool GetResultFlag() { return true; }

protected:
    IQxXilinxInfraredMarkDataBlock* m_pIDataBlock = nullptr;
};

// A wrapper of the block with one reference; false with null for a null block.
bool QxCreateTrellonInfraredMarkResult(IQxXilinxInfraredMarkDataBlock* pIBlock,
                                       IQxDetectInfraredMarkResult** ppIResult);
