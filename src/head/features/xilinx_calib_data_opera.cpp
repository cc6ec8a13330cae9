#include "head/features/xilinx_calib_data_opera.h"

#include <cstring>

#include "head/wire_bytes.h"
#include "head/xilinx_calib_map_area.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/safe.h"

namespace {

constexpr int kNullInput = -79993;
constexpr uint32_t kRegRGBCamInfo = 0x300300;
constexpr uint32_t kRegRGBRTMatrix = 0x300310;
constexpr uint32_t kRGBCamInfoBytes = 16;
constexpr uint32_t kRGBRTMatrixBytes = 48;
constexpr uint32_t kRegHeadLinkSpeed = 0x710018;
constexpr uint32_t kCenterMapArea = 0xC000000;
constexpr uint32_t kCenterMapNumber = 5;
constexpr uint32_t kCapCenterMapQuery = 0x1000002;  // bits 24 and 1
constexpr uint32_t kFastLinkSpeed = 1000;

}  // namespace

CQxXilinxCalibDataOpera::~CQxXilinxCalibDataOpera() { SafeRelease(&m_pIExecuter); }

bool CQxXilinxCalibDataOpera::Init(int32_t nSubKind, uint32_t nHostLinkSpeed, CQxXilinxEyeCmdExecuter* pIExecuter,
                                   IQxDeviceAppDataStore*, const SQxVideoResolution* pResolution,
                                   const uint32_t* pnCapability)
{
    if (pIExecuter == nullptr) {
        return false;
    }
    m_nSubKind = nSubKind;
    m_nHostLinkSpeed = nHostLinkSpeed;
    m_pIExecuter = pIExecuter;
    m_pIExecuter->AddRef();
    if (pResolution != nullptr) {
        m_sResolution = *pResolution;
    }
    if (pnCapability != nullptr) {
        m_nCapability = *pnCapability;
    }
    return true;
}

int CQxXilinxCalibDataOpera::ReadMapData(bool bLeft, void* pBuffer, int32_t nSize)
{
    if (pBuffer == nullptr || nSize < 0) {
        return kNullInput;
    }
    return QxXilinxReadMapData(m_pIExecuter, m_nSubKind, m_nCapability, bLeft, pBuffer, static_cast<uint32_t>(nSize));
}

int CQxXilinxCalibDataOpera::ReadCenterMapData(void* pBuffer, uint32_t nSize)
{
    if (pBuffer == nullptr) {
        return kNullInput;
    }
    if ((m_nCapability & kCapCenterMapQuery) == kCapCenterMapQuery) {
        uint8_t byLink[4];
        uint32_t nLink = kFastLinkSpeed;
        if (m_pIExecuter->ReadReg(kRegHeadLinkSpeed, byLink, sizeof(byLink)) == 0) {
            nLink = QxWire::GetU32LE(byLink);
        }
        if (m_nHostLinkSpeed != 0 && m_nHostLinkSpeed < nLink) {
            nLink = m_nHostLinkSpeed;
        }
        if (nLink == kFastLinkSpeed) {
            uint8_t byPayload[8];
            QxWire::PutU32LE(byPayload, 1);
            QxWire::PutU32LE(byPayload + 4, 3);  // 3: the centre map
            QxRef<IQxMemBlock> pReply;
            if (m_pIExecuter->SendCommand(keXilinxCmd_CalibMap, byPayload, sizeof(byPayload), pReply.Out()) == 0 &&
                pReply) {
                SQxMemBlockInfo sInfo{};
                bool bWhole = false;
                if (pReply->Lock(&sInfo)) {
                    // A shorter answer would leave the end of the table stale: take the area instead.
                    bWhole = sInfo.nLength >= nSize;
                    if (bWhole) {
                        std::memcpy(pBuffer, sInfo.pData, nSize);
                    }
                    pReply->Unlock();
                }
                if (bWhole) {
                    return 0;
                }
            }
        }
    }
    if ((m_nCapability & kXilinxCapAreaByNumber) != 0) {
        uint8_t byPrefix[4];
        QxWire::PutU32LE(byPrefix, 2);  // 2: read
        return ReadDataArea(m_pIExecuter, kCenterMapNumber, pBuffer, nSize, byPrefix, sizeof(byPrefix),
                            keXilinxCmd_NumberedArea);
    }
    return ReadDataArea(m_pIExecuter, kCenterMapArea, pBuffer, nSize, nullptr, 0, keXilinxCmd_ReadDataArea);
}

int CQxXilinxCalibDataOpera::SetRGBCalibCamInfo(const void* pData)
{
    return pData == nullptr ? kNullInput : m_pIExecuter->WriteReg(kRegRGBCamInfo, pData, kRGBCamInfoBytes);
}

int CQxXilinxCalibDataOpera::GetRGBCalibCamInfo(void* pBuffer)
{
    return pBuffer == nullptr ? kNullInput : m_pIExecuter->ReadReg(kRegRGBCamInfo, pBuffer, kRGBCamInfoBytes);
}

int CQxXilinxCalibDataOpera::SetRGBCalibRTMatrixData(const void* pData)
{
    return pData == nullptr ? kNullInput : m_pIExecuter->WriteReg(kRegRGBRTMatrix, pData, kRGBRTMatrixBytes);
}

int CQxXilinxCalibDataOpera::GetRGBCalibRTMatrixData(void* pBuffer)
{
    return pBuffer == nullptr ? kNullInput : m_pIExecuter->ReadReg(kRegRGBRTMatrix, pBuffer, kRGBRTMatrixBytes);
}

bool QxCreateXilinxCalibDataOpera(int32_t nSubKind, uint32_t nHostLinkSpeed, CQxXilinxEyeCmdExecuter* pIExecuter,
                                  IQxDeviceAppDataStore* pIDataStore, const SQxVideoResolution* pResolution,
                                  const uint32_t* pnCapability, IQxDeviceCalibDataOpera** ppICalibData)
{
    if (ppICalibData == nullptr) {
        return false;
    }
    *ppICalibData = nullptr;
    auto* p = new CQxXilinxCalibDataOpera();
    if (!p->Init(nSubKind, nHostLinkSpeed, pIExecuter, pIDataStore, pResolution, pnCapability)) {
        p->Release();
        return false;
    }
    *ppICalibData = p;
    return true;
}
