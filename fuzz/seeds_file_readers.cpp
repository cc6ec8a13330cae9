// Seeds of the file and flash-table readers, each made by the writer of its format.
#include "seeds_file_readers.h"

#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "capture/update_package_suite.h"
#include "head/chain/device_defaults.h"
#include "head/compensate_data.h"
#include "head/features/xilinx_hardware_laser_algo.h"
#include "head/emulation_files.h"
#include "head/features/swing_panel_calib_data.h"
#include "head/frames/camera_data_file.h"
#include "head/wire_bytes.h"
#include "head/xilinx_device_data_store.h"
#include "kernel/image_codecs.h"
#include "kernel/laser_file.h"

namespace {

// Builds starting inputs for three fuzz targets, from the output of the format writers or from
// text spelled out here. QxFileReaderSeeds makes a temporary directory for FileSeeds, where writer
// after writer fills the same scratch file and Slurp reads it back before the next one starts.
// With puts the selector bytes in front of a body, and Put stores the result under the next
// number. FlashSeeds works in memory, with CSeedMemory in place of a head. Where a writer's result
// is tested and it failed, the seed is left out and later seeds move down one number.
void Put(const std::filesystem::path& dir, int n, const std::vector<uint8_t>& vet)
{
    std::filesystem::create_directories(dir);
    // Opening truncates a seed of the same number from an earlier run, so the new bytes replace it
    // completely.
    std::ofstream out(dir / ("seed_" + std::to_string(n)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(vet.data()), static_cast<std::streamsize>(vet.size()));
}

// A file that cannot be opened gives an empty vector and no error, so the writer's result has to
// be tested before this call.
std::vector<uint8_t> Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// strlen stops before the closing zero, so the seed holds the text without a terminator.
std::vector<uint8_t> Text(const char* sz) { return std::vector<uint8_t>(sz, sz + std::strlen(sz)); }

// The selector bytes, then the body.
std::vector<uint8_t> With(std::vector<uint8_t> vetHead, const std::vector<uint8_t>& vetBody)
{
    // vetHead is a copy, so the caller's bytes stay unchanged. {1, 0} and a file of 100 bytes give
    // 102 bytes.
    vetHead.insert(vetHead.end(), vetBody.begin(), vetBody.end());
    return vetHead;
}

// Row callback for the depth TIFF writer. It fills 12 floats a row, three for each of 4 pixels, so
// it fits only the width of 4 that FileSeeds passes. Indexes 0, 5, 10 and so on become NaN; with
// nFirstRow 1, index 2 becomes 3.
void DepthRows(void*, uint32_t nFirstRow, uint32_t nRows, float* pfOut)
{
    for (uint32_t i = 0; i < nRows * 4 * 3; ++i) {
        pfOut[i] = (i % 5 == 0) ? NAN : static_cast<float>(nFirstRow + i);
    }
}

// Head memory kept in a map; the store writes its records into it.
class CSeedMemory final : public CQxDeviceChainDefaults {
public:
    // Bytes not written so far read as 0xFF, like erased flash, and the call still returns 0, so
    // the store starts on memory that looks blank.
    int ReadDeviceMemory(uint32_t nAddress, void* pBuffer, int32_t nLength) override
    {
        auto* p = static_cast<uint8_t*>(pBuffer);
        for (int32_t i = 0; i < nLength; ++i) {
            auto it = m_mapBytes.find(nAddress + static_cast<uint32_t>(i));
            p[i] = it == m_mapBytes.end() ? 0xFF : it->second;
        }
        return 0;
    }
    // Replaces bytes without an erase step, so a byte can change to any value, unlike flash, where
    // a write only clears bits.
    int WriteDeviceMemory(uint32_t nAddress, const void* pData, int32_t nLength) override
    {
        for (int32_t i = 0; i < nLength; ++i) {
            m_mapBytes[nAddress + static_cast<uint32_t>(i)] = static_cast<const uint8_t*>(pData)[i];
        }
        return 0;
    }
    // Goes through ReadDeviceMemory, so a range longer than the written part is filled up with
    // 0xFF.
    std::vector<uint8_t> Bytes(uint32_t nAddress, uint32_t nLength)
    {
        std::vector<uint8_t> vet(nLength);
        ReadDeviceMemory(nAddress, vet.data(), static_cast<int32_t>(nLength));
        return vet;
    }

private:
    std::map<uint32_t, uint8_t> m_mapBytes;
};

void FileSeeds(const std::filesystem::path& dir, const std::filesystem::path& tmp)
{
    int n = 0;
    const std::string strFile = (tmp / "file").string();
    const char* szFile = strFile.c_str();
    // Point-cloud files.
    Put(dir, n++, With({0, 0}, Text("# .PCD v0.7\nFIELDS x y z\nPOINTS 3\nDATA ascii\n1 2 3\n4.5 5 6\n-7 8e2 9\n")));
    // Announces 2^24 points and brings no data, so the reader meets a large count with nothing
    // behind it.
    Put(dir, n++, With({0, 0}, Text("POINTS 16777216\n")));
    // A laser profile file of three profiles of 16 points.
    IQxLaserFile* pIFile = nullptr;
    if (QxCreateLaserFile(keLaserFile_Profiles, &pIFile)) {
        if (pIFile->Open(szFile, kQxLaserFileWrite, 16) == 0) {
            const double dStep = 0.5;
            pIFile->SetParam(kQxLaserFileParamXStep, &dStep, sizeof(dStep));
            std::vector<float> vet(16);
            for (int i = 0; i < 3; ++i) {
                // The vector is kept between rounds, so the profiles build up: 1.5 and zeros, then
                // 1.5, 2.5 and zeros, then 1.5, 2.5, 3.5 and zeros. Write gets the 16 floats that
                // Open was told about.
                vet[static_cast<size_t>(i)] = static_cast<float>(i) + 1.5f;
                pIFile->Write(vet.data());
            }
            // Closed before Slurp opens the same path, so the seed is taken from a finished file.
            pIFile->Close();
            Put(dir, n++, With({1, 0}, Slurp(strFile)));
        }
        pIFile->Release();
    }
    // Ini and profile files.
    Put(dir, n++, With({2, 0}, Text("[Global]\nProject = Kestrin\nVersion=V2.1.0\nCount=010\n[Device]\nWidth = 5 heads\n")));
    // The second selector byte changes from 0 to 1 with the text form: lines with a colon and no
    // sections, one of them with a negative number.
    Put(dir, n++, With({2, 1}, Text("DebugInfo:1\nSaveInterval:25\nMyCount:3\nCount:-7\n")));
    // Emulation directory files.
    SQxVideoResolution sResolution{2048, 1024};
    OtherParam sOther{1, 2, 100.5, 0.25, 1, 30.0, 4096, 0.01};
    if (QxDebugUtils::SaveOtherParam(szFile, &sResolution, &sOther)) {
        Put(dir, n++, With({3, 0}, Slurp(strFile)));
    }
    const std::vector<SQxPanelCalibData> vetPanel = {{-10.0f, {0.1f, 0.2f, 0.9f, -300.0f}}, {10.0f, {0.1f, -0.2f, 0.9f, -310.0f}}};
    if (QxDebugUtils::SaveStaticPanelParam(szFile, 0.05f, vetPanel)) {
        Put(dir, n++, With({3, 1}, Slurp(strFile)));
    }
    const float fCam[4] = {1200.0f, 640.0f, 1200.0f, 512.0f};
    // In rows of four this is an identity rotation with 10, 20 and 30 in the last column.
    const float fRT[12] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30};
    if (QxDebugUtils::SaveRGBCalibParam(szFile, fCam, fRT)) {
        Put(dir, n++, With({3, 2}, Slurp(strFile)));
    }
    const float fMiddle[2] = {3.0f, 4.0f};
    const float fMaximum[2] = {5.0f, 6.0f};
    if (QxDebugUtils::SaveRGBASyncParam(szFile, 1.0f, fMiddle, fMaximum, 7)) {
        Put(dir, n++, With({3, 3}, Slurp(strFile)));
    }
    double dQ[16] = {};
    for (int i = 0; i < 16; ++i) {
        // The 16 values all differ, from -3 up to 15.75, so an element read from the wrong place
        // would show.
        dQ[i] = i * 1.25 - 3;
    }
    if (QxMatrixUtils::SaveQMatrix(szFile, dQ)) {
        Put(dir, n++, With({3, 4}, Slurp(strFile)));
    }
    // An update package, and the information ini file of an image package.
    IQxUpdatePackageSuite* pISuite = nullptr;
    if (QxCreateUpdatePackageSuite(&pISuite)) {
        SQxPackageInfo sInfo{};
        std::snprintf(sInfo.szProject, sizeof(sInfo.szProject), "%s", "Kestrin");
        std::snprintf(sInfo.szVersion, sizeof(sInfo.szVersion), "%s", "V2.1.0");
        std::snprintf(sInfo.szMD5, sizeof(sInfo.szMD5), "%s", "0123456789abcdef0123456789abcdef");
        sInfo.nType = 3;
        const std::vector<uint8_t> vetPayload(300, 0x5A);
        if (pISuite->CreateUpdatePackage(&sInfo, vetPayload.data(), static_cast<uint32_t>(vetPayload.size()), szFile)) {
            const std::vector<uint8_t> vetPackage = Slurp(strFile);
            // The same package bytes are stored twice, under the selectors {4, 0} and {4, 1}, so
            // both kinds start from a complete package.
            for (uint8_t byKind = 0; byKind < 2; ++byKind) {
                Put(dir, n++, With({4, byKind}, vetPackage));
            }
        }
        // This interface is deleted directly, while the laser file above is given back with
        // Release.
        delete pISuite;
    }
    Put(dir, n++, With({4, 3}, Text("[Global]\nProject = Kestrin\nVersion = V2.1.0\nMD5 = 0123456789abcdef0123456789abcdef\n"
                                    "Type = 3\n")));
    // A calibration-map cache file of two payloads: u16 sizes, then the file.
    const std::vector<uint8_t> vetLeft(40, 0x11);
    const std::vector<uint8_t> vetRight(24, 0x22);
    if (QxWriteCameraDataFile(szFile, vetLeft.data(), 40, vetRight.data(), 24)) {
        // The sizes stand low byte first: 40, 0 is 40 and 24, 0 is 24. They have to match the
        // lengths given to the writer.
        Put(dir, n++, With({5, 40, 0, 24, 0}, Slurp(strFile)));
    }
    // A null second payload goes with length 0, and the size bytes in the seed say 0 as well.
    if (QxWriteCameraDataFile(szFile, vetLeft.data(), 40, nullptr, 0)) {
        Put(dir, n++, With({5, 40, 0, 0, 0}, Slurp(strFile)));
    }
    // A depth TIFF of 4 x 3 pixels.
    const QxImageCodecs::SCodecs* pCodecs = QxImageCodecs::Get();
    char szError[256] = {};
    // The codec table or its TIFF writer can be absent; the seed is then skipped and the rest go
    // on.
    if (pCodecs != nullptr && pCodecs->pfnWriteDepthTiff != nullptr &&
        pCodecs->pfnWriteDepthTiff(szFile, 4, 3, DepthRows, nullptr, szError, sizeof(szError)) == 0) {
        Put(dir, n++, With({6, 0}, Slurp(strFile)));
    }
    // A laser-algorithm parameter file in the lines its writer puts out.
    std::string strAlgo;
    // The first empty key ends the list, so the loop needs no count of its own. The values are 0,
    // 3, 6 and so on, one line for each key.
    for (int32_t i = 0; !CQxXilinxHardwareLaserAlgo::FileKey(i).empty(); ++i) {
        strAlgo += CQxXilinxHardwareLaserAlgo::FileKey(i) + " : " + std::to_string(i * 3) + "\n";
    }
    // The spacing around the colons differs and one line ends in \r\n, so the reader has to accept
    // both forms.
    strAlgo += "Tu : 1.500000\nTv : -2.250000\nTk : 0.000100\nIsUseCalibParam: 1\n"
               "CalibParam: 0.100000 0.200000 0.300000 -400.000000 1.000000\nIsUseSingleEye: 1\r\n"
               "SingleEyeParam: 1.000000 2.000000 3.000000 4.000000\nExtGain : 7\nExtRatio : 0.5\n";
    Put(dir, n++, With({7, 0}, Text(strAlgo.c_str())));
}

void FlashSeeds(const std::filesystem::path& dir)
{
    int n = 0;
    Put(dir, n++, With({0}, QxBuildCompensateData({100.0f, 200.0f, 300.0f}, {0.5f, -0.25f, 1.0f})));
    const std::vector<SQxPanelCalibData> vetPanel = {{-10.0f, {0.1f, 0.2f, 0.9f, -300.0f}}, {10.0f, {0.1f, -0.2f, 0.9f, -310.0f}}};
    uint32_t nLength = 0;
    // With a null buffer the call only gives the size; the second call fills a vector of that
    // size. Both need the same table and step, or the length would not fit.
    QxPackageSwingPanelCalibData(vetPanel.data(), 2, 0.05f, nullptr, &nLength);
    std::vector<uint8_t> vetSwing(nLength);
    if (QxPackageSwingPanelCalibData(vetPanel.data(), 2, 0.05f, vetSwing.data(), &nLength) == 0) {
        Put(dir, n++, With({1}, vetSwing));
    }
    // Data store records: u16 key, u8 length, the primary and the backup record as the store
    // wrote them.
    for (const auto& [nKey, nBytes] : {std::pair<uint16_t, uint8_t>{3, 12}, {2039, 60}, {0, 0}}) {
        auto* pDevice = new CSeedMemory();
        IQxDeviceAppDataStore* pIStore = nullptr;
        if (QxCreateXilinxDeviceDataStore(pDevice, &pIStore)) {
            std::vector<uint8_t> vetData(nBytes);
            for (size_t i = 0; i < vetData.size(); ++i) {
                // The cast keeps the low byte: index 1 gives 8, index 36 gives 253 and index 37
                // wraps from 260 to 4.
                vetData[i] = static_cast<uint8_t>(i * 7 + 1);
            }
            if (pIStore->WriteAppData(nKey, vetData.data(), nBytes) == 0) {
                // The key goes in low byte first: 2039 is 0x07F7 and becomes F7 07.
                std::vector<uint8_t> vet = {2, static_cast<uint8_t>(nKey), static_cast<uint8_t>(nKey >> 8), nBytes};
                // Records lie one record size apart, so the key picks the place. The seed takes 64
                // bytes from each copy, and what the store left unwritten in them reads as 0xFF.
                const std::vector<uint8_t> vetPrimary = pDevice->Bytes(kDataStorePrimaryBase + kDataStoreRecordSize * nKey, 64);
                const std::vector<uint8_t> vetBackup = pDevice->Bytes(kDataStoreBackupBase + kDataStoreRecordSize * nKey, 64);
                vet.insert(vet.end(), vetPrimary.begin(), vetPrimary.end());
                vet.insert(vet.end(), vetBackup.begin(), vetBackup.end());
                Put(dir, n++, vet);
            }
            pIStore->Release();
        }
        // Given up last: the store works on this device, and Bytes has read both records from it
        // by now.
        static_cast<IQxDevice*>(pDevice)->Release();
    }
}

}  // namespace

