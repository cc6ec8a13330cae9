#include "detect/detect_factory.h"

#include "detect/asparagus_result.h"
#include "detect/cow_nipple_result.h"
#include "detect/dalbox_detect_laser_block.h"
#include "detect/detect_agri_param.h"
#include "detect/detect_cow_nipple.h"
#include "detect/detect_laser_object_result.h"
#include "detect/detect_line.h"
#include "detect/detect_rect.h"
#include "detect/detect_triangle.h"
#include "detect/detect_workpiece_slot.h"
#include "detect/laser_object_result.h"
#include "detect/laser_peak_valley_result.h"
#include "detect/laser_result.h"
#include "detect/pooled_packet_result.h"
#include "detect/red_dates_result.h"
#include "detect/workpiece_slot_result.h"
#include "kernel/log.h"
#include "kernel/pool.h"
#include "kernel/safe.h"

namespace {

constexpr uint32_t kUnboundedCapacity = 0xFFFFFFFFu;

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
    auto* pIAlloc = new CQxElementAllocOf<C>();
    if (!QxCreatePool<I>(pIAlloc, kUnboundedCapacity, ppIPool)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory: no %s pool", szKind);
    }
    pIAlloc->Release();
}

template <class C>
IQxDetect* NewDetector()
{
    return new C();
}

}  // namespace

class CQxDetectFactory final : public IQxDetectFactory {
public:
    ~CQxDetectFactory() override
    {
        SafeRelease(&m_pILaserPool);
        SafeRelease(&m_pIPeakValleyPool);
        SafeRelease(&m_pIWorkPieceSlotPool);
        SafeRelease(&m_pICowNipplePool);
        SafeRelease(&m_pIRedDatesPool);
        SafeRelease(&m_pIAsparagusPool);
        SafeRelease(&m_pILaserObjectPool);
    }

    // One pool per pooled result class, in this order.
    bool Init()
    {
        MakeResultPool<IQxDetectLaserResult, CQxDetectLaserResult>(&m_pILaserPool, "laser-result");
        MakeResultPool<IQxDetectLaserPeakValleyResult, CQxDetectLaserPeakValleyResult>(&m_pIPeakValleyPool,
                                                                                      "peak/valley");
        MakeResultPool<IQxDetectWorkPieceSlotResult, CQxDetectWorkPieceSlotResult>(&m_pIWorkPieceSlotPool,
                                                                                  "work-piece slot");
        MakeResultPool<IQxDetectCowNippleResult, CQxDetectCowNippleResult>(&m_pICowNipplePool, "cow-nipple");
        MakeResultPool<IQxDetectRedResult, CQxDetectRedDatesResult>(&m_pIRedDatesPool, "red-dates");
        MakeResultPool<IQxDetectAsparagusResult, CQxDetectAsparagusResult>(&m_pIAsparagusPool, "asparagus");
        MakeResultPool<IQxDetectLaserObjectResult, CQxDetectLaserObjectResult>(&m_pILaserObjectPool, "laser-object");
        return true;
    }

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
        default:
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory::CreateDetect kind %d not made here",
                                 eDetectType);
            return false;
        }
        *ppIDetect = pIDetect;
        return true;
    }

    bool CreateResult(int eDetectType, IQxMemBlock* pIPacket, IQxSurfacePool* pISurfacePool,
                      const SQxDetectFrameInfo* pFrameInfo, IQxDetectResult** ppIResult) override
    {
        if (ppIResult == nullptr) {
            return false;
        }
        const SQxDetectFrameInfo sEmpty{};
        const SQxDetectFrameInfo& f = pFrameInfo != nullptr ? *pFrameInfo : sEmpty;
        if (IsLaserPacketKind(eDetectType)) {
            return _CreateLaserResult(pIPacket, pISurfacePool, f, ppIResult);
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory::CreateResult kind %d not made here",
                             eDetectType);
        return false;
    }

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
            pBlock->Release();
            *ppIBlock = nullptr;
            return false;
        }
        *ppIBlock = pBlock;
        return true;
    }

    virtual bool GetLaserObjectResult(IQxDetectLaserObjectResult** ppIResult)
    {
        if (ppIResult == nullptr || m_pILaserObjectPool == nullptr) {
            return false;
        }
        IQxDetectLaserObjectResult* pIElement = nullptr;
        if (!m_pILaserObjectPool->GetElement(nullptr, &pIElement)) {
            return false;
        }
        *ppIResult = pIElement;
        return true;
    }

private:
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
        auto* pResult = dynamic_cast<CQxDetectLaserResult*>(pIElement);
        if (pResult == nullptr || pResult->SetResultData(pIPacket, pISurfacePool, f.sLeftImageInfo, f.sRightImageInfo,
                                                         f.dQMatrix, f.nTimeStamp, f.nFrameIndex,
                                                         f.nRightOffsetX) != 0) {
            pIElement->Release();
            *ppIResult = nullptr;
            return false;
        }
        *ppIResult = pIElement;
        return true;
    }

    IQxPool<IQxDetectLaserResult>* m_pILaserPool = nullptr;
    IQxPool<IQxDetectLaserPeakValleyResult>* m_pIPeakValleyPool = nullptr;
    IQxPool<IQxDetectWorkPieceSlotResult>* m_pIWorkPieceSlotPool = nullptr;
    IQxPool<IQxDetectCowNippleResult>* m_pICowNipplePool = nullptr;
    IQxPool<IQxDetectRedResult>* m_pIRedDatesPool = nullptr;
    IQxPool<IQxDetectAsparagusResult>* m_pIAsparagusPool = nullptr;
    IQxPool<IQxDetectLaserObjectResult>* m_pILaserObjectPool = nullptr;
};

bool QxGetLaserObjectResult(IQxDetectFactory* pIFactory, IQxDetectLaserObjectResult** ppIResult)
{
    auto* pFactory = dynamic_cast<CQxDetectFactory*>(pIFactory);
    return pFactory != nullptr && pFactory->GetLaserObjectResult(ppIResult);
}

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
