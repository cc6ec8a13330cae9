#include "detect/detect_factory.h"

#include "detect/laser_result.h"
#include "kernel/log.h"
#include "kernel/pool.h"
#include "kernel/safe.h"

namespace {

using CQxLaserResultAlloc = CQxElementAllocOf<CQxDetectLaserResult>;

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

// Owns the result pools. The pools of the other result kinds and the detectors join this
// factory with their classes; until then their creations report that nothing was made.
class CQxDetectFactory final : public IQxDetectFactory {
public:
    ~CQxDetectFactory() override { SafeRelease(&m_pILaserPool); }

    bool Init()
    {
        auto* pIAlloc = new CQxLaserResultAlloc();
        if (!QxCreatePool<IQxDetectLaserResult>(pIAlloc, kUnboundedCapacity, &m_pILaserPool)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory: no laser-result pool");
        }
        pIAlloc->Release();
        return true;
    }

    bool CreateDetect(int eDetectType, IQxDetect** ppIDetect) override
    {
        if (ppIDetect == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory::CreateDetect null out-pointer");
            return false;
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory::CreateDetect kind %d not available",
                             eDetectType);
        return false;
    }

    bool CreateResult(int eDetectType, IQxMemBlock* pIPacket, IQxSurfacePool* pISurfacePool,
                      const SQxDetectFrameInfo* pFrameInfo, IQxDetectResult** ppIResult) override
    {
        if (ppIResult == nullptr) {
            return false;
        }
        if (!IsLaserPacketKind(eDetectType)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory::CreateResult kind %d not available",
                                 eDetectType);
            return false;
        }
        if (m_pILaserPool == nullptr) {
            return false;
        }
        IQxDetectLaserResult* pIElement = nullptr;
        if (!m_pILaserPool->GetElement(nullptr, &pIElement)) {
            return false;
        }
        auto* pResult = dynamic_cast<CQxDetectLaserResult*>(pIElement);
        const SQxDetectFrameInfo sEmpty{};
        const SQxDetectFrameInfo& f = pFrameInfo != nullptr ? *pFrameInfo : sEmpty;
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

    bool CreateDalboxLaserBlock(IQxMemBlock*, IQxRandomMemBlockPool*, IQxSurfacePool*, const SQxDetectFrameInfo*,
                                IQxTrellonResultBlock**) override
    {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory::CreateDalboxLaserBlock not available");
        return false;
    }

private:
    IQxPool<IQxDetectLaserResult>* m_pILaserPool = nullptr;
};

}  // namespace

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
