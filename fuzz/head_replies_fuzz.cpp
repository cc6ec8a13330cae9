// Readers of head replies, driven through their objects against a loopback head that answers
// from the input (see fuzz_head.h). The first input byte picks the reader: 0 head-described
// registers and the swing panel table of the laser algorithm, 1 the colour camera, 2 the head
// file system, 3 the flash calibration blocks and maps, 4 the swing motor board; the second
// byte is a switch for the reader; the rest is the reply script.
#include <memory>
#include <vector>

#include "fuzz_blocks.h"
#include "fuzz_head.h"
#include "head/features/hardware_laser_algo.h"
#include "head/features/inner_file_system_opera.h"
#include "head/features/rgb_camera.h"
#include "head/features/swing_motor_device.h"
#include "head/features/xilinx_calib_data_opera.h"
#include "head/features/xilinx_dev_swing_motor_device.h"
#include "head/features/xilinx_file_system_opera.h"
#include "head/features/xilinx_hardware_laser_algo.h"
#include "head/features/xilinx_rgb_camera.h"
#include "head/xilinx_calib_map_area.h"
#include "head/xilinx_device_info.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"
#include "sim/sim_description.h"

namespace {

// A head device made from the simulated head's description, never connected: the feature
// objects only borrow it (its lock, its resolution).
CQxXilinxTrellonDevice* FuzzDevice()
{
    // The lambda runs once, on the first call, and later calls return the same pointer. The device
    // and its two pools are not released here, so they stay alive across inputs and each reader
    // object can borrow the device without owning it.
    static CQxXilinxTrellonDevice* s_pDevice = [] {
        IQxRandomMemBlockPool* pIPool = nullptr;
        IQxSurfacePool* pISurfaces = nullptr;
        QxCreateRandomMemPool(0.0, &pIPool);
        QxCreateSurfacePool(pIPool, &pISurfaces);
        // The device info comes from parsing a default simulated description, the way a reply is
        // parsed, so no fuzz input takes part in building the device.
        const std::vector<uint8_t> vet = QxSimBuildDescription(SQxSimDescription{});
        SQxNetCardInfo sCard{};
        SQxLdEyeDeviceInfoEx sInfo{};
        ParseDeviceInfoReply(vet.data(), static_cast<uint32_t>(vet.size()), &sCard, &sInfo);
        IQxKestrinDevice* pIDevice = nullptr;
        // Creation does not depend on the input, so a failure here is a broken setup; trapping
        // stops the run instead of letting every input return early.
        if (!QxCreateXilinxTrellonDevice(&sInfo, pISurfaces, pIPool, &pIDevice)) {
            __builtin_trap();
        }
        // The cast has no runtime check and relies on the factory above making exactly this class.
        return static_cast<CQxXilinxTrellonDevice*>(pIDevice);
    }();
    return s_pDevice;
}

void LaserAlgo(CQxXilinxEyeCmdExecuter* pIExec, uint8_t bySwitch)
{
    // Bit 0 of the switch selects the capability word. It is passed by address, so it is a local
    // that outlasts pIAlgo, which is released before the function returns.
    const uint32_t nCapability = (bySwitch & 1u) ? 0x2000000u : 0u;
    IQxHardwareLaserAlgo* pIAlgo = nullptr;
    if (!QxCreateXilinxHardwareLaserAlgo(pIExec, FuzzDevice(), &nCapability, &pIAlgo)) {
        return;
    }
    const uint32_t nCount = pIAlgo->GetAutoRegCount();
    // The count can come out of scripted replies, so the window caps the loop at four passes. A
    // count of 40 visits 38 and 39; a count of 38 or less visits none.
    for (uint32_t i = 38; i < nCount && i < 42; ++i) {
        // Zeroed on each pass, so the lookup by name below gets a terminated string even if no
        // name was written.
        char szName[64] = {};
        pIAlgo->GetAutoRegName(static_cast<int32_t>(i), szName);
        int32_t nError = 0;
        pIAlgo->GetAutoRegType(static_cast<int32_t>(i), &nError);
        uint8_t byValue[4];
        pIAlgo->GetAutoRegValByName(szName, byValue);
    }
    uint32_t nPanel = 0;
    int32_t nError = 0;
    float fStep = 0;
    const SQxPanelCalibData* pTable = pIAlgo->GetSwingPanelCalibData(&nPanel, &nError, &fStep);
    double d = 0;
    // Reading the last byte of each record touches the far end of the table, so a panel count
    // larger than the memory behind it shows up under a memory checker. A null table skips the
    // loop.
    for (uint32_t i = 0; pTable != nullptr && i < nPanel; ++i) {
        d += reinterpret_cast<const uint8_t*>(pTable + i)[sizeof(*pTable) - 1];
    }
    g_dFuzzSink = d;
    pIAlgo->Release();
}

void ColorCamera(CQxXilinxEyeCmdExecuter* pIExec)
{
    IQxRGBCamera* pICamera = nullptr;
    if (!QxCreateXilinxRGBCamera(pIExec, nullptr, FuzzDevice(), &pICamera)) {
        return;
    }
    SQxLdROIRect sROI{};
    pICamera->GetRGBROI(&sROI);
    // Both calls below write into this one buffer and its content is not read afterwards; only the
    // decoding of the replies is exercised.
    uint8_t by[256];
    pICamera->GetRGBParamPair(by);
    pICamera->GetRGBColorCortectMatrix(by);
    // The outputs start at zero, so the sum below has a defined value even when a call fails and
    // writes nothing.
    float fBase = 0;
    float fMiddle[8] = {};
    float fMaximum[8] = {};
    int32_t nDivisor = 0;
    pICamera->GetRGBASyncParamData(&fBase, fMiddle, fMaximum, &nDivisor);
    g_dFuzzSink = pICamera->GetRGBAutoExposeThres() + pICamera->GetRGBRValue() + pICamera->GetRGBHDRImageMode() +
                  sROI.nRight + fBase;
    bool b = false;
    pICamera->IsSupportRGBHDR(&b);
    // Reuses sROI, which is possible only because nRight has already gone into the sum above.
    pICamera->GetConfigMoltenPoolROI(&sROI);
    pICamera->Release();
}

void FileSystem(CQxXilinxEyeCmdExecuter* pIExec)
{
    IQxInnerFileSystemOpera* pIFiles = nullptr;
    if (!QxCreateXilinxFileSystemOpera(pIExec, &pIFiles)) {
        return;
    }
    // Both buffers are heap blocks of exactly the size offered to the reader, and the sum reads
    // the last byte of each, index 279 and 255.
    std::vector<uint8_t> vetDir(280);
    pIFiles->ReadDir(vetDir.data());
    std::vector<uint8_t> vetCommon(256);
    pIFiles->QueryCommon(vetCommon.data());
    g_dFuzzSink = vetDir[279] + vetCommon[255];
    pIFiles->Release();
}

void CalibData(CQxXilinxEyeCmdExecuter* pIExec, uint8_t bySwitch)
{
    // Switch bits: sub-kind 3, area by number, centre-map query, C-mode and sparse maps.
    const SQxVideoResolution sResolution{16, 8};
    // Each bit adds its capability independently. Switch 0x23 sets bits 0, 1 and 5: sub-kind 3,
    // area by number, and a nonzero first argument for ReadMapData and QueryMapData.
    const uint32_t nCapability = ((bySwitch & 2u) ? kXilinxCapAreaByNumber : 0u) |
                                 ((bySwitch & 4u) ? 0x1000002u : 0u) | ((bySwitch & 8u) ? 0x10000u : 0u) |
                                 ((bySwitch & 16u) ? 0x800000u : 0u);
    IQxDeviceCalibDataOpera* pICalib = nullptr;
    if (!QxCreateXilinxCalibDataOpera((bySwitch & 1u) ? 3 : 2, 1000, pIExec, nullptr, &sResolution, &nCapability,
                                      &pICalib)) {
        return;
    }
    // One zeroed buffer serves all the reads, so a later call overwrites what an earlier one left.
    // The map calls are told 64 bytes, well inside the 1024.
    std::vector<uint8_t> vet(1024);
    // The shift gives an index from 0 to 15. It shares bits 4 to 7 with the capability and map
    // flags, so those choices are not independent of it.
    pICalib->ReadColorCalibInfo(vet.data(), bySwitch >> 4);
    pICalib->ReadForeCModeQMatrix(vet.data());
    pICalib->ReadMapData(bySwitch & 32u, vet.data(), 64);
    pICalib->QueryMapData(bySwitch & 32u, vet.data(), 64);
    pICalib->ReadCenterMapData(vet.data(), 64);
    pICalib->ReadFittingMapIntp(bySwitch & 64u, vet.data(), 64);
    pICalib->ReadSparseMapData(bySwitch & 64u, bySwitch & 32u, vet.data(), 64);
    float fTu = 0;
    float fTv = 0;
    float fTk = 0;
    pICalib->GetRGBTuTv(&fTu, &fTv, &fTk);
    pICalib->Read3DRef(vet.data());
    g_dFuzzSink = fTu + vet[63] + pICalib->GetParallaxOffset() + pICalib->IsDownloadMap();
    pICalib->Release();
}

void SwingMotor(CQxXilinxEyeCmdExecuter* pIExec)
{
    IQxSwingMotorDevice* pISwing = nullptr;
    if (!QxCreateXilinxDevSwingMotorDevice(pIExec, FuzzDevice(), nullptr, &pISwing)) {
        return;
    }
    SQxLdSwingMotorInfo sInfo{};
    pISwing->GetSwingMotorInfo(&sInfo);
    // a and b are output slots reused by three calls; only f and the motor info outlive them into
    // the sum below.
    int32_t a = 0;
    int32_t b = 0;
    float f = 0;
    float g = 0;
    pISwing->GetSwingCalibParam(&a, &b, &f, &g);
    pISwing->GetSwingAngleSpeed(&a);
    pISwing->GetSwingMotorAngle(&a, &b);
    double dNear = 0;
    double dFar = 0;
    pISwing->GetSwingMotorWorkRange(&dNear, &dFar);
    g_dFuzzSink = pISwing->QuerySwingStatus() + pISwing->QuerySwingStatusEx() + pISwing->QueryMotorZero() +
                  pISwing->GetSwingCurAngle() + pISwing->GetSwingCurPos() + pISwing->IsSwingReady() + sInfo.nMaxAngle +
                  dNear + f;
    pISwing->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // Two bytes are needed for the reader choice and its switch. An input of exactly two bytes is
    // accepted and gives an empty script.
    if (nSize < 2 || nSize > (1u << 16)) {
        return 0;
    }
    CQxFuzzHead& oHead = CQxFuzzHead::Get();
    // The script must be in place before a reader is created, since creation itself may already
    // talk to the head.
    oHead.SetScript(QxFuzzScript(pData + 2, nSize - 2));
    CQxXilinxEyeCmdExecuter* pIExec = oHead.Executer();
    // The remainder maps every byte value to a reader: 7 gives 2, the file system.
    switch (pData[0] % 5) {
    case 0: LaserAlgo(pIExec, pData[1]); break;
    case 1: ColorCamera(pIExec); break;
    case 2: FileSystem(pIExec); break;
    case 3: CalibData(pIExec, pData[1]); break;
    default: SwingMotor(pIExec); break;
    }
    // The head object is shared between inputs, so the script is emptied to keep unread replies
    // from leaking into the next run.
    oHead.SetScript({});
    return 0;
}
