// The SDK's demo: what a host program does, through the public C interface only.
// It finds heads listed in DeviceList.ini in the current directory (scripts/demo.sh starts a
// simulated head and writes that file) or the head given with --address, opens the first,
// reports what it says about itself, captures a number of frames, saves the last left and
// right images as PNG files, prints the capture figures, then scans: it runs the laser tool
// for a number of profiles at a higher frame rate while the object moves under the line, lets
// the tool place each profile along the travel (from the head's encoder counts, or from its
// time stamps and the belt's speed), writes the points as a binary PLY file (points.ply) beside
// the images and a pseudo-colour top view of them (points.png, colour for height), prints the points per second and the cloud's extent, and shuts everything down.
// The head's frame rate and the tool's travel settings are put back afterwards.
//
//   qxld-demo [--frames N] [--profiles N] [--rate FPS] [--pulse MM | --speed MM_PER_S]
//             [--out DIR] [--address A.B.C.D]
//
// The exit code is 0 only when every step worked and all frames arrived.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <qxld/qxld.h>

namespace {

int Report(const char* szStep, int nCode)
{
    char szText[QXLD_ERROR_TEXT_SIZE] = "";
    QxLd_GetErrorInfo(nCode, szText);
    std::printf("%-30s %7d  %s\n", szStep, nCode, szText);
    return nCode;
}

void OnStatus(int nStatus, void*)
{
    std::printf("  device status %d\n", nStatus);
}

void ShowHead(QxLdDeviceHandle hDevice)
{
    SQxLdVersionInfo sVersion;
    if (Report("QxLd_GetVersion", QxLd_GetVersion(hDevice, &sVersion)) == 0) {
        for (int i = 0; i < QXLD_VERSION_FIELDS; ++i) {
            if (sVersion.nValidMask & (1u << i)) {
                std::printf("  version field %d: %s\n", i, sVersion.szText[i]);
            }
        }
    }
    SQxLdEyeDeviceInfoEx sInfo;
    std::memset(&sInfo, 0, sizeof(sInfo));
    sInfo.sBase.nSize = sizeof(sInfo);
    if (Report("QxLd_GetDeviceInfo", QxLd_GetDeviceInfo(hDevice, &sInfo)) == 0) {
        std::printf("  %s at %s, serial %s, firmware %s, %ux%u\n", sInfo.sBase.szName, sInfo.szDeviceIP,
                    sInfo.sBase.szSN, sInfo.szFirmwareVersion, sInfo.nImageWidth, sInfo.nImageHeight);
    }
    SQxVideoResolution sRes{};
    if (Report("QxLd_GetResolution", QxLd_GetResolution(hDevice, &sRes)) == 0) {
        std::printf("  stream resolution %dx%d\n", sRes.nWidth, sRes.nHeight);
    }
}

// ---- PNG files without an image library: stored (uncompressed) deflate blocks ----------

uint32_t Crc32(const uint8_t* p, size_t n, uint32_t nCrc = 0)
{
    nCrc = ~nCrc;
    for (size_t i = 0; i < n; ++i) {
        nCrc ^= p[i];
        for (int k = 0; k < 8; ++k) {
            nCrc = (nCrc >> 1) ^ (0xEDB88320u & (0u - (nCrc & 1u)));
        }
    }
    return ~nCrc;
}

void PutU32BE(std::vector<uint8_t>& v, uint32_t n)
{
    for (int s = 24; s >= 0; s -= 8) {
        v.push_back(static_cast<uint8_t>(n >> s));
    }
}

void Chunk(std::vector<uint8_t>& vetFile, const char* szType, const std::vector<uint8_t>& vetData)
{
    PutU32BE(vetFile, static_cast<uint32_t>(vetData.size()));
    const size_t nStart = vetFile.size();
    vetFile.insert(vetFile.end(), szType, szType + 4);
    vetFile.insert(vetFile.end(), vetData.begin(), vetData.end());
    PutU32BE(vetFile, Crc32(vetFile.data() + nStart, vetFile.size() - nStart));
}

// Grey (1 channel), BGR (3) or BGRA (4) pixels, rows without padding, as an 8-bit PNG.
bool WritePng(const std::string& strPath, const std::vector<uint8_t>& vetPixels, uint32_t nWidth, uint32_t nHeight,
              uint32_t nChannels)
{
    if (nWidth == 0 || nHeight == 0 || (nChannels != 1 && nChannels != 3 && nChannels != 4) ||
        vetPixels.size() < size_t(nWidth) * nHeight * nChannels) {
        return false;
    }
    // Filter byte 0 before each row; BGR becomes RGB.
    std::vector<uint8_t> vetRaw;
    vetRaw.reserve((size_t(nWidth) * nChannels + 1) * nHeight);
    for (uint32_t r = 0; r < nHeight; ++r) {
        vetRaw.push_back(0);
        const uint8_t* pRow = vetPixels.data() + size_t(r) * nWidth * nChannels;
        for (uint32_t c = 0; c < nWidth; ++c) {
            const uint8_t* p = pRow + size_t(c) * nChannels;
            if (nChannels == 1) {
                vetRaw.push_back(p[0]);
            } else {
                vetRaw.insert(vetRaw.end(), {p[2], p[1], p[0]});
                if (nChannels == 4) {
                    vetRaw.push_back(p[3]);
                }
            }
        }
    }
    std::vector<uint8_t> vetZ = {0x78, 0x01};
    uint32_t nA = 1, nB = 0;
    for (uint8_t by : vetRaw) {
        nA = (nA + by) % 65521;
        nB = (nB + nA) % 65521;
    }
    for (size_t nAt = 0; nAt < vetRaw.size() || nAt == 0;) {
        const size_t nLen = std::min<size_t>(65535, vetRaw.size() - nAt);
        const bool bLast = nAt + nLen == vetRaw.size();
        vetZ.push_back(bLast ? 1 : 0);
        vetZ.insert(vetZ.end(), {uint8_t(nLen), uint8_t(nLen >> 8), uint8_t(~nLen), uint8_t(~nLen >> 8)});
        vetZ.insert(vetZ.end(), vetRaw.begin() + nAt, vetRaw.begin() + nAt + nLen);
        nAt += nLen;
        if (bLast) {
            break;
        }
    }
    PutU32BE(vetZ, (nB << 16) | nA);
    std::vector<uint8_t> vetFile = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> vetHeader;
    PutU32BE(vetHeader, nWidth);
    PutU32BE(vetHeader, nHeight);
    const uint8_t nColorType = nChannels == 1 ? 0 : (nChannels == 3 ? 2 : 6);
    vetHeader.insert(vetHeader.end(), {8, nColorType, 0, 0, 0});
    Chunk(vetFile, "IHDR", vetHeader);
    Chunk(vetFile, "IDAT", vetZ);
    Chunk(vetFile, "IEND", {});
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) {
        return false;
    }
    const bool bOk = std::fwrite(vetFile.data(), 1, vetFile.size(), pFile) == vetFile.size();
    return std::fclose(pFile) == 0 && bOk;
}

