// The receiver of a plain or colour capture started by the host: the capture adapter whose every
// frame passes the capture gate of its device handle, and marks the thread while the host's
// callback runs. A stop, the device's close or QxLd_Destroy closes the gate and waits for a frame
// in progress; from inside the callback its own stop is let through, its device's close and the
// SDK's destroy are refused (the mark).
//
// Thread: as the adapter's; the gate is the only thing it adds.
#pragma once

#include <memory>

#include "capture/device_data_capture_cb.h"

class CQxDeliveryGate;

class CQxGatedCaptureCB final : public CQxDeviceDataCaptureCB {
public:
    CQxGatedCaptureCB(const void* hDevice, SQxVideoResolution sCurRes, SQxVideoResolution sRGBCurRes,
                      QxLdCaptureCallBack fnCallBack, void* pUserData, IQxSurfacePool* pISurfacePool);

    void OnCaptureImage(IQxUnknown* pIDevice, IQxSurfaceCollection* pICollection, const SQxFrameProps* pProps) override;

private:
    ~CQxGatedCaptureCB() override = default;

    const void* m_hDevice;
    std::shared_ptr<CQxDeliveryGate> m_pGate;
};
