// Image processing steps of the frame and colour chains: rotation, filling into a full
// frame, scaling, rectification and the colour steps (white balance, colour correction,
// beautifier).
#pragma once

#include <cstdint>

#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_types.h"

class IQxMapData;

// Rotation of an image, clockwise as seen on screen.
enum EQxImageRotateType : int32_t {
    keRotate_90 = 0,   // a quarter turn clockwise
    keRotate_270 = 1,  // a quarter turn counter-clockwise
    keRotate_180 = 2,
};

// Beautifier parameters (20 bytes). Defaults of a head: 30, 50, 0, 1, 0.
struct AlgorithmParams {
    int32_t nDenoise;     // 0..100: share of the blurred picture mixed in
    int32_t nSharpen;     // 0..100: unsharp-mask amount in percent
    int32_t nBrightness;  // -255..255: added to every colour channel
    int32_t nRadius;      // 1..15: blur radius in pixels (Gaussian window 2 r + 1)
    uint8_t nReserved;    // unused, kept for the record's size
};
static_assert(sizeof(AlgorithmParams) == 20, "AlgorithmParams is 20 bytes");

// Results: 0 on success; QXLD_E_INVALID_ARG for null arguments, zero sizes, a record whose
// sizes do not agree or parameters out of range; QXLD_E_NOT_SUPPORTED for a format or
// rotation type the step does not handle; QXLD_E_NO_MEMORY when no surface can be had.
// Failures are logged and leave images and out-pointers untouched (out-pointers null).
// New surfaces keep the source's frame index, time stamp, encoder value and tags.
// Thread safety: no state is kept; sources are only read, images given by record are
// changed in place and belong to the caller.
namespace QxImageUtils {

// Bytes per pixel of an EQxLdImageType, 0 for an unknown format.
int GetChannelCount(uint32_t eImageType);

// A new surface holding pISrc rotated by eRotateType (EQxImageRotateType) in the same
// format, origin (0, 0). Every format is handled: a Bayer image is renamed to the layout
// its first pixels have after the turn; a YUYV image is turned through its colour picture
// and needs an even width afterwards.
int RotateImage(IQxSurface* pISrc, int32_t eRotateType, IQxSurfacePool* pIPool, IQxSurface** ppIOut);

// A quarter turn (keRotate_90 or keRotate_270) of a Mono8 image written as BGR24 in the same
// pass: the same pixels as RotateImage followed by a grey-to-colour conversion, one write of
// the output instead of two. QXLD_E_NOT_SUPPORTED for other turns or formats.
int RotateGreyToBGR(IQxSurface* pISrc, int32_t eRotateType, IQxSurfacePool* pIPool, IQxSurface** ppIOut);

// A new surface of the full resolution in pISrc's format, zero (black) except where pISrc
// lies: the image is copied to its own origin (what lies beyond the frame is cut off). The
// result's origin is (0, 0). A Bayer image at an odd origin gives the layout the full frame
// then has; a YUYV image needs an even origin column. QXLD_E_INVALID_ARG also when the
// image lies wholly outside the frame.
int FillImage(IQxSurface* pISrc, IQxSurfacePool* pIPool, const SQxVideoResolution* pFull, IQxSurface** ppIOut);

// A new surface of pISrc scaled by the factors (area averaging when shrinking, bilinear
// when growing; done on the colour picture, so a Bayer image stays one). The size is
// *pTarget when that is given with a positive width and height, else the source size times
// the factors, rounded (at least 1). The origin is the source origin times the factors,
// rounded, so a region of interest stays in place in the scaled frame. Factors must be
// finite and positive.
int ScaleImage(IQxSurface* pISrc, IQxSurfacePool* pIPool, float fScaleX, float fScaleY,
               const SQxVideoResolution* pTarget, IQxSurface** ppIOut);

// The colour steps work in place on RGB24, BGR24 and BGRA32 images (alpha untouched);
// Mono8 images have no colour and are left as they are (0); Bayer and YUYV images are
// refused (QXLD_E_NOT_SUPPORTED). pfCoeffs holds three gains in R, G, B order.

// White balance. With bAuto the gains come from the grey-world rule: each channel is
// scaled so that its mean equals the mean of green (gain = mean G / mean channel; a
// channel of mean 0 keeps gain 1; gains limited to 1/4..4) and the gains used are written
// to pfCoeffs when that is given. Without bAuto the gains of pfCoeffs are applied; they
// must be finite and in 0..16.
int ImageAWB(SQxLdImageData* pImage, bool bAuto, float* pfCoeffs);

// Soft colour correction: every pixel (R, G, B) is multiplied by the fixed matrix
//   1.50 -0.30 -0.20
//  -0.20  1.40 -0.20
//  -0.10 -0.40  1.50
// (each row sums to 1, so grey stays grey while colours gain saturation), rounded and
// clamped to 0..255.
int SoftColorCorrection(SQxLdImageData* pImage);

// Beautifier: B = Gaussian blur of radius nRadius; D = I + nDenoise% (B - I);
// O = D + nSharpen% (D - B) + nBrightness, rounded and clamped. A flat image only moves by
// the brightness. Mono8 images are beautified as well.
int ISPBeautify(SQxLdImageData* pImage, AlgorithmParams sParams);

// Correction of a side-camera image: ImageAWB (bAuto, pfCoeffs) followed by
// SoftColorCorrection; the first failure is returned.
int ImageCorrection(SQxLdImageData* pImage, bool bAuto, float* pfCoeffs);

}  // namespace QxImageUtils

namespace QxMatrixUtils {

// Rectified image of the calibrated rectangle pTarget through the left (bLeft) or right
// calibration map. pISrc lies on the sensor at its own origin; only its pixels inside the
// sensor rectangle pSource are used (others count as black), so a full frame filled from a
// region gives the same result as the region itself. QXLD_E_INVALID_ARG for null arguments
// or an empty source rectangle, QXLD_E_FAILED when the map refuses the target.
int MapImageRoi(bool bLeft, IQxSurface* pISrc, const SQxLdROIRect* pSource, const SQxLdROIRect* pTarget,
                IQxMapData* pIMap, IQxSurfacePool* pIPool, IQxSurface** ppIOut);

}  // namespace QxMatrixUtils
