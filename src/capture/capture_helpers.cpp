/*
 * Takes a left and right image from an eye device and wraps them in one new surface collection. No
 * image, no collection and a refused fill end alike, as a null collection and so as
 * kCaptureNoImage.
 */
#include "capture/capture_helpers.h"

#include "head/chain/eye_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface_collection.h"

IQxSurfaceCollection* QxCapturePairCollection(IQxSurface* pILeft, IQxSurface* pIRight)
{
    IQxSurfaceCollection* pICollection = nullptr;
    if (!QxCreateSurfaceCollection(&pICollection) || pICollection == nullptr) {
        return nullptr;
    }
    IQxSurface* const apISurfaces[2] = {pILeft, pIRight};
    if (!pICollection->SetSurfaces(apISurfaces, 2)) {
        SafeRelease(&pICollection);
    }
    return pICollection;
}

int QxCaptureImagePair(IQxEyeDevice* pIDevice, IQxSurfaceCollection** ppICollection)
{
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    IQxSurfaceCollection* pICollection = nullptr;
    if (pIDevice->GetImage(&pILeft, &pIRight, 5000) == 0) {
        pICollection = QxCapturePairCollection(pILeft, pIRight);
    }
    // Done on failure too, so a surface left behind by a failed GetImage is not leaked.
    SafeRelease(&pILeft);
    SafeRelease(&pIRight);
    if (pICollection == nullptr) {
        return kCaptureNoImage;
    }
    *ppICollection = pICollection;
    return 0;
}
