// Identities and ROIs of the tracked colour marks.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/log.h"
#include "tools/colormark/corvane_color_mark_algo.h"

namespace {

// Left squared to save the root, so it may only be compared with other squares, such as
// kMatchLimit.
double SquaredDistance(const SQxColorMarkObject& o, const double* pdPos)
{
    const double dx = o.dX - pdPos[0];
    const double dy = o.dY - pdPos[1];
    const double dz = o.dZ - pdPos[2];
    return dx * dx + dy * dy + dz * dz;
}

// A copy of the node pointers in list order. It lets MatchTrackedMarks index and sort the marks
// without touching the links until the new order is known.
std::vector<SQxColorMarkObject*> Nodes(SQxColorMarkObject* pList)
{
    std::vector<SQxColorMarkObject*> vet;
    for (SQxColorMarkObject* p = pList; p != nullptr; p = p->pNext) {
        vet.push_back(p);
    }
    return vet;
}

// The mark's rectangle widened on every side, kept inside the image rectangle (right and
// bottom exclusive there, inclusive in the ROI).
SQxColorMarkROI Widen(int32_t nLeft, int32_t nRight, int32_t nTop, int32_t nBottom, int32_t nExtern,
                      const SQxLdROIRect& rcImage)
{
    // With 50 to add and an image of columns 0 to 1280, a mark from 30 to 1250 gets the ROI 0 to
    // 1279: -20 is raised to 0, and 1300 is lowered to the last column.
    return {std::max(nLeft - nExtern, rcImage.nLeft), std::min(nRight + nExtern, rcImage.nRight - 1),
            std::max(nTop - nExtern, rcImage.nTop), std::min(nBottom + nExtern, rcImage.nBottom - 1)};
}

// The square of 1000: a mark that far or farther from a stored position, in the units of the
// coordinates, is not matched to it.
constexpr double kMatchLimit = 1000000.0;

}  // namespace

// Guards each use of an id as a table index. The limit must be at least 1, and only the first bad
// id of an adapter is logged, so a stream of frames cannot flood the log.
bool CQxCorvaneColorMarkAlgo::_IdFits(int32_t nId, uint32_t nLimit)
{
    if (nId >= 0 && static_cast<uint32_t>(nId) < nLimit) {
        return true;
    }
    // The module may give unmatched objects ids past our tables: they are left out.
    if (!m_bBadIdLogged) {
        m_bBadIdLogged = true;
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "Color Mark Algo: object id %d outside 0..%u, left out of tracking", nId, nLimit - 1);
    }
    return false;
}

void CQxCorvaneColorMarkAlgo::_StoreByIds(const SQxColorMarkObject* pList, uint32_t n)
{
    // Nothing is stored then, and the positions of the earlier frame remain.
    if (n > kMaxTracked) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "_StoreDetectdRes Error, Input ObjCount Too Much: %d!!!\n",
                             static_cast<int>(n));
        return;
    }
    for (const SQxColorMarkObject* p = pList; p != nullptr; p = p->pNext) {
        if (!_IdFits(p->nId, kMaxTracked)) {
            continue;
        }
        m_arrStoredPos[p->nId][0] = p->dX;
        m_arrStoredPos[p->nId][1] = p->dY;
        m_arrStoredPos[p->nId][2] = p->dZ;
        m_arrStoredFlags[p->nId] = 0;
    }
}

