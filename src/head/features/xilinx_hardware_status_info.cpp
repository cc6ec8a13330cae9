/*
 * Reads chip values and an information text from the head and writes one switch, all through the
 * executor given to Init. The factory hands the object out only after Init succeeded, so the other
 * methods use the executor without a null check. The text is served from a buffer in the object
 * once it has arrived, while chip values are read from the head on each call.
 */
#include "head/features/xilinx_hardware_status_info.h"

#include <cstring>
#include <new>

#include "head/features/feature_registers.h"
#include "kernel/safe.h"

namespace {

constexpr uint32_t kRegChipBase = 0x220000;
constexpr uint32_t kRegInfoText = 0x100094;
constexpr uint32_t kRegInfoSwitch = 0x100098;
constexpr uint32_t kInfoTextBytes = 32;

}  // namespace

CQxXilinxHardwareStatusInfo::~CQxXilinxHardwareStatusInfo() { SafeRelease(&m_pIExecuter); }

bool CQxXilinxHardwareStatusInfo::Init(CQxXilinxEyeCmdExecuter* pIExecuter, IQxDevice* pIDevice)
{
    if (pIExecuter == nullptr || pIDevice == nullptr) {
        return false;
    }
    m_pIExecuter = pIExecuter;
    m_pIExecuter->AddRef();
    std::memset(m_szText, 0, sizeof(m_szText));
    return true;
}

const char* CQxXilinxHardwareStatusInfo::QueryInfoText()
{
    std::lock_guard<std::mutex> guard(m_mtxText);
    // An empty first byte means nothing is cached yet. A failed read and a text that starts with a
    // NUL both leave it so, and the next call asks the head again.
    if (m_szText[0] != 0) {
        return m_szText;
    }
    // Read into a local buffer first, so that a failed read cannot leave part of a text in the
    // cache.
    char szRead[kInfoTextBytes];
    if (m_pIExecuter->ReadReg(kRegInfoText, szRead, kInfoTextBytes) != 0) {
        return nullptr;
    }
    // The head's 32 bytes need not end in a NUL: the cache keeps one more.
    std::memcpy(m_szText, szRead, kInfoTextBytes);
    m_szText[kInfoTextBytes] = '\0';
    return m_szText;
}

int CQxXilinxHardwareStatusInfo::QueryChipInfo(int32_t nIndex, float* pfA, float* pfB, float* pfC)
{
    if (nIndex < 1 || nIndex > 4) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pfA == nullptr || pfB == nullptr || pfC == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t by[12] = {};
    // Index 1 reads at 0x220000 and index 4 at 0x220030. The three floats come in one 12-byte
    // read, and the outputs stay untouched when it fails.
    const int nResult = m_pIExecuter->ReadReg(kRegChipBase + 0x10 * static_cast<uint32_t>(nIndex - 1), by, sizeof(by));
    if (nResult == 0) {
        *pfA = QxRegValue::Get<float>(by);
        *pfB = QxRegValue::Get<float>(by + 4);
        *pfC = QxRegValue::Get<float>(by + 8);
    }
    return nResult;
}

int CQxXilinxHardwareStatusInfo::SetInfoSwitch(bool bOn) { return QxFeatureReg::Set<bool>(m_pIExecuter, kRegInfoSwitch, bOn); }

bool QxCreateXilinxHardwareStatusInfo(CQxXilinxEyeCmdExecuter* pIExecuter, IQxDevice* pIDevice,
                                      IQxHardwareStatusInfo** ppIHardwareStatusInfo)
{
    if (ppIHardwareStatusInfo == nullptr) {
        return false;
    }
    *ppIHardwareStatusInfo = nullptr;
    auto* p = new (std::nothrow) CQxXilinxHardwareStatusInfo();
    if (p == nullptr) {
        return false;
    }
    if (!p->Init(pIExecuter, pIDevice)) {
        p->Release();
        return false;
    }
    *ppIHardwareStatusInfo = p;
    return true;
}
