// The result of one colour-mark detection: the marks of one stereo frame, in the order of the
// adapter's list, with the two images they were found in. Made directly (no pool): its last
// release deletes it. Filled once by its maker before it is handed out, then only read.
#pragma once

#include <vector>

#include "detect/detect_color_mark_result.h"

class IQxSurface;
struct SQxColorMarkObject;

class CQxCorvaneColorMarkResult final : public IQxDetectColorMarkResult {
public:
    ~CQxCorvaneColorMarkResult() override;

    // Holds both surfaces (a reference each) and makes one record per node of the list.
    bool SetData(IQxSurface* pILeft, IQxSurface* pIRight, const SQxColorMarkObject* pList);

    void Reset() override;
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override;
    uint64_t GetTimeStamp() override { return static_cast<uint32_t>(m_nTimeStamp); }
    const SQxLdColorMarkResult* GetColorMarkResult(int32_t* pnCount) override;
    void SetTimeStamp(int32_t nTimeStamp) { m_nTimeStamp = nTimeStamp; }

    // A module value as a whole pixel: cut toward zero, clamped to int32, NaN as 0.
    static int32_t ToPixel(double dValue);

private:
    IQxSurface* m_pILeft = nullptr;
    IQxSurface* m_pIRight = nullptr;
    int32_t m_nTimeStamp = 0;
    std::vector<SQxLdColorMarkResult> m_vetMarks;
};