// Each mark, in list order, takes the nearest stored position that is still free. The result is
// then weighed against simply numbering the marks in list order, and the cheaper numbering wins.
// Without stored positions the marks are numbered as listed. n must be the length of the list,
// since it guards the fixed tables.
void CQxCorvaneColorMarkAlgo::MatchTrackedMarks(SQxColorMarkObject** ppList, uint32_t n)
{
    std::vector<SQxColorMarkObject*> vetNodes = Nodes(*ppList);
    if (m_nStoredCount > 0) {
        const int nStored = std::min(m_nStoredCount, kMaxTracked);
        std::memset(m_arrStoredFlags, 0, sizeof(m_arrStoredFlags));
        for (SQxColorMarkObject* p : vetNodes) {
            int nBest = -1;
            double dBest = kMatchLimit;
            for (int i = 0; i < nStored; ++i) {
                if (m_arrStoredFlags[i] != 0) {
                    continue;
                }
                const double d = SquaredDistance(*p, m_arrStoredPos[i]);
                if (d < dBest) {
                    dBest = d;
                    nBest = i;
                }
            }
            // A mark with no free position within the limit keeps the id the module gave it.
            if (nBest >= 0) {
                p->nId = nBest;
                m_arrStoredFlags[nBest] = 1;
            }
        }
        // Taking the nearest first can cost more overall. With stored x of 0 and 10 and marks at 6
        // and 20, the first mark takes 10 (cost 16) and leaves 0 to the second (400), 416 in all.
        // List order costs 36 + 100 = 136, so the ids become 0 and 1. On a tie the
        // nearest-position ids stay.
        double dListCost = 0;
        double dAssignedCost = 0;
        for (size_t k = 0; k < vetNodes.size(); ++k) {
            if (k < static_cast<size_t>(nStored)) {
                dListCost += SquaredDistance(*vetNodes[k], m_arrStoredPos[k]);
            }
            const int32_t nId = vetNodes[k]->nId;
            if (nId >= 0 && nId < nStored) {
                dAssignedCost += SquaredDistance(*vetNodes[k], m_arrStoredPos[nId]);
            }
        }
        if (dListCost < dAssignedCost) {
            for (size_t k = 0; k < vetNodes.size(); ++k) {
                vetNodes[k]->nId = static_cast<int32_t>(k);
            }
            std::memset(m_arrStoredFlags, 1, sizeof(m_arrStoredFlags));
        } else {
            // The links are rebuilt to follow the ids and the last node gets a null link. No node
            // may drop out here, because the list is later freed from its head.
            std::stable_sort(vetNodes.begin(), vetNodes.end(),
                             [](const SQxColorMarkObject* a, const SQxColorMarkObject* b) { return a->nId < b->nId; });
            for (size_t k = 0; k < vetNodes.size(); ++k) {
                vetNodes[k]->pNext = k + 1 < vetNodes.size() ? vetNodes[k + 1] : nullptr;
            }
            *ppList = vetNodes.empty() ? nullptr : vetNodes.front();
        }
        _StoreByIds(*ppList, n);
        return;
    }
    // Only a complete frame founds a track. After an incomplete one the marks still get ids, but
    // no positions are kept and the next frame tries again.
    if (n == m_nCheckMarkCount) {
        if (n > kMaxTracked) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "_StoreDetectdRes Error, Input ObjCount Too Much: %d!!!\n",
                                 static_cast<int>(n));
        } else {
            for (size_t k = 0; k < vetNodes.size(); ++k) {
                m_arrStoredPos[k][0] = vetNodes[k]->dX;
                m_arrStoredPos[k][1] = vetNodes[k]->dY;
                m_arrStoredPos[k][2] = vetNodes[k]->dZ;
                m_arrStoredFlags[k] = 0;
            }
            m_nStoredCount = static_cast<int32_t>(n);
        }
    }
    for (size_t k = 0; k < vetNodes.size(); ++k) {
        vetNodes[k]->nId = static_cast<int32_t>(k);
    }
}

// Slot i of both vectors belongs to the mark with id i, so MatchTrackedMarks must have run on this
// list.
void CQxCorvaneColorMarkAlgo::UpdateTrackROI(const SQxColorMarkObject* pList, uint32_t n)
{
    // The slots grow but do not shrink here; only the return to the full image lowers the
    // capacity. The views are set again because assign may move the storage.
    if (m_nROICapacity < n) {
        m_vetLROI.assign(n, SQxColorMarkROI{});
        m_vetRROI.assign(n, SQxColorMarkROI{});
        m_nROICapacity = n;
        m_aryLROI = {n, 0, m_vetLROI.data()};
        m_aryRROI = {n, 0, m_vetRROI.data()};
    }
    for (const SQxColorMarkObject* p = pList; p != nullptr; p = p->pNext) {
        if (!_IdFits(p->nId, m_nROICapacity)) {
            continue;
        }
        const int32_t* l = p->nLeftRect;
        const int32_t* r = p->nRightRect;
        m_vetLROI[p->nId] = Widen(l[0], l[1], l[2], l[3], m_nROIExternLength, m_rcLeftImage);
        m_vetRROI[p->nId] = Widen(r[0], r[1], r[2], r[3], m_nROIExternLength, m_rcRightImage);
    }
    // With fewer marks than slots, a slot whose flag is 0 grows by the extern length from its
    // present ROI: at 50, a left edge of 200 moves to 150, stopping at the image's edge.
    if (n < m_nROICapacity) {
        const int nStored = std::min<int>(std::min(m_nStoredCount, kMaxTracked), static_cast<int>(m_nROICapacity));
        for (int i = 0; i < nStored; ++i) {
            if (m_arrStoredFlags[i] != 0) {
                continue;
            }
            SQxColorMarkROI& sl = m_vetLROI[i];
            SQxColorMarkROI& sr = m_vetRROI[i];
            sl = Widen(sl.nLeft, sl.nRight, sl.nTop, sl.nBottom, m_nROIExternLength, m_rcLeftImage);
            sr = Widen(sr.nLeft, sr.nRight, sr.nTop, sr.nBottom, m_nROIExternLength, m_rcRightImage);
        }
    }
}
