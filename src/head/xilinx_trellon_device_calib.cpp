// Calibration maps, the calibration-ROI switch, the sub-device accessors and the colour
// projection of the head device.
#include <cstring>
#include <vector>

#include "head/features/device_calib_data_opera.h"
#include "head/features/rgb_camera.h"
#include "head/features/swing_motor_device.h"
#include "head/frames/camera_data_file.h"
#include "head/frames/xilinx_point_convertor.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_reg_value.h"
#include "head/xilinx_trellon_device.h"
#include "head/features/xilinx_hardware_laser_algo.h"
#include "kernel/detect_utils.h"
#include "kernel/log.h"
#include "kernel/map_data.h"
#include "kernel/safe.h"

using QxLogUtils::PrintLog;

namespace {

constexpr uint32_t kCapCalibROI = 0x100;
constexpr uint32_t kRegCalibROIFlag = 0x100090;
// Only whether this register can be read matters to _CreateCalibMap; the value that comes back is
// not looked at.
constexpr uint32_t kRegMapTranspose = 0x3000D8;
// Four floats of 4 bytes; the matrix below is twelve floats, 48 bytes. EnableOutputColor2D unpacks
// both with these counts.
constexpr uint32_t kRGBCamInfoBytes = 16;
constexpr uint32_t kRGBRTMatrixBytes = 48;

// Shared exit for the accessors. On success the caller owns one added reference and must release
// it. Without an object the output is set to null and the result is false, so the caller never
// keeps a stale pointer.
template <typename T>
bool HandOut(T* p, T** pp)
{
    if (pp == nullptr) {
        return false;
    }
    *pp = p;
    if (p == nullptr) {
        return false;
    }
    p->AddRef();
    return true;
}

}  // namespace

// ---- Sub-devices ---------------------------------------------------------------------------

bool CQxXilinxTrellonDevice::GetSwingMotorDevice(IQxSwingMotorDevice** ppISwingMotor)
{
    return HandOut(m_pISwingMotor, ppISwingMotor);
}

bool CQxXilinxTrellonDevice::GetRGBCamera(IQxRGBCamera** ppIRGBCamera)
{
    return HandOut(m_pIRGBCamera, ppIRGBCamera);
}

bool CQxXilinxTrellonDevice::GetDeviceCalibDataOpera(IQxDeviceCalibDataOpera** ppICalibData)
{
    return HandOut(m_pICalibDataOpera, ppICalibData);
}

bool CQxXilinxTrellonDevice::GetHardwareLaserAlgo(IQxHardwareLaserAlgo** ppILaserAlgo)
{
    // The cast gives both arguments the same interface type; otherwise the template could not
    // deduce a single T.
    return HandOut(static_cast<IQxHardwareLaserAlgo*>(m_pILaserAlgo), ppILaserAlgo);
}

void CQxXilinxTrellonDevice::_SetRGBCameraForTest(IQxRGBCamera* pICamera)
{
    // The new object gains its reference before the old one loses its own. If both are the same
    // object, the reverse order could destroy it in between.
    SafeAddRef(pICamera);
    SafeRelease(&m_pIRGBCamera);
    m_pIRGBCamera = pICamera;
}

void CQxXilinxTrellonDevice::_SetSwingMotorForTest(IQxSwingMotorDevice* pISwingMotor)
{
    SafeAddRef(pISwingMotor);
    SafeRelease(&m_pISwingMotor);
    m_pISwingMotor = pISwingMotor;
}

void CQxXilinxTrellonDevice::_DropLaserAlgoForTest() { SafeRelease(&m_pILaserAlgo); }

// ---- Calibration maps ----------------------------------------------------------------------

