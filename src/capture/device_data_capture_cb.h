// The receiver QxLd_StartCapture registers with the capture engine: every captured frame's
// surfaces are converted to the host's output format and size, wrapped in the public image
// records and handed to the host's capture callback. Also the copy of a surface into a
// free-standing record the host owns.
//
// Thread: OnCaptureImage runs on the device's capture thread, one frame at a time; the host
// callback runs there too. The adapter holds no lock and keeps no state beyond its values.
#pragma once

#include "capture/data_capture.h"
#include "qxld/qxld_capture.h"
#include "qxld/qxld_types.h"

class IQxSurface;
class IQxSurfacePool;

class CQxDeviceDataCaptureCB : public IQxDataCaptureCallBack {
public:
    // sCurRes: size of the left and right images; sRGBCurRes: of the centre image. The pool
    // (referenced, may be null) gives the converted surfaces.
    CQxDeviceDataCaptureCB(SQxVideoResolution sCurRes, SQxVideoResolution sRGBCurRes, QxLdCaptureCallBack fnCallBack,
                           void* pUserData, IQxSurfacePool* pISurfacePool);

    // Frames with fewer than two slots are dropped. With left and right: the callback gets
    // both (and the centre image or null); with the centre image alone: (null, null, centre).
    void OnCaptureImage(IQxUnknown* pIDevice, IQxSurfaceCollection* pICollection, const SQxFrameProps* pProps) override;
    void OnCaptureData(IQxUnknown*, IQxDetectResult*) override {}
    void OnCaptureLaserBlock(IQxDevice*, IQxDataBlock*) override {}
    bool IsCaptureLaserBlock() override { return false; }

protected:
    ~CQxDeviceDataCaptureCB() override;

private:
    // The surface in the global output format at sDefault (its own size with the ROI-picture
    // output on); the source itself when nothing was converted.
    void _Convert(IQxSurface** ppISurface, const SQxVideoResolution& sDefault);

    QxLdCaptureCallBack m_fnCallBack;
    void* m_pUserData;
    SQxVideoResolution sCurRes;
    SQxVideoResolution sRGBCurRes;
    IQxSurfacePool* m_pISurfacePool;
};

// A new record (the caller's, freed with QxLd_ReleaseImage) holding a copy of the surface's
// pixels. A surface that cannot be locked gives a record with a null buffer and size 0.
// False (nothing made) for null arguments or no memory.
bool CreateLdImageFromSurface(IQxSurface* pISurface, SQxLdImageData** ppImage);
