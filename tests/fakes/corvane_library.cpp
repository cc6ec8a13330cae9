// libQxCorvaneDevice.so: a fake of the Corvane sibling library. Its devices are the Trellon
// layer's defaults over IQxCorvaneDevice, of kind 3, plus the operations the SDK calls on an
// open head and the image stream a test scripts (fake_capture_script.h). Its heads are found
// by the Trellon library's finder.
#include <atomic>
#include <string>

#include "fake_capture_script.h"
#include "fake_disc_scene.h"
#include "fake_device.h"
#include "fake_entries.h"
#include "fake_library_state.h"
#include "fake_op_log.h"
#include "head/chain/corvane_device.h"
#include "head/chain/trellon_device_defaults.h"
#include "kernel/mem_block.h"
#include "kernel/surface.h"

namespace {

// Builds head devices that replay what a test scripts instead of reading hardware. The two create
// functions differ in the model flag they ask for, and both go through one check before a device
// is made. Image calls are passed to the device's capture script, settings are written to the
// operation log, and an optional disc scene makes the script render its image pairs. While no
// scene is set, the ROI and matrix calls fall through to the base class.
constexpr uint32_t kSmallHeadFlag = 0x1000;
constexpr uint32_t kHeadFlag = 0x2000;

using CorvaneBase = TQxFakeDevice<TQxTrellonDeviceDefaults<IQxCorvaneDevice>>;

// Joins the device defaults with the scripting interface, so that test helpers can reach the
// capture script through the same object the SDK holds. The lock counters are defined again here
// to answer both bases.
class CQxFakeCorvaneDevice final : public CorvaneBase, public IQxFakeScripted {
public:
    CQxFakeCorvaneDevice(const SQxLdEyeDeviceInfoEx* pInfo, const char* szVersion)
        : CorvaneBase(QXLD_DEVICE_CORVANE, pInfo, sizeof(*pInfo), szVersion)
    {
    }

    using CorvaneBase::StartCapture;
    int StartCapture(IQxEyeDeviceDataCallBack* pIDataCallBack) override
    {
        // The lock state is read at the moment of the call and handed to the script together with
        // the receiver.
        return m_oScript.Start(pIDataCallBack, IsLocked(), -1);
    }
    int StopCapture() override { return m_oScript.Stop(IsLocked()); }
    bool IsCapturing() override { return m_oScript.IsCapturing(); }
    bool IsPushDataMode() override { return m_oScript.IsPushMode(); }
    int GetImageFrame(IQxSurface** ppILeft, IQxSurface** ppIRight, SQxFrameProps, int32_t nTimeOut) override
    {
        return m_oScript.NextPair(ppILeft, ppIRight, nullptr, nTimeOut, true);
    }
    // A single pair: the next queued one that is due, or none.
    int GetImage(IQxSurface** ppILeft, IQxSurface** ppIRight, int32_t) override
    {
        // The same queue as the stream is used, with no waiting time and the last argument false.
        return m_oScript.NextPair(ppILeft, ppIRight, nullptr, 0, false);
    }

    CQxFakeCaptureScript& Script() override { return m_oScript; }
    int LockCalls() const override { return CorvaneBase::LockCalls(); }
    int UnlockCalls() const override { return CorvaneBase::UnlockCalls(); }

