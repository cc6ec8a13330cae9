// libQxDalboxDevice.so: a fake of the Dalbox sibling library. Its finder lists two boxes held
// in memory; its device is the eye layer's defaults over IQxDalboxDevice plus the operations
// the SDK calls on a box, with image and result streams a test scripts (fake_capture_script.h).
#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <cstddef>
#include <cstring>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_capture_script.h"
#include "fake_shape_packet.h"
#include "detect/detect_3d_model_object_result.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "detect/detect_factory.h"
#include "fake_dalbox_enumrator.h"
#include "fake_laser_packet.h"
#include "fake_detect_result.h"
#include "fake_device.h"
#include "fake_entries.h"
#include "fake_library_state.h"
#include "fake_op_log.h"
#include "fake_trigger_defaults.h"
#include "head/chain/dalbox_device.h"
#include "head/chain/eye_device_defaults.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"

namespace {

using DalboxBase = TQxFakeDevice<TQxEyeDeviceDefaults<IQxDalboxDevice>>;

class CQxFakeDalboxDevice final : public DalboxBase, public IQxFakeScripted, public CQxFakeTriggerDefaults {
public:
    explicit CQxFakeDalboxDevice(const void* pRecord736)
        : DalboxBase(QXLD_DEVICE_DALBOX, pRecord736, kDalboxRecordSize, "dalbox-fake")
    {
    }