// ---- capture -----------------------------------------------------------------------------

struct SImage {
    std::vector<uint8_t> vetPixels;
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    uint32_t nChannels = 0;
};

// What the callback keeps: counts, and a copy of the last pair (the SDK's records are valid
// only during the call).
struct SCapture {
    std::mutex oLock;
    std::condition_variable cv;
    uint64_t nFrames = 0;
    uint64_t nLost = 0;
    uint64_t nBytes = 0;
    bool bHaveIndex = false;
    uint64_t nLastIndex = 0;
    SImage sLeft;
    SImage sRight;
};

void Keep(const SQxLdImageData* p, SImage& s)
{
    s.vetPixels.assign(p->pData, p->pData + p->nDataSize);
    s.nWidth = p->nWidth;
    s.nHeight = p->nHeight;
    s.nChannels = p->nChannels;
}

void OnFrame(const SQxLdImageData* pLeft, const SQxLdImageData* pRight, const SQxLdImageData* pCenter,
             const SQxLdFrameInfo* pInfo, void* pUser)
{
    auto* p = static_cast<SCapture*>(pUser);
    std::lock_guard<std::mutex> guard(p->oLock);
    ++p->nFrames;
    if (pInfo != nullptr) {
        if (p->bHaveIndex && pInfo->nFrameIndex > p->nLastIndex + 1) {
            p->nLost += pInfo->nFrameIndex - p->nLastIndex - 1;
        }
        p->bHaveIndex = true;
        p->nLastIndex = pInfo->nFrameIndex;
    }
    for (const SQxLdImageData* pImage : {pLeft, pRight, pCenter}) {
        if (pImage != nullptr) {
            p->nBytes += pImage->nDataSize;
        }
    }
    if (pLeft != nullptr && pRight != nullptr && pLeft->pData != nullptr && pRight->pData != nullptr) {
        Keep(pLeft, p->sLeft);
        Keep(pRight, p->sRight);
    }
    p->cv.notify_all();
}

