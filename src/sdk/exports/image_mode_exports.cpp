// Image and sensor mode exports: what image data a head produces and how its sensors are set.
#include "head/chain/dalbox_device.h"
#include "head/chain/kestrin_device.h"
#include "head/features/device_sensor_interface.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_image_mode.h"
#include "sdk/exports/export_rows.h"

using namespace qxexp;
using namespace qxexp::rows;

// name, parameters, frame, miss code, interface, call
#define QXLD_IMAGE_MODE_COMMANDS(ROW)                                                                     \
    ROW(QxLd_SwitchTrellonImageDataMode, (QxLdDeviceHandle hDevice, int nMode), Checked, kNo, Tr,          \
        p->SwitchTrellonImageDataMode(nMode))                                                              \
    ROW(QxLd_EnableAutoSwitchMode, (QxLdDeviceHandle hDevice, QxLdBool bEnable, int nMode), TrellonDirect, \
        kBad, Tr, (p->EnableAutoSwitchMode(bEnable, nMode), 0))                                            \
    ROW(QxLd_OnlyTransOriImage, (QxLdDeviceHandle hDevice, QxLdBool bEnable), Checked, kBad, K,            \
        (p->OnlyTransOriImage(bEnable), 0))                                                                \
    ROW(QxLd_SetImageBitDepth, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K, p->SetImageBitDepth(n)) \
    ROW(QxLd_SetImageConvertAlignPos, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K,                 \
        p->SetImageConvertAlignPos(n))                                                                     \
    ROW(QxLd_SetLRSensorType, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K, p->SetLRSensorType(n))  \
    ROW(QxLd_SetLRSensorImageType, (QxLdDeviceHandle hDevice, int nLR, int nColor), Checked, kBad, K,      \
        (p->SetLRSensorImageType(nLR, nColor), 0))                                                         \
    ROW(QxLd_SetCamFeatureData, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K, p->SetCamFeatureData(n)) \
    ROW(QxLd_EnableQuickMode, (QxLdDeviceHandle hDevice, QxLdBool b), Checked, kNoTool, K,                 \
        p->EnableQuickMode(b))                                                                             \
    ROW(QxLd_EnableSaveOriData, (QxLdDeviceHandle hDevice, QxLdBool b), Checked, kNoTool, K,               \
        (p->EnableSaveOriData(b), 0))                                                                      \
    ROW(QxLd_EnableLocalMapDataLoad, (QxLdDeviceHandle hDevice, QxLdBool b), Checked, kNoTool, K,          \
        p->EnableLocalMapDataLoad(b))

// Commands whose data pointer is required: a null one is refused before the lookup.
#define QXLD_IMAGE_MODE_DATA_COMMANDS(ROW)                                                                \
    ROW(QxLd_GetSensorStatus, (QxLdDeviceHandle hDevice, uint8_t* pby), Checked, kBad, K, pby != nullptr,  \
        kArg, (p->GetSensorStatus(pby), 0))                                                                \
    ROW(QxLd_SetSensorColorMapData, (QxLdDeviceHandle hDevice, const void* pData), Checked, kBad, K,       \
        pData != nullptr, kArg, p->SetSensorColorMapData(pData))                                           \
    ROW(QxLd_GetSensorColorMapData, (QxLdDeviceHandle hDevice, void* pBuffer), Checked, kBad, K,           \
        pBuffer != nullptr, kArg, p->GetSensorColorMapData(pBuffer))                                       \
    ROW(QxLd_GetCamFeatureData, (QxLdDeviceHandle hDevice, int* pn), Checked, kBad, K, pn != nullptr,      \
        kArg, p->GetCamFeatureData(pn))

// name, value type, variant, frame, miss code, interface, default, shape, operation
#define QXLD_IMAGE_MODE_VALUES(ROW)                                                                       \
    ROW(QxLd_GetTrellonImageDataMode, int, DeviceValue, Checked, kNo, Tr, 0, ValueDirect,                  \
        GetTrellonImageDataMode)                                                                           \
    ROW(QxLd_IsEnableTrellonSwitchModeWhenDetect, QxLdBool, DeviceValue, Checked, kNo, Tr, false,          \
        ValueDirect, IsEnableTrellonSwitchModeWhenDetect)                                                  \
    ROW(QxLd_GetImageBitDepth, int, DeviceValueInline, Checked, kBad, K, 8, ValueDirect, GetImageBitDepth) \
    ROW(QxLd_GetImageConvertAlignPos, int, DeviceValueInline, Checked, kBad, K, 0, ValueDirect,            \
        GetImageConvertAlignPos)                                                                           \
    ROW(QxLd_GetLRSensorType, int, DeviceValue, HandleFirst, kBad, K, 0, ValueOut, GetLRSensorType)        \
    ROW(QxLd_IsSupportCamFeatureData, QxLdBool, DeviceValue, Checked, kBad, K, false, ValueOut,            \
        IsSupportCamFeatureData)                                                                           \
    ROW(QxLd_IsEnableQuickMode, QxLdBool, DeviceValueInline, Checked, kNoTool, K, false, ValueOut,         \
        IsEnableQuickMode)                                                                                 \
    ROW(QxLd_IsEnableSaveOriData, QxLdBool, DeviceValue, Checked, kNoTool, K, false, ValueDirect,          \
        IsEnableSaveOriData)                                                                               \
    ROW(QxLd_IsEnableLocalMapDataLoad, QxLdBool, DeviceValueInline, Checked, kNoTool, K, false, ValueOut,  \
        IsEnableLocalMapDataLoad)

