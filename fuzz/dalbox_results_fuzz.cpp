// Dalbox result packets of the work-piece slot and agricultural results: the first input byte
// chooses the result (0 slot, 1 cow nipple, 2 red dates, 3 asparagus); the rest is the packet,
// on the heap at its exact size. Every record handed out is read.
#include "detect/asparagus_result.h"
#include "detect/cow_nipple_result.h"
#include "detect/red_dates_result.h"
#include "detect/workpiece_slot_result.h"
#include "fuzz_blocks.h"
#include "kernel/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize == 0) {
        return 0;
    }
    const size_t nBytes = nSize - 1;
    std::unique_ptr<uint8_t[]> pBytes(nBytes == 0 ? nullptr : new uint8_t[nBytes]);
    if (nBytes != 0) {
        std::memcpy(pBytes.get(), pData + 1, nBytes);
    }
    const auto nLength = static_cast<uint32_t>(nBytes);
    double dSum = 0;
    int32_t n = 0;
    switch (pData[0] & 3) {
    case 0: {
        CQxDetectWorkPieceSlotResult r;
        r.ParseData(pBytes.get(), static_cast<int32_t>(nLength), nullptr);
        dSum += SumRecords(r.GetLine3DResult(&n), n);
        dSum += SumRecords(r.GetLine2DResult(&n), n);
        dSum += SumRecords(r.Get3DResult(&n), n);
        dSum += SumRecords(r.Get2DResult(&n), n);
        break;
    }
    case 1: {
        CQxDetectCowNippleResult r;
        r.ParseData(pBytes.get(), nLength, nullptr);
        dSum += SumRecords(r.Get3DResult(&n), n);
        dSum += SumRecords(r.Get2DResult(&n), n);
        break;
    }
    case 2: {
        CQxDetectRedDatesResult r;
        r.ParseData(pBytes.get(), nLength, nullptr);
        dSum += r.GetDateValue();
        break;
    }
    default: {
        CQxDetectAsparagusResult r;
        r.ParseData(pBytes.get(), nLength, nullptr);
        int32_t a = 0;
        int32_t b = 0;
        r.GetAsparagusIntegers(&a, &b);
        dSum += double(a) + double(b) + r.GetAsparagusValue();
        break;
    }
    }
    g_dFuzzSink = dSum;
    return 0;
}
