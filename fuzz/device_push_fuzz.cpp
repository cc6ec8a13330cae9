// What a head pushes, taken by a head device as its receive thread takes it: typed pushes
// through OnRecvPacket, and laser frames through the in-order path of swing scans (frame index
// read from the block, unwrapped, admitted, held back, asked for again or skipped).
// A fresh device per input reads its capability, project type and frame-header version from a
// loopback head (bytes 0..2 of the input); then records {u8 kind, u16 length LE, bytes}: even
// kind a command packet as the channel delivers it, odd kind a laser frame block.
#include <memory>
#include <vector>

#include "fuzz_blocks.h"
#include "fuzz_head.h"
#include "head/xilinx_cmd_packet.h"
#include "head/xilinx_device_info.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/device_notify.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"
#include "sim/sim_description.h"

namespace {

// Reads every byte of the data a push hands to the host.
class CQxReadingNotify : public IQxDeviceNotify {
public:
    void OnDeviceStatus(IQxDevice*, int nStatus) override { g_dFuzzSink = nStatus; }
    void OnDeviceStatusEx(int nEvent, void* pData, int nValue) override
    {
        double d = nEvent;
        const auto* p = static_cast<const uint8_t*>(pData);
        for (int i = 0; p != nullptr && i < nValue; ++i) {
            d += p[i];
        }
        g_dFuzzSink = d;
    }
};

struct SQxPools {
    IQxRandomMemBlockPool* pIPool = nullptr;
    IQxSurfacePool* pISurfaces = nullptr;
    IQxDeviceNotify* pINotify = nullptr;
    SQxLdEyeDeviceInfoEx sInfo{};
};

const SQxPools& Pools()
{
    static const SQxPools s_sPools = [] {
        SQxPools s;
        QxCreateRandomMemPool(0.0, &s.pIPool);
        QxCreateSurfacePool(s.pIPool, &s.pISurfaces);
        s.pINotify = new CQxReadingNotify();
        SQxSimDescription sDesc;
        CQxFuzzHead::OnCommandPort().Address(sDesc.byIP);
        const std::vector<uint8_t> vet = QxSimBuildDescription(sDesc);
        SQxNetCardInfo sCard{};
        ParseDeviceInfoReply(vet.data(), static_cast<uint32_t>(vet.size()), &sCard, &s.sInfo);
        return s;
    }();
    return s_sPools;
}

SQxFuzzReply U32Reply(uint32_t n)
{
    SQxFuzzReply s;
    s.vetData.resize(4);
    QxWire::PutU32LE(s.vetData.data(), n);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 3 || nSize > (1u << 20)) {
        return 0;
    }
    const SQxPools& s = Pools();
    CQxFuzzHead& oHead = CQxFuzzHead::OnCommandPort();
    // Capability (bit 4: a tick-length register follows), project type, frame-header version.
    const uint32_t nCapability = static_cast<uint32_t>(pData[0] & 0xEFu) << 16 | (pData[0] & 0x10u);
    std::deque<SQxFuzzReply> lstScript{U32Reply(nCapability), U32Reply(pData[1] % 6u)};
    if ((nCapability & 0x10u) != 0) {
        SQxFuzzReply sTick;
        sTick.vetData.assign(8, 0);
        lstScript.push_back(sTick);
    }
    lstScript.push_back(U32Reply(pData[2] % 3u));
    oHead.SetScript(std::move(lstScript));

    IQxKestrinDevice* pIKestrin = nullptr;
    if (!QxCreateXilinxTrellonDevice(&s.sInfo, s.pISurfaces, s.pIPool, &pIKestrin)) {
        return 0;
    }
    auto* pDevice = static_cast<CQxXilinxTrellonDevice*>(pIKestrin);
    if (pDevice->_ConnectCmdExecuter() != 0) {
        __builtin_trap();  // the loopback head always listens
    }
    pDevice->_ReadHeadIdentity();
    pDevice->_ReadCounterSettings();
    pDevice->SetDeviceStatusNotify(s.pINotify);

    size_t nPos = 3;
    while (nPos + 3 <= nSize) {
        const uint8_t byKind = pData[nPos];
        const size_t nLength = std::min<size_t>(QxWire::GetU16LE(pData + nPos + 1), nSize - nPos - 3);
        const uint8_t* pRecord = pData + nPos + 3;
        nPos += 3 + nLength;
        if ((byKind & 1u) != 0) {
            IQxMemBlock* pIBlock = new CQxFuzzBlock(pRecord, nLength);
            pDevice->_PushLaserBlockInOrder(pIBlock);  // takes the reference
            pDevice->_FlushPendingLaserBlocks();
            continue;
        }
        // The channel hands the packet over as a view of its payload, on the heap at its size.
        std::unique_ptr<uint8_t[]> pFrame(new uint8_t[nLength == 0 ? 1 : nLength]);
        std::memcpy(pFrame.get(), pRecord, nLength);
        SQxXilinxCmdPacket sPacket{};
        if (!ParseCommandPacket(pFrame.get(), static_cast<uint32_t>(nLength), &sPacket)) {
            continue;
        }
        QxRef<IQxMemBlock> pView(new CQxFuzzBlock(sPacket.pPayload, sPacket.nPayloadLength));
        std::vector<uint8_t> vetPayload(sPacket.pPayload, sPacket.pPayload + sPacket.nPayloadLength);
        SQxXilinxCmdPacket sDelivered = sPacket;
        sDelivered.pPayload = vetPayload.empty() ? nullptr : vetPayload.data();
        pDevice->OnRecvPacket(&sDelivered, pView.Get());
    }
    // What reached the process queue goes back, as the process thread would take it.
    SQxXilinxPushDataEle sEle{};
    while (pDevice->_PopProcessElement(&sEle)) {
        SafeRelease(&sEle.pIBlock);
    }
    g_dFuzzSink = static_cast<double>(pDevice->_LostLaserFrames() + pDevice->_DroppedPushes());
    pDevice->Stop();
    pIKestrin->Release();
    oHead.SetScript({});
    return 0;
}
