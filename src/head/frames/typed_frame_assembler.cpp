// Image geometry of side images, the test-data hook of laser frames, and the typed pushes that
// do not become result blocks: infrared circle-mark frames and logistics laser frames.
#include <algorithm>

#include "capture/test_factory.h"
#include "head/frames/frame_assembler.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "head/frames/xilinx_point_convertor.h"
#include "head/wire_bytes.h"
#include "kernel/image_process.h"
#include "kernel/log.h"
#include "kernel/map_data.h"
#include "kernel/mem_block.h"
#include "kernel/surface.h"

namespace {

using QxWire::GetU16LE;
using QxWire::GetU32LE;

using QxWire::Inside;

// Trades the slot's surface for a new one and takes over the caller's reference to it, so the
// caller must not release pINew afterwards. A null pINew leaves the slot as it is.
void Replace(IQxSurface** ppI, IQxSurface* pINew)
{
    if (pINew != nullptr) {
        (*ppI)->Release();
        *ppI = pINew;
    }
}

// Maps one side's image through the calibration map onto its target rectangle. The target comes
// from the geometry, entry 0 for left and 1 for right, unless bTargetFromMap is set and the map
// finds one for this source. Each early exit leaves *ppI untouched.
void Rectify(const SQxImageGeometry& g, IQxSurfacePool* pIPool, bool bFill, bool bLeft, IQxSurface** ppI)
{
    SQxSurfaceDesc d{};
    if (!(*ppI)->GetDesc(&d)) {
        return;
    }
    // The far edges are origin plus size: an image 640 wide at origin 100 spans 100 to 740. With
    // bFill set, the rectangle still describes the image before the fill.
    const SQxLdROIRect sSource{int32_t(d.nOriX), int32_t(d.nOriX + d.nFrameWidth), int32_t(d.nOriY),
                               int32_t(d.nOriY + d.nFrameHeight)};
    SQxLdROIRect sTarget = g.sTarget[bLeft ? 0 : 1];
    SQxLdROIRect sFound{};
    if (g.bTargetFromMap && g.pIMap->FindCalibROI(bLeft, &sSource, &sFound) == 0) {
        sTarget = sFound;
    }
    IQxSurface* pIFull = nullptr;
    if (bFill && QxImageUtils::FillImage(*ppI, pIPool, &g.sFull, &pIFull) != 0) {
        return;
    }
    IQxSurface* pIOut = nullptr;
    QxMatrixUtils::MapImageRoi(bLeft, bFill ? pIFull : *ppI, &sSource, &sTarget, g.pIMap, pIPool, &pIOut);
    if (pIFull != nullptr) {
        pIFull->Release();
    }
    Replace(ppI, pIOut);
}

}  // namespace

// Runs the steps of one side in a fixed order: rotation first, then the map or, when there is no
// map, scaling. Each step works on the result of the one before. A side without its partner may be
// turned but is neither mapped nor scaled.
void QxApplySideGeometry(const SQxHeadFrameLayout& l, const SQxImageGeometry& g, IQxSurfacePool* pIPool, bool bFill,
                         bool bLeft, bool bBoth, IQxSurface** ppI)
{
    if (*ppI == nullptr) {
        return;
    }
    if (g.bRotate) {
        IQxSurface* pIOut = nullptr;
        if (QxImageUtils::RotateImage(*ppI, l.SideTurn(), pIPool, &pIOut) == 0) {
            Replace(ppI, pIOut);
        }
    }
    if (!bBoth) {
        return;
    }
    if (g.pIMap != nullptr) {
        Rectify(g, pIPool, bFill, bLeft, ppI);
    } else if (g.bScale) {
        IQxSurface* pIOut = nullptr;
        if (QxImageUtils::ScaleImage(*ppI, pIPool, g.fScaleX, g.fScaleY, &g.sScaleTarget, &pIOut) == 0) {
            Replace(ppI, pIOut);
        }
    }
}

void QxApplyImageGeometry(const SQxHeadFrameLayout& l, const SQxImageGeometry& g, IQxSurfacePool* pIPool, bool bFill,
                          IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    // A step that fails keeps its image, so the pair stays whole or not as it came.
    const bool bBoth = *ppILeft != nullptr && *ppIRight != nullptr;
    QxApplySideGeometry(l, g, pIPool, bFill, true, bBoth, ppILeft);
    QxApplySideGeometry(l, g, pIPool, bFill, false, bBoth, ppIRight);
}

