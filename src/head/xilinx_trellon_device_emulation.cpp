// Emulation mode: loading a calibration directory into the head, pushing image pairs for it
// to process, and the single-camera laser-plane fit from live detections.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "head/emulation_files.h"
#include "head/features/device_calib_data_opera.h"
#include "head/features/hardware_laser_algo.h"
#include "head/features/rgb_camera.h"
#include "head/features/xilinx_hardware_laser_algo.h"
#include "head/frames/trellon_result_block.h"
#include "head/wire_bytes.h"
#include "head/xilinx_reg_value.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/files_utils.h"
#include "kernel/image_convert_utils.h"
#include "kernel/image_process.h"
#include "kernel/image_utils.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

using QxLogUtils::PrintLog;

namespace {

constexpr uint32_t kRegEmulationImages = 0x100238;
// ConfigEmulationParam returns this after it has written a new resolution. None of the calibration
// data has been loaded by then, so the caller restarts the camera and calls again.
constexpr int kResolutionChanged = -79914;
constexpr int kPlaneNotFitted = -79989;
// Sixteen 32-bit words make up the header, 16 * 4 = 64 bytes. The header array in
// PushEmulationDetectImageData has to keep that count.
constexpr uint32_t kPushHeaderBytes = 64;
constexpr int kLaserPlaneFrames = 10;
constexpr uint32_t kImageTypeGrey = 7;
constexpr int32_t kRotateType = 1;

// IsFileExist answers 0 when the file is there, so the test is turned into a plain bool here.
bool Exists(const std::string& str) { return QxFilesUtils::IsFileExist(str.c_str()) == 0; }

// A loaded, converted and turned bitmap, locked while the object lives.
class CQxPushImage {
public:
    // The body runs before the members are destroyed, so the surface is unlocked while m_pISurface
    // still holds it. After a failed Load nothing is locked and nothing is unlocked.
    ~CQxPushImage()
    {
        if (m_bLocked) {
            m_pISurface->Unlock();
        }
    }
    // Returns 0 with the surface locked, or an error with no lock held. Call it once per object,
    // because the single flag can account for only one lock.
    int Load(const std::string& strPath, IQxSurfacePool* pIPool)
    {
        QxRef<IQxSurface> pILoaded;
        const int nResult = QxImageUtils::LoadImage(strPath.c_str(), pIPool, pILoaded.Out());
        if (nResult != 0) {
            return nResult;
        }
        QxRef<IQxSurface> pIGrey;
        if (!QxImageConvertUtils::ConvertImage(kImageTypeGrey, pIPool, pILoaded.Get(), pIGrey.Out())) {
            pIGrey = QxRef<IQxSurface>::Share(pILoaded.Get());  // already grey
        }
        // The surface is tested as well as the result, since the next step locks it through this
        // pointer.
        if (QxImageUtils::RotateImage(pIGrey.Get(), kRotateType, pIPool, m_pISurface.Out()) != 0 || !m_pISurface) {
            return QXLD_E_FAILED;
        }
        if (!m_pISurface->Lock(&m_sLock)) {
            return QXLD_E_FAILED;
        }
        m_bLocked = true;
        return 0;
    }
    const SQxSurfaceLock& Locked() const { return m_sLock; }
    // Pixels row after row without the row padding.
    void AppendPixels(std::vector<uint8_t>& vet) const
    {
        // Row length without padding, at one byte per channel: with a width of 1280, one channel
        // and a pitch of 1344, 1280 bytes are copied and the 64 after them are skipped.
        const uint32_t nRow = m_sLock.nFrameWidth * m_sLock.nChannels;
        for (uint32_t r = 0; r < m_sLock.nFrameHeight; ++r) {
            const uint8_t* p = m_sLock.pData + static_cast<size_t>(r) * m_sLock.nPitch;
            vet.insert(vet.end(), p, p + nRow);
        }
    }

private:
    QxRef<IQxSurface> m_pISurface;
    SQxSurfaceLock m_sLock{};
    bool m_bLocked = false;
};

}  // namespace

