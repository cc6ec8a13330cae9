// Counter tool exports (Dalbox boxes; detect kind 17, or 20 for the other counting mode):
// begin and end, configuration, one-shot detection, counting from laser data with the laser
// callback, the stop that hands out the count, and the polling getters.
#include <cstring>
#include <memory>

#include "detect/detect_laser_result.h"
#include "detect/detect_rebar.h"
#include "head/chain/dalbox_device.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_counter.h"
#include "sdk/application.h"
#include "sdk/exports/export_frame.h"
#include "sdk/tool_retire.h"
#include "sdk/exports/host_memory.h"

using namespace qxexp;

namespace {

// Counting runs on a tool held by the handle: after a begin, the configuration calls set it up,
// and either a one-shot detection or a start with a laser callback drives it. The stop fetches the
// count while the tool is still counting, packs it into a record of its own memory, then ends
// counting and takes the callback sink off. The host owns that record and has to give it back
// through the release call. The polling getters read laser points straight from the tool's result
// and make no record.
constexpr int kCounter = keDetectType_Rebar;
constexpr int kOtherMode = keDetectType_Counter;
// Bytes per item, used for both the allocation and the copy out of the SQxLdRebarInfo array. Items
// arrive whole only while that struct has this size: 3 items make 168 bytes.
constexpr size_t kItemSize = 56;
constexpr SPointRules kPoints{false, 0};

template <typename Fn>
int CounterCall(const char* szExport, void* hDevice, Fn&& fn)
{
    // A missing tool is answered with QXLD_E_NO_TOOL here, where the colour-mark calls answer -1.
    return ToolCall<IQxDetectRebar>({szExport, QXLD_E_NO_TOOL}, hDevice, kCounter, std::forward<Fn>(fn));
}

// Frees the buffers before the record that points to them. Null buffers are fine for delete[], so
// a half-filled record can be freed too. Whatever is stored in pItems or sImage.pData must come
// from new[].
void FreeCounterRecord(SQxLdCounterResult* pRecord)
{
    if (pRecord != nullptr) {
        delete[] pRecord->pItems;
        delete[] pRecord->sImage.pData;
        delete pRecord;
    }
}

// The host's record of a count: 0, or -79950 when its memory cannot be had (nothing made).
int MakeCounterRecord(IQxDetectRebarResult* pIResult, SQxLdCounterResult** ppRecord)
{
    // Held until handed out, so that a throw on the way frees what was made.
    std::unique_ptr<SQxLdCounterResult, decltype(&FreeCounterRecord)> record(NewHostRecord<SQxLdCounterResult>(),
                                                                            &FreeCounterRecord);
    SQxLdCounterResult* pRecord = record.get();
    // From here on every early return runs FreeCounterRecord through the holder, which relies on a
    // new record starting with null buffer pointers. The caller's pointer stays untouched on these
    // paths.
    if (pRecord == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "counter result: no memory for the record");
        return QXLD_E_NO_MEMORY;
    }
    int32_t nCount = 0;
    const SQxLdRebarInfo* pItems = pIResult->GetRebarResult(&nCount);
    // A negative count or a null array becomes 0: a reported count of 4 without an array gives a
    // record with nCount 0 and no items.
    pRecord->nCount = nCount > 0 && pItems != nullptr ? nCount : 0;
    if (pRecord->nCount > 0) {
        pRecord->pItems = NewHostBytes(static_cast<size_t>(pRecord->nCount) * kItemSize);
        if (pRecord->pItems == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "counter result: no memory for %d items", pRecord->nCount);
            return QXLD_E_NO_MEMORY;
        }
        std::memcpy(pRecord->pItems, pItems, static_cast<size_t>(pRecord->nCount) * kItemSize);
        // Copies the first item's bytes from offset 32 into the record itself. At least one item
        // exists in this branch, and the field can be at most 24 bytes long before the read would
        // pass the end of a single 56-byte item.
        std::memcpy(pRecord->byFirstItemTail, pRecord->pItems + 32, sizeof(pRecord->byFirstItemTail));
    }
    // The time stamp and summary are taken for an empty count as well.
    pRecord->nTimeStamp = pIResult->GetTimeStamp();
    if (const uint8_t* pSummary = pIResult->GetResultInfo()) {
        std::memcpy(pRecord->bySummary, pSummary, sizeof(pRecord->bySummary));
    }
    QxRef<IQxSurface> surface;
    if (pIResult->GetResultSurface(surface.Out()) && surface) {
        QxRef<IQxSurfacePool> pool;
        // The application is used without a null test, so callers must have passed the SDK check
        // first, as the stop does. Without a pool the image is still tried, with a null pool.
        if (!GetApplication()->QuerySurfacePool(pool.Out())) {
            pool.Reset();
        }
        SQxLdImageData* pImage = HostImage(surface.Get(), pool.Get(), nullptr);
        // The image is optional: if none can be made, the record goes out without it and the call
        // still succeeds.
        if (pImage != nullptr) {
            pRecord->sImage = *pImage;  // the pixels pass to the record
            // Only the image's header goes. Deleting its pixels here would leave the record with a
            // dangling pointer that the release frees a second time.
            delete pImage;
        }
    }
    *ppRecord = record.release();
    return 0;
}

}  // namespace

