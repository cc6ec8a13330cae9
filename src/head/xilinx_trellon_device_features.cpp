// The head's feature objects: made at open over the open's channel and handed out with a
// reference.
#include "head/features/xilinx_device_debug_interface.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"

namespace {

template <typename T>
bool HandOutFeature(T* p, T** pp)
{
    if (pp == nullptr) {
        return false;
    }
    *pp = p;
    SafeAddRef(p);
    return p != nullptr;
}

}  // namespace

bool CQxXilinxTrellonDevice::GetDeviceDebugInterface(IQxDeviceDebugInterface** ppIDebug)
{
    return HandOutFeature(m_pIDebugInterface, ppIDebug);
}

void CQxXilinxTrellonDevice::_CreateDebugInterface()
{
    SafeRelease(&m_pIDebugInterface);
    if (!QxCreateXilinxDeviceDebugInterface(this, m_pICmdExecuter, &m_pIDebugInterface)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Open debug interface not made");
    }
}
