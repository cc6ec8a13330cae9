/*
 * Flattens a linked list of colour marks into an array of records and keeps the frame's two images
 * by reference. SetData replaces the whole content, the getters lend the array and hand out
 * counted image references, and Reset or the destructor releases the images. The array pointer
 * holds until the next SetData or Reset.
 */
#include "detect/corvane_color_mark_result.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "kernel/safe.h"
#include "kernel/surface.h"
#include "tools/colormark/color_mark_module.h"

CQxCorvaneColorMarkResult::~CQxCorvaneColorMarkResult()
{
    SafeRelease(&m_pILeft);
    SafeRelease(&m_pIRight);
}

// Cuts toward zero, and handles NaN and values out of range first because casting them to int32_t
// is undefined. 12.9 gives 12, -0.5 gives 0 and 3e9 gives 2147483647.
int32_t CQxCorvaneColorMarkResult::ToPixel(double dValue)
{
    if (std::isnan(dValue)) {
        return 0;
    }
    constexpr double dMin = std::numeric_limits<int32_t>::min();
    constexpr double dMax = std::numeric_limits<int32_t>::max();
    if (dValue <= dMin) {
        return std::numeric_limits<int32_t>::min();
    }
    if (dValue >= dMax) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(dValue);
}

bool CQxCorvaneColorMarkResult::SetData(IQxSurface* pILeft, IQxSurface* pIRight, const SQxColorMarkObject* pList)
{
    // The new references are taken before the old ones are dropped: if the same surface is passed
    // again, releasing first could destroy it.
    SafeAddRef(pILeft);
    SafeAddRef(pIRight);
    SafeRelease(&m_pILeft);
    SafeRelease(&m_pIRight);
    m_pILeft = pILeft;
    m_pIRight = pIRight;
    size_t nCount = 0;
    // Counting first lets the array be sized once; a null list leaves it empty.
    for (const SQxColorMarkObject* p = pList; p != nullptr; p = p->pNext) {
        ++nCount;
    }
    // Every byte of a record, the unused ones included, reaches the host: start from zero.
    m_vetMarks.assign(nCount, SQxLdColorMarkResult{});
    size_t i = 0;
    for (const SQxColorMarkObject* p = pList; p != nullptr; p = p->pNext, ++i) {
        SQxLdColorMarkResult& s = m_vetMarks[i];
        s.nId = p->nId;
        s.dX = p->dX;
        s.dY = p->dY;
        s.dZ = p->dZ;
        s.nLeftU = ToPixel(p->dLeftU);
        s.nLeftV = ToPixel(p->dLeftV);
        s.nRightU = ToPixel(p->dRightU);
        s.nRightV = ToPixel(p->dRightV);
        std::memcpy(s.nLeftRect, p->nLeftRect, sizeof(s.nLeftRect));
        std::memcpy(s.nRightRect, p->nRightRect, sizeof(s.nRightRect));
    }
    return true;
}

void CQxCorvaneColorMarkResult::Reset()
{
    m_vetMarks.clear();
    m_nTimeStamp = 0;
    SafeRelease(&m_pILeft);
    SafeRelease(&m_pIRight);
}

bool CQxCorvaneColorMarkResult::GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    if (ppILeft != nullptr) {
        SafeAddRef(m_pILeft);
        *ppILeft = m_pILeft;
    }
    if (ppIRight != nullptr) {
        SafeAddRef(m_pIRight);
        *ppIRight = m_pIRight;
    }
    // The answer concerns the left image alone: it is false without a left out-pointer, even when
    // the right image was handed out and must be released.
    return ppILeft != nullptr && m_pILeft != nullptr;
}

const SQxLdColorMarkResult* CQxCorvaneColorMarkResult::GetColorMarkResult(int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(m_vetMarks.size());
    }
    return m_vetMarks.empty() ? nullptr : m_vetMarks.data();
}