// ---- Point cloud: the laser tool's profiles as a binary PLY file --------------------------

// The profiles of a continuous laser run, gathered as float x, y, z (the first nWanted).
struct SScan {
    std::mutex oLock;
    std::condition_variable cv;
    std::vector<float> vetXYZ;
    uint64_t nProfiles = 0;
    uint64_t nWanted = 0;
};

void OnProfiles(int32_t eDataType, const void* pLine, void* pUser)
{
    auto* p = static_cast<SScan*>(pUser);
    const auto* pData = static_cast<const SQxLdLaserLineDataEx*>(pLine);
    if (eDataType != keResultDataType_PointF || pData == nullptr) {
        return;
    }
    const auto* pPoints = static_cast<const SQxLd3DPointF*>(pData->p3DPoints);
    std::lock_guard<std::mutex> guard(p->oLock);
    if (p->nProfiles >= p->nWanted) {
        return;  // those that came before the stop took effect
    }
    for (uint32_t i = 0; pPoints != nullptr && i < pData->nPointCnt; ++i) {
        p->vetXYZ.insert(p->vetXYZ.end(), {pPoints[i].fX, pPoints[i].fY, pPoints[i].fZ});
    }
    ++p->nProfiles;
    p->cv.notify_all();
}

// Binary little-endian PLY of float x, y, z, as point-cloud viewers read it.
bool WritePly(const std::string& strPath, const std::vector<float>& vetXYZ)
{
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) {
        return false;
    }
    std::fprintf(pFile,
                 "ply\nformat binary_little_endian 1.0\nelement vertex %zu\nproperty float x\nproperty float y\n"
                 "property float z\nend_header\n",
                 vetXYZ.size() / 3);
    // Little-endian whatever the host's order, written in one go (a scan holds many points).
    std::vector<uint8_t> vetBytes(vetXYZ.size() * 4);
    for (size_t i = 0; i < vetXYZ.size(); ++i) {
        uint32_t nBits = 0;
        std::memcpy(&nBits, &vetXYZ[i], 4);
        for (int k = 0; k < 4; ++k) {
            vetBytes[4 * i + k] = uint8_t(nBits >> (8 * k));
        }
    }
    const bool bWritten = std::fwrite(vetBytes.data(), 1, vetBytes.size(), pFile) == vetBytes.size();
    return std::fclose(pFile) == 0 && bWritten;
}

// Profiles stream without picture transfer only from a detection window this many columns wide.
constexpr int32_t kProfileWindow = 512;

// Narrows the detection window to what profiles stream from, keeping its first column; the
// window before goes to *pOld. True when it was written (and so is to be restored).
bool NarrowDetectWindow(QxLdDeviceHandle hDevice, SQxLdROIRect (*pOld)[2])
{
    SQxLdROIRect* pPair = *pOld;
    if (Report("QxLd_GetConfigDetectROI", QxLd_GetConfigDetectROI(hDevice, &pPair[0], &pPair[1])) != 0 ||
        (pPair[0].nRight - pPair[0].nLeft <= kProfileWindow && pPair[1].nRight - pPair[1].nLeft <= kProfileWindow)) {
        return false;
    }
    SQxLdROIRect sLeft = pPair[0];
    SQxLdROIRect sRight = pPair[1];
    sLeft.nRight = std::min(sLeft.nRight, sLeft.nLeft + kProfileWindow);
    sRight.nRight = std::min(sRight.nRight, sRight.nLeft + kProfileWindow);
    if (Report("QxLd_FormatDetectROI", QxLd_FormatDetectROI(hDevice, &sLeft, &sRight, 0)) != 0) {
        return false;
    }
    std::printf("  detection window %d..%d x %d..%d\n", sLeft.nLeft, sLeft.nRight, sLeft.nTop, sLeft.nBottom);
    // Even a write that failed may have left part of the pair: the old one goes back either way.
    Report("QxLd_ConfigDetectROI", QxLd_ConfigDetectROI(hDevice, &sLeft, &sRight));
    return true;
}

