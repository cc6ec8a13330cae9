// Laser result packets of heads that compute their points themselves, and peak/valley
// packets. Byte 0 even: the rest is a laser packet, made into a result by the detection
// factory as a device packet is, and its points (both data types, with the after-processing
// byte 1 picks) and images read; odd: the rest is a peak/valley packet. The packet lies on the
// heap at its exact size.
#include <memory>

#include "detect/detect_factory.h"
#include "detect/detect_laser_result.h"
#include "detect/laser_peak_valley_result.h"
#include "detect/laser_result.h"
#include "fuzz_blocks.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"

namespace {

IQxDetectFactory* Factory()
{
    static IQxDetectFactory* s_pIFactory = [] {
        IQxDetectFactory* p = nullptr;
        CreateDetectFactory(&p);
        return p;
    }();
    return s_pIFactory;
}

double LaserPacket(const uint8_t* pData, size_t nSize, uint8_t bySwitch)
{
    CQxFuzzBlock* pBlock = new CQxFuzzBlock(pData, nSize);
    QxRef<IQxMemBlock> pPacket(pBlock);
    // A pinhole pair with 16 x 8 images, as the head's frame data gives it.
    SQxDetectFrameInfo f{};
    const double q[16] = {1, 0, 0, -8, 0, 1, 0, -4, 0, 0, 0, 1000, 0, 0, 0.001, 0};
    std::memcpy(f.dQMatrix, q, sizeof(q));
    f.sLeftImageInfo = {16, 0, 8, 0};
    f.sRightImageInfo = {16, 0, 8, 0};
    f.nFrameIndex = 3;
    IQxDetectResult* pIResult = nullptr;
    if (!Factory()->CreateResult(keDetectType_Laser, pPacket.Get(), QxFuzzSurfacePool(), &f, &pIResult) || pIResult == nullptr) {
        return 0;
    }
    double d = 0;
    auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(pIResult);
    if (pILaser != nullptr) {
        SQxLaserResultAfterProcParam ap;
        ap.bEnableTransform = bySwitch & 1u;
        ap.dRotateMatrix[0] = ap.dRotateMatrix[4] = ap.dRotateMatrix[8] = 1.0;
        ap.dLineMaxDeviation = 1e6;
        ap.nFilterFlags = (bySwitch & 2u) ? 0x11 : 0;
        ap.sFilterYRange = {-1000.0, 1000.0};
        ap.sFilterZRange = {0.0, 5000.0};
        ap.nYFlipMode = (bySwitch >> 2) & 1;
        pILaser->SetAfterProcParam(&ap);
        int32_t n = 0;
        d += SumRecords(static_cast<const SQxLd3DPosition*>(pILaser->Get3DResult(0, &n)), n);
        d += SumRecords(static_cast<const SQxLd2DPosition*>(pILaser->Get2DResult(0, &n)), n);
        d += SumRecords(static_cast<const SQxLd3DPointF*>(pILaser->Get3DResult(1, &n)), n);
        d += SumRecords(static_cast<const SQxLd2DPointPair*>(pILaser->Get2DResult(1, &n)), n);
        pILaser->Get3DResult(2, &n);
        IQxSurface* pILeft = nullptr;
        IQxSurface* pIRight = nullptr;
        pILaser->GetLRSurface(&pILeft, &pIRight);
        SafeRelease(&pILeft);
        SafeRelease(&pIRight);
    }
    pIResult->Release();
    return d;
}

double PeakValleyPacket(const uint8_t* pData, size_t nSize)
{
    std::unique_ptr<uint8_t[]> pBytes(new uint8_t[nSize == 0 ? 1 : nSize]);
    std::memcpy(pBytes.get(), pData, nSize);
    CQxDetectLaserPeakValleyResult r;
    r.SetPeakValleyData(nSize == 0 ? nullptr : pBytes.get(), static_cast<uint32_t>(nSize));
    int32_t n = 0;
    double d = SumRecords(r.GetPeak3DResult(&n), n);
    d += SumRecords(r.GetValley3DResult(&n), n);
    d += SumRecords(r.GetPeak2DResult(&n), n);
    d += SumRecords(r.GetValley2DResult(&n), n);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize < 2 || nSize > (1u << 20)) {
        return 0;
    }
    g_dFuzzSink = (pData[0] & 1u) == 0 ? LaserPacket(pData + 2, nSize - 2, pData[1])
                                       : PeakValleyPacket(pData + 2, nSize - 2);
    return 0;
}
