// Readers of files the SDK takes from disk: the grain tool's point-cloud file, laser profile
// files, ini and key profile files, the calibration files of an emulation directory, update
// and image packages, the calibration-map cache file, depth TIFF pictures and the
// laser-algorithm parameter file (applied to a head that is not connected, so every register
// transfer fails at once and no socket is opened). The first input byte picks the reader;
// the rest is written to one file of this process (in its own temporary folder) that the
// reader then opens by path.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/update_package_suite.h"
#include "head/emulation_files.h"
#include "head/chain/device_defaults.h"
#include "head/features/xilinx_hardware_laser_algo.h"
#include "head/frames/camera_data_file.h"
#include "head/wire_bytes.h"
#include "head/xilinx_device_tcp_transfer.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/image_codecs.h"
#include "kernel/ini_file.h"
#include "kernel/laser_file.h"
#include "kernel/log.h"
#include "tools/bulk/bulk_profile.h"
#include "tools/grain/trellon_detect_grain_algo.h"

namespace {

volatile uint32_t g_nFileSink = 0;

void Sink(double d) { g_nFileSink = g_nFileSink + static_cast<uint32_t>(d == d ? 1 : 2); }

// One input file per process, in a folder of its own that is removed when the process ends.
class CInputFile {
public:
    CInputFile()
    {
        char szTemplate[] = "/tmp/qxld_fuzz_files_XXXXXX";
        if (mkdtemp(szTemplate) != nullptr) {
            m_dir = szTemplate;
            m_strPath = (m_dir / "input").string();
        }
    }
    ~CInputFile()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // The path of the file holding exactly the bytes, or null when it cannot be written.
    const char* Write(const uint8_t* pData, size_t nSize)
    {
        FILE* pFile = m_strPath.empty() ? nullptr : std::fopen(m_strPath.c_str(), "wb");
        if (pFile == nullptr) {
            return nullptr;
        }
        const bool bOk = nSize == 0 || std::fwrite(pData, 1, nSize, pFile) == nSize;
        return std::fclose(pFile) == 0 && bOk ? m_strPath.c_str() : nullptr;
    }

private:
    std::filesystem::path m_dir;
    std::string m_strPath;
};

void ReadLaserFile(const char* szPath)
{
    g_nFileSink = g_nFileSink + static_cast<uint32_t>(QxIsSupportLaserType(szPath));
    IQxLaserFile* pIFile = nullptr;
    if (!QxCreateLaserFile(keLaserFile_Profiles, &pIFile)) {
        return;
    }
    constexpr uint32_t kWidth = 4096;
    if (pIFile->Open(szPath, kQxLaserFileRead, kWidth) == 0) {
        std::vector<float> vetProfile(kWidth);
        for (int n = 0; n < 64 && pIFile->Read(vetProfile.data()) == 0; ++n) {
            Sink(vetProfile[n]);
        }
        pIFile->Close();
    }
    pIFile->Release();
}

// Odd kinds read the file as a key profile ("Key:value" lines), even ones as an ini file.
void ReadIni(uint8_t byKind, const char* szPath)
{
    if (byKind % 2 != 0) {
        int32_t nValues[3] = {-1, -1, -1};
        QxReadKeyProfile(szPath, {{"DebugInfo", &nValues[0]}, {"SaveInterval", &nValues[1]}, {"Count", &nValues[2]}});
        g_nFileSink = g_nFileSink + static_cast<uint32_t>(nValues[0] + nValues[1] + nValues[2]);
        return;
    }
    static const char* const kSections[] = {"Global", "Device", "Param", ""};
    static const char* const kKeys[] = {"Project", "Version", "Count", "Width", ""};
    for (const char* szSection : kSections) {
        for (const char* szKey : kKeys) {
            g_nFileSink = g_nFileSink + static_cast<uint32_t>(QxIniUtils::GetProfileInt(szSection, szKey, 7, szPath));
            g_nFileSink = g_nFileSink + static_cast<uint32_t>(QxIniUtils::GetProfileString(szSection, szKey, "d", szPath).size());
        }
    }
}

void ReadEmulationFile(uint8_t byKind, const char* szPath)
{
    switch (byKind % 5) {
    case 0: {
        SQxVideoResolution sResolution{};
        OtherParam sParam{};
        QxDebugUtils::LoadOtherParam(szPath, &sResolution, &sParam);
        Sink(sParam.dFixedStep + sParam.dRollerRadius + sResolution.nWidth);
        break;
    }
    case 1: {
        float fStep = 0.0f;
        std::vector<SQxPanelCalibData> vetPanel;
        QxDebugUtils::LoadStaticPanelParam(szPath, &fStep, &vetPanel);
        Sink(vetPanel.empty() ? fStep : vetPanel.back().fPlane[3]);
        break;
    }
    case 2: {
        float fCam[4] = {};
        float fRT[12] = {};
        QxDebugUtils::LoadRGBCalibParam(szPath, fCam, fRT);
        Sink(fCam[3] + fRT[11]);
        break;
    }
    case 3: {
        float fBase = 0.0f;
        float fMiddle[2] = {};
        float fMaximum[2] = {};
        int32_t nDivisor = 0;
        QxDebugUtils::LoadRGBASyncParam(szPath, &fBase, fMiddle, fMaximum, &nDivisor);
        Sink(fBase + fMiddle[1] + fMaximum[1] + nDivisor);
        break;
    }
    default: {
        double dQ[16] = {};
        QxMatrixUtils::LoadQMatrix(szPath, dQ);
        Sink(dQ[15]);
        break;
    }
    }
}

void ReadPackage(uint8_t byKind, const char* szPath)
{
    IQxUpdatePackageSuite* pISuite = nullptr;
    if (!QxCreateUpdatePackageSuite(&pISuite)) {
        return;
    }
    SQxPackageInfo sInfo{};
    switch (byKind % 4) {
    case 0: {
        uint32_t nLength = 0;
        if (pISuite->GetUpdatePackageData(szPath, &sInfo, nullptr, &nLength)) {
            std::vector<uint8_t> vet(std::min<uint32_t>(nLength, 1u << 16) + 1);
            nLength = static_cast<uint32_t>(vet.size());
            pISuite->GetUpdatePackageData(szPath, &sInfo, vet.data(), &nLength);
            g_nFileSink = g_nFileSink + vet[0];
        }
        uint8_t byMask[8] = {};
        uint32_t nPosition = 0;
        pISuite->GetUpdatePackageHeader(szPath, byMask, &nPosition, &nLength);
        g_nFileSink = g_nFileSink + byMask[7] + nPosition;
        break;
    }
    case 1:
        pISuite->CheckUpdatePackage(szPath, &sInfo);
        break;
    case 2:
        pISuite->CheckImagePackage(szPath, &sInfo);
        break;
    default:
        QxReadPackageInfo(szPath, &sInfo);
        break;
    }
    g_nFileSink = g_nFileSink + static_cast<uint32_t>(sInfo.nType) + static_cast<uint8_t>(sInfo.szMD5[31]);
    delete pISuite;
}

// The two payload sizes come before the file's bytes: u16 left, u16 right.
void ReadMapCache(const uint8_t* pData, size_t nSize, CInputFile& oFile)
{
    if (nSize < 4) {
        return;
    }
    const uint32_t nLeft = QxWire::GetU16LE(pData);
    const uint32_t nRight = QxWire::GetU16LE(pData + 2);
    const char* szPath = oFile.Write(pData + 4, nSize - 4);
    if (szPath == nullptr) {
        return;
    }
    std::vector<uint8_t> vetLeft(nLeft);
    std::vector<uint8_t> vetRight(nRight);
    if (QxReadCameraDataFile(szPath, vetLeft.data(), nLeft, vetRight.data(), nRight)) {
        g_nFileSink = g_nFileSink + (nLeft != 0 ? vetLeft.back() : 0u) + (nRight != 0 ? vetRight.back() : 0u);
    }
}

void ReadDepthTiff(const char* szPath)
{
    const QxImageCodecs::SCodecs* pCodecs = QxImageCodecs::Get();
    if (pCodecs == nullptr || pCodecs->pfnReadDepthTiff == nullptr) {
        return;
    }
    char szError[256] = {};
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    constexpr uint64_t kCapacity = 1u << 16;
    std::vector<float> vetXYZ(3 * kCapacity);
    if (pCodecs->pfnReadDepthTiff(szPath, &nWidth, &nHeight, vetXYZ.data(), kCapacity, szError, sizeof(szError)) == 0) {
        const uint64_t nPixels = uint64_t{nWidth} * nHeight;
        Sink(nPixels != 0 ? vetXYZ[3 * nPixels - 1] : 0.0f);
    }
}

void ReadAlgoParamFile(const char* szPath)
{
    // The algorithm object keeps the head as a back-pointer; the executer owns the transfer.
    static CQxDeviceChainDefaults* s_pDevice = new CQxDeviceChainDefaults();
    auto* pExecuter = new CQxXilinxEyeCmdExecuter(new CQxXilinxDeviceTCPTransfer());
    const uint32_t nCapability = 0x2000000;
    IQxHardwareLaserAlgo* pIAlgo = nullptr;
    if (QxCreateXilinxHardwareLaserAlgo(pExecuter, s_pDevice, &nCapability, &pIAlgo)) {
        pIAlgo->LoadAlgoParamFile(szPath);
        pIAlgo->Release();
    }
    pExecuter->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    static CInputFile s_oFile;
    if (nSize < 2 || nSize > 0x40000) {
        return 0;
    }
    const uint8_t byReader = pData[0];
    const uint8_t byKind = pData[1];
    if (byReader % 8 == 5) {
        ReadMapCache(pData + 1, nSize - 1, s_oFile);
        return 0;
    }
    const char* szPath = s_oFile.Write(pData + 2, nSize - 2);
    if (szPath == nullptr) {
        return 0;
    }
    switch (byReader % 8) {
    case 0: {
        std::vector<SQxLd3DPosition> vetPoints;
        LoadPointCloudFile(szPath, &vetPoints);
        Sink(vetPoints.empty() ? 0.0 : vetPoints.back().dZ);
        break;
    }
    case 1:
        ReadLaserFile(szPath);
        break;
    case 2:
        ReadIni(byKind, szPath);
        break;
    case 3:
        ReadEmulationFile(byKind, szPath);
        break;
    case 4:
        ReadPackage(byKind, szPath);
        break;
    case 6:
        ReadDepthTiff(szPath);
        break;
    default:
        ReadAlgoParamFile(szPath);
        break;
    }
    return 0;
}
