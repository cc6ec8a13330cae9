// Colour point data: the host asks for colour with every point; the head adds it when it has
// the colour output and its colour camera is on.
#include "head/features/rgb_camera.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"

namespace {

constexpr uint32_t kRegColorPoints = 0x100020;
constexpr uint32_t kCapColorOutput = 0x1000000;

}  // namespace

int CQxXilinxTrellonDevice::EnableRGBPointData(bool bEnable)
{
    m_bRGBPointData = bEnable;
    return 0;
}

int CQxXilinxTrellonDevice::_ApplyRGBPointData()
{
    const bool bCamera = m_pIRGBCamera != nullptr && m_pIRGBCamera->IsEnableRGB();
    const bool bOn = m_bRGBPointData && (m_nCapability & kCapColorOutput) != 0 && bCamera;
    if (m_bRGBPointData && !bOn) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "colour point data need the head's colour output and an enabled colour camera");
    }
    // A head never told to add colour keeps the register as it is.
    if (!bOn && !m_bRGBPointDataAtHead) {
        return 0;
    }
    const int nResult = _WriteU32(kRegColorPoints, bOn ? 1u : 0u);
    if (nResult == 0) {
        m_bRGBPointDataAtHead = bOn;
    }
    return nResult;
}