    // Colour and exposure settings: recorded, accepted.
    int ConfigColorCortectMatrix(const float* pfMatrix) override
    {
        // A null matrix is refused before anything is logged.
        if (pfMatrix == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        std::string str;
        for (int i = 0; i < 9; ++i) {
            // std::to_string writes six decimals, so an identity matrix starts with
            // "1.000000,0.000000".
            str += (i > 0 ? "," : "") + std::to_string(pfMatrix[i]);
        }
        QxFakeRecordOp("ConfigColorCortectMatrix", str);
        return 0;
    }
    int EnableColorCortectMatrix(bool bEnable) override
    {
        QxFakeRecordOp("EnableColorCortectMatrix", bEnable ? "1" : "0");
        return 0;
    }
    int EnableAWBInfo(void* pInfo) override
    {
        // The log tells just whether a pointer came; what it points to is not read.
        QxFakeRecordOp("EnableAWBInfo", pInfo != nullptr ? "set" : "null");
        return 0;
    }
    int DisableAWBInfo(double dValue) override
    {
        QxFakeRecordOp("DisableAWBInfo", std::to_string(dValue));
        return 0;
    }
    int ConfigExposureValue(uint16_t nValue) override
    {
        QxFakeRecordOp("ConfigExposureValue", std::to_string(nValue));
        return 0;
    }

    // Trigger mode: recorded, so a test sees whether the head was asked.
    int SetTriggerMode(int32_t nMode) override
    {
        QxFakeRecordOp("SetTriggerMode", std::to_string(nMode));
        return 0;
    }
    int GetTriggerMode(int32_t* pnMode) override
    {
        QxFakeRecordOp("GetTriggerMode", "");
        // The mode read back is fixed at 2, whatever SetTriggerMode was given, and a null pointer
        // is accepted.
        if (pnMode != nullptr) {
            *pnMode = 2;
        }
        return 0;
    }

    // Detection ROIs: kept as given while the disc scene is on; refused otherwise.
    int ConfigDetectROI(const SQxLdROIRect* pLeftROI, const SQxLdROIRect* pRightROI) override
    {
        std::lock_guard<std::mutex> guard(m_oSceneLock);
        // A width of 0 means that the scene is off. The base class is called with m_oSceneLock
        // held, so it must not come back into the scene methods of this object.
        if (m_oScene.nWidth == 0 || pLeftROI == nullptr || pRightROI == nullptr) {
            return CorvaneBase::ConfigDetectROI(pLeftROI, pRightROI);
        }
        m_sLeftROI = *pLeftROI;
        m_sRightROI = *pRightROI;
        return 0;
    }
    int GetConfigDetectROI(SQxLdROIRect* pLeftROI, SQxLdROIRect* pRightROI) override
    {
        std::lock_guard<std::mutex> guard(m_oSceneLock);
        // Returns the last pair configured, or the scene's own ROI if none was set since the scene
        // was switched on.
        if (m_oScene.nWidth == 0 || pLeftROI == nullptr || pRightROI == nullptr) {
            return CorvaneBase::GetConfigDetectROI(pLeftROI, pRightROI);
        }
        *pLeftROI = m_sLeftROI;
        *pRightROI = m_sRightROI;
        return 0;
    }
    int GetImageCalibMatrix(double* pdMatrix) override
    {
        std::lock_guard<std::mutex> guard(m_oSceneLock);
        if (m_oScene.nWidth == 0 || pdMatrix == nullptr) {
            return CorvaneBase::GetImageCalibMatrix(pdMatrix);
        }
        qxscene::QMatrix(m_oScene, pdMatrix);
        return 0;
    }

    // The sign of the height carries a switch: 640 and -480 give a 640 x 480 scene with left
    // images alone. A zero size or a negative width turns the scene off and removes the pair
    // maker.
    void SetDiscScene(int nWidth, int nHeight)
    {
        const bool bLeftOnly = nHeight < 0;
        nHeight = bLeftOnly ? -nHeight : nHeight;
        if (nWidth <= 0 || nHeight <= 0) {
            std::lock_guard<std::mutex> guard(m_oSceneLock);
            m_oScene = {};
            m_oScript.SetPairMaker(nullptr);
            return;
        }
        const qxscene::SDiscScene oScene = qxscene::DefaultScene(nWidth, nHeight);
        {
            std::lock_guard<std::mutex> guard(m_oSceneLock);
            m_oScene = oScene;
            const int* r = oScene.arrROI;
            // Switching a scene on overwrites ROIs configured earlier with the scene's rectangle,
            // on both sides.
            m_sLeftROI = m_sRightROI = SQxLdROIRect{r[0], r[1], r[2], r[3]};
        }
        // The scene is captured by value, so frames are rendered without m_oSceneLock and a later
        // change of m_oScene cannot reach a maker already installed.
        m_oScript.SetPairMaker([oScene, bLeftOnly](uint64_t nIndex, IQxSurface** ppILeft, IQxSurface** ppIRight) {
            *ppIRight = nullptr;
            // A failed left image ends the pair without rendering the right one. In left-only mode
            // the right pointer stays null and the pair still counts as made.
            return RenderSurface(oScene, nIndex, false, ppILeft) &&
                   (bLeftOnly || RenderSurface(oScene, nIndex, true, ppIRight));
        });
    }

private:
    static bool RenderSurface(const qxscene::SDiscScene& oScene, uint64_t nIndex, bool bRight, IQxSurface** ppI)
    {
        const uint32_t w = static_cast<uint32_t>(oScene.nWidth);
        const uint32_t h = static_cast<uint32_t>(oScene.nHeight);
        QxRef<IQxMemBlock> block;
        // Three bytes per pixel for BGR24: 640 x 480 needs 921600 bytes.
        if (!QxCreateCustomMemBlock(w * h * 3, block.Out())) {
            return false;
        }
        const SQxSurfaceDesc sDesc{w, h, 0, keLdImage_BGR24, 0, 0};
        if (!QxCreateBlockSurface(block.Get(), 0, sDesc, ppI)) {
            return false;
        }
        SQxSurfaceLock sLock{};
        if ((*ppI)->Lock(&sLock)) {
            qxscene::Render(oScene, nIndex, bRight, sLock.pData);
            (*ppI)->Unlock();
        }
        (*ppI)->SetFrameIndex(nIndex);
        (*ppI)->SetTimeStamp(nIndex * 1000);
        // The surface now carries its frame number and 1000 times that as time stamp: frame 5 has
        // 5000.
        return true;
    }

    CQxFakeCaptureScript m_oScript;
    std::mutex m_oSceneLock;  // guards the scene and the ROIs
    qxscene::SDiscScene m_oScene;
    SQxLdROIRect m_sLeftROI{};
    SQxLdROIRect m_sRightROI{};
};

// Holds the flag of the create function that last succeeded, not the full model code of the head.
std::atomic<uint32_t> g_nLastCreatedModel{0};

// A Corvane device when the record is a Corvane head carrying nFlag.
bool Create(
    const SQxLdEyeDeviceInfoEx* pInfo, uint32_t nFlag, const char* szVersion, IQxDevice** ppIDevice)
{
    // The null checks come first because the later tests read the record. The flag is one bit of
    // the model code: 0x2001 passes for 0x2000 and fails for 0x1000. A refusal leaves *ppIDevice
    // as it was.
    if (pInfo == nullptr || ppIDevice == nullptr ||
        pInfo->sBase.nDeviceType != QXLD_DEVICE_CORVANE || (pInfo->nModelCode & nFlag) == 0) {
        return false;
    }
    *ppIDevice = new CQxFakeCorvaneDevice(pInfo, szVersion);
    g_nLastCreatedModel = nFlag;
    return true;
}

}  // namespace

void QxFakeResetLibrary()
{
    g_nLastCreatedModel = 0;
}

extern "C" {

bool QxCreateSmartDevice(
    const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* /*pISurfacePool*/,
    IQxRandomMemBlockPool* /*pIMemPool*/, IQxDevice** ppIDevice)
{
    // The pools are ignored; the device gets its memory without them.
    return Create(pInfo, kHeadFlag, "corvane-fake", ppIDevice);
}

bool QxCreateSmallSmartDevice(
    const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* /*pISurfacePool*/,
    IQxRandomMemBlockPool* /*pIMemPool*/, IQxDevice** ppIDevice)
{
    return Create(pInfo, kSmallHeadFlag, "corvane-small-fake", ppIDevice);
}

uint32_t QxFakeLastCreatedModel(void)
{
    return g_nLastCreatedModel.load();
}

int QxFakeSetDiscScene(IQxDevice* pIDevice, int nWidth, int nHeight)
{
    // The cast yields null for a null pointer as well as for a device of another class, and both
    // are answered with -1.
    auto* pDevice = dynamic_cast<CQxFakeCorvaneDevice*>(pIDevice);
    if (pDevice == nullptr) {
        return -1;
    }
    pDevice->SetDiscScene(nWidth, nHeight);
    return 0;
}

}  // extern "C"
