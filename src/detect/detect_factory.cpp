/*
 * Makes detection tools and results by kind and holds one reference-counted pool for each pooled
 * result class. CreateDetectFactory builds the factory and runs Init, which fills the pool
 * pointers that the later calls only read. A device packet enters through CreateResult, which
 * picks a pool by kind, takes an element, has it parse the packet and hands it to the caller.
 * Tools and Dalbox blocks come from plain new instead and touch no pool. The free functions at the
 * end cast the interface back to the concrete class to reach two methods the interface does not
 * have.
 */
#include "detect/detect_factory.h"

#include <algorithm>
#include <cstdint>

#include "detect/asparagus_result.h"
#include "detect/circle_result.h"
#include "detect/cow_nipple_result.h"
#include "detect/dalbox_detect_laser_block.h"
#include "detect/detect_agri_param.h"
#include "detect/detect_3d_model_object_result.h"
#include "detect/detect_cow_nipple.h"
#include "detect/detect_laser_object_result.h"
#include "detect/detect_line.h"
#include "detect/detect_rect.h"
#include "detect/detect_triangle.h"
#include "detect/detect_workpiece_slot.h"
#include "detect/infrared_mark_result.h"
#include "detect/laser_object_result.h"
#include "detect/laser_peak_valley_result.h"
#include "detect/laser_result.h"
#include "detect/pooled_packet_result.h"
#include "detect/red_dates_result.h"
#include "detect/shape_results.h"
#include "detect/workpiece_slot_result.h"
#include "kernel/log.h"
#include "kernel/pool.h"
#include "kernel/safe.h"

namespace {

// The largest uint32_t, 4294967295, given as the capacity of each pool made below.
constexpr uint32_t kUnboundedCapacity = 0xFFFFFFFFu;

// Kinds whose results are one class drawn from one pool. CreateResult and PoolCounts both ask this
// before their own switch, so a kind added here changes course in both.
bool IsLaserPacketKind(int eDetectType)
{
    switch (eDetectType) {
    case keDetectType_Laser:
    case 1:
    case keDetectType_Rebar:
    case keDetectType_Counter:
    case keDetectType_Gangue:
        return true;
    default:
        return false;
    }
}

// The pool of class C's elements as interface I; a pool that cannot be made stays null.
template <class I, class C>
void MakeResultPool(IQxPool<I>** ppIPool, const char* szKind)
{
    // The allocator starts with a reference held by this function, which the Release below gives
    // up whether or not the pool was made.
    auto* pIAlloc = new CQxElementAllocOf<C>();
    if (!QxCreatePool<I>(pIAlloc, kUnboundedCapacity, ppIPool)) {
        // A failure is only logged, and Init goes on to the next pool; szKind serves just this
        // message.
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory: no %s pool", szKind);
    }
    pIAlloc->Release();
}

// ElementCount and FreeCount are read through the concrete CQxPool, hence the cast. A null pool
// casts to null and so answers false, leaving both counts as they were. The two numbers come from
// separate calls, so with other threads using the pool they need not describe the same moment.
template <class I>
bool PoolCountsOf(IQxPool<I>* pIPool, size_t* pnElements, size_t* pnFree)
{
    auto* pPool = dynamic_cast<CQxPool<I>*>(pIPool);
    if (pPool == nullptr) {
        return false;
    }
    *pnElements = pPool->ElementCount();
    *pnFree = pPool->FreeCount();
    return true;
}

// C needs a default constructor. No reference is added, so the one the object starts with passes
// on to whoever receives the pointer.
template <class C>
IQxDetect* NewDetector()
{
    return new C();
}

}  // namespace

// Known outside this source only by its forward declaration, so callers hold it as
// IQxDetectFactory. A new pooled result class needs a field, a line in Init, a SafeRelease in the
// destructor and a case in PoolCounts.
class CQxDetectFactory final : public IQxDetectFactory {
public:
    // Gives up the factory's one reference to each of the thirteen pools that Init asked for.
    ~CQxDetectFactory() override
    {
        SafeRelease(&m_pILaserPool);
        SafeRelease(&m_pIPeakValleyPool);
        SafeRelease(&m_pILinePool);
        SafeRelease(&m_pIRectPool);
        SafeRelease(&m_pITrianglePool);
        SafeRelease(&m_pIWorkPieceSlotPool);
        SafeRelease(&m_pICowNipplePool);
        SafeRelease(&m_pIRedDatesPool);
        SafeRelease(&m_pIAsparagusPool);
        SafeRelease(&m_pI3DObjectPool);
        SafeRelease(&m_pILaserObjectPool);
        SafeRelease(&m_pICirclePool);
        SafeRelease(&m_pIInfraredMarkPool);
    }

