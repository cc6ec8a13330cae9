/*
 * Builds and frees flat C records from the C++ result objects. A fill zeroes the record, then
 * copies part after part with one success flag carried through: once a copy fails the later ones
 * do nothing, and the matching free releases what was made. The New functions put the record's own
 * allocation around a fill, and the Delete functions undo both. Arrays and records alike come from
 * Allocate, which is also where the test fault strikes.
 */
#include "sdk/object_records.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "kernel/log.h"
#include "qxld/qxld_errors.h"

namespace {

// Allocations left up to and including the one that is to fail; 0 is off.
std::atomic<int> g_nAllocFault{0};

// Zeroed room for nCount elements of T; null when it cannot be had (the size included).
template <typename T>
T* Allocate(size_t nCount)
{
    int nFault = g_nAllocFault.load(std::memory_order_relaxed);
    // Set to 3, the fault lets two allocations see 3 and 2 and pass; the third sees 1, fails and
    // leaves 0. A lost exchange reloads nFault, so two threads cannot take the same step.
    while (nFault > 0 && !g_nAllocFault.compare_exchange_weak(nFault, nFault - 1)) {
    }
    if (nFault == 1 || nCount > std::numeric_limits<size_t>::max() / sizeof(T)) {
        return nullptr;
    }
    // calloc may return null for zero elements, which a caller would take for a failure, so one is
    // asked for instead.
    return static_cast<T*>(std::calloc(nCount == 0 ? 1 : nCount, sizeof(T)));
}

// A copy of the list; null for an empty one (then bOk stays as it is).
template <typename T>
T* CopyOf(const T* pSource, size_t nCount, bool& bOk)
{
    // Null is returned both for an empty list and after a failure; only bOk tells them apart.
    if (!bOk || nCount == 0) {
        return nullptr;
    }
    T* p = Allocate<T>(nCount);
    if (p == nullptr) {
        bOk = false;
        return nullptr;
    }
    std::memcpy(p, pSource, nCount * sizeof(T));
    return p;
}

SQxLdIntList* CopyPanels(const std::vector<std::vector<int32_t>>& vetPanel, uint32_t* pnCount, bool& bOk)
{
    *pnCount = 0;
    if (!bOk || vetPanel.empty()) {
        return nullptr;
    }
    SQxLdIntList* pLists = Allocate<SQxLdIntList>(vetPanel.size());
    if (pLists == nullptr) {
        bOk = false;
        return nullptr;
    }
    // The count covers every list, so a failure half way frees the ones made.
    *pnCount = static_cast<uint32_t>(vetPanel.size());
    // Lists of 3, 0 and 2 elements give counts 3, 0 and 2 with a null pData in the middle. After a
    // failure the remaining entries keep their zeroed pointers, which free ignores.
    for (size_t i = 0; i < vetPanel.size() && bOk; ++i) {
        pLists[i].pData = CopyOf(vetPanel[i].data(), vetPanel[i].size(), bOk);
        if (bOk) {
            pLists[i].nCount = static_cast<uint32_t>(vetPanel[i].size());
        }
    }
    return pLists;
}

// nCount has to be the length of the array as allocated, or inner lists past it would leak.
void FreePanels(SQxLdIntList* pLists, uint32_t nCount)
{
    if (pLists == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        std::free(pLists[i].pData);
    }
    std::free(pLists);
}

int Failed(const char* szWhat)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "3D object record: %s cannot be allocated", szWhat);
    return QXLD_E_NO_MEMORY;
}

}  // namespace

void QxSetObjectRecordAllocFault(int nAllocation) { g_nAllocFault.store(std::max(nAllocation, 0)); }

int QxFill3DObjectRecord(const SQx3DObject3DInfo& sInfo, SQxLd3DObjectResult* pRecord)
{
    // Nothing is freed here, so the record must not still own arrays: they would be lost.
    std::memset(pRecord, 0, sizeof(*pRecord));
    bool bOk = true;
    pRecord->pGrabPoint = CopyOf(&sInfo.sGrabPoint, 1, bOk);
    pRecord->bFilled = 1;
    pRecord->pPoints = CopyOf(sInfo.vetPoint.data(), sInfo.vetPoint.size(), bOk);
    // The count is set even if the copy failed; the free below zeroes it before the caller sees
    // the record.
    pRecord->nPointCount = static_cast<uint32_t>(sInfo.vetPoint.size());
    pRecord->pEdges = CopyOf(sInfo.vetEdge.data(), sInfo.vetEdge.size(), bOk);
    pRecord->nEdgeCount = static_cast<uint32_t>(sInfo.vetEdge.size());
    pRecord->pPanels = CopyPanels(sInfo.vetPanel, &pRecord->nPanelCount, bOk);
    if (!bOk) {
        QxFree3DObjectRecord(pRecord);
        return Failed("a 3D object");
    }
    return 0;
}