extern "C" {

QXLD_API int QxLd_BeginDetectCounter(QxLdDeviceHandle hDevice, unsigned char byFlag)
{
    // Any nonzero flag picks the first kind, so 1 and 2 mean the same here, unlike in
    // QxLd_EnableSimpleResultMode.
    return BeginTool({__func__}, hDevice, byFlag != 0 ? kCounter : kOtherMode);
}

QXLD_API void QxLd_EndDetectCounter(QxLdDeviceHandle hDevice)
{
    EndTool(__func__, hDevice, kCounter);
}

QXLD_API int QxLd_ConfigCounterRunSpeedValue(QxLdDeviceHandle hDevice, double dSpeed)
{
    return CounterCall(__func__, hDevice, [&](IQxDetectRebar* p) { return p->ConfigRunSpeedValue(dSpeed); });
}

QXLD_API int QxLd_CounterConfigDetectRange(QxLdDeviceHandle hDevice, unsigned int nFront, unsigned int nBack)
{
    return CounterCall(__func__, hDevice, [&](IQxDetectRebar* p) { return p->ConfigDetectRange(nFront, nBack); });
}

QXLD_API int QxLd_CounterConfigMarkSize(QxLdDeviceHandle hDevice, uint64_t nMarkSize)
{
    // Goes to the tool lookup directly instead of through CounterCall, so any failed lookup is
    // answered with QXLD_E_NO_TOOL.
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        QxRef<IQxDetectRebar> tool;
        if (!QueryDetectTool<IQxDetectRebar>(hDevice, kCounter, tool.Out())) {
            return QXLD_E_NO_TOOL;
        }
        return tool->ConfigMarkSize(nMarkSize);
    });
}

// The comparison is with exactly 1, so flags 0 and 2 both switch the simple mode on.
QXLD_API int QxLd_EnableSimpleResultMode(QxLdDeviceHandle hDevice, unsigned char byFlag)
{
    // Kept as hosts know it: flag 1 is the full result mode.
    return CounterCall(__func__, hDevice, [&](IQxDetectRebar* p) { return p->EnableSimpleResultMode(byFlag != 1); });
}

QXLD_API int QxLd_SetCounterDetectMode(QxLdDeviceHandle hDevice, int nMode)
{
    // The mode is set on the box and not on the tool, so no begin is needed. A device of another
    // kind gets QXLD_E_NOT_SUPPORTED.
    return DeviceCall<IQxDalboxDevice>({__func__, QXLD_E_NOT_SUPPORTED}, hDevice,
                                       [&](IQxDalboxDevice* p) { return p->SetCounterDetectMode(nMode); });
}

