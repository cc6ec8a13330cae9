// The infrared-mark result of a single kind-18 detection: the pushed-block result with the
// block's own time stamp and frame index.
#pragma once

#include "detect/trellon_infrared_mark_result.h"

class CQxPubDetectInfraredMarkResult final : public CQxTrellonInfraredMarkResult {
public:
    using CQxTrellonInfraredMarkResult::CQxTrellonInfraredMarkResult;

    uint64_t GetTimeStamp() override;
    uint64_t GetFrameIndex() override;
};

// A new result (count 1, no pool) holding the block with a reference of its own. A null block
// gives a result without marks or images.
bool QxCreatePubDetectInfraredMarkResult(IQxXilinxInfraredMarkDataBlock* pIBlock,
                                         IQxDetectInfraredMarkResult** ppIResult);