    // One pool per pooled result class, in this order.
    bool Init()
    {
        MakeResultPool<IQxDetectLaserResult, CQxDetectLaserResult>(&m_pILaserPool, "laser-result");
        MakeResultPool<IQxDetectLaserPeakValleyResult, CQxDetectLaserPeakValleyResult>(&m_pIPeakValleyPool,
                                                                                      "peak/valley");
        MakeResultPool<IQxDetectLineResult, CQxDetectLineResult>(&m_pILinePool, "line");
        MakeResultPool<IQxDetectRectResult, CQxDetectRectResult>(&m_pIRectPool, "rectangle");
        MakeResultPool<IQxDetectTriangleResult, CQxDetectTriangleResult>(&m_pITrianglePool, "triangle");
        MakeResultPool<IQxDetectWorkPieceSlotResult, CQxDetectWorkPieceSlotResult>(&m_pIWorkPieceSlotPool,
                                                                                  "work-piece slot");
        MakeResultPool<IQxDetectCowNippleResult, CQxDetectCowNippleResult>(&m_pICowNipplePool, "cow-nipple");
        MakeResultPool<IQxDetectRedResult, CQxDetectRedDatesResult>(&m_pIRedDatesPool, "red-dates");
        MakeResultPool<IQxDetectAsparagusResult, CQxDetectAsparagusResult>(&m_pIAsparagusPool, "asparagus");
        MakeResultPool<IQxDetectLaserObjectResult, CQxDetectLaserObjectResult>(&m_pILaserObjectPool, "laser-object");
        MakeResultPool<IQxDetectCircleResult, CQxDetectCircleResult>(&m_pICirclePool, "circle");
        MakeResultPool<IQxDetectInfraredMarkResult, CQxDetectInfraredMarkResult>(&m_pIInfraredMarkPool,
                                                                                "infrared mark");
        MakeResultPool<IQxDetect3DObjectResult, CQxDetect3DModelObjectResult>(&m_pI3DObjectPool, "3D model object");
        // True even when a pool could not be made: one missing pool does not stop the other kinds,
        // and the methods that find their pool null answer false when called.
        return true;
    }

