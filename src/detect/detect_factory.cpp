#include "detect/detect_factory.h"

#include "kernel/log.h"

namespace {

// The result pools and the detectors join this factory with the detection library; until
// then every creation reports that it made nothing.
class CQxDetectFactory final : public IQxDetectFactory {
public:
    bool Init() { return true; }

    bool CreateDetect(int eDetectType, IQxDetect**) override
    {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory::CreateDetect kind %d not available",
                             eDetectType);
        return false;
    }

    bool CreateResult(int eDetectType, IQxMemBlock*, IQxSurfacePool*, const SQxDetectFrameInfo*,
                      IQxDetectResult**) override
    {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory::CreateResult kind %d not available",
                             eDetectType);
        return false;
    }

    bool CreateDalboxLaserBlock(IQxMemBlock*, IQxRandomMemBlockPool*, IQxSurfacePool*, const SQxDetectFrameInfo*,
                                IQxTrellonResultBlock**) override
    {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectFactory::CreateDalboxLaserBlock not available");
        return false;
    }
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
