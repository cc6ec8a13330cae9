/*
 * Reads and sets the laser light of a head, its level range and its on/off switches, each through
 * a register. Host and head number the levels differently: 0 and 2 trade places, and a head whose
 * range starts at 1 is shifted so that the host counts from 0. The shift depends on the range
 * minimum the head reported, so the object remembers it; Init reads the range once, before the
 * first level call needs it.
 */
#include "head/features/xilinx_hardware_laser_light.h"

#include <new>

#include "head/features/feature_registers.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "kernel/safe.h"

namespace Reg = QxFeatureReg;

namespace {

enum : uint32_t {
    kRegLevel = 0x520004,
    kRegRange = 0x520008,
    kRegSupportTurnOff = 0x52000C,
    kRegSupportChangeLevel = 0x520010,
    kRegTurnOff = 0x520014,
};

// Its own inverse, which lets both conversion directions use it.
int32_t Swap02(int32_t n) { return n == 0 ? 2 : n == 2 ? 0 : n; }

// A head without the support register answers that it does not have it: the callers tell that
// apart from a failed read.
int SupportQuery(CQxXilinxEyeCmdExecuter* pIExecuter, uint32_t nAddress, bool* pb)
{
    const int nResult = Reg::Get<bool>(pIExecuter, nAddress, pb);
    return nResult == kXilinxHeadNoRegister ? QXLD_E_HEAD_NOT_SUPPORTED : nResult;
}

}  // namespace

// Gives back the reference Init took.
CQxXilinxHardwareLaserLight::~CQxXilinxHardwareLaserLight() { SafeRelease(&m_pIExecuter); }

bool CQxXilinxHardwareLaserLight::Init(CQxXilinxEyeCmdExecuter* pIExecuter)
{
    if (pIExecuter == nullptr) {
        return false;
    }
    m_pIExecuter = pIExecuter;
    m_pIExecuter->AddRef();
    int32_t nMin = 0;
    int32_t nMax = 0;
    // Called for its side effect of storing m_nRangeMin; the result is not looked at, so Init
    // succeeds even when the head does not answer.
    GetExtLaserLightRange(&nMin, &nMax);
    return true;
}

int32_t CQxXilinxHardwareLaserLight::HostToHead(int32_t nLevel, int32_t nRangeMin)
{
    // Shift first, then swap. With a minimum of 1, host level 1 becomes 2 and goes out as 0; with
    // a minimum of 0, it stays 1.
    return Swap02(nRangeMin == 1 ? nLevel + 1 : nLevel);
}

int32_t CQxXilinxHardwareLaserLight::HeadToHost(int32_t nLevel, int32_t nRangeMin)
{
    // Undoes HostToHead in reverse order, swap first and shift second: with a minimum of 1, head
    // level 0 becomes 2 and then 1.
    const int32_t n = Swap02(nLevel);
    return nRangeMin == 1 ? n - 1 : n;
}

int CQxXilinxHardwareLaserLight::GetExtLaserLightRange(int32_t* pnMin, int32_t* pnMax)
{
    if (pnMin == nullptr || pnMax == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t by[8];
    const int nResult = m_pIExecuter->ReadReg(kRegRange, by, sizeof(by));
    if (nResult != 0) {
        return nResult;
    }
    const int32_t nMin = static_cast<int32_t>(QxWire::GetU32LE(by));
    const int32_t nMax = static_cast<int32_t>(QxWire::GetU32LE(by + 4));
    // Keeps the head's own minimum, not the shifted one the caller gets. A head range of 1 to 5 is
    // reported as 0 to 4 while 1 is stored here. A failed read changes neither the member nor the
    // outputs.
    m_nRangeMin = nMin;
    *pnMin = nMin == 1 ? 0 : nMin;
    *pnMax = nMin == 1 ? nMax - 1 : nMax;
    return 0;
}

int CQxXilinxHardwareLaserLight::SetLaserLightLevel(bool bRemap, int32_t nLevel)
{
    const int32_t nHead = bRemap ? HostToHead(nLevel, m_nRangeMin) : nLevel;
    // Held in the head's numbering, here as in GetLaserLightLevel.
    m_nLastLevel = nHead;
    return Reg::Set<int32_t>(m_pIExecuter, kRegLevel, nHead);
}

int CQxXilinxHardwareLaserLight::GetLaserLightLevel(bool bRemap, int32_t* pnLevel)
{
    if (pnLevel == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    int32_t nHead = 0;
    const int nResult = Reg::Get<int32_t>(m_pIExecuter, kRegLevel, &nHead);
    if (nResult != 0) {
        return nResult;
    }
    m_nLastLevel = nHead;
    *pnLevel = bRemap ? HeadToHost(nHead, m_nRangeMin) : nHead;
    return 0;
}

int CQxXilinxHardwareLaserLight::SetIsSupportTurnOffLaserLight(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegSupportTurnOff, b); }
int CQxXilinxHardwareLaserLight::IsSupportTurnOffLaserLight(bool* pb) { return SupportQuery(m_pIExecuter, kRegSupportTurnOff, pb); }
int CQxXilinxHardwareLaserLight::SetIsSupportChangeLaserLightLevel(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegSupportChangeLevel, b); }
int CQxXilinxHardwareLaserLight::IsSupportChangeLaserLightLevel(bool* pb)
{
    return SupportQuery(m_pIExecuter, kRegSupportChangeLevel, pb);
}
int CQxXilinxHardwareLaserLight::TurnOffLaserLight(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegTurnOff, b); }
bool CQxXilinxHardwareLaserLight::IsTurnOffLaserLight(int32_t* pnError) { return Reg::Value<bool>(m_pIExecuter, kRegTurnOff, pnError); }

bool QxCreateXilinxHardwareLaserLight(CQxXilinxEyeCmdExecuter* pIExecuter, IQxHardwareLaserLight** ppILaserLight)
{
    if (ppILaserLight == nullptr) {
        return false;
    }
    *ppILaserLight = nullptr;
    auto* p = new (std::nothrow) CQxXilinxHardwareLaserLight();
    if (p == nullptr) {
        return false;
    }
    // Init refuses only a null executor; the output then stays null.
    if (!p->Init(pIExecuter)) {
        p->Release();
        return false;
    }
    *ppILaserLight = p;
    return true;
}
