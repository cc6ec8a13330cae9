// Hands out a pooled result filled from a device packet: the element is taken from its pool,
// the packet locked for the parse and unlocked again. A packet that will not lock gives the
// element back to its pool (nothing leaks) and writes null.
#pragma once

#include "detect/detect_result.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/pool.h"

// fnParse(C& result, const uint8_t* pData, uint32_t nLength) answers 0 or an error code; a
// failed parse is logged with its code and the result is still handed out as the parse left it
// (whole entries before the fault), which is what callers of the box library expect.
template <class C, class I, class Fn>
bool QxTakePacketResult(IQxPool<I>* pIPool, IQxMemBlock* pIPacket, IQxDetectResult** ppIResult, Fn&& fnParse)
{
    if (ppIResult == nullptr || pIPacket == nullptr || pIPool == nullptr) {
        return false;
    }
    I* pIElement = nullptr;
    if (!pIPool->GetElement(nullptr, &pIElement) || pIElement == nullptr) {
        return false;
    }
    auto* pResult = dynamic_cast<C*>(pIElement);
    SQxMemBlockInfo sInfo{};
    if (pResult == nullptr || !pIPacket->Lock(&sInfo)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "detect factory: the packet of a kind %d result does not lock",
                             static_cast<int>(pIElement->GetType()));
        pIElement->Release();
        *ppIResult = nullptr;
        return false;
    }
    const int nParsed = fnParse(*pResult, static_cast<const uint8_t*>(sInfo.pData), sInfo.nLength);
    pIPacket->Unlock();
    if (nParsed != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "detect factory: a %u-byte packet of a kind %d result decoded with %d; handed out as decoded",
                             sInfo.nLength, static_cast<int>(pIElement->GetType()), nParsed);
    }
    *ppIResult = pIElement;
    return true;
}
