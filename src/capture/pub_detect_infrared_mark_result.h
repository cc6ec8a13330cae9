// The infrared-mark result of a single kind-18 detection: it holds the head's mark block and
// answers by asking it. Frame data never changes, so any thread may read it.
#pragma once

#include "detect/detect_infrared_mark_result.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"

class CQxPubDetectInfraredMarkResult final : public IQxDetectInfraredMarkResult {
public:
    explicit CQxPubDetectInfraredMarkResult(IQxXilinxInfraredMarkDataBlock* pIBlock);
    ~CQxPubDetectInfraredMarkResult() override;

    void Reset() override;
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override;
    uint64_t GetTimeStamp() override;
    uint64_t GetFrameIndex() override;
    void GetName(char*) override {}
    const SQxCircleMarkPosInfo* Get3DResult(int* pnCount) override;
    void SaveToFolder(const char* szPath) override;

    // Reserved; nothing in the SDK calls them.
    void SetResultFlag(bool) {}
    bool GetResultFlag() { return true; }

private:
    IQxXilinxInfraredMarkDataBlock* m_pIBlock = nullptr;
};

// A new result (count 1, no pool) holding the block with a reference of its own. A null block
// gives a result without marks or images.
bool QxCreatePubDetectInfraredMarkResult(IQxXilinxInfraredMarkDataBlock* pIBlock,
                                         IQxDetectInfraredMarkResult** ppIResult);