// How the scan places profiles along the travel, through the laser tool's own step settings,
// and the frame rate it runs at.
struct STravel {
    double dPulse = 0.1;  // encoder step mode: travel per encoder count
    double dSpeed = 0.0;  // above 0: time-stamp step mode at this speed (per second) instead
    int nRate = 500;      // frames per second during the scan (0: the head's own)
};

// The tool's step settings as they were before the scan (when they could be read).
struct STravelSettings {
    bool bRead = false;
    int nMode = 0;
    int nParamType = 0;
    double dPulse = 0.0;
    double dSpeed = 0.0;
};

bool SetTravel(QxLdDeviceHandle hDevice, const STravel& sTravel, STravelSettings* pOld)
{
    if (Report("QxLd_GetPointCloudProcMode", QxLd_GetPointCloudProcMode(hDevice, &pOld->nMode)) != 0 ||
        QxLd_GetLaserEncoderParamType(hDevice, &pOld->nParamType) != 0 ||
        QxLd_GetLaserEncoderDistancePerPulse(hDevice, &pOld->dPulse) != 0 ||
        QxLd_GetLaserObjRunSpeedValue(hDevice, &pOld->dSpeed) != 0) {
        return false;
    }
    pOld->bRead = true;
    if (sTravel.dSpeed > 0.0) {
        std::printf("  travel from time stamps at %.1f mm/s\n", sTravel.dSpeed);
        return Report("QxLd_ConfigLaserObjRunSpeedValue", QxLd_ConfigLaserObjRunSpeedValue(hDevice, sTravel.dSpeed)) == 0 &&
               Report("QxLd_SetPointCloudProcMode(1)", QxLd_SetPointCloudProcMode(hDevice, 1)) == 0;
    }
    std::printf("  travel from encoder counts of %.3f mm\n", sTravel.dPulse);
    // Parameter type 1: the distance per pulse is given (0 would derive it from a roller).
    return Report("QxLd_SetLaserEncoderParamType", QxLd_SetLaserEncoderParamType(hDevice, 1)) == 0 &&
           Report("QxLd_SetLaserEncoderDistancePerPulse",
                  QxLd_SetLaserEncoderDistancePerPulse(hDevice, sTravel.dPulse)) == 0 &&
           Report("QxLd_SetPointCloudProcMode(2)", QxLd_SetPointCloudProcMode(hDevice, 2)) == 0;
}

bool RestoreTravel(QxLdDeviceHandle hDevice, const STravelSettings& sOld)
{
    if (!sOld.bRead) {
        return true;
    }
    return QxLd_SetLaserEncoderParamType(hDevice, sOld.nParamType) == 0 &&
           QxLd_SetLaserEncoderDistancePerPulse(hDevice, sOld.dPulse) == 0 &&
           QxLd_ConfigLaserObjRunSpeedValue(hDevice, sOld.dSpeed) == 0 &&
           Report("QxLd_SetPointCloudProcMode", QxLd_SetPointCloudProcMode(hDevice, sOld.nMode)) == 0;
}

// Runs the laser tool until the profiles wanted came (or gives up after a while); false when
// a step failed.
bool GatherProfiles(QxLdDeviceHandle hDevice, const STravel& sTravel, SScan* pScan)
{
    if (Report("QxLd_BeginDetectLaser", QxLd_BeginDetectLaser(hDevice)) != 0) {
        return false;
    }
    STravelSettings sOld;
    bool bDone = SetTravel(hDevice, sTravel, &sOld);
    if (bDone) {
        bDone = Report("QxLd_StartAutoDetectEx", QxLd_StartAutoDetectEx(hDevice, keResultDataType_PointF, 0,
                                                                         &OnProfiles, pScan)) == 0;
    }
    if (bDone) {
        {
            std::unique_lock<std::mutex> lock(pScan->oLock);
            pScan->cv.wait_for(lock, std::chrono::seconds(10) + std::chrono::milliseconds(200 * pScan->nWanted),
                               [&] { return pScan->nProfiles >= pScan->nWanted; });
        }
        bDone = Report("QxLd_StopAutoDetect", QxLd_StopAutoDetect(hDevice)) == 0;
    }
    if (!RestoreTravel(hDevice, sOld)) {
        bDone = false;
    }
    QxLd_EndDetectLaser(hDevice);
    return bDone;
}