    // The tool comes back default-constructed, with no device or parameters given to it here. The
    // out-pointer is written only on success.
    bool CreateDetect(int eDetectType, IQxDetect** ppIDetect) override
    {
        if (ppIDetect == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory::CreateDetect null out-pointer");
            return false;
        }
        IQxDetect* pIDetect = nullptr;
        switch (eDetectType) {
        case keDetectType_Line:
            pIDetect = NewDetector<CQxDetectLine>();
            break;
        case keDetectType_Rect:
            pIDetect = NewDetector<CQxDetectRect>();
            break;
        case keDetectType_Triangle:
            pIDetect = NewDetector<CQxDetectTriangle>();
            break;
        case keDetectType_WorkPieceSlot:
            pIDetect = NewDetector<CQxDetectWorkpieceSlot>();
            break;
        case keDetectType_CowNipple:
            pIDetect = NewDetector<CQxDetectCowNipple>();
            break;
        case keDetectType_RedDates:
            pIDetect = NewDetector<CQxDetectRedDates>();
            break;
        case keDetectType_Asparagus:
            pIDetect = NewDetector<CQxDetectAsparagus>();
            break;
        // Returns before the assignment below, so an unlisted kind leaves the caller's pointer as
        // it was.
        default:
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory::CreateDetect kind %d not made here",
                                 eDetectType);
            return false;
        }
        *ppIDetect = pIDetect;
        return true;
    }

    // Turns one device packet into a result of the given kind. A null out-pointer or an unlisted
    // kind answers false with nothing written.
    bool CreateResult(int eDetectType, IQxMemBlock* pIPacket, IQxSurfacePool* pISurfacePool,
                      const SQxDetectFrameInfo* pFrameInfo, IQxDetectResult** ppIResult) override
    {
        if (ppIResult == nullptr) {
            return false;
        }
        // Stands in for a null pFrameInfo: zero time stamp and frame index, 0 x 0 images and an
        // all-zero matrix. The lambdas below capture f and pISurfacePool by reference, so they may
        // run only before this call returns.
        const SQxDetectFrameInfo sEmpty{};
        const SQxDetectFrameInfo& f = pFrameInfo != nullptr ? *pFrameInfo : sEmpty;
        // Has to come before the switch, which has no case for these kinds and would refuse them.
        if (IsLaserPacketKind(eDetectType)) {
            return _CreateLaserResult(pIPacket, pISurfacePool, f, ppIResult);
        }
        switch (eDetectType) {
        case keDetectType_3DObject:
            return QxTakePacketResult<CQxDetect3DModelObjectResult>(
                m_pI3DObjectPool, pIPacket, ppIResult, [&](CQxDetect3DModelObjectResult& r, const uint8_t* p, uint32_t n) {
                    // This ParseData is given a signed length, so n is capped first: 0x80000000
                    // becomes 2147483647, where a bare cast would turn it negative.
                    return r.ParseData(p, static_cast<int32_t>(std::min<uint32_t>(n, INT32_MAX)), pISurfacePool);
                });
        case keDetectType_Circle:
            // The circle parser gets the whole frame info as well as the single fields, so it can
            // also reach the matrix and the right offset.
            return QxTakePacketResult<CQxDetectCircleResult>(
                m_pICirclePool, pIPacket, ppIResult, [&](CQxDetectCircleResult& r, const uint8_t* p, uint32_t n) {
                    return r.ParseData(p, n, pISurfacePool, f.sLeftImageInfo, f.sRightImageInfo, f.nTimeStamp,
                                       f.nFrameIndex, f);
                });
        // Both kinds share a pool and a parser, and eDetectType is not among the parser's
        // arguments.
        case keDetectType_InfraredMark:
        case keDetectType_InfraredFaceMark:
            return QxTakePacketResult<CQxDetectInfraredMarkResult>(
                m_pIInfraredMarkPool, pIPacket, ppIResult,
                [&](CQxDetectInfraredMarkResult& r, const uint8_t* p, uint32_t n) {
                    return r.ParseData(p, n, pISurfacePool, f.sLeftImageInfo, f.sRightImageInfo, f.nTimeStamp,
                                       f.nFrameIndex);
                });
        default:
            break;
        }
        // Having a pool is not enough to be made here: Line, Rect or LaserObject, for example, are
        // counted by PoolCounts but end at this message.
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory::CreateResult kind %d not made here",
                             eDetectType);
        return false;
    }

    // Each block is a new object rather than a pool element; pIMemPool is passed on to its Init.
    // Here 0 from Init means success, unlike the bool answers of the factory's own methods.
    bool CreateDalboxLaserBlock(IQxMemBlock* pIPacket, IQxRandomMemBlockPool* pIMemPool,
                                IQxSurfacePool* pISurfacePool, const SQxDetectFrameInfo* pFrameInfo,
                                IQxTrellonResultBlock** ppIBlock) override
    {
        if (ppIBlock == nullptr) {
            return false;
        }
        const SQxDetectFrameInfo sEmpty{};
        const SQxDetectFrameInfo& f = pFrameInfo != nullptr ? *pFrameInfo : sEmpty;
        auto* pBlock = new CQxDalboxDetectLaserBlock();
        if (pBlock->Init(pIMemPool, pIPacket, pISurfacePool, f.sLeftImageInfo, f.sRightImageInfo, f.dQMatrix,
                         f.nTimeStamp, f.nFrameIndex, f.nRightOffsetX) != 0) {
            // Gives up the reference from new, since the caller gets null and could not release
            // the block.
            pBlock->Release();
            *ppIBlock = nullptr;
            return false;
        }
        *ppIBlock = pBlock;
        return true;
    }

    // Takes an element without a packet; lines are fed to it later through AddLaserResult.
    virtual bool GetLaserObjectResult(IQxDetectLaserObjectResult** ppIResult)
    {
        if (ppIResult == nullptr || m_pILaserObjectPool == nullptr) {
            return false;
        }
        // A local pointer takes the element, so the caller's pointer changes only on success.
        IQxDetectLaserObjectResult* pIElement = nullptr;
        if (!m_pILaserObjectPool->GetElement(nullptr, &pIElement)) {
            return false;
        }
        *ppIResult = pIElement;
        return true;
    }

    // The difference of the two counts is what is still held: 5 elements with 3 free means 2 are
    // out. Kinds that share a pool share its counts, so asking for Counter or Gangue gives the
    // numbers of all laser-packet results together.
    bool PoolCounts(int eDetectType, size_t* pnElements, size_t* pnFree)
    {
        if (pnElements == nullptr || pnFree == nullptr) {
            return false;
        }
        if (IsLaserPacketKind(eDetectType)) {
            return PoolCountsOf(m_pILaserPool, pnElements, pnFree);
        }
        switch (eDetectType) {
        case keDetectType_LaserObject:
            return PoolCountsOf(m_pILaserObjectPool, pnElements, pnFree);
        case keDetectType_LaserPeakValley:
            return PoolCountsOf(m_pIPeakValleyPool, pnElements, pnFree);
        case keDetectType_Line:
            return PoolCountsOf(m_pILinePool, pnElements, pnFree);
        case keDetectType_Rect:
            return PoolCountsOf(m_pIRectPool, pnElements, pnFree);
        case keDetectType_Triangle:
            return PoolCountsOf(m_pITrianglePool, pnElements, pnFree);
        case keDetectType_WorkPieceSlot:
            return PoolCountsOf(m_pIWorkPieceSlotPool, pnElements, pnFree);
        case keDetectType_CowNipple:
            return PoolCountsOf(m_pICowNipplePool, pnElements, pnFree);
        case keDetectType_RedDates:
            return PoolCountsOf(m_pIRedDatesPool, pnElements, pnFree);
        case keDetectType_Asparagus:
            return PoolCountsOf(m_pIAsparagusPool, pnElements, pnFree);
        case keDetectType_3DObject:
            return PoolCountsOf(m_pI3DObjectPool, pnElements, pnFree);
        case keDetectType_Circle:
            return PoolCountsOf(m_pICirclePool, pnElements, pnFree);
        case keDetectType_InfraredMark:
        case keDetectType_InfraredFaceMark:
            return PoolCountsOf(m_pIInfraredMarkPool, pnElements, pnFree);
        default:
            return false;
        }
    }