int QxFill2DObjectRecord(const SQx3DObject2DInfo& sInfo, SQxLd2DObjectResult* pRecord)
{
    std::memset(pRecord, 0, sizeof(*pRecord));
    // With 5 left and 3 right points both copies take the first 3, so one index is valid in both
    // arrays.
    const size_t nPoints = std::min(sInfo.vetLeftPoint.size(), sInfo.vetRightPoint.size());
    bool bOk = true;
    pRecord->pLeftGrabPoint = CopyOf(&sInfo.sLeftGrabPoint, 1, bOk);
    pRecord->pRightGrabPoint = CopyOf(&sInfo.sRightGrabPoint, 1, bOk);
    pRecord->bFilled = 1;
    pRecord->pLeftPoints = CopyOf(sInfo.vetLeftPoint.data(), nPoints, bOk);
    pRecord->pRightPoints = CopyOf(sInfo.vetRightPoint.data(), nPoints, bOk);
    pRecord->nPointCount = static_cast<uint32_t>(nPoints);
    pRecord->pEdges = CopyOf(sInfo.vetEdge.data(), sInfo.vetEdge.size(), bOk);
    pRecord->nEdgeCount = static_cast<uint32_t>(sInfo.vetEdge.size());
    pRecord->pPanels = CopyPanels(sInfo.vetPanel, &pRecord->nPanelCount, bOk);
    if (!bOk) {
        QxFree2DObjectRecord(pRecord);
        return Failed("a 2D object");
    }
    return 0;
}

void QxFree3DObjectRecord(SQxLd3DObjectResult* pRecord)
{
    if (pRecord == nullptr) {
        return;
    }
    std::free(pRecord->pGrabPoint);
    std::free(pRecord->pPoints);
    std::free(pRecord->pEdges);
    FreePanels(pRecord->pPanels, pRecord->nPanelCount);
    // With pointers and counts zeroed, a second free of the same record does nothing. This has to
    // come last, as FreePanels needs the panel count.
    std::memset(pRecord, 0, sizeof(*pRecord));
}

void QxFree2DObjectRecord(SQxLd2DObjectResult* pRecord)
{
    if (pRecord == nullptr) {
        return;
    }
    std::free(pRecord->pLeftGrabPoint);
    std::free(pRecord->pRightGrabPoint);
    std::free(pRecord->pLeftPoints);
    std::free(pRecord->pRightPoints);
    std::free(pRecord->pEdges);
    FreePanels(pRecord->pPanels, pRecord->nPanelCount);
    std::memset(pRecord, 0, sizeof(*pRecord));
}

namespace {

template <typename R, typename I, typename Fill, typename Free>
int NewRecord(const I& sInfo, R** ppOut, Fill fnFill, Free fnFree)
{
    R* pRecord = Allocate<R>(1);
    if (pRecord == nullptr) {
        return Failed("a record");
    }
    const int nCode = fnFill(sInfo, pRecord);
    if (nCode != 0) {
        // A failed fill has already emptied the record, so this meets only null pointers; the
        // record's own memory is what remains to be freed.
        fnFree(pRecord);
        std::free(pRecord);
        return nCode;
    }
    *ppOut = pRecord;
    return 0;
}

template <typename R, typename Free>
void DeleteRecord(R** ppRecord, Free fnFree)
{
    if (ppRecord == nullptr || *ppRecord == nullptr) {
        return;
    }
    // The parts go first, because their pointers are stored in the record freed next.
    fnFree(*ppRecord);
    std::free(*ppRecord);
    *ppRecord = nullptr;
}

}  // namespace

int QxNew3DObjectRecord(const SQx3DObject3DInfo& sInfo, SQxLd3DObjectResult** ppOut)
{
    return NewRecord(sInfo, ppOut, &QxFill3DObjectRecord, &QxFree3DObjectRecord);
}

int QxNew2DObjectRecord(const SQx3DObject2DInfo& sInfo, SQxLd2DObjectResult** ppOut)
{
    return NewRecord(sInfo, ppOut, &QxFill2DObjectRecord, &QxFree2DObjectRecord);
}

void QxDelete3DObjectRecord(SQxLd3DObjectResult** ppRecord) { DeleteRecord(ppRecord, &QxFree3DObjectRecord); }

void QxDelete2DObjectRecord(SQxLd2DObjectResult** ppRecord) { DeleteRecord(ppRecord, &QxFree2DObjectRecord); }