void QxFileReaderSeeds(const std::filesystem::path& root)
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array, and
    // tmp is built from it only afterwards. If it fails, no seeds are written, not even those that
    // need no scratch file.
    char szTemplate[] = "/tmp/qxld_fuzz_seeds_XXXXXX";
    if (mkdtemp(szTemplate) == nullptr) {
        return;
    }
    const std::filesystem::path tmp(szTemplate);
    FileSeeds(root / "file_readers", tmp);
    FlashSeeds(root / "flash_tables");
    // Requests and settings as callers give them to the algorithm-parameter exports.
    const char* const szJson[] = {
        "{\"SupportSSPT\": 1, \"DistVarTh\": 12, \"MultiMatch\": 0, \"ExtGain\": 7, \"ExtRatio\": 0.5}",
        "{\"ExtLimit\": 3000000000, \"ExtRatio\": -1e40, \"Name\": \"x\", \"List\": [1, 2], // note\n \"Obj\": {}}",
        "null",
    };
    // The second text has 3000000000, above the signed 32-bit limit of 2147483647, and -1e40,
    // outside the range of a float. It also has a // note, which strict JSON does not allow. The
    // third is valid JSON but no object.
    int n = 0;
    for (const char* sz : szJson) {
        Put(root / "algo_param_text", n++, Text(sz));
    }
    // With an error code remove_all reports failure without throwing, so a directory left behind
    // does not stop the caller.
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
}