void CQxXilinxTrellonDevice::TransposeMapData(const uint8_t* pSource, uint8_t* pDestination, uint32_t nMapW,
                                              uint32_t nMapH)
{
    // The source holds nMapW runs of nMapH entries, the destination nMapH rows of nMapW. With a
    // map 3 wide and 2 high, the entry for x = 1, y = 0 moves from index 2 to index 1. The buffers
    // must not overlap, because entries would be overwritten before they are read.
    for (uint32_t x = 0; x < nMapW; ++x) {
        for (uint32_t y = 0; y < nMapH; ++y) {
            const uint8_t* pFrom = pSource + (static_cast<size_t>(x) * nMapH + y) * kQxMapEntryBytes;
            uint8_t* pTo = pDestination + (static_cast<size_t>(y) * nMapW + x) * kQxMapEntryBytes;
            std::memcpy(pTo, pFrom, kQxMapEntryBytes);
        }
    }
}

// Builds the map once, on demand, and returns at once when it exists. It reports no result, so
// callers test m_pIMapData afterwards. GetMapData, GetCalibResolution and _SetCalibROIEnable all
// hold m_oOperationMutex while it runs.
void CQxXilinxTrellonDevice::_CreateCalibMap()
{
    if (m_pIMapData != nullptr || m_pIMemPool == nullptr) {
        return;
    }
    const uint32_t nMapSize = _CalibMapSize();
    if (nMapSize == 0) {
        return;
    }
    QxRef<IQxMemBlock> pLeft;
    QxRef<IQxMemBlock> pRight;
    bool bFromFile = false;
    char szPath[256] = {};
    // With local loading on, the cache file is tried first and the device is asked only on a miss.
    // If no file name can be made, the maps still come from the device but are not stored.
    if (m_bLocalMapDataLoad) {
        QxEnsureMapDataDir("CQxXilinxTrellonDevice::_CreateCalibMap()");
        const bool bNamed = QxMakeMapCacheFileName(m_sDeviceInfo, "_SMap.dat", szPath, sizeof(szPath));
        if (bNamed && m_pIMemPool->RequestBlock(nMapSize, pLeft.Out()) && m_pIMemPool->RequestBlock(nMapSize, pRight.Out())) {
            SQxMemBlockInfo sLeft{};
            SQxMemBlockInfo sRight{};
            if (pLeft->Lock(&sLeft)) {
                if (pRight->Lock(&sRight)) {
                    bFromFile = QxReadCameraDataFile(szPath, sLeft.pData, nMapSize, sRight.pData, nMapSize);
                    pRight->Unlock();
                }
                pLeft->Unlock();
            }
        }
        // Blocks from a failed file read are dropped, so their contents cannot pass for a map. If
        // the device query then fails too, the check for missing blocks further down ends the
        // method.
        if (!bFromFile) {
            pLeft.Reset();
            pRight.Reset();
            if (_QueryCalibMapBlocks(pLeft.Out(), pRight.Out()) && bNamed) {
                SQxMemBlockInfo sLeft{};
                SQxMemBlockInfo sRight{};
                if (pLeft->Lock(&sLeft)) {
                    if (pRight->Lock(&sRight)) {
                        // The maps are stored as the device delivered them, before the
                        // transposition below. A later load from the file then goes through the
                        // same transposition step as a fresh query.
                        QxWriteCameraDataFile(szPath, sLeft.pData, nMapSize, sRight.pData, nMapSize);
                        pRight->Unlock();
                    }
                    pLeft->Unlock();
                }
            }
        }
    } else {
        _QueryCalibMapBlocks(pLeft.Out(), pRight.Out());
    }
    if (!pLeft || !pRight) {
        return;
    }
    // A head that has the transpose register delivers its maps column after column.
    uint8_t byAnswer[4];
    if (m_pICmdExecuter != nullptr && m_pICmdExecuter->ReadReg(kRegMapTranspose, byAnswer, sizeof(byAnswer)) == 0) {
        // One map entry stands for a scale step of pixels: a width of 1280 with a scale of 8 gives
        // 160 columns. Both scales must be nonzero, and nMapW * nMapH entries must fit in
        // nMapSize, the size of the buffers used below.
        const uint32_t nMapW = static_cast<uint32_t>(m_sOriResolution.nWidth) / static_cast<uint32_t>(m_nMapScaleX);
        const uint32_t nMapH = static_cast<uint32_t>(m_sOriResolution.nHeight) / static_cast<uint32_t>(m_nMapScaleY);
        std::vector<uint8_t> vetTemp(nMapSize);
        for (IQxMemBlock* pIBlock : {pLeft.Get(), pRight.Get()}) {
            SQxMemBlockInfo sInfo{};
            if (pIBlock->Lock(&sInfo)) {
                // A block shorter than a full map is left as it is, since the copy would read past
                // its end. The copy in vetTemp is needed because the transposition cannot run in
                // place.
                if (sInfo.nLength >= nMapSize) {
                    std::memcpy(vetTemp.data(), sInfo.pData, nMapSize);
                    TransposeMapData(vetTemp.data(), sInfo.pData, nMapW, nMapH);
                }
                pIBlock->Unlock();
            }
        }
    }
    QxRef<IQxMapDataStore> pStore;
    if (QxCreateMapStore(static_cast<uint32_t>(m_sOriResolution.nWidth), static_cast<uint32_t>(m_sOriResolution.nHeight),
                         static_cast<uint32_t>(m_nMapScaleX), static_cast<uint32_t>(m_nMapScaleY), pStore.Out())) {
        IQxMapData* pIMap = nullptr;
        if (pStore->CreateMapData(pLeft.Get(), pRight.Get(), kQxMapModeFixedQ10, m_pIMemPool, &pIMap)) {
            _SetMap(pIMap);
            pIMap->GetResolution(&m_sCalibResolution);
        }
    }
}