// Smallest and largest x, y and z of a cloud that holds points.
struct SExtent {
    float fMin[3];
    float fMax[3];
};

SExtent ExtentOf(const std::vector<float>& vetXYZ)
{
    SExtent s{{vetXYZ[0], vetXYZ[1], vetXYZ[2]}, {vetXYZ[0], vetXYZ[1], vetXYZ[2]}};
    for (size_t i = 0; i < vetXYZ.size(); ++i) {
        s.fMin[i % 3] = std::min(s.fMin[i % 3], vetXYZ[i]);
        s.fMax[i % 3] = std::max(s.fMax[i % 3], vetXYZ[i]);
    }
    return s;
}

// Extent of the cloud along the travel (x) and in distance from the head (z).
void PrintExtent(const std::vector<float>& vetXYZ)
{
    if (vetXYZ.empty()) {
        return;
    }
    const SExtent s = ExtentOf(vetXYZ);
    std::printf("  cloud x %.1f..%.1f (travel %.1f), y %.1f..%.1f, z %.1f..%.1f\n", s.fMin[0], s.fMax[0],
                s.fMax[0] - s.fMin[0], s.fMin[1], s.fMax[1], s.fMin[2], s.fMax[2]);
}

// The cloud seen from the head as a pseudo-colour picture (X across, Y down, the colour wheel
// spread over the Z span), written beside the PLY; 0 when it was written. The picture takes the
// cloud's shape: its longer side is kLongSide pixels, so the scan fills it whatever its extent.
int WritePseudoColorPng(const std::string& strPath, const std::vector<float>& vetXYZ)
{
    const SExtent sExtent = ExtentOf(vetXYZ);
    const float fZSpan = sExtent.fMax[2] - sExtent.fMin[2];
    // About 300 degrees of hue over the span, so near and far do not meet on the wheel.
    const uint32_t nGradient = fZSpan > 1.0f ? std::max(1u, uint32_t(300.0f / fZSpan)) : 1u;
    constexpr uint32_t kMargin = 8;
    constexpr uint32_t kLongSide = 1024;
    const float fSpan = std::max(sExtent.fMax[0] - sExtent.fMin[0], sExtent.fMax[1] - sExtent.fMin[1]);
    const float fPixel = fSpan > 0.0f ? fSpan / float(kLongSide - 2 * kMargin) : 1.0f;
    SQxLdImageData sImage{};
    SQxLdPCTo2DImgConvertInfo sInfo{};
    const int nResult = QxLd_PointCloudTo2DFixedResolutionImage(keResultDataType_PointF, uint32_t(vetXYZ.size() / 3),
                                                                vetXYZ.data(), fPixel, nGradient, kMargin, &sImage,
                                                                &sInfo);
    if (Report("QxLd_PointCloudTo2DFixedResolutionImage", nResult) != 0) {
        return 1;
    }
    // The picture's bytes are R, G, B; WritePng takes B, G, R.
    std::vector<uint8_t> vetBGR(sImage.pData, sImage.pData + sImage.nDataSize);
    for (size_t i = 0; i + 2 < vetBGR.size(); i += 3) {
        std::swap(vetBGR[i], vetBGR[i + 2]);
    }
    const uint32_t nWidth = sImage.nWidth;
    const uint32_t nHeight = sImage.nHeight;
    const bool bWritten = WritePng(strPath, vetBGR, nWidth, nHeight, 3);
    QxLd_PointCloudTo2DImageRelease(&sImage);
    if (!bWritten) {
        std::printf("  could not write %s\n", strPath.c_str());
        return 1;
    }
    std::printf("  wrote %s (pseudo-colour %u x %u, pixel %.6f, x from %.6f, y from %.6f, margin %d, gradient %u)\n",
                strPath.c_str(), nWidth, nHeight, sInfo.dPixelResolution, sInfo.dXMin, sInfo.dYMin, sInfo.nEdgeMargin,
                nGradient);
    return 0;
}