// Writes the calibration in a fixed order: resolution, 3D reference, ROIs, algorithm parameters, Q
// matrix, maps, swing planes and colour camera data. The verilog parameter file is required, while
// the other files are skipped when absent. The first failing write ends the call, and what was
// written before it stays in the head.
int CQxXilinxTrellonDevice::ConfigEmulationParam(const char* szEmulationDir, const char* szCalibDir,
                                                 const char* szParamPrefix, OtherParam* pOtherParam)
{
    QxRef<IQxHardwareLaserAlgo> pIAlgo;
    // Every step that ends the call goes through here.
    auto fnEnd = [&](int nResult) {
        pIAlgo.Reset();
        PrintLog(QxLogUtils::keLogDebug, "ConfigEmulationParam End %d", nResult);
        return nResult;
    };
    bool bEmulation = false;
    int nResult = IsEnableEmulationMode(&bEmulation);
    if (nResult != 0) {
        return fnEnd(nResult);
    }
    if (!bEmulation) {
        return fnEnd(-1);
    }
    if (szEmulationDir == nullptr || szCalibDir == nullptr || szParamPrefix == nullptr) {
        return fnEnd(QXLD_E_INVALID_ARG);
    }
    // DoesDirExist also gives 0 for success. The data is read from szCalibDir and szParamPrefix;
    // szEmulationDir only has to exist.
    if ((nResult = QxFilesUtils::DoesDirExist(szEmulationDir)) != 0 ||
        (nResult = QxFilesUtils::DoesDirExist(szCalibDir)) != 0) {
        return fnEnd(nResult);
    }
    const std::string strDir(szCalibDir);
    // The pointer may stay empty. It is tested at each use, because only the swing plane table
    // cannot do without it.
    GetHardwareLaserAlgo(pIAlgo.Out());

    const std::string strOther = strDir + "/Other.txt";
    if (Exists(strOther)) {
        SQxVideoResolution sWanted{};
        OtherParam sScratch{};
        QxDebugUtils::LoadOtherParam(strOther.c_str(), &sWanted, pOtherParam != nullptr ? pOtherParam : &sScratch);
        // A zero width or height means that Other.txt asks for no particular size, and the current
        // resolution is kept.
        if (sWanted.nWidth != 0 && sWanted.nHeight != 0) {
            SQxVideoResolution sNow{};
            if ((nResult = GetEmulationResolution(&sNow)) != 0) {
                PrintLog(QxLogUtils::keLogError, "获取分辨率失败 %d", nResult);
                return fnEnd(nResult);
            }
            // Writing only on a difference lets the call after the restart get past this point:
            // the sizes then match and loading goes on.
            if (sNow.nWidth != sWanted.nWidth || sNow.nHeight != sWanted.nHeight) {
                if ((nResult = ConfigEmulationResolution(&sWanted)) != 0) {
                    PrintLog(QxLogUtils::keLogError, "设置分辨率失败 %d", nResult);
                    return fnEnd(nResult);
                }
                PrintLog(QxLogUtils::keLogDebug, "设置分辨率成功，需要重启相机");
                return fnEnd(kResolutionChanged);
            }
        }
    }

    SQxVerilogPara sPara{};
    if ((nResult = _LoadVerilogParamFile(szParamPrefix, &sPara)) != 0) {
        PrintLog(QxLogUtils::keLogError, "加载数据文件失败 %d", nResult);
        return fnEnd(nResult);
    }
    // The words come from the lines with index 10 to 12 of the parameter file. They are read as
    // unsigned and made signed here, so a line "-1024" arrives as 4294966272 and becomes -1024
    // again.
    const int32_t nRefs[3] = {static_cast<int32_t>(sPara.nWord[2]), static_cast<int32_t>(sPara.nWord[3]),
                              static_cast<int32_t>(sPara.nWord[4])};
    m_pFrameParamData->SetConvertParamInts(nRefs);
    // The integers are fixed point with 1024 steps to the unit: 2560 becomes 2.5 and -1024 becomes
    // -1.0. The third reference is written as 0.0, though SetConvertParamInts gets all three
    // integers.
    const double dRef[3] = {static_cast<double>(static_cast<float>(nRefs[0]) / 1024.0f),
                            static_cast<double>(static_cast<float>(nRefs[1]) / 1024.0f), 0.0};
    uint8_t byRef[24];
    for (uint32_t i = 0; i < 3; ++i) {
        QxRegValue::Put<double>(byRef + 8 * i, dRef[i]);
    }
    nResult = m_pICalibDataOpera != nullptr ? m_pICalibDataOpera->Write3DRef(byRef) : QXLD_E_NOT_OPEN;
    if (nResult != 0) {
        PrintLog(QxLogUtils::keLogError, "设置Ref3D失败 %d", nResult);
        return fnEnd(nResult);
    }
    SQxLdROIRect sROIs[4];
    for (uint32_t i = 0; i < 4; ++i) {
        // Each ROI takes four words from word 5 on: 5 to 8, 9 to 12, 13 to 16 and 17 to 20. The
        // file gives position and size, the rectangle wants both edges: x 100, y 50, w 640, h 480
        // becomes {100, 740, 50, 530}.
        const int32_t x = static_cast<int32_t>(sPara.nWord[5 + 4 * i]);
        const int32_t y = static_cast<int32_t>(sPara.nWord[6 + 4 * i]);
        const int32_t w = static_cast<int32_t>(sPara.nWord[7 + 4 * i]);
        const int32_t h = static_cast<int32_t>(sPara.nWord[8 + 4 * i]);
        sROIs[i] = SQxLdROIRect{x, x + w, y, y + h};
    }
    if ((nResult = _WriteROIBlock(sROIs)) != 0) {
        PrintLog(QxLogUtils::keLogError, "设置ROI失败 %d", nResult);
        return fnEnd(nResult);
    }

    const std::string strAlgo = strDir + "/AlgoParamFile.txt";
    // Neither a missing file nor a missing algorithm object is an error here.
    if (pIAlgo && Exists(strAlgo)) {
        pIAlgo->LoadAlgoParamFile(strAlgo.c_str());
    }
    double dQ[16];
    // When the matrix cannot be loaded, SetImageCalibMatrix is not called and the matrix in use
    // stays.
    if (QxMatrixUtils::LoadQMatrix((strDir + "/ForeQMatrix.xml").c_str(), dQ)) {
        if ((nResult = SetImageCalibMatrix(dQ)) != 0) {
            PrintLog(QxLogUtils::keLogError, "设置Q矩阵失败 %d", nResult);
            return fnEnd(nResult);
        }
    }

    // One buffer serves all four maps, as each loader clears it before filling it.
    std::vector<uint8_t> vetMap;
    // One row for each map file. szLog takes the byte count and six integers and is used for the
    // forward maps only, which is why the fitting rows can leave it null.
    struct SQxMapFile {
        const char* szName;
        bool bLeft;
        bool bFitting;
        const char* szLog;
        const char* szError;
    };
    const SQxMapFile sMaps[] = {
        {"/ForwardMapDataLeft.txt", true, false, "LeftMap[%d]%d,%d,%d,%d,%d,%d", "存储左前项MAP失败 %d"},
        {"/ForwardMapDataRight.txt", false, false, "RightMap[%d]%d,%d,%d,%d,%d,%d", "存储右前项MAP失败 %d"},
        {"/fittingMapL.txt", true, true, nullptr, "存储左Map系数表数据失败 %d"},
        {"/fittingMapR.txt", false, true, nullptr, "存储右Map系数表数据失败 %d"},
    };
    for (const SQxMapFile& s : sMaps) {
        const std::string strPath = strDir + s.szName;
        const int32_t nBytes = s.bFitting ? _LoadFittingMapFile(strPath.c_str(), vetMap)
                                          : _LoadForwardMapFile(strPath.c_str(), vetMap);
        // A missing or empty map is passed over, so a directory may hold just some of the four.
        if (nBytes <= 0) {
            continue;
        }
        if (!s.bFitting) {
            int32_t nFirst[6] = {};
            // A forward map has 8 bytes per line, two fixed-point values. The size test keeps
            // short maps in bounds: one line fills two values and the other four are logged as 0.
            for (uint32_t i = 0; i < 6 && 4 * (i + 1) <= vetMap.size(); ++i) {
                nFirst[i] = static_cast<int32_t>(QxWire::GetU32LE(vetMap.data() + 4 * i));
            }
            PrintLog(QxLogUtils::keLogDebug, s.szLog, nBytes, nFirst[0], nFirst[1], nFirst[2], nFirst[3], nFirst[4],
                     nFirst[5]);
        }
        if (m_pICalibDataOpera == nullptr) {
            nResult = QXLD_E_NOT_OPEN;
        } else if (s.bFitting) {
            nResult = m_pICalibDataOpera->WriteSparseMapData(false, s.bLeft, vetMap.data(), nBytes);
        } else {
            nResult = m_pICalibDataOpera->WriteMapData(s.bLeft, vetMap.data(), static_cast<uint32_t>(nBytes));
        }
        if (nResult != 0) {
            PrintLog(QxLogUtils::keLogError, s.szError, nResult);
            return fnEnd(nResult);
        }
    }

    float fAngleStep = 0.0f;
    std::vector<SQxPanelCalibData> vetPanel;
    if (QxDebugUtils::LoadStaticPanelParam((strDir + "/AlgoSwingPlaneTable.txt").c_str(), &fAngleStep, &vetPanel) &&
        !vetPanel.empty()) {
        // Once a table with entries has been read, a missing algorithm object is an error, unlike
        // for AlgoParamFile.txt above.
        nResult = pIAlgo ? pIAlgo->SetSwingPanelCalibData(vetPanel.data(), static_cast<uint32_t>(vetPanel.size()),
                                                          fAngleStep)
                         : QXLD_E_NOT_OPEN;
        if (nResult != 0) {
            PrintLog(QxLogUtils::keLogError, "存储静态面标定数据失败 %d", nResult);
            return fnEnd(nResult);
        }
    }

    const std::string strRGBCalib = strDir + "/RGBCalibParam.txt";
    float fCamInfo[4] = {};
    float fRT[12] = {};
    if (Exists(strRGBCalib) && QxDebugUtils::LoadRGBCalibParam(strRGBCalib.c_str(), fCamInfo, fRT)) {
        // Sizes follow from 4-byte floats: 4 * 4 = 16 bytes of camera values and 12 * 4 = 48 bytes
        // of matrix.
        uint8_t byCam[16];
        uint8_t byRT[48];
        for (uint32_t i = 0; i < 4; ++i) {
            QxRegValue::Put<float>(byCam + 4 * i, fCamInfo[i]);
        }
        for (uint32_t i = 0; i < 12; ++i) {
            QxRegValue::Put<float>(byRT + 4 * i, fRT[i]);
        }
        nResult = m_pICalibDataOpera != nullptr ? m_pICalibDataOpera->SetRGBCalibCamInfo(byCam) : QXLD_E_NOT_OPEN;
        if (nResult != 0) {
            PrintLog(QxLogUtils::keLogError, "写入RGB 标定数据失败 %d", nResult);
            return fnEnd(nResult);
        }
        // The pointer needs no test here, since a null one has already ended the call through
        // QXLD_E_NOT_OPEN.
        if ((nResult = m_pICalibDataOpera->SetRGBCalibRTMatrixData(byRT)) != 0) {
            PrintLog(QxLogUtils::keLogError, "写入RGB矩阵数据数据失败 %d", nResult);
            return fnEnd(nResult);
        }
    }

    const std::string strASync = strDir + "/RGBASyncParam.txt";
    float fBase = 0.0f;
    float fMiddle[2] = {};
    float fMaximum[2] = {};
    int32_t nDivisor = 0;
    if (m_pIRGBCamera != nullptr && Exists(strASync) &&
        QxDebugUtils::LoadRGBASyncParam(strASync.c_str(), &fBase, fMiddle, fMaximum, &nDivisor)) {
        if ((nResult = m_pIRGBCamera->SetRGBASyncParamData(fBase, fMiddle, fMaximum, nDivisor)) != 0) {
            PrintLog(QxLogUtils::keLogError, "写入RGB异步参数数据失败 %d", nResult);
        }
    }
    // Each earlier failure has returned by now, so this is 0 unless writing the asynchronous
    // colour parameters failed.
    return fnEnd(nResult);
}

