// Discovery answers and device descriptions. Byte 0 even: the rest is a UDP answer of the
// discovery port, read as a configuration answer and, as the enumerator reads a search
// answer, for the description it carries; odd: the rest is a description as the reply data of the command channel brings it.
// The data lies on the heap at its exact size.
#include <memory>

#include "fuzz_blocks.h"
#include "head/xilinx_device_info.h"
#include "head/wire_bytes.h"
#include "head/xilinx_eth_packet.h"
#include "kernel/log.h"

namespace {

double ReadInfo(const SQxLdEyeDeviceInfoEx& s)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&s);
    double d = 0;
    for (size_t i = 0; i < sizeof(s); i += 61) {
        d += p[i];
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize == 0 || nSize > 0x10000) {
        return 0;
    }
    const auto nLength = static_cast<uint32_t>(nSize - 1);
    std::unique_ptr<uint8_t[]> pBytes(new uint8_t[nLength == 0 ? 1 : nLength]);
    std::memcpy(pBytes.get(), pData + 1, nLength);
    SQxNetCardInfo sCard{};
    sCard.nLinkSpeed = 1000;
    SQxLdEyeDeviceInfoEx sInfo{};
    double dSum = 0;
    if ((pData[0] & 1u) == 0) {
        SQxXilinxUDPCommand sAnswer{};
        if (ParseEthConfigAnswer(pBytes.get(), nLength, &sAnswer)) {
            dSum += sAnswer.nAckType + sAnswer.nSequence + sAnswer.bySerial[7];
            if (sAnswer.pPayload != nullptr && sAnswer.nPayloadLength != 0) {
                dSum += sAnswer.pPayload[sAnswer.nPayloadLength - 1];
            }
        }
        // A search answer: the description from byte 36 on, as the enumerator reads it.
        if (nLength >= kXilinxEthAnswerHeaderSize && QxWire::GetU32LE(pBytes.get()) == kXilinxEthPreamble &&
            ParseDeviceInfoReply(pBytes.get() + kXilinxEthAnswerHeaderSize, nLength - kXilinxEthAnswerHeaderSize,
                                 &sCard, &sInfo)) {
            dSum += ReadInfo(sInfo);
        }
    } else if (ParseDeviceInfoReply(pBytes.get(), nLength, (pData[0] & 2u) ? &sCard : nullptr, &sInfo)) {
        dSum += ReadInfo(sInfo);
    }
    g_dFuzzSink = dSum;
    return 0;
}
