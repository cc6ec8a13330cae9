/*
 * Puts a delivery gate, opened for the device handle at construction, between the capture adapter
 * and its frames: a frame goes to the base class by way of DeliverThrough.
 */
#include "sdk/gated_capture_cb.h"

#include "sdk/delivery_mark.h"

CQxGatedCaptureCB::CQxGatedCaptureCB(const void* hDevice, SQxVideoResolution sCurRes, SQxVideoResolution sRGBCurRes,
                                     QxLdCaptureCallBack fnCallBack, void* pUserData, IQxSurfacePool* pISurfacePool)
    : CQxDeviceDataCaptureCB(sCurRes, sRGBCurRes, fnCallBack, pUserData, pISurfacePool),
      m_hDevice(hDevice),
      m_pGate(CQxDeliveryGate::Open(hDevice, kQxGateCapture))
{
}

void CQxGatedCaptureCB::OnCaptureImage(IQxUnknown* pIDevice, IQxSurfaceCollection* pICollection,
                                       const SQxFrameProps* pProps)
{
    // The base call is qualified, as a plain one would dispatch back to this override.
    DeliverThrough(m_pGate.get(), m_hDevice, kQxGateCapture,
                   [&] { CQxDeviceDataCaptureCB::OnCaptureImage(pIDevice, pICollection, pProps); });
}