// Moves the output resolution and the ROIs to calibrated or plain mode. It returns 0 on every
// path, even when no map could be made; the flag register and m_bCalibROIFlag are left to
// _SetCalibROIEnable.
int CQxXilinxTrellonDevice::_SwitchCalibROI(bool bEnable)
{
    if ((m_nCapability & kCapCalibROI) != 0 && bEnable) {
        _CreateCalibMap();
        if (m_pIMapData != nullptr) {
            PrintLog(QxLogUtils::keLogInfo, "Create Map Data");
            // Read again because _CreateCalibMap returns early when the map already exists and
            // then does not refresh this member.
            m_pIMapData->GetResolution(&m_sCalibResolution);
            {
                // The size and its set flag change together under the lock. The scope ends before
                // the ROI work, so the lock is not held while the device may be configured.
                std::lock_guard<std::mutex> guard(m_oResolutionLock);
                m_sOutputResolution = m_sCalibResolution;
                m_bOutputResolutionSet = true;
            }
            SQxLdROIRect sLeft = m_sCalibROI[0];
            SQxLdROIRect sRight = m_sCalibROI[1];
            uint32_t nMinWidth = static_cast<uint32_t>(m_nROIFormatParam);
            // Works on copies of both ROIs and on the width parameter, which is passed by address
            // and stored back together with them.
            QxDetectUtils::FormatDetectROI(&m_sCalibResolution, &sLeft, &sRight, 0, m_sDeviceInfo.nModelCode, false,
                                           &nMinWidth);
            m_nROIFormatParam = static_cast<int32_t>(nMinWidth);
            m_sCalibROI[0] = sLeft;
            m_sCalibROI[1] = sRight;
            SQxLdROIRect sSensor[2];
            // Converts the calibrated ROIs to sensor ROIs for comparison only. The device is
            // configured again just when one side differs from the ROI in use, and it is given the
            // calibrated pair, not the converted one.
            _FormatCalibROI(sLeft, sRight, &sSensor[0], &sSensor[1], -1, -1);
            if (std::memcmp(&sSensor[0], &m_sLeftROI, sizeof(SQxLdROIRect)) != 0 ||
                std::memcmp(&sSensor[1], &m_sRightROI, sizeof(SQxLdROIRect)) != 0) {
                _ConfigDetectROI(sLeft, sRight, false);
            }
        } else {
            std::lock_guard<std::mutex> guard(m_oResolutionLock);
            // Without a map only the binning state is brought in line; the output resolution keeps
            // its previous value.
            m_bBinResolution = m_bBinMode;
            PrintLog(QxLogUtils::keLogInfo, "Create Map Data Failed");
        }
        return 0;
    }
    PrintLog(QxLogUtils::keLogInfo, "Calib ROI %d", bEnable ? 1 : 0);
    std::lock_guard<std::mutex> guard(m_oResolutionLock);
    m_bBinResolution = m_bBinMode;
    // Plain mode: m_sResolution with binning on, m_sOriResolution with it off.
    m_sOutputResolution = m_bBinResolution ? m_sResolution : m_sOriResolution;
    m_bOutputResolutionSet = true;
    return 0;
}