extern "C" {
// These three expansions define one export per row of the lists above. A call written as
// (p->X(...), 0) drops whatever X answers and reports 0 once the head has been reached. The
// parentheses are needed: without them the preprocessor would take the comma as the start of
// another column. Parameter lists are parenthesised for the same reason.
QXLD_IMAGE_MODE_COMMANDS(QXLD_COMMAND_ROW)
QXLD_IMAGE_MODE_DATA_COMMANDS(QXLD_ARGS_ROW)
QXLD_IMAGE_MODE_VALUES(QXLD_VALUE_ROW)

QXLD_API int QxLd_QueryCurDataMode(QxLdDeviceHandle hDevice)
{
    // The null pointer means that no status is reported, and the 0 after it is the value for a
    // miss. A result of 0 can therefore be mode 0 or a head that was not found;
    // QxLd_GetTrellonImageDataMode reads the same getter.
    return DeviceValue<Tr, int>(Checked("QxLd_QueryCurDataMode", kNo), hDevice, nullptr, 0,
                                [](Tr* p, int&) { return static_cast<int>(p->GetTrellonImageDataMode()); });
}

QXLD_API void QxLd_EnableTrellonSwitchModeWhenDetect(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    // The export returns void, so the code of DeviceCall is dropped and a miss leaves no trace for
    // the host.
    DeviceCall<Tr>(Checked("QxLd_EnableTrellonSwitchModeWhenDetect", kNo), hDevice,
                   [&](Tr* p) { return p->EnableTrellonSwitchModeWhenDetect(bEnable); });
}

// The picture-transfer switch lives on a different interface per kind.
QXLD_API int QxLd_EnableTransPicMode(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    // Looked up through the common device interface, since the interface that holds the switch is
    // known only after the kind has been read.
    return DeviceCall<IQxDevice>(Checked("QxLd_EnableTransPicMode"), hDevice, [&](IQxDevice* p) -> int {
        const int nKind = p->GetDeviceType();
        if (nKind == QXLD_DEVICE_DALBOX) {
            auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(p);
            // The kind is a number the device reports and does not prove the cast, so a null
            // result is answered with kNo instead of being called through.
            return pIDalbox != nullptr ? pIDalbox->EnableTransPicMode(bEnable) : kNo;
        }
        // Two kinds share this branch because both are reached through the same interface. Another
        // kind that offers the switch there has to be added to this condition, or it falls through
        // to kNo.
        if (nKind == QXLD_DEVICE_TRELLON || nKind == QXLD_DEVICE_KESTRIN) {
            auto* pITrellon = dynamic_cast<Tr*>(p);
            return pITrellon != nullptr ? pITrellon->EnableTransPicMode(bEnable) : kNo;
        }
        // A kind without a branch gets the same code as a failed cast, so the host cannot tell the
        // two cases apart.
        return kNo;
    });
}

QXLD_API QxLdBool QxLd_IsSupportBin(QxLdDeviceHandle hDevice)
{
    // No status pointer is taken, so the host learns only yes or no and not why a lookup failed.
    return DeviceFlag<K>(Checked("QxLd_IsSupportBin"), hDevice, [](K* p) { return p->IsSupportBin(); });
}

QXLD_API QxLdBool QxLd_IsEnableBinMode(QxLdDeviceHandle hDevice, int* pStatus)
{
    // pStatus goes to the head's own method and not to DeviceFlag. When the lookup misses, the
    // lambda does not run and nothing in it writes the status.
    return DeviceFlag<K>(Checked("QxLd_IsEnableBinMode"), hDevice, [&](K* p) { return p->IsEnableBinMode(pStatus); });
}

// The lens type lives in the head's sensor interface; its own answer is not reported.
QXLD_API int QxLd_SetSensorLenType(QxLdDeviceHandle hDevice, int nType)
{
    // The member pointer tells the helper which getter of the head yields the sensor interface.
    // The comma expression then turns the call into a plain 0, so 0 means that the interface was
    // reached, not that the type was accepted.
    return SubObjectCall<K, IQxDeviceSensorInterface>(ResolveOnly("QxLd_SetSensorLenType"), hDevice,
        &K::GetDeviceSensorInterface, [&](IQxDeviceSensorInterface* s, K*) { return (s->SetSensorLenType(nType), 0); });
}

QXLD_API int QxLd_GetSensorLenType(QxLdDeviceHandle hDevice, int* pStatus)
{
    // Value and status change places here: the sensor interface returns a status and writes the
    // type through a pointer, while this export returns the type and writes the status. If the
    // interface returns 0 and fills in 2, the host gets 2 as the result and 0 as the status.
    return SubObjectValue<K, IQxDeviceSensorInterface, int>(ResolveOnly("QxLd_GetSensorLenType"), hDevice,
        &K::GetDeviceSensorInterface, pStatus, 0, [](IQxDeviceSensorInterface* s, K*, int& n) {
            // Starts at 0, the same value given above as the default, so a call that fails without
            // writing a type looks to the host like a miss and only the status differs.
            int32_t nType = 0;
            // n is the status that belongs to pStatus, not the lens type.
            n = s->GetSensorLenType(&nType);
            return static_cast<int>(nType);
        });
}

QXLD_API int QxLd_GetOriResolution(QxLdDeviceHandle hDevice, SQxVideoResolution* pResolution)
{
    // The device found by the lookup is not used: the lookup serves as the check on the handle,
    // and GetDeviceOriResolution then works from the handle itself. A null pResolution is answered
    // with kArg.
    return DeviceCallArgs<IQxDevice>(Checked("QxLd_GetOriResolution"), hDevice, pResolution != nullptr, kArg,
        [&](IQxDevice*) { return GetDeviceOriResolution(hDevice, pResolution); });
}
}