// Scans nProfiles laser profiles at the scan's frame rate and writes their points to strPath;
// 0 when all profiles came, the head's settings went back and the file was written.
int ScanPointCloud(QxLdDeviceHandle hDevice, uint64_t nProfiles, const STravel& sTravel, const std::string& strPath)
{
    SQxLdROIRect sOld[2] = {};
    const bool bNarrowed = NarrowDetectWindow(hDevice, &sOld);
    int nOldRate = 0;
    const bool bRate = sTravel.nRate > 0 && Report("QxLd_GetFrameRate", QxLd_GetFrameRate(hDevice, &nOldRate)) == 0 &&
                       Report("QxLd_SetFrameRate", QxLd_SetFrameRate(hDevice, sTravel.nRate)) == 0;
    if (bRate) {
        std::printf("  frame rate %d for the scan (was %d)\n", sTravel.nRate, nOldRate);
    }
    SScan sScan;
    sScan.nWanted = nProfiles;
    const auto tpStart = std::chrono::steady_clock::now();
    int nExit = GatherProfiles(hDevice, sTravel, &sScan) ? 0 : 1;
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tpStart).count();
    if (bRate && Report("QxLd_SetFrameRate", QxLd_SetFrameRate(hDevice, nOldRate)) != 0) {
        nExit = 1;
    }
    if (bNarrowed && Report("QxLd_ConfigDetectROI", QxLd_ConfigDetectROI(hDevice, &sOld[0], &sOld[1])) != 0) {
        nExit = 1;
    }
    std::lock_guard<std::mutex> guard(sScan.oLock);
    const size_t nPoints = sScan.vetXYZ.size() / 3;
    std::printf("  profiles received %llu, points %zu, %.0f points/s\n",
                static_cast<unsigned long long>(sScan.nProfiles), nPoints, dSeconds > 0 ? nPoints / dSeconds : 0.0);
    PrintExtent(sScan.vetXYZ);
    if (sScan.nProfiles < nProfiles || nPoints == 0) {
        nExit = 1;
    }
    if (WritePly(strPath, sScan.vetXYZ)) {
        std::printf("  wrote %s (%zu points)\n", strPath.c_str(), nPoints);
    } else {
        std::printf("  could not write %s\n", strPath.c_str());
        nExit = 1;
    }
    if (nPoints > 0 && WritePseudoColorPng(strPath.substr(0, strPath.size() - 4) + ".png", sScan.vetXYZ) != 0) {
        nExit = 1;
    }
    return nExit;
}

// Captures nFrames frames (or gives up after a while) and saves the last pair; 0 when all
// frames came and both files were written.
int Capture(QxLdDeviceHandle hDevice, uint64_t nFrames, const std::string& strOut)
{
    SCapture sCapture;
    const auto tpStart = std::chrono::steady_clock::now();
    if (Report("QxLd_StartCapture", QxLd_StartCapture(hDevice, &OnFrame, &sCapture)) != 0) {
        return 1;
    }
    {
        std::unique_lock<std::mutex> lock(sCapture.oLock);
        sCapture.cv.wait_for(lock, std::chrono::seconds(10) + std::chrono::milliseconds(200 * nFrames),
                             [&] { return sCapture.nFrames >= nFrames; });
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tpStart).count();
    const int nStop = Report("QxLd_StopCapture", QxLd_StopCapture(hDevice));
    int nExit = 0;
    {
        // Our lock is let go before the next call into the SDK: its callbacks take it.
        std::lock_guard<std::mutex> guard(sCapture.oLock);
        std::printf("  frames received %llu, frames lost %llu, %.1f frames/s, %.1f MB/s\n",
                    static_cast<unsigned long long>(sCapture.nFrames), static_cast<unsigned long long>(sCapture.nLost),
                    sCapture.nFrames / dSeconds, sCapture.nBytes / dSeconds / 1e6);
        nExit = nStop != 0 || sCapture.nFrames < nFrames ? 1 : 0;
        const std::pair<const char*, SImage*> sides[] = {{"left.png", &sCapture.sLeft},
                                                         {"right.png", &sCapture.sRight}};
        for (const auto& [szName, pImage] : sides) {
            const std::string strPath = strOut + "/" + szName;
            if (WritePng(strPath, pImage->vetPixels, pImage->nWidth, pImage->nHeight, pImage->nChannels)) {
                std::printf("  wrote %s (%ux%u)\n", strPath.c_str(), pImage->nWidth, pImage->nHeight);
            } else {
                std::printf("  could not write %s\n", strPath.c_str());
                nExit = 1;
            }
        }
    }
    return nExit;
}