int CQxXilinxTrellonDevice::_SetCalibROIEnable(bool bEnable)
{
    if ((m_nCapability & kCapCalibROI) == 0) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // The switch rewrites the calibration ROIs, the map and the output resolution.
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    if (bEnable == m_bCalibROIFlag) {
        return 0;
    }
    // The switch runs under the old flag: enabling sets the ROI through the sensor path.
    _SwitchCalibROI(bEnable);
    const int nResult = _WriteU32(kRegCalibROIFlag, bEnable ? 1u : 0u);
    // The flag follows only a successful register write. After a failed write it keeps the old
    // value, so a repeated call is not taken for a switch already made.
    if (nResult == 0) {
        m_bCalibROIFlag = bEnable;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::GetCalibResolution(SQxVideoResolution* pResolution)
{
    if (pResolution == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    // The first call may load the whole map, from file or device. When none can be had, the method
    // still returns 0 and hands out 0 x 0, so callers have to look at the size.
    _CreateCalibMap();
    if (m_pIMapData == nullptr) {
        *pResolution = SQxVideoResolution{0, 0};
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::GetCalibResolution: m_pIMapData is nullptr");
        return 0;
    }
    return m_pIMapData->GetResolution(pResolution);
}

bool CQxXilinxTrellonDevice::GetMapData(IQxMapData** ppIMapData)
{
    if (ppIMapData == nullptr) {
        return false;
    }
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    _CreateCalibMap();
    // The reference is added while the operation lock is still held, so a thread that takes the
    // same lock cannot replace the map between the lookup and the AddRef.
    return HandOut(m_pIMapData, ppIMapData);
}

int CQxXilinxTrellonDevice::GetCalibROI(SQxLdROIRect* pLeftROI, SQxLdROIRect* pRightROI)
{
    if (pLeftROI == nullptr || pRightROI == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pLeftROI = m_sCalibROI[0];
    *pRightROI = m_sCalibROI[1];
    return 0;
}

int CQxXilinxTrellonDevice::UpdateCalibROI()
{
    // With calibration ROIs off there is nothing to send again, and that counts as success.
    if (!m_bCalibROIFlag) {
        return 0;
    }
    const SQxLdROIRect sLeft = m_sCalibROI[0];
    const SQxLdROIRect sRight = m_sCalibROI[1];
    return _ConfigDetectROI(sLeft, sRight, m_pIMapData == nullptr);
}

// ---- Colour output and projection ----------------------------------------------------------

int CQxXilinxTrellonDevice::EnableOutputColor2D(bool bEnable)
{
    // Side-capture heads never offer colour 2D output; it needs the colour camera.
    if (m_bSupportSideCapture || m_pIRGBCamera == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // A repeated enable stops here and does not read the calibration data again; switching off and
    // on does.
    if (bEnable == m_bOutputColor2D) {
        return 0;
    }
    if (bEnable) {
        if (m_pICalibDataOpera == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        uint8_t byCamInfo[kRGBCamInfoBytes] = {};
        uint8_t byRT[kRGBRTMatrixBytes] = {};
        int nResult = m_pICalibDataOpera->GetRGBCalibCamInfo(byCamInfo);
        if (nResult == 0) {
            nResult = m_pICalibDataOpera->GetRGBCalibRTMatrixData(byRT);
        }
        // Both reads must succeed before the convertor or the flag is touched, so a failure leaves
        // the output mode as it was.
        if (nResult != 0) {
            return nResult;
        }
        // The convertor is created once and survives disabling. A later enable only gives it fresh
        // parameters, and CalcColor2DFrom3D and GetRGBCalibParam keep working while colour output
        // is off.
        if (m_pPointConvertor == nullptr &&
            !QxCreateXilinxPointConvertor(m_pIRGBCamera, m_pICalibDataOpera, &m_pPointConvertor, m_bLocalMapDataLoad,
                                          &m_sDeviceInfo)) {
            return QXLD_E_FAILED;
        }
        float fCamInfo[4];
        float fRT[12];
        for (uint32_t i = 0; i < 4; ++i) {
            fCamInfo[i] = QxRegValue::Get<float>(byCamInfo + 4 * i);
        }
        // Value i starts at byte 4 * i, so the last one, i = 11, takes bytes 44 to 47 of the 48.
        for (uint32_t i = 0; i < 12; ++i) {
            fRT[i] = QxRegValue::Get<float>(byRT + 4 * i);
        }
        m_pPointConvertor->SetRGBCalibParam(fCamInfo, fRT);
    }
    m_bOutputColor2D = bEnable;
    return 0;
}

int CQxXilinxTrellonDevice::CalcColor2DFrom3D(const SQxLd3DPoint* pPoint, int32_t* pnPixel)
{
    if (m_pPointConvertor == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pPoint == nullptr || pnPixel == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // The convertor delivers unsigned pixels, while callers expect signed ones, so the pair goes
    // through a local array. pnPixel needs room for two values.
    uint32_t nPixel[2];
    m_pPointConvertor->CalcColor2DFrom3D(*pPoint, nPixel);
    pnPixel[0] = static_cast<int32_t>(nPixel[0]);
    pnPixel[1] = static_cast<int32_t>(nPixel[1]);
    return 0;
}

int CQxXilinxTrellonDevice::GetRGBCalibParam(float* pfCameraMatrix, float* pfRTMatrix, int32_t* pnMapSize,
                                             void** ppMapData)
{
    if (m_pPointConvertor == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pfCameraMatrix == nullptr || pfRTMatrix == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    float fCam[4];
    m_pPointConvertor->GetRGBCalibParam(fCam, pfRTMatrix);
    // Spreads the four values into a 3 x 3 matrix, row by row. For example 800, 320, 810, 240
    // become 800 0 320, then 0 810 240, then 0 0 1. pfCameraMatrix needs room for nine floats.
    const float fMatrix[9] = {fCam[0], 0.0f, fCam[1], 0.0f, fCam[2], fCam[3], 0.0f, 0.0f, 1.0f};
    std::memcpy(pfCameraMatrix, fMatrix, sizeof(fMatrix));
    // Adds the bottom row 0 0 0 1, which turns the twelve calibration values into a full 4 x 4
    // matrix. pfRTMatrix therefore needs room for sixteen floats.
    pfRTMatrix[12] = 0.0f;
    pfRTMatrix[13] = 0.0f;
    pfRTMatrix[14] = 0.0f;
    pfRTMatrix[15] = 1.0f;
    static_assert(sizeof(int32_t) == sizeof(uint32_t));
    // The cast is allowed because a signed type and its unsigned counterpart may alias. Both
    // matrices are already filled at this point, even if the map request returns an error.
    return m_pPointConvertor->GetRGBMapData(reinterpret_cast<uint32_t*>(pnMapSize), ppMapData);
}

void CQxXilinxTrellonDevice::ReleaseRGBMapData(void** ppMapData)
{
    // Without a convertor the call does nothing and leaves *ppMapData unchanged. The release
    // itself is a static function and uses no state of the convertor object.
    if (m_pPointConvertor != nullptr) {
        CQxXilinxPointConvertor::ReleaseRGBMapData(ppMapData);
    }
}
