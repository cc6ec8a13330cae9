// Logistics laser frames. The first four input bytes are the head's header and section
// lengths (u16 each), the rest is the pushed frame.
#include "fuzz_blocks.h"
#include "head/frames/logistics_laser_data_block.h"
#include "head/wire_bytes.h"
#include "kernel/log.h"

namespace {

// A pool that keeps nothing: each request makes a fresh block of the asked size, and returning a
// block only reports success. No memory is recycled from one request to the next through it.
class CQxFuzzPool : public IQxRandomMemBlockPool {
public:
    bool ReturnBlock(IQxMemBlock*) override { return true; }
    void Update() override {}
    uint32_t Query() override { return 0; }
    bool RequestBlock(uint32_t nSize, IQxMemBlock** ppIBlock) override { return QxCreateCustomMemBlock(nSize, ppIBlock); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize < 4) {
        return 0;
    }
    const int nHeader = QxWire::GetU16LE(pData);
    // The section length is read as signed while the header length stays unsigned: bytes FF FF
    // give -1 here but 65535 for the header.
    const int nSection = static_cast<int16_t>(QxWire::GetU16LE(pData + 2));
    IQxRandomMemBlockPool* pIPool = new CQxFuzzPool();
    IQxMemBlock* pIFrame = new CQxFuzzBlock(pData + 4, nSize - 4);
    IQxLogisticsLaserDataBlock* pILaser = nullptr;
    QxCreateLogisticsLaserDataBlock(pIPool, pIFrame, 0, 0, 0, 0, false, false, nHeader, nSection, &pILaser);
    // The local references are dropped before the points are read, so the reads below depend on
    // what pILaser itself holds.
    pIFrame->Release();
    pIPool->Release();
    int nCount = 0;
    const SQxLd3DPosition* pPoints = pILaser->Get3DPoints(&nCount);
    const uint16_t* pValues = pILaser->GetPointValues(&nCount);
    double dSum = 0;
    for (int i = 0; i < nCount; ++i) {
        dSum += pPoints[i].dX + pPoints[i].dY + pPoints[i].dZ + pValues[i] + pPoints[i].nIndex;
    }
    g_dFuzzSink = dSum;
    pILaser->Release();
    return 0;
}
