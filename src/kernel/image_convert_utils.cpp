/*
 * Converts surfaces between pixel formats and sizes, and moves images between surfaces and the
 * public image record. A conversion locks the source, decodes it to grey, BGR or BGRA, resizes
 * that picture if needed and encodes it into a newly requested surface. Surface2LdImage lends out
 * the surface's own pixels, while LdImage2Surface copies the record's pixels into a new surface.
 */
#include "kernel/image_convert_utils.h"

#include <cstring>
#include <opencv2/core.hpp>

#include "kernel/image_mat.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace QxImageConvertUtils {

bool ConvertImage(uint32_t eType, IQxSurfacePool* pIPool, IQxSurface* pISrc, const SQxVideoResolution* pTarget,
                  IQxSurface** ppIOut)
{
    if (ppIOut == nullptr) {
        return false;
    }
    *ppIOut = nullptr;
    if (eType == keLdImage_Unknown || pISrc == nullptr) {
        return false;
    }
    // Stays locked until the function returns, because the decoded picture may be a view of these
    // same pixels.
    QxImageMat::CQxLockedSurface oSrc(pISrc);
    if (!oSrc.IsValid()) {
        return false;
    }
    const SQxSurfaceDesc& sDesc = oSrc.Desc();
    uint32_t nWidth = sDesc.nFrameWidth;
    uint32_t nHeight = sDesc.nFrameHeight;
    // Both sides must be positive for the target to count: 640 x 0 keeps the source size.
    if (pTarget != nullptr && pTarget->nWidth > 0 && pTarget->nHeight > 0) {
        nWidth = static_cast<uint32_t>(pTarget->nWidth);
        nHeight = static_cast<uint32_t>(pTarget->nHeight);
    }
    // Nothing to convert also returns false, so callers cannot take false for an error; the log
    // tells some of the cases apart.
    if (eType == sDesc.eSurfaceFormat && nWidth == sDesc.nFrameWidth && nHeight == sDesc.nFrameHeight) {
        return false;
    }
    // Checked before a surface is requested, so an unknown format costs no pool memory.
    if (QxImageMat::MatType(eType) < 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "ConvertImage unknown target format %u", eType);
        return false;
    }

    QxRef<IQxSurface> out;
    const SQxSurfaceDesc sOutDesc{nWidth, nHeight, 0, eType, sDesc.nOriX, sDesc.nOriY};
    // Every byte is written below.
    if (QxRequestSurfaceToOverwrite(pIPool, sOutDesc, out.Out()) != QXLD_OK) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "ConvertImage no surface of %ux%u type %u", nWidth, nHeight, eType);
        return false;
    }
    try {
        cv::Mat oCanon;
        // For Mono8, BGR24 and BGRA32 this only makes oCanon refer to the source pixels. The later
        // steps must therefore not write into it.
        if (!QxImageMat::ToCanonical(oSrc.Mat(), sDesc.eSurfaceFormat, oCanon)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "ConvertImage cannot decode %ux%u type %u", sDesc.nFrameWidth,
                                 sDesc.nFrameHeight, sDesc.eSurfaceFormat);
            return false;
        }
        if (nWidth != sDesc.nFrameWidth || nHeight != sDesc.nFrameHeight) {
            cv::Mat oResized;
            // Resizing into a separate matrix leaves the source surface untouched when oCanon is a
            // view of it.
            QxImageMat::Resize(oCanon, static_cast<int>(nWidth), static_cast<int>(nHeight), oResized);
            oCanon = oResized;
        }
        // The target's lock ends with the try block, before the stamps are copied and the surface
        // is handed out.
        QxImageMat::CQxLockedSurface oDst(out.Get());
        if (!oDst.IsValid() || !QxImageMat::FromCanonical(oCanon, eType, oDst.Mat())) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "ConvertImage cannot encode %ux%u as type %u", nWidth, nHeight,
                                 eType);
            return false;
        }
    } catch (const cv::Exception& e) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "ConvertImage %u -> %u failed: %s", sDesc.eSurfaceFormat, eType,
                             e.what());
        return false;
    }
    QxCopySurfaceStamps(pISrc, out.Get());
    *ppIOut = out.Detach();
    return true;
}

bool ConvertImage(uint32_t eType, IQxSurfacePool* pIPool, IQxSurface* pISrc, IQxSurface** ppIOut)
{
    return ConvertImage(eType, pIPool, pISrc, nullptr, ppIOut);
}

int Surface2LdImage(IQxSurface* pISurface, SQxLdImageData* pImage)
{
    if (pISurface == nullptr || pImage == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    std::memset(pImage, 0, sizeof(*pImage));
    SQxSurfaceDesc sDesc{};
    SQxSurfaceLock sLock{};
    if (!pISurface->GetDesc(&sDesc) || !pISurface->Lock(&sLock)) {
        return QXLD_E_INVALID_ARG;
    }
    pISurface->Unlock();
    // The record has no field for a row pitch, so its readers must assume tight rows. A 640-pixel
    // BGR24 surface passes with a pitch of 1920 and is refused with 2048.
    if (sLock.nPitch != sLock.nFrameWidth * sLock.nChannels) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Surface2LdImage surface rows are padded (%u for %ux%u)",
                             sLock.nPitch, sLock.nFrameWidth, sLock.nChannels);
        return QXLD_E_NOT_SUPPORTED;
    }
    pImage->pData = sLock.pData;
    pImage->nDataSize = sLock.nDataSize;
    pImage->nOffsetX = sDesc.nOriX;
    pImage->nOffsetY = sDesc.nOriY;
    pImage->nWidth = sLock.nFrameWidth;
    pImage->nHeight = sLock.nFrameHeight;
    pImage->eImageType = sLock.eSurfaceFormat;
    pImage->nBitsPerChannel = sLock.nBitsPerChannel;
    pImage->nChannels = sLock.nChannels;
    return QXLD_OK;
}

int LdImage2Surface(const SQxLdImageData* pImage, IQxSurfacePool* pIPool, IQxSurface** ppIOut)
{
    if (pImage == nullptr || ppIOut == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *ppIOut = nullptr;
    SQxSurfaceDesc sDesc{pImage->nWidth, pImage->nHeight, 0, pImage->eImageType, pImage->nOffsetX, pImage->nOffsetY};
    uint32_t nDataSize = 0;
    // The size needed is computed from format, width and height. A record with more bytes than
    // that is accepted, one with fewer is refused, and the channel count must match the format.
    if (pImage->pData == nullptr || !QxCompleteSurfaceDesc(&sDesc, &nDataSize) ||
        pImage->nChannels != QxImageTypeChannels(pImage->eImageType) || pImage->nDataSize < nDataSize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "LdImage2Surface bad image record: %ux%u type %u channels %u size %u",
                             pImage->nWidth, pImage->nHeight, pImage->eImageType, pImage->nChannels, pImage->nDataSize);
        return QXLD_E_INVALID_ARG;
    }
    QxRef<IQxSurface> out;
    const int nResult = QxRequestSurface(pIPool, sDesc, out.Out());
    if (nResult != QXLD_OK) {
        return nResult;
    }
    SQxSurfaceLock sLock{};
    if (!out->Lock(&sLock)) {
        return QXLD_E_NO_MEMORY;
    }
    // Copies the computed size, not the record's nDataSize, so extra bytes at the end of the
    // host's buffer are not written past the surface's image.
    std::memcpy(sLock.pData, pImage->pData, nDataSize);
    out->Unlock();
    *ppIOut = out.Detach();
    return QXLD_OK;
}

}  // namespace QxImageConvertUtils