void Usage()
{
    std::fprintf(stderr, "usage: qxld-demo [--frames N] [--profiles N] [--rate FPS] [--pulse MM | --speed MM_PER_S] "
                         "[--out DIR] [--address A.B.C.D]\n");
}

}  // namespace

int main(int argc, char** argv)
{
    uint64_t nFrames = 30;
    uint64_t nProfiles = 300;
    STravel sTravel;
    std::string strOut = ".";
    std::string strAddress;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        const bool bValue = i + 1 < argc;
        if (strArg == "--frames" && bValue) {
            nFrames = std::strtoull(argv[++i], nullptr, 10);
        } else if (strArg == "--profiles" && bValue) {
            nProfiles = std::strtoull(argv[++i], nullptr, 10);
        } else if (strArg == "--rate" && bValue) {
            sTravel.nRate = std::atoi(argv[++i]);
        } else if (strArg == "--pulse" && bValue) {
            sTravel.dPulse = std::atof(argv[++i]);
        } else if (strArg == "--speed" && bValue) {
            sTravel.dSpeed = std::atof(argv[++i]);
        } else if (strArg == "--out" && bValue) {
            strOut = argv[++i];
        } else if (strArg == "--address" && bValue) {
            strAddress = argv[++i];
        } else {
            Usage();
            return 2;
        }
    }
    if (nFrames == 0 || nProfiles == 0 || sTravel.nRate < 0 || !(sTravel.dPulse > 0.0) || sTravel.dSpeed < 0.0) {
        Usage();
        return 2;
    }
    QxLd_SetOutputImageFormat(keLdImage_BGR24);
    int nInitValue = 0;
    if (Report("QxLd_Init", QxLd_Init(&nInitValue)) != 0) {
        return 1;
    }
    if (!strAddress.empty()) {
        SQxLdDeviceIp sIp{};
        std::snprintf(sIp.szIP, sizeof(sIp.szIP), "%s", strAddress.c_str());
        Report("QxLd_SetDeviceIpList", QxLd_SetDeviceIpList(&sIp, 1));
    }
    int nExit = 1;
    Report("QxLd_ResearchDevice(0x10)", QxLd_ResearchDevice(0x10));
    int nCount = 0;
    QxLd_GetDalboxDeviceInfo(nullptr, &nCount);
    std::vector<SQxLdDalboxInfo> vetHeads(static_cast<size_t>(nCount));
    QxLd_GetDalboxDeviceInfo(vetHeads.data(), &nCount);
    std::printf("%d head(s) found\n", nCount);
    for (const SQxLdDalboxInfo& s : vetHeads) {
        std::printf("  kind %d  %-16s %-15s serial %s\n", s.nDeviceType, s.szName, s.szIP, s.szSN);
    }
    if (!vetHeads.empty()) {
        int nError = 0;
        QxLdDeviceHandle hDevice = QxLd_OpenDevice(&vetHeads[0], nullptr, &nError);
        Report("QxLd_OpenDevice", nError);
        if (hDevice != nullptr) {
            QxLd_SetDeviceStatusNotify(hDevice, &OnStatus, nullptr);
            ShowHead(hDevice);
            nExit = Capture(hDevice, nFrames, strOut);
            if (ScanPointCloud(hDevice, nProfiles, sTravel, strOut + "/points.ply") != 0) {
                nExit = 1;
            }
            if (Report("QxLd_CloseDevice", QxLd_CloseDevice(hDevice)) != 0) {
                nExit = 1;
            }
        }
    }
    QxLd_Destroy();
    std::printf("%-30s %7s  done\n", "QxLd_Destroy", "");
    return nExit;
}
