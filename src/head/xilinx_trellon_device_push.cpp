// Sorting what the head pushes. Frame and event delivery join with capture; until then the
// refusals are those of a device that is not capturing, and other pushes are dropped.
#include "head/xilinx_cmd_packet.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"

namespace {
constexpr uint32_t kPushLaserBlock = 15;
}  // namespace

int CQxXilinxTrellonDevice::OnRecvPacket(const SQxXilinxCmdPacket* pPacket, IQxMemBlock*)
{
    if (!m_bAcceptPush) {
        return -1;
    }
    if (pPacket == nullptr || pPacket->nType != keXilinxPacket_Push) {
        return 0;
    }
    if (pPacket->nCommand == kPushLaserBlock && !m_bCapturing) {
        return -1;
    }
    if (!m_bPushDropLogged.exchange(true)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxXilinxTrellonDevice: push %u dropped, no frame delivery yet",
                             pPacket->nCommand);
    }
    return 0;
}
