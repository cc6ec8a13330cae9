// What the colour-camera and colour-view exports share: a colour surface handed to the host as
// an image record, and the two ends of the laser tool's current profile.
#pragma once

#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "kernel/surface.h"
#include "sdk/exports/export_frame.h"
#include "qxld/qxld_types.h"

#include "qxld/qxld_types.h"

namespace qxexp {

// A new record (freed with QxLd_ReleaseImage) of the surface converted to the output image
// type at sTarget (at the surface's own size when bOwnSize), with its own copy of the pixels.
// -1, logged with szExport and nothing written, when the surface cannot be locked or the copy
// cannot be made: a record must never point into a surface that is released afterwards.
int ColorSurfaceToHost(const char* szExport, IQxSurface* pISurface, SQxVideoResolution sTarget, bool bOwnSize,
                       SQxLdImageData** ppImage);

// One profile now (detect mode 1, which stays) and the points of its result (type 1) with the
// smallest and the largest x, on equal x the first: 0; the detection's code; -1 without
// result or points.
int ProfileEnds(IQxDetectLaser* pITool, SQxLd3DPointF* pLow, SQxLd3DPointF* pHigh);

// The frame of the exports that work on a Kestrin head's laser tool: SDK and handle checks,
// nNullCode when bOutputOk is false, -89995 without Kestrin head or begun laser tool, then
// fn(head, tool) -> int.
template <typename Fn>
int LaserHeadCall(const char* szExport, void* hDevice, bool bOutputOk, int nNullCode, Fn&& fn)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(Checked(szExport), hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (!bOutputOk) {
            return nNullCode;
        }
        QxRef<IQxKestrinDevice> kestrin;
        QxRef<IQxDetectLaser> tool;
        if (!ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out()) ||
            !QueryDetectTool<IQxDetectLaser>(hDevice, keDetectType_Laser, tool.Out())) {
            return QXLD_E_NO_TOOL;
        }
        return fn(kestrin.Get(), tool.Get());
    });
}

}  // namespace qxexp
