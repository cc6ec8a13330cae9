// Dalbox laser packets through the laser block: the first input byte chooses the output type
// (0 to 7) and whether after-processing drops points; the rest is the packet. Every type's
// records are read back in full.
#include "detect/dalbox_detect_laser_block.h"
#include "fuzz_blocks.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize == 0) {
        return 0;
    }
    const int32_t eType = pData[0] & 7;
    auto* pPacket = new CQxFuzzBlock(pData + 1, nSize - 1);
    auto* pBlock = new CQxDalboxDetectLaserBlock();
    double dQ[16] = {};
    dQ[3] = -8.0;
    dQ[7] = -4.0;
    dQ[11] = 1000.0;
    dQ[14] = 0.01;
    pBlock->Init(QxFuzzMemPool(), pPacket, nullptr, SQxDetectImageInfo{16, 0, 8, 0}, SQxDetectImageInfo{16, 0, 8, 0}, dQ,
                 1, 2, 0);
    pPacket->Release();
    if ((pData[0] & 8) != 0) {
        SQxLaserResultAfterProcParam s;
        s.nFilterFlags = keFilterZ_KeepInside;
        s.sFilterZRange = {0.0, 1000.0};
        pBlock->SetAfterProcParam(&s);
    }
    int n = 0;
    const auto* p3 = static_cast<const uint8_t*>(pBlock->Get3DPoints(static_cast<EQxResultDataType>(eType), &n));
    const auto* p2 = static_cast<const uint8_t*>(pBlock->Get2DPoints(static_cast<EQxResultDataType>(eType), &n));
    const uint32_t n3D = eType == 0 ? 32 : eType == 1 ? 12 : eType <= 4 ? 16 : 32;
    const uint32_t n2D = eType == 0 ? 20 : 16;
    double dSum = 0;
    for (int i = 0; p3 != nullptr && i < n; ++i) {
        dSum += p3[static_cast<size_t>(i) * n3D + n3D - 1] + p2[static_cast<size_t>(i) * n2D + n2D - 1];
    }
    g_dFuzzSink = dSum;
    IQxSurface* pILeft = nullptr;
    pBlock->GetLRSurface(&pILeft, nullptr);
    if (pILeft != nullptr) {
        pILeft->Release();
    }
    pBlock->Release();
    return 0;
}