private:
    // Takes a pooled element, fills it from the packet and passes its reference to the caller.
    // Failing before an element is taken leaves *ppIResult alone; failing afterwards sets it to
    // null.
    bool _CreateLaserResult(IQxMemBlock* pIPacket, IQxSurfacePool* pISurfacePool, const SQxDetectFrameInfo& f,
                            IQxDetectResult** ppIResult)
    {
        if (m_pILaserPool == nullptr) {
            return false;
        }
        IQxDetectLaserResult* pIElement = nullptr;
        if (!m_pILaserPool->GetElement(nullptr, &pIElement)) {
            return false;
        }
        // SetResultData is called on the concrete class, so the element is cast down; the null
        // test must stay first in the condition because it guards that call.
        auto* pResult = dynamic_cast<CQxDetectLaserResult*>(pIElement);
        if (pResult == nullptr || pResult->SetResultData(pIPacket, pISurfacePool, f.sLeftImageInfo, f.sRightImageInfo,
                                                         f.dQMatrix, f.nTimeStamp, f.nFrameIndex,
                                                         f.nRightOffsetX) != 0) {
            // Released through pIElement because pResult is null when the cast failed. Without
            // this the element would stay counted as in use.
            pIElement->Release();
            *ppIResult = nullptr;
            return false;
        }
        *ppIResult = pIElement;
        return true;
    }

    // Each pointer holds one reference from Init to the destructor, and stays null if its pool
    // could not be made.
    IQxPool<IQxDetectLaserResult>* m_pILaserPool = nullptr;
    IQxPool<IQxDetectLaserPeakValleyResult>* m_pIPeakValleyPool = nullptr;
    IQxPool<IQxDetectLineResult>* m_pILinePool = nullptr;
    IQxPool<IQxDetectRectResult>* m_pIRectPool = nullptr;
    IQxPool<IQxDetectTriangleResult>* m_pITrianglePool = nullptr;
    IQxPool<IQxDetectWorkPieceSlotResult>* m_pIWorkPieceSlotPool = nullptr;
    IQxPool<IQxDetectCowNippleResult>* m_pICowNipplePool = nullptr;
    IQxPool<IQxDetectRedResult>* m_pIRedDatesPool = nullptr;
    IQxPool<IQxDetectAsparagusResult>* m_pIAsparagusPool = nullptr;
    IQxPool<IQxDetect3DObjectResult>* m_pI3DObjectPool = nullptr;
    IQxPool<IQxDetectLaserObjectResult>* m_pILaserObjectPool = nullptr;
    IQxPool<IQxDetectCircleResult>* m_pICirclePool = nullptr;
    IQxPool<IQxDetectInfraredMarkResult>* m_pIInfraredMarkPool = nullptr;
};

// The cast gives null for a null factory as well as for another implementation, so both answer
// false.
bool QxGetLaserObjectResult(IQxDetectFactory* pIFactory, IQxDetectLaserObjectResult** ppIResult)
{
    auto* pFactory = dynamic_cast<CQxDetectFactory*>(pIFactory);
    return pFactory != nullptr && pFactory->GetLaserObjectResult(ppIResult);
}

// Goes through the same cast; when it answers false, neither count has been written.
bool QxGetDetectResultPoolCounts(IQxDetectFactory* pIFactory, int eDetectType, size_t* pnElements, size_t* pnFree)
{
    auto* pFactory = dynamic_cast<CQxDetectFactory*>(pIFactory);
    return pFactory != nullptr && pFactory->PoolCounts(eDetectType, pnElements, pnFree);
}

// Success does not promise that each pool exists, since Init reports true regardless. The
// out-pointer is written only once Init has passed.
bool CreateDetectFactory(IQxDetectFactory** ppIFactory)
{
    if (ppIFactory == nullptr) {
        return false;
    }
    auto* p = new CQxDetectFactory();
    if (!p->Init()) {
        p->Release();
        return false;
    }
    *ppIFactory = p;
    return true;
}
