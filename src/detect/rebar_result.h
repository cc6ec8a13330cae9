// One count of a Dalbox counting head (kind 17): its records, its 56-byte block, its time
// stamp and image, copied from the head's record. Made by the counter tool, not pooled: the
// last release deletes it.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_rebar.h"
#include "head/chain/dalbox_device.h"

class CQxDetectRebarResult final : public IQxDetectRebarResult {
public:
    // Holds the record's image with a reference of its own.
    explicit CQxDetectRebarResult(const SQxDalboxRebarResult& sResult);
    ~CQxDetectRebarResult() override;

    void Reset() override;
    int32_t GetType() override { return keDetectType_Rebar; }
    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    uint64_t GetTimeStamp() override { return static_cast<uint32_t>(m_nTimeStamp); }
    uint64_t GetFrameIndex() override { return 0; }
    bool IsResultValid() override { return true; }
    bool GetAdditionData(IQxUnknown**) override { return false; }

    bool GetResultSurface(IQxSurface** ppISurface) override;
    const SQxLdRebarInfo* GetRebarResult(int32_t* pnCount) override;
    const uint8_t* GetResultInfo() override { return m_byInfo; }
    void SetTimeStamp(int32_t nTimeStamp) override { m_nTimeStamp = nTimeStamp; }

private:
    IQxSurface* m_pISurface = nullptr;
    int32_t m_nTimeStamp = 0;
    std::vector<SQxLdRebarInfo> m_vetRebar;
    uint8_t m_byInfo[56] = {};
};

// Internal, not exported: after nSkip more copies of a count's records succeed, the next one
// throws std::bad_alloc (once); a negative nSkip switches the fault off.
void QxSetRebarCopyFaultForTest(int nSkip);
