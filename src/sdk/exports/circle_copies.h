// Copies of a circle result's objects handed to the host (the 2D or the 3D list with their
// circles and point lists), each kept on record until its release, so that a release frees
// exactly what was allocated, whatever count the host passes with it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "qxld/qxld_results.h"

template <class Obj, class Item, class Pt, Pt* Item::*First, Pt* Item::*Second>
class CQxCircleCopies {
public:
    // The one record of this kind of copy.
    static CQxCircleCopies& Instance()
    {
        static CQxCircleCopies s_oCopies;
        return s_oCopies;
    }

    // A copy of nCount objects from pSource; null when there are none. Throws when memory runs
    // out, having freed what it took.
    Obj* Make(const Obj* pSource, int32_t nCount)
    {
        if (pSource == nullptr || nCount <= 0) {
            return nullptr;
        }
        SCopy sCopy;
        sCopy.pObjects = std::make_unique<Obj[]>(static_cast<size_t>(nCount));
        for (int32_t i = 0; i < nCount; ++i) {
            Obj& o = sCopy.pObjects[i];
            o = pSource[i];
            if (o.pCircle == nullptr || o.nCircleCount <= 0) {
                o.pCircle = nullptr;
                o.nCircleCount = 0;
                continue;
            }
            o.pCircle = _CopyItems(pSource[i].pCircle, o.nCircleCount, sCopy);
        }
        Obj* pOut = sCopy.pObjects.get();
        std::lock_guard<std::mutex> guard(m_oLock);
        m_mapCopies.emplace(pOut, std::move(sCopy));
        return pOut;
    }

    // Frees the copy that starts at p; false (nothing freed) for an array not handed out here.
    bool Release(const Obj* p)
    {
        SCopy sCopy;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            auto it = m_mapCopies.find(p);
            if (it == m_mapCopies.end()) {
                return false;
            }
            sCopy = std::move(it->second);
            m_mapCopies.erase(it);
        }
        return true;  // sCopy's memory goes here, outside the lock
    }

private:
    struct SCopy {
        std::unique_ptr<Obj[]> pObjects;
        std::vector<std::unique_ptr<Item[]>> vetItems;
        std::vector<std::unique_ptr<Pt[]>> vetPoints;
    };

    Item* _CopyItems(const Item* pSource, int32_t nCount, SCopy& sCopy)
    {
        auto pItems = std::make_unique<Item[]>(static_cast<size_t>(nCount));
        for (int32_t j = 0; j < nCount; ++j) {
            Item& it = pItems[j];
            it = pSource[j];
            const int32_t nPoints = it.nPointCount > 0 ? it.nPointCount : 0;
            it.nPointCount = nPoints;
            it.*First = _CopyPoints(pSource[j].*First, nPoints, sCopy);
            it.*Second = _CopyPoints(pSource[j].*Second, nPoints, sCopy);
        }
        sCopy.vetItems.push_back(std::move(pItems));
        return sCopy.vetItems.back().get();
    }

    static Pt* _CopyPoints(const Pt* pSource, int32_t nCount, SCopy& sCopy)
    {
        if (pSource == nullptr || nCount <= 0) {
            return nullptr;
        }
        auto pPoints = std::make_unique<Pt[]>(static_cast<size_t>(nCount));
        for (int32_t k = 0; k < nCount; ++k) {
            pPoints[k] = pSource[k];
        }
        sCopy.vetPoints.push_back(std::move(pPoints));
        return sCopy.vetPoints.back().get();
    }

    std::mutex m_oLock;
    std::map<const Obj*, SCopy> m_mapCopies;
};

using CQxCircle2DCopies = CQxCircleCopies<SQxLd2DCircleObjectResult, SQxLd2DCircleResult, SQxLd2DPoint,
                                          &SQxLd2DCircleResult::pLeftPointList, &SQxLd2DCircleResult::pRightPointList>;
using CQxCircle3DCopies = CQxCircleCopies<SQxLd3DCircleObjectResult, SQxLd3DCircleResult, SQxLd3DPointF,
                                          &SQxLd3DCircleResult::pPointList, &SQxLd3DCircleResult::pExtraList>;