    // Records the parameters; answers a result of frame index 0.
    int Detect(const void* pParam, uint32_t nParamSize, IQxDetectResult** ppIResult) override
    {
        {
            std::lock_guard<std::mutex> guard(m_oDetectLock);
            ++m_nDetectCalls;
            const auto* p = static_cast<const uint8_t*>(pParam);
            m_vetDetectParam.assign(p, p + (p != nullptr ? nParamSize : 0));
            m_nDetectParamSize = nParamSize;
        }
        if (ppIResult == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *ppIResult = _MakeResult(0);
        return *ppIResult != nullptr ? 0 : QXLD_E_FAILED;
    }

    // Laser packets of the fake scene for every later result (nHeader -1: plain results again).
    void SetLaserPackets(int nHeader, int nPoints, bool bImages)
    {
        {
            std::lock_guard<std::mutex> guard(m_oDetectLock);
            m_nPacketHeader = nHeader;
            m_nPacketPoints = nPoints;
            m_bPacketImages = bImages;
        }
        m_oScript.SetResultMaker([this](uint64_t nIndex) { return _MakeResult(nIndex); });
    }
    int StartImageCapture() override { return m_oScript.Start(nullptr, IsLocked(), -1); }
    int GetImagePair(IQxSurface** ppILeft, IQxSurface** ppIRight, int32_t nTimeOut) override
    {
        return m_oScript.NextPair(ppILeft, ppIRight, nullptr, nTimeOut, true);
    }
    int StopImageCapture() override { return m_oScript.Stop(IsLocked()); }
    int StartResultCapture(int32_t eDetectType) override { return m_oScript.Start(nullptr, IsLocked(), eDetectType); }
    int GetDetectResult(IQxDetectResult** ppIResult, int32_t nTimeOut) override
    {
        return m_oScript.NextResult(ppIResult, nTimeOut);
    }
    int StopResultCapture() override { return m_oScript.Stop(IsLocked()); }
    bool IsCapturing() override { return m_oScript.IsCapturing(); }
    // The box keeps the accelerator switch; the hook below reads it.
    int EnableLaserAccelerator(bool bEnable) override;
    // A single pair: the next queued one that is due, or none.
    int GetImage(IQxSurface** ppILeft, IQxSurface** ppIRight, int32_t) override
    {
        return m_oScript.NextPair(ppILeft, ppIRight, nullptr, 0, false);
    }

    CQxFakeCaptureScript& Script() override { return m_oScript; }
    int LockCalls() const override { return DalboxBase::LockCalls(); }
    int UnlockCalls() const override { return DalboxBase::UnlockCalls(); }

    // Camera settings: kept and recorded as the box keeps them.
    int ConfigEyeExpose(int32_t nCamera, int32_t nExpose) override
    {
        QxFakeRecordOp("ConfigEyeExpose", std::to_string(nCamera) + "," + std::to_string(nExpose));
        m_nExposeCamera = nCamera;
        m_nExpose = nExpose;
        return 0;
    }
    int GetConfigEyeExpose(int32_t* pnCamera, int32_t* pnExpose) override
    {
        if (pnCamera == nullptr || pnExpose == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *pnCamera = m_nExposeCamera;
        *pnExpose = m_nExpose;
        return 0;
    }
    int EnableDenoiseMode(bool bEnable) override
    {
        QxFakeRecordOp("EnableDenoiseMode", bEnable ? "1" : "0");
        m_bDenoise = bEnable;
        return 0;
    }
    bool IsEnableDenoiseMode() override { return m_bDenoise; }
    int SetCameraGain(int32_t nCamera, uint16_t nGain) override
    {
        QxFakeRecordOp("SetCameraGain", std::to_string(nCamera) + "," + std::to_string(nGain));
        return 0;
    }
    int SetFrameRate(uint16_t nFrameRate) override
    {
        QxFakeRecordOp("SetFrameRate", std::to_string(nFrameRate));
        m_nFrameRate = nFrameRate;
        return 0;
    }
    int GetFrameRate(uint16_t* pnFrameRate) override
    {
        if (pnFrameRate == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *pnFrameRate = m_nFrameRate;
        return 0;
    }
    int ConfigImageQuality(int32_t nQuality) override
    {
        QxFakeRecordOp("ConfigImageQuality", std::to_string(nQuality));
        return 0;
    }
    // Commands keep what they set, as the box does: 87 the laser threshold (query 88); the
    // gangue settings 123 (24 bytes), 126 calibration, 46 the PLC address text, 128 the point
    // interval, 98 the belt speed, 147 the base-height filter, answered by queries 124, 125, 47,
    // 129, 99 and 148. Every command's last bytes are kept for QxFakeLastDalboxCommand.
    int SendCommand(int32_t nCommand, const void* pData, uint32_t nLength, bool bWait, int32_t nTimeOut) override
    {
        int32_t nValue = 0;
        if (pData != nullptr && nLength >= 4) {
            std::memcpy(&nValue, pData, 4);
        }
        QxFakeRecordOp("SendCommand", std::to_string(nCommand) + "," + std::to_string(nValue) + "," +
                                          std::to_string(nLength) + "," + (bWait ? "1" : "0") + "," +
                                          std::to_string(nTimeOut));
        const auto* p = static_cast<const uint8_t*>(pData);
        std::vector<uint8_t> bytes(p, p + (p != nullptr ? nLength : 0));
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        m_mapCommands[nCommand] = bytes;
        const int nRefusal = _Refusal("SendCommand" + std::to_string(nCommand));
        if (nRefusal != 0) {
            return nRefusal;
        }
        if (nCommand == 87) {
            m_nThres = nValue;
        } else if (nCommand == 126) {
            m_bCalibrated = true;
        } else if (nCommand == 46) {
            unsigned a = 0, b = 0, c = 0, d = 0;
            const std::string strText(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));
            if (std::sscanf(strText.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
                m_byPLC = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                           static_cast<uint8_t>(d)};
            }
        } else {
            m_mapSettings[nCommand] = bytes;
        }
        return 0;
    }
    int QueryCommand(int32_t nCommand, const void* pData, uint32_t nLength, SQxDalboxNotifyData* pReply) override
    {
        QxFakeRecordOp("QueryCommand", std::to_string(nCommand));
        const auto* p = static_cast<const uint8_t*>(pData);
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        m_mapCommands[nCommand] = std::vector<uint8_t>(p, p + (p != nullptr ? nLength : 0));
        const int nRefusal = _Refusal("QueryCommand" + std::to_string(nCommand));
        if (nRefusal != 0 || pReply == nullptr) {
            return nRefusal != 0 ? nRefusal : QXLD_E_INVALID_ARG;
        }
        static const std::map<int32_t, int32_t> mapSetter = {{124, 123}, {129, 128}, {99, 98}, {148, 147}};
        if (nCommand == 88) {
            const int32_t nThres = m_nThres;
            std::memcpy(pReply->byData, &nThres, 4);
        } else if (nCommand == 125) {
            const int32_t nCalibrated = m_bCalibrated ? 1 : 0;
            std::memcpy(pReply->byData, &nCalibrated, 4);
        } else if (nCommand == 47) {
            std::memcpy(pReply->byData, m_byPLC.data(), 4);
        } else if (auto it = mapSetter.find(nCommand); it != mapSetter.end()) {
            const std::vector<uint8_t>& v = m_mapSettings[it->second];
            if (!v.empty()) {
                std::memcpy(pReply->byData, v.data(), std::min(v.size(), sizeof(pReply->byData)));
            }
        } else {
            return QXLD_E_NOT_SUPPORTED;
        }
        return 0;
    }
    int SwitchDetectMode(int32_t nMode, const void*, uint32_t nLength) override
    {
        QxFakeRecordOp("SwitchDetectMode", std::to_string(nMode) + "," + std::to_string(nLength));
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        return _Refusal("SwitchDetectMode" + std::to_string(nMode));
    }
    int EnableLocalDetect(bool bEnable) override
    {
        QxFakeRecordOp("EnableLocalDetect", bEnable ? "1" : "0");
        return 0;
    }

    // The box's own detection: settings recorded (each refusable), the receiver of what it
    // sends by itself, its count.
    void SetDeviceCallBack(IQxDalboxDeviceCallBack* pICallBack) override
    {
        std::lock_guard<std::mutex> guard(m_oCallbackLock);
        m_pICallBack = pICallBack;
    }
    int ConfigDetectDistance(uint32_t nMin, uint32_t nMax) override
    {
        return _Setting("ConfigDetectDistance", std::to_string(nMin) + "," + std::to_string(nMax));
    }
    int ConfigDetectThres(double d1, double d2, double d3) override
    {
        char sz[96] = {};
        std::snprintf(sz, sizeof(sz), "%g,%g,%g", d1, d2, d3);
        return _Setting("ConfigDetectThres", sz);
    }
    int ConfigDetectMinEdges(uint32_t nMinEdges) override
    {
        return _Setting("ConfigDetectMinEdges", std::to_string(nMinEdges));
    }
    int SetDetectObject(const void* pData, uint32_t nLength) override
    {
        std::string strText = std::to_string(nLength);
        const auto* p = static_cast<const uint8_t*>(pData);
        for (uint32_t i = 0; p != nullptr && i < std::min<uint32_t>(nLength, 8); ++i) {
            strText += "," + std::to_string(p[i]);
        }
        return _Setting("SetDetectObject", strText);
    }
    int ReadCounterResult(SQxDalboxRebarResult* pResult) override
    {
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        QxFakeRecordOp("ReadCounterResult", std::to_string(m_nCountRecords));
        const int nRefusal = _Refusal("ReadCounterResult");
        if (nRefusal != 0 || pResult == nullptr) {
            return nRefusal != 0 ? nRefusal : QXLD_E_INVALID_ARG;
        }
        pResult->nTimeStamp = m_nCountTimeStamp;
        for (int i = 0; i < m_nCountRecords; ++i) {
            SQxLdRebarInfo s{};
            std::memset(s.byData, i + 1, sizeof(s.byData));
            pResult->vetRebar.push_back(s);
        }
        std::memset(pResult->byInfo, 0x5A, sizeof(pResult->byInfo));
        if (m_bCountImage) {
            const SQxSurfaceDesc d{8, 4, 0, keLdImage_Mono8, 0, 0};
            QxRequestSurface(nullptr, d, &pResult->pISurface);
        }
        return 0;
    }

    // Test side.
    void SetRefusal(const std::string& strOp, int nCode)
    {
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        m_mapRefusals[strOp] = nCode;
    }
    int LastCommand(int32_t nCommand, void* pOut, uint32_t nCapacity)
    {
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        auto it = m_mapCommands.find(nCommand);
        if (it == m_mapCommands.end()) {
            return -1;
        }
        if (pOut != nullptr && !it->second.empty()) {
            std::memcpy(pOut, it->second.data(), std::min<size_t>(nCapacity, it->second.size()));
        }
        return static_cast<int>(it->second.size());
    }
    void SetCount(int nRecords, bool bImage, int32_t nTimeStamp)
    {
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        m_nCountRecords = nRecords;
        m_bCountImage = bImage;
        m_nCountTimeStamp = nTimeStamp;
    }
    // From now on Detect and the result stream hand out 3D model results of the box's scene.
    void SetModelScene(int nObjects)
    {
        {
            std::lock_guard<std::mutex> guard(m_oDetectLock);
            m_nModelObjects = nObjects;
        }
        m_oScript.SetResultMaker([this](uint64_t nIndex) { return _MakeResult(nIndex); });
    }
    // What the box sends by itself, from a thread of its own; the receiver's answer, or -2
    // without a receiver.
    int Push(int32_t nCommand, const std::vector<uint8_t>& bytes)
    {
        int nAnswer = -2;
        std::thread oBoxThread([&] {
            std::lock_guard<std::mutex> guard(m_oCallbackLock);
            if (m_pICallBack != nullptr) {
                nAnswer = m_pICallBack->OnDeviceData(nCommand, bytes.empty() ? nullptr : bytes.data(),
                                                     static_cast<uint32_t>(bytes.size()));
            }
        });
        oBoxThread.join();
        return nAnswer;
    }

    // Detection ROI: the box keeps the pair it is given and records the write.
    int ConfigDetectROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight) override
    {
        if (pLeft == nullptr || pRight == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        QxFakeRecordOp("ConfigDetectROI", RectText(*pLeft) + "," + RectText(*pRight));
        std::lock_guard<std::mutex> guard(m_oDetectLock);
        m_sROI[0] = *pLeft;
        m_sROI[1] = *pRight;
        return 0;
    }
    int GetConfigDetectROI(SQxLdROIRect* pLeft, SQxLdROIRect* pRight) override
    {
        if (pLeft == nullptr || pRight == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        std::lock_guard<std::mutex> guard(m_oDetectLock);
        *pLeft = m_sROI[0];
        *pRight = m_sROI[1];
        return 0;
    }
    int GetParallaxOffset(int32_t* pnOffset) override
    {
        if (pnOffset == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *pnOffset = kParallaxOffset;
        return 0;
    }
    int ConfigDynamicROI(bool bEnable) override
    {
        QxFakeRecordOp("ConfigDynamicROI", bEnable ? "1" : "0");
        return 0;
    }

    // Trigger settings of the box: the debounce is kept (25 at first), the trigger mode is 5.
    int SetTriggerDebounce(int32_t nDebounce) override
    {
        QxFakeRecordOp("SetTriggerDebounce", std::to_string(nDebounce));
        m_nDebounce = nDebounce;
        return 0;
    }
    int GetTriggerDebounce(int32_t* pnDebounce) override
    {
        QxFakeRecordOp("GetTriggerDebounce", "");
        if (pnDebounce == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *pnDebounce = m_nDebounce;
        return 0;
    }
    int GetTriggerMode(int32_t* pnMode) override
    {
        QxFakeRecordOp("GetTriggerMode", "");
        if (pnMode == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *pnMode = 5;
        return 0;
    }

    int LastDetect(void* pOut, uint32_t nCapacity, uint32_t* pnSize)
    {
        std::lock_guard<std::mutex> guard(m_oDetectLock);
        if (pOut != nullptr) {
            std::memcpy(pOut, m_vetDetectParam.data(), std::min<size_t>(nCapacity, m_vetDetectParam.size()));
        }
        if (pnSize != nullptr) {
            *pnSize = m_nDetectParamSize;
        }
        return m_nDetectCalls;
    }

private:
    static constexpr int32_t kParallaxOffset = 24;
    // Under m_oBoxLock.
    int _Refusal(const std::string& strOp)
    {
        auto it = m_mapRefusals.find(strOp);
        return it != m_mapRefusals.end() ? it->second : 0;
    }
    int _Setting(const char* szOp, const std::string& strArgs)
    {
        QxFakeRecordOp(szOp, strArgs);
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        return _Refusal(szOp);
    }
    std::mutex m_oBoxLock;  // the box state below
    std::map<std::string, int> m_mapRefusals;
    std::map<int32_t, std::vector<uint8_t>> m_mapCommands;
    std::map<int32_t, std::vector<uint8_t>> m_mapSettings;
    std::array<uint8_t, 4> m_byPLC{};
    bool m_bCalibrated = false;
    int m_nCountRecords = 0;
    bool m_bCountImage = false;
    int32_t m_nCountTimeStamp = 0;
    std::mutex m_oCallbackLock;
    IQxDalboxDeviceCallBack* m_pICallBack = nullptr;
    static std::string RectText(const SQxLdROIRect& s)
    {
        return std::to_string(s.nLeft) + "," + std::to_string(s.nRight) + "," + std::to_string(s.nTop) + "," +
               std::to_string(s.nBottom);
    }
    SQxLdROIRect m_sROI[2] = {};  // guarded by m_oDetectLock
    std::atomic<int32_t> m_nExposeCamera{0};
    std::atomic<int32_t> m_nExpose{0};
    std::atomic<bool> m_bDenoise{false};
    std::atomic<uint16_t> m_nFrameRate{0};
    std::atomic<int32_t> m_nThres{0};
    std::atomic<int32_t> m_nDebounce{25};
    // A laser result of the scene's frame made as the library makes them, through the detect
    // factory from the packet, or a plain indexed result.
    IQxDetectResult* _MakeResult(uint64_t nIndex)
    {
        SQxFakeLaserFrame f;
        {
            std::lock_guard<std::mutex> guard(m_oDetectLock);
            if (m_nModelObjects >= 0) {
                // Made as the box library makes them until pooled ones come from the factory.
                const std::vector<uint8_t> packet = QxFakeModelScenePacket(m_nModelObjects, nIndex);
                auto* pResult = new CQxDetect3DModelObjectResult();
                pResult->ParseData(packet.data(), static_cast<int32_t>(packet.size()), nullptr);
                pResult->SetTimeStamp(static_cast<int32_t>(nIndex * 1000));
                return pResult;
            }
            if (m_nPacketHeader < 0) {
                return new CQxFakeDetectResult(nIndex);
            }
            f.eHeader = static_cast<EQxFakePacketHeader>(m_nPacketHeader);
            f.nPoints = m_nPacketPoints;
            f.bImages = m_bPacketImages;
            f.nFrameIndex = nIndex;
            if (!m_factory && !CreateDetectFactory(m_factory.Out())) {
                return nullptr;
            }
        }
        const std::vector<uint8_t> bytes = QxFakeLaserPacket(f);
        QxRef<IQxMemBlock> packet;
        if (!QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), packet.Out())) {
            return nullptr;
        }
        SQxMemBlockInfo info{};
        packet->Lock(&info);
        std::memcpy(info.pData, bytes.data(), bytes.size());
        packet->Unlock();
        SQxDetectFrameInfo sFrame{};
        sFrame.dQMatrix[3] = -8.0;
        sFrame.dQMatrix[7] = -4.0;
        sFrame.dQMatrix[11] = 1000.0;
        sFrame.dQMatrix[14] = 0.01;
        sFrame.nTimeStamp = nIndex * 1000;
        sFrame.nFrameIndex = nIndex;
        sFrame.sLeftImageInfo = {f.nWidth, 0, f.nHeight, 0};
        sFrame.sRightImageInfo = {f.nWidth, 0, f.nHeight, 0};
        IQxDetectResult* pIResult = nullptr;
        return m_factory->CreateResult(0, packet.Get(), nullptr, &sFrame, &pIResult) ? pIResult : nullptr;
    }

    CQxFakeCaptureScript m_oScript;
    std::mutex m_oDetectLock;
    int m_nDetectCalls = 0;
    std::vector<uint8_t> m_vetDetectParam;
    uint32_t m_nDetectParamSize = 0;
    int m_nPacketHeader = -1;
    int m_nModelObjects = -1;
    int m_nPacketPoints = 0;
    bool m_bPacketImages = false;
    QxRef<IQxDetectFactory> m_factory;
};

struct SDalboxCalls {
    std::mutex oLock;
    int nResetResult = 0;
    int nResetCount = 0;
    void* pResetHost = nullptr;
    void* pResetSurfacePool = nullptr;
    void* pResetMemPool = nullptr;
    int nTestLaserCount = 0;
    void* pTestLaserData = nullptr;
};

SDalboxCalls& Calls()
{
    static SDalboxCalls s;
    return s;
}

std::atomic<int> g_nLaserAccelerator{-1};

int CQxFakeDalboxDevice::EnableLaserAccelerator(bool bEnable)
{
    g_nLaserAccelerator = bEnable ? 1 : 0;
    return 0;
}

}  // namespace

void QxFakeResetLibrary()
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    s.nResetResult = 0;
    s.nResetCount = 0;
    s.pResetHost = s.pResetSurfacePool = s.pResetMemPool = nullptr;
    s.nTestLaserCount = 0;
    s.pTestLaserData = nullptr;
    g_nLaserAccelerator = -1;
}

extern "C" {

bool QxCreateDalboxDevice(
    const void* pRecord736, IQxSurfacePool* /*pISurfacePool*/, IQxRandomMemBlockPool* /*pIMemPool*/,
    IQxDevice** ppIDevice)
{
    if (pRecord736 == nullptr || ppIDevice == nullptr) {
        return false;
    }
    int32_t nKind = 0;
    std::memcpy(
        &nKind, static_cast<const uint8_t*>(pRecord736) + offsetof(SQxLdDalboxInfo, nDeviceType),
        sizeof(nKind));
    if (nKind != QXLD_DEVICE_DALBOX) {
        return false;
    }
    *ppIDevice = new CQxFakeDalboxDevice(pRecord736);
    return true;
}

int QxResetDalboxDevice(
    void* pHost, IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    ++s.nResetCount;
    s.pResetHost = pHost;
    s.pResetSurfacePool = pISurfacePool;
    s.pResetMemPool = pIMemPool;
    return s.nResetResult;
}

int QxTestLaserData(void* pData)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    ++s.nTestLaserCount;
    s.pTestLaserData = pData;
    return 0;
}

bool QxCreateDalboxEnumrator(IQxDalboxEnumrator** ppIFinder)
{
    if (ppIFinder == nullptr) {
        return false;
    }
    *ppIFinder = new CQxFakeDalboxEnumrator();
    return true;
}

int QxFakeLastDalboxDetect(IQxDevice* pIDevice, void* pOut, uint32_t nCapacity, uint32_t* pnSize)
{
    auto* pDevice = dynamic_cast<CQxFakeDalboxDevice*>(pIDevice);
    return pDevice != nullptr ? pDevice->LastDetect(pOut, nCapacity, pnSize) : -1;
}

int QxFakeLastReset(void** ppHost, void** ppSurfacePool, void** ppMemPool)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    if (ppHost != nullptr) {
        *ppHost = s.pResetHost;
    }
    if (ppSurfacePool != nullptr) {
        *ppSurfacePool = s.pResetSurfacePool;
    }
    if (ppMemPool != nullptr) {
        *ppMemPool = s.pResetMemPool;
    }
    return s.nResetCount;
}

int QxFakeSetDalboxLaserPackets(IQxDevice* pIDevice, int nHeader, int nPoints, int bImages)
{
    auto* pDevice = dynamic_cast<CQxFakeDalboxDevice*>(pIDevice);
    if (pDevice == nullptr) {
        return -1;
    }
    pDevice->SetLaserPackets(nHeader, nPoints, bImages != 0);
    return 0;
}

void QxFakeSetResetResult(int nResult)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    s.nResetResult = nResult;
}

int QxFakeLastTestLaserData(void** ppData)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    if (ppData != nullptr) {
        *ppData = s.pTestLaserData;
    }
    return s.nTestLaserCount;
}