QXLD_API int QxLd_DetectCounterLaser(QxLdDeviceHandle hDevice, int nValue)
{
    return CounterCall(__func__, hDevice, [&](IQxDetectRebar* p) {
        // The value has to be on the tool before Detect runs.
        p->ConfigDetectValue(nValue);
        return p->Detect();
    });
}

QXLD_API int QxLd_CounterStartFromLaser(QxLdDeviceHandle hDevice, int nDirection, QxLdLaserCallBack fnCallBack,
                                        void* pUserData)
{
    SSinkRequest sRequest(fnCallBack, pUserData);
    sRequest.bRefuseRunning = false;
    sRequest.bClearOnFailure = false;
    // The first hook prepares the sink and the second sets the direction on the tool, whose code
    // goes back to the shared start.
    return StartToolWithSink<IQxDetectRebar>(
        {__func__, QXLD_E_NO_TOOL}, hDevice, kCounter, sRequest,
        [](CQxTrellonDeviceSink* pSink) {
            pSink->EnableEmptyResult(true);
            return 0;
        },
        [&](IQxDetectRebar* p) { return p->SetRunDirection(nDirection); });
}

QXLD_API int QxLd_CounterStopLaserGetRes(QxLdDeviceHandle hDevice, SQxLdCounterResult** ppResult)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle({__func__}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        // Nowhere to put the count: nothing is stopped.
        if (ppResult == nullptr) {
            return QXLD_E_NULL_OUTPUT;
        }
        // Held until the lambda returns, so the fetch, the stop and the detach all happen under
        // one control. It is declared before the tool reference and therefore outlives it.
        const CQxToolControl control(hDevice, kCounter, __func__);
        if (control.Refused()) {
            return ControlRefused(hDevice, kCounter, EQxControl::keStop, __func__);
        }
        QxRef<IQxDetectRebar> tool;
        if (!QueryDetectTool<IQxDetectRebar>(hDevice, kCounter, tool.Out())) {
            return QXLD_E_NO_TOOL;
        }
        // A fetch that throws is a failed fetch: it is reported after counting has ended.
        const int nCode = Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
            QxRef<IQxDetectRebarResult> result;
            const int nFetched = tool->GetCounterResult(result.Out());
            // The host's pointer is written only once a record is complete.
            return nFetched == 0 && result ? MakeCounterRecord(result.Get(), ppResult) : nFetched;
        });
        // Counting ends whatever the fetch gave.
        tool->StartAutoDetect(false);
        // The sink comes off after the tool has been told to stop, and on a failed fetch too.
        DetachToolSink(tool.Get(), hDevice, kCounter);
        // This is the fetch's code alone. After an error here counting has ended all the same.
        return nCode;
    });
}

QXLD_API void QxLd_ReleaseCounterRes(SQxLdCounterResult** ppResult)
{
    // Clearing the host's pointer makes a second release through the same variable harmless; other
    // copies of the pointer are left dangling.
    if (ppResult != nullptr && *ppResult != nullptr) {
        FreeCounterRecord(*ppResult);
        *ppResult = nullptr;
    }
}

QXLD_API int QxLd_GetCounterLaser2DResult(QxLdDeviceHandle hDevice, SQxLd2DPosition* pPoints, int* pnCapacity)
{
    return LaserPointsOut(__func__, hDevice, kCounter, false, kPoints, pPoints, pnCapacity);
}

QXLD_API int QxLd_GetCounterLaser3DResult(QxLdDeviceHandle hDevice, SQxLd3DPosition* pPoints, int* pnCapacity)
{
    return LaserPointsOut(__func__, hDevice, kCounter, true, kPoints, pPoints, pnCapacity);
}

QXLD_API int QxLd_GetCounterLaserResultPointCount(QxLdDeviceHandle hDevice)
{
    // The false selects the 2D points, as in the 2D getter above.
    return LaserPointCount(__func__, hDevice, kCounter, false);
}

}  // extern "C"