// Wraps a point convertor as a callback plus context. The AddRef here is paired with the Release
// in the shared_ptr's deleter, so copies of the mapper share one reference and the last to go
// drops it. A null convertor gives the default mapper.
SQxColorPixelMapper QxColorPixelMapperOf(CQxXilinxPointConvertor* pConvertor)
{
    SQxColorPixelMapper m;
    if (pConvertor == nullptr) {
        return m;
    }
    pConvertor->AddRef();
    m.spContext = std::shared_ptr<void>(pConvertor, [](void* pv) { static_cast<CQxXilinxPointConvertor*>(pv)->Release(); });
    m.pfnColorPixel = [](void* pv, const float* pXYZ, SQxLd2DPoint& sPixel) {
        uint32_t nPixel[2];
        static_cast<const CQxXilinxPointConvertor*>(pv)->CalcColor2DFrom3D(pXYZ[0], pXYZ[1], pXYZ[2], nPixel);
        if (nPixel[0] == kQxColorPixelNone || nPixel[1] == kQxColorPixelNone) {
            sPixel = {-1, -1};
        } else {
            sPixel = {static_cast<int32_t>(nPixel[0]), static_cast<int32_t>(nPixel[1])};
        }
    };
    return m;
}

void QxNotifyFrameTestData(IQxDevice* pIDevice, const SQxHeadFrameLayout& l, IQxMemBlock* pIFrame)
{
    if (pIFrame == nullptr) {
        return;
    }
    const QxRef<IQxTestDataNotify> notify = QxGetTestDataNotify();
    if (!notify) {
        return;
    }
    SQxMemBlockInfo sInfo{};
    const int64_t nTail = l.TailPos();
    // The colour-region fields: minU, colorW, minV, colorH.
    if (pIFrame->Lock(&sInfo) && sInfo.pData != nullptr && nTail >= 0 && Inside(uint64_t(nTail) + 16, 8, sInfo.nLength)) {
        // The pointer leads into the locked frame, so the receiver has to finish with the eight
        // bytes before OnData returns.
        notify->OnData(pIDevice, 2, sInfo.pData + nTail + 16);
    }
    pIFrame->Unlock();
}

int QxAssembleInfraredMarkFrame(const SQxHeadFrameLayout& l, IQxMemBlock* pIFrame, IQxRandomMemBlockPool* pIPool,
                                SQxLastImageCopy* pLastLeft, SQxLastImageCopy* pLastRight,
                                const SQxInfraredMarkContext& c, IQxXilinxInfraredMarkDataBlock** ppIBlock)
{
    if (ppIBlock == nullptr || pIFrame == nullptr) {
        return QX_FRAME_E_NO_DATA;
    }
    *ppIBlock = nullptr;
    SQxMemBlockInfo sInfo{};
    if (!pIFrame->Lock(&sInfo) || sInfo.pData == nullptr) {
        pIFrame->Unlock();
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "mark frame refused: the frame block gives no data");
        return QX_FRAME_E_NO_DATA;
    }
    const uint8_t* p = sInfo.pData;
    // Worked out in signed 64 bits so that a header too short for its section goes negative
    // instead of wrapping: lengths 60 and 48 give -8, refused below, while 100 and 48 give 32.
    const int64_t nTail = int64_t(l.nHeaderLength) - l.nSectionLength - 20;
    int nResult = 0;
    if (nTail < 0 || !Inside(0, 16, sInfo.nLength) || !Inside(uint64_t(nTail), 32, sInfo.nLength)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "mark frame refused: %u bytes hold no offset table and 3D header",
                             sInfo.nLength);
        nResult = QX_FRAME_E_BAD_SECTION;
    }
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    uint32_t nIndex = 0;
    uint32_t nTime = 0;
    // A zero offset word means the side is absent, which is no error. Once a side fails, nResult
    // skips the remaining steps, yet control still reaches the unlock and the releases at the end.
    if (nResult == 0 && GetU32LE(p + 4) != 0) {
        nResult = QxMakeSideImage(l, p, sInfo.nLength, uint64_t(nTail), pIFrame, 40, GetU32LE(p + 4), true, pIPool,
                                  pLastLeft, &nIndex, &nTime, &pILeft);
    }
    if (nResult == 0 && GetU32LE(p + 8) != 0) {
        nResult = QxMakeSideImage(l, p, sInfo.nLength, uint64_t(nTail), pIFrame, 72, GetU32LE(p + 8), false, pIPool,
                                  pLastRight, &nIndex, &nTime, &pIRight);
    }
    if (nResult == 0) {
        SQxImageGeometry g = c.sGeometry;
        // With one side missing the rotation is switched off too, so a lone image goes into the
        // block as it came.
        g.bRotate = g.bRotate && pILeft != nullptr && pIRight != nullptr;
        g.bScale = false;
        QxApplyImageGeometry(l, g, c.pISurfacePool, false, &pILeft, &pIRight);
        const uint8_t* h = p + nTail;
        const uint32_t nCount = GetU16LE(h + 28);
        // The section offset counts from the tail: a tail of 32 and an offset word of 40 put the
        // marks at byte 72.
        const uint64_t nSection = uint64_t(nTail) + GetU32LE(p + 12);
        if (GetU32LE(h + 4) != 4) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "mark frame refused: 3D label %u", GetU32LE(h + 4));
            nResult = -1;
        } else if (!Inside(nSection, uint64_t(nCount) * kInfraredSectionEntry, sInfo.nLength)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "mark frame refused: %u marks pass the frame's end (%u bytes)",
                                 nCount, sInfo.nLength);
            nResult = QX_FRAME_E_BAD_SECTION;
        } else if (!QxCreateXilinxInfraredMarkDataBlock(p + nSection, static_cast<int>(nCount), c.pParam,
                                                        c.pParam != nullptr ? c.pParam->GetRightImageOffset() : 0,
                                                        pILeft, pIRight, c.pISurfacePool, ppIBlock)) {
            nResult = -1;
        }
    }
    // The block has copied the marks out of the frame by now, so the lock may go. It also took its
    // own references to the surfaces, and the loop below drops just the ones made here.
    pIFrame->Unlock();
    for (IQxSurface* pI : {pILeft, pIRight}) {
        if (pI != nullptr) {
            pI->Release();
        }
    }
    return nResult;
}

