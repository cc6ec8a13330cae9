// A colour image read from the head on demand and its conversion into a surface.
#include <cstring>

#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/image_convert_utils.h"
#include "kernel/image_process.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr uint32_t kRegColorImage = 0x100128;
constexpr uint32_t kColorHeaderSize = 12;  // width, height, image type
constexpr int32_t kColorImageDataMode = 2;
constexpr int32_t kGreySensorType = 7;

}  // namespace

// Turns a reply into a surface the caller owns, or null if the header and length do not match.
// pData must stay locked until it returns, since the pixels are read from the reply in place.
IQxSurface* CQxXilinxTrellonDevice::_ConvertColorReply(const uint8_t* pData, uint32_t nLength)
{
    if (pData == nullptr || nLength < kColorHeaderSize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "GetRGBImage: colour reply of %u bytes", nLength);
        return nullptr;
    }
    SQxLdImageData sImage{};
    sImage.nWidth = QxWire::GetU32LE(pData);
    sImage.nHeight = QxWire::GetU32LE(pData + 4);
    sImage.eImageType = QxWire::GetU32LE(pData + 8);
    const int nChannels = QxImageUtils::GetChannelCount(sImage.eImageType);
    // The length must match exactly: 640 x 480 with three channels needs 921600 bytes after the
    // 12-byte header, so a reply of 921612. In 64 bits, 65536 x 65536 does not wrap to 0.
    const uint64_t nBytes = static_cast<uint64_t>(sImage.nWidth) * sImage.nHeight * static_cast<uint64_t>(nChannels);
    if (nChannels <= 0 || sImage.nWidth == 0 || sImage.nHeight == 0 || nBytes != nLength - kColorHeaderSize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "GetRGBImage: colour reply of %u bytes does not hold a %u x %u image of type %u", nLength,
                             sImage.nWidth, sImage.nHeight, sImage.eImageType);
        return nullptr;
    }
    sImage.nChannels = static_cast<uint8_t>(nChannels);
    sImage.nBitsPerChannel = 8;
    sImage.nDataSize = static_cast<uint32_t>(nBytes);
    sImage.pData = const_cast<uint8_t*>(pData + kColorHeaderSize);  // copied, never written
    QxRef<IQxSurface> pISurface;
    if (QxImageConvertUtils::LdImage2Surface(&sImage, m_pISurfacePool, pISurface.Out()) != 0 || !pISurface) {
        return nullptr;
    }
    const bool bColorSensor = m_nLeftSensorImageType != kGreySensorType;
    // Takes over pINew, and the assignment lets go of the old surface; null keeps the present one.
    auto fnReplace = [&](IQxSurface* pINew) {
        if (pINew != nullptr) {
            pISurface = QxRef<IQxSurface>(pINew);
        }
    };
    // This path delivers BGR24 for colour sensors, whereas pushes follow the global output type.
    // If the conversion fails, the reply's own type stays.
    if (bColorSensor && sImage.eImageType != keLdImage_BGR24) {
        IQxSurface* pIConverted = nullptr;
        if (QxImageConvertUtils::ConvertImage(keLdImage_BGR24, m_pISurfacePool, pISurface.Get(), &pIConverted)) {
            fnReplace(pIConverted);
        }
    }
    // Rotation types outside keRotate_90 to keRotate_180 are ignored. A failed rotation returns
    // the image unrotated, whereas the push path drops it.
    if (m_bRotateRGBImage && m_nRGBRotateType >= keRotate_90 && m_nRGBRotateType <= keRotate_180) {
        IQxSurface* pIRotated = nullptr;
        if (QxImageUtils::RotateImage(pISurface.Get(), m_nRGBRotateType, m_pISurfacePool, &pIRotated) == 0) {
            fnReplace(pIRotated);
        }
    }
    // The steps write through sOut and no new surface is built from it, so they show in the result
    // only through pixels that sOut shares with pISurface.
    SQxLdImageData sOut{};
    if (QxImageConvertUtils::Surface2LdImage(pISurface.Get(), &sOut) == 0) {
        if (bColorSensor && m_bISPAWB) {
            QxImageUtils::ImageAWB(&sOut, m_bAWBAuto, m_fAWBCoeffs);
        }
        if (bColorSensor && m_bISPCCM) {
            QxImageUtils::SoftColorCorrection(&sOut);
        }
        if (m_bISPBeautify) {
            QxImageUtils::ISPBeautify(&sOut, m_sISPParams);
        }
    }
    return pISurface.Detach();
}

int CQxXilinxTrellonDevice::GetRGBImage(IQxSurface** ppISurface)
{
    if (ppISurface == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *ppISurface = nullptr;
    // The head is switched to the colour image mode before the register is read, and a failed
    // switch ends the call.
    int nResult = _SwitchImageDataMode(kColorImageDataMode);
    if (nResult != 0) {
        return nResult;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t byPayload[4];
    QxWire::PutU32LE(byPayload, kRegColorImage);
    QxRef<IQxMemBlock> pIReply;
    nResult = m_pICmdExecuter->SendCommand(keXilinxCmd_ReadReg, byPayload, sizeof(byPayload), pIReply.Out());
    if (nResult != 0) {
        return nResult;
    }
    SQxMemBlockInfo sInfo{};
    if (!pIReply || !pIReply->Lock(&sInfo)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "GetRGBImage: the head answered without an image");
        return QXLD_E_FAILED;
    }
    *ppISurface = _ConvertColorReply(sInfo.pData, sInfo.nLength);
    // Unlocked only after the conversion, because sInfo.pData points into the locked block.
    pIReply->Unlock();
    return *ppISurface != nullptr ? 0 : QXLD_E_FAILED;
}