// Sends one block made of the header, the left pixels and the right pixels, so the head gets both
// images and their geometry in a single register write. A parameter file that fails to load or a
// missing bitmap gives -1, while an image that fails to load gives its own error code.
int CQxXilinxTrellonDevice::PushEmulationDetectImageData(const char* szPrefix, int32_t nTrigger)
{
    bool bEmulation = false;
    const int nMode = IsEnableEmulationMode(&bEmulation);
    if (nMode != 0) {
        return nMode;
    }
    if (!bEmulation || szPrefix == nullptr) {
        return -1;
    }
    SQxVerilogPara sPara{};
    if (_LoadVerilogParamFile(szPrefix, &sPara) != 0) {
        return -1;
    }
    const std::string strLeft = std::string(szPrefix) + "_L.bmp";
    const std::string strRight = std::string(szPrefix) + "_R.bmp";
    if (!Exists(strLeft) || !Exists(strRight)) {
        return -1;
    }
    CQxPushImage oLeft;
    CQxPushImage oRight;
    int nResult = oLeft.Load(strLeft, m_pISurfacePool);
    if (nResult != 0 || (nResult = oRight.Load(strRight, m_pISurfacePool)) != 0) {
        return nResult;
    }
    // Word 0 is the header size, word 1 the trigger, words 4 to 11 the first two ROIs as x, y, w,
    // h, and words 12 to 15 the image sizes. The sizes are taken from the locked surfaces, so they
    // are those after turning and match the pixels that follow.
    const uint32_t nHeader[16] = {kPushHeaderBytes,
                                  static_cast<uint32_t>(nTrigger),
                                  sPara.nWord[0],
                                  sPara.nWord[1],
                                  sPara.nWord[5],
                                  sPara.nWord[6],
                                  sPara.nWord[7],
                                  sPara.nWord[8],
                                  sPara.nWord[9],
                                  sPara.nWord[10],
                                  sPara.nWord[11],
                                  sPara.nWord[12],
                                  oLeft.Locked().nFrameWidth,
                                  oLeft.Locked().nFrameHeight,
                                  oRight.Locked().nFrameWidth,
                                  oRight.Locked().nFrameHeight};
    // The buffer starts with the header's room and grows as pixels are appended. Two one-channel
    // images of 1280 x 1024 give 64 + 2 * 1310720 = 2621504 bytes.
    std::vector<uint8_t> vetBuffer(kPushHeaderBytes);
    for (uint32_t i = 0; i < 16; ++i) {
        QxWire::PutU32LE(vetBuffer.data() + 4 * i, nHeader[i]);
    }
    oLeft.AppendPixels(vetBuffer);
    oRight.AppendPixels(vetBuffer);
    // The register write takes a 32-bit length, and the cast below would cut a larger one short.
    if (vetBuffer.size() > 0xFFFFFFFFu) {
        return QXLD_E_INVALID_ARG;
    }
    nResult = _RegWrite(kRegEmulationImages, vetBuffer.data(), static_cast<uint32_t>(vetBuffer.size()));
    // With nTrigger 0 the trigger is raised from here, and only after the images have arrived.
    // With other values this call raises none.
    if (nResult == 0 && nTrigger == 0) {
        return GenerateTriggerSignal();
    }
    return nResult;
}