// The last accelerator switch a box was given: 1 on, 0 off, -1 none yet.
int QxFakeDalboxLaserAccelerator()
{
    return g_nLaserAccelerator;
}

namespace {
CQxFakeDalboxDevice* Box(IQxDevice* pIDevice) { return dynamic_cast<CQxFakeDalboxDevice*>(pIDevice); }
}  // namespace

int QxFakeSetDalboxRefusal(IQxDevice* pIDevice, const char* szOp, int nCode)
{
    if (Box(pIDevice) == nullptr || szOp == nullptr) {
        return -1;
    }
    Box(pIDevice)->SetRefusal(szOp, nCode);
    return 0;
}

int QxFakeLastDalboxCommand(IQxDevice* pIDevice, int32_t nCommand, void* pOut, uint32_t nCapacity)
{
    return Box(pIDevice) != nullptr ? Box(pIDevice)->LastCommand(nCommand, pOut, nCapacity) : -1;
}

int QxFakeSetDalboxModelScene(IQxDevice* pIDevice, int nObjects)
{
    if (Box(pIDevice) == nullptr) {
        return -1;
    }
    Box(pIDevice)->SetModelScene(nObjects);
    return 0;
}

int QxFakeDalboxPush(IQxDevice* pIDevice, int32_t nCommand, const void* pData, uint32_t nLength)
{
    if (Box(pIDevice) == nullptr) {
        return -1;
    }
    const auto* p = static_cast<const uint8_t*>(pData);
    return Box(pIDevice)->Push(nCommand, std::vector<uint8_t>(p, p + (p != nullptr ? nLength : 0)));
}

int QxFakeDalboxPendingResults(IQxDevice* pIDevice)
{
    return Box(pIDevice) != nullptr ? Box(pIDevice)->Script().PendingResults() : -1;
}

int QxFakeSetDalboxCount(IQxDevice* pIDevice, int nRecords, int bImage, int32_t nTimeStamp)
{
    if (Box(pIDevice) == nullptr) {
        return -1;
    }
    Box(pIDevice)->SetCount(nRecords, bImage != 0, nTimeStamp);
    return 0;
}

}  // extern "C"