int QxReadLogisticsFrameHeader(const SQxHeadFrameLayout& l, IQxMemBlock* pIFrame, SQxLogisticsFrameHeader* pOut)
{
    if (pOut == nullptr || pIFrame == nullptr) {
        return QX_FRAME_E_NO_DATA;
    }
    *pOut = {};
    SQxMemBlockInfo sInfo{};
    if (!pIFrame->Lock(&sInfo) || sInfo.pData == nullptr) {
        pIFrame->Unlock();
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "logistics frame refused: the frame block gives no data");
        return QX_FRAME_E_NO_DATA;
    }
    const int64_t nTail = int64_t(l.nHeaderLength) - l.nSectionLength - 20;
    int nResult = 0;
    // Sixteen bytes cover the four words read below, the last being the time stamp at offset 12.
    if (nTail < 0 || !Inside(uint64_t(nTail), 16, sInfo.nLength)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "logistics frame refused: %u bytes hold no 3D header",
                             sInfo.nLength);
        nResult = QX_FRAME_E_BAD_SECTION;
    } else {
        const uint8_t* h = sInfo.pData + nTail;
        const uint32_t nWord = GetU32LE(h);
        const uint32_t nFlag = GetU32LE(h + 8);
        if (GetU32LE(h + 4) != 4) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "logistics frame refused: 3D label %u", GetU32LE(h + 4));
            nResult = -1;
        } else if (l.nFrameHeaderVersion >= 2) {
            // Two values share each word here. A first word of 0x00030012 gives frame index 18 and
            // scan 3; a flag word of 0x01010064 gives encoder number 100 with both the last-line
            // bit (16) and the extension bit (24) set.
            pOut->nRawFrameIndex = nWord & 0xFFFFu;
            pOut->nScanNo = static_cast<int>(nWord >> 16);
            pOut->nEncodeNo = static_cast<int>(nFlag & 0xFFFFu);
            pOut->bLastLine = (nFlag >> 16) & 1u;
            pOut->bExtFlag = (nFlag >> 24) & 1u;
        } else {
            // Version 0 uses the whole word as the index, version 1 its low half: 0x00012345 reads
            // as 74565 or 9029. In both, any set bit in the flag's upper half marks the last line,
            // not bit 16 alone.
            pOut->nRawFrameIndex = l.nFrameHeaderVersion == 0 ? nWord : (nWord & 0xFFFFu);
            pOut->nScanNo = static_cast<int>(nFlag & 0xFFFFu);
            pOut->bLastLine = (nFlag >> 16) != 0;
        }
        pOut->nRawTimeStamp = GetU32LE(h + 12);
    }
    pIFrame->Unlock();
    return nResult;
}