// Pools the points of up to ten detections, fits one plane to them, converts it with the Q matrix,
// then stores it and switches it on. Nothing is written to the head's algorithm before both
// computations have succeeded.
int CQxXilinxTrellonDevice::ComputeLaserPlane()
{
    std::vector<SQxLd3DPosition> vetPoints;
    for (int i = 0; i < kLaserPlaneFrames; ++i) {
        QxRef<IQxTrellonResultBlock> pIBlock;
        // A failed detection uses up one of the ten passes and is not repeated, so the fit may
        // rest on fewer frames.
        if (Detect(pIBlock.Out()) != 0 || !pIBlock) {
            continue;
        }
        int nCount = 0;
        const auto* pPoints =
            static_cast<const SQxLd3DPosition*>(pIBlock->Get3DPoints(keResultDataType_Position, &nCount));
        // The points are copied because pIBlock is released at the end of each pass.
        if (pPoints != nullptr && nCount > 0) {
            vetPoints.insert(vetPoints.end(), pPoints, pPoints + nCount);
        }
    }
    double dPlane[5] = {};
    if (vetPoints.size() > 0x7FFFFFFF ||
        !QxMatrixUtils::ComputeLaserPlane(vetPoints.data(), static_cast<int32_t>(vetPoints.size()), dPlane)) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::ComputeLaserPlane: no plane from %zu points",
                 vetPoints.size());
        return kPlaneNotFitted;
    }
    double dQ[16];
    _GetQMatrix(dQ);
    // The same array is input and output, so dPlane holds the converted plane afterwards. Counting
    // from 0 and row by row, the Q entries are row 2 column 3, the inverse of row 3 column 2, row
    // 0 column 3 and row 1 column 3.
    if (!QxMatrixUtils::ComputeLaserPlane(dPlane, dPlane, dQ[11], 1.0 / dQ[14], dQ[3], dQ[7])) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::ComputeLaserPlane: the Q matrix gives no plane");
        return kPlaneNotFitted;
    }
    if (m_pILaserAlgo == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t byPlane[40];
    for (uint32_t i = 0; i < 5; ++i) {
        QxRegValue::Put<double>(byPlane + 8 * i, dPlane[i]);
    }
    // Storing comes before switching on. If it fails, the switch is left as it was and the new
    // plane is not put to use.
    int nResult = m_pILaserAlgo->SetSingleCameraRefPlaneCalibParam(byPlane);
    if (nResult != 0) {
        return nResult;
    }
    return m_pILaserAlgo->UseSingleCameraCalibParam(true);
}
