/*
 * Turns the raw bytes a head pushes into surfaces and views that the result block is built from.
 * QxAssembleLaserFrame locks a frame, reads its offset table, makes each side image through
 * MakeImage and decodes the 3D header into an SQxAssembledFrame. QxMakeResultBlock then takes that
 * struct with the same frame block, runs colour and geometry steps on the side images and creates
 * the block. QxAssembleColorPush is the separate path for a colour camera's push. Pixels and
 * points are viewed in place where possible, so bounds are checked before a view is made.
 * SQxLastImageCopy is the state shared between threads, guarded by its own lock.
 */
#include "head/frames/frame_assembler.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "head/wire_bytes.h"
#include "head/xilinx_trellon_mem_block.h"
#include "kernel/image_convert_utils.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/pair_runner.h"
#include "kernel/surface.h"

namespace {

using QxWire::GetU16LE;
using QxWire::GetU32LE;

// Clearing the pointer after the release makes a second Drop of the same variable do nothing,
// which the cleanup paths rely on.
template <class T>
void Drop(T*& p)
{
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// Logs and returns the one code for a malformed section, so a caller can refuse in a single
// statement. What the two numbers mean depends on the call.
int Refuse(const char* szWhat, uint64_t nA, uint64_t nB)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "frame refused: %s (%llu, %llu)", szWhat,
                         static_cast<unsigned long long>(nA), static_cast<unsigned long long>(nB));
    return QX_FRAME_E_BAD_SECTION;
}

using QxWire::Inside;

// From header version 1 on, only the low half of the word is the index. The word 0x00050012 gives
// 327698 in version 0 and 18 in later versions.
uint32_t FrameIndexOf(const SQxHeadFrameLayout& l, uint32_t nWord)
{
    return l.nFrameHeaderVersion == 0 ? nWord : (nWord & 0xFFFFu);
}

// Borrowed view of a locked frame. Header positions and data offsets are both counted from nTail,
// not from pData.
struct FrameBytes {
    uint8_t* pData;
    uint32_t nLength;
    uint64_t nTail;
};

// One side image: header checks, the last-image copy, and a surface over the frame (or over
// an 8-bit pool copy of 16-bit pixels).
int MakeImage(const SQxHeadFrameLayout& l, const FrameBytes& f, IQxMemBlock* pIFrame, uint32_t nHeaderPos,
              uint32_t nDataOffset, bool bLeft, IQxRandomMemBlockPool* pIPool, SQxLastImageCopy* pLast,
              uint32_t* pnFrameIndex, uint32_t* pnTimeStamp, IQxSurface** ppISurface)
{
    // The sum is made in 64 bits, so a large position cannot wrap around and pass the bounds
    // check.
    const uint64_t nHeader = f.nTail + nHeaderPos;
    if (!Inside(nHeader, 32, f.nLength)) {
        return Refuse("image header beyond the frame", nHeader, f.nLength);
    }
    const uint8_t* h = f.pData + nHeader;
    *pnFrameIndex = FrameIndexOf(l, GetU32LE(h));
    const uint32_t nLabel = GetU32LE(h + 4);
    // Either label is accepted for either side; which side the image belongs to is decided by
    // bLeft alone.
    if (nLabel != 1 && nLabel != 2) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "frame refused: image label %u", nLabel);
        return QX_FRAME_E_BAD_LABEL;
    }
    // Height comes before width in the header, and further down the Y origin before the X origin.
    const uint32_t nHeight = GetU16LE(h + 8);
    const uint32_t nWidth = GetU16LE(h + 10);
    // Both sides are compared with the sensor's frame height, as the head's firmware expects.
    if (nWidth > l.nFrameHeight || nHeight > l.nFrameHeight) {
        return Refuse("image larger than the sensor", nWidth, nHeight);
    }
    *pnTimeStamp = GetU32LE(h + 12);
    const uint32_t nOriY = GetU16LE(h + 20);
    const uint32_t nOriX = GetU16LE(h + 22);
    // Both terms are 16-bit values in 32-bit variables, so the sums cannot overflow. With a frame
    // height of 1024, an origin of 600 and a width of 500 reach 1100 and are refused.
    if (nOriX + nWidth > l.nFrameHeight || nOriY + nHeight > l.nFrameHeight) {
        return Refuse("image outside the sensor", nOriX + nWidth, nOriY + nHeight);
    }
    // Two 16-bit factors give at most 4294836225, which still fits in 32 bits.
    const uint32_t nPixels = nWidth * nHeight;
    // The caller's surface pointer stays as it was and the kept last image is not replaced, but
    // the index and time stamp are already written.
    if (nPixels == 0) {
        return 0;  // no image of this side; the frame's other sections still count
    }
    const uint32_t nBpp = l.nImageBitDepth == 16 ? 2 : 1;
    const uint64_t nData = f.nTail + nDataOffset;
    if (!Inside(nData, uint64_t(nPixels) * nBpp, f.nLength)) {
        return Refuse("image pixels beyond the frame", nData + uint64_t(nPixels) * nBpp, f.nLength);
    }
    SQxLdImageData sImage{};
    sImage.pData = f.pData + nData;
    // Counts the 8-bit pixels the surface will show. For 16-bit input the source holds twice as
    // many bytes, and pData is moved to the reduced copy below.
    sImage.nDataSize = nPixels;
    sImage.nOffsetX = nOriX;
    sImage.nOffsetY = nOriY;
    sImage.nWidth = nWidth;
    sImage.nHeight = nHeight;
    sImage.eImageType = bLeft ? l.eLeftImageType : l.eRightImageType;
    sImage.nBitsPerChannel = 8;
    sImage.nChannels = 1;

    // The view must be made on the block that holds the pixels: the frame itself, or the pool
    // block once 16-bit pixels have been reduced.
    IQxMemBlock* pISource = pIFrame;
    IQxMemBlock* pIReduced = nullptr;
    if (nBpp == 2) {
        SQxMemBlockInfo sInfo{};
        if (pIPool == nullptr || !pIPool->RequestBlock(std::max(nPixels, 1u), &pIReduced) || pIReduced == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "frame refused: no pool block for an 8-bit image");
            return QX_FRAME_E_NO_POOL_BLOCK;
        }
        if (!pIReduced->Lock(&sInfo) || sInfo.pData == nullptr || sInfo.nLength < nPixels) {
            pIReduced->Unlock();
            pIReduced->Release();
            return QX_FRAME_E_NO_POOL_BLOCK;
        }
        const uint8_t* src = f.pData + nData;
        // The cap keeps the shift within a 16-bit sample. With a shift of 4, 0x0ABC becomes 0xAB;
        // bits above the low byte of the shifted value are cut off, not clamped.
        const uint32_t nShift = std::min<uint32_t>(l.nConvertShift, 15);
        for (uint32_t k = 0; k < nPixels; ++k) {
            sInfo.pData[k] = static_cast<uint8_t>(GetU16LE(src + 2 * k) >> nShift);
        }
        sImage.pData = sInfo.pData;
        pIReduced->Unlock();
        pISource = pIReduced;
    }
    IQxMemBlock* pIView = nullptr;
    const bool bView = nPixels != 0 &&
                       QxCreateXilinxTrellonMemBlock(pISource, sImage.pData, nPixels, true, &pIView);
    // Given up whether or not the view was made, so the exits below need not release the pool
    // block. For 8-bit images the pointer is null and nothing happens.
    Drop(pIReduced);
    if (!bView) {
        return Refuse("empty image", nWidth, nHeight);
    }
    const bool bSurface = QxCreateCustomSurface(sImage, pIView, ppISurface);
    // Released before the result is looked at, so the failure return does not leak the view.
    pIView->Release();
    if (!bSurface) {
        return Refuse("image surface not made", nWidth, nHeight);
    }
    // Reached only with a finished surface, so a refused image leaves the earlier copy in place.
    // If a later section makes the whole frame fail, this copy stays, as it has its own reference.
    if (pLast != nullptr) {
        // The kept image is the one the host sees: 8-bit pixels.
        QxKeepSideImage(pLast, sImage, *ppISurface);
    }
    return 0;
}

}  // namespace

// Replaces the kept image and its record together under the lock, so a reader cannot see the
// pixels of one image with the size of another. A null surface empties the slot.
void QxKeepSideImage(SQxLastImageCopy* pLast, const SQxLdImageData& sImage, IQxSurface* pISurface)
{
    if (pLast == nullptr) {
        return;
    }
    // Taken before the old reference is released, so keeping the surface that is already kept
    // cannot bring its count to zero in between.
    if (pISurface != nullptr) {
        pISurface->AddRef();
    }
    IQxSurface* pIOld = nullptr;
    {
        std::lock_guard<std::mutex> guard(pLast->oLock);
        pIOld = pLast->pISurface;
        pLast->pISurface = pISurface;
        pLast->sImage = sImage;
        // Without a surface the record's pData would point at pixels nobody holds, so the whole
        // record is cleared.
        if (pISurface == nullptr) {
            pLast->sImage = SQxLdImageData{};
        }
    }
    // Released after the lock is let go, so freeing a surface does not hold up other users of the
    // slot.
    Drop(pIOld);
}

// The copy is made while the lock is held, since another thread could otherwise swap the image and
// release the surface midway. An empty vector means nothing is kept.
std::vector<uint8_t> QxCopyKeptSideImage(SQxLastImageCopy& sKept)
{
    std::lock_guard<std::mutex> guard(sKept.oLock);
    if (sKept.pISurface == nullptr || sKept.sImage.pData == nullptr) {
        return {};
    }
    // The record's pData points into the kept surface, which the reference keeps alive.
    return std::vector<uint8_t>(sKept.sImage.pData, sKept.sImage.pData + sKept.sImage.nDataSize);
}

void QxDropKeptSideImage(SQxLastImageCopy& sKept)
{
    QxKeepSideImage(&sKept, SQxLdImageData{}, nullptr);
}

// Entry to MakeImage for callers that have already located the frame bytes. pData must lie in
// pIFrame, because the view is made on that block. Set *ppISurface to null beforehand: an image
// without pixels returns 0 and leaves it untouched.
int QxMakeSideImage(const SQxHeadFrameLayout& l, const uint8_t* pData, uint32_t nLength, uint64_t nTail,
                    IQxMemBlock* pIFrame, uint32_t nHeaderPos, uint32_t nDataOffset, bool bLeft,
                    IQxRandomMemBlockPool* pIPool, SQxLastImageCopy* pLast, uint32_t* pnFrameIndex,
                    uint32_t* pnTimeStamp, IQxSurface** ppISurface)
{
    const FrameBytes f{const_cast<uint8_t*>(pData), nLength, nTail};
    return MakeImage(l, f, pIFrame, nHeaderPos, nDataOffset, bLeft, pIPool, pLast, pnFrameIndex, pnTimeStamp,
                     ppISurface);
}

// Gives up the references only. The counts, sFrame and pTearData keep their values until Reset.
void SQxAssembledFrame::Release()
{
    Drop(pILeft);
    Drop(pIRight);
    Drop(pIPointData);
}

// sFrame and pTearData hold plain pointers into the frame without a reference, so they are cleared
// along with everything else before the struct is used again.
void SQxAssembledFrame::Reset()
{
    Release();
    nPointDataBytes = 0;
    nLeftFrameIndex = nLeftTimeStamp = nRightFrameIndex = nRightTimeStamp = 0;
    bHas3D = false;
    n3DFrameIndex = nScanNumber = nRawTimeStamp = nRawEncoder = nPointCount = 0;
    bLastLine = false;
    eCompressType = 0;
    bSwingAngleValid = false;
    fSwingAngle = 0.0f;
    bSectionsDisagree = false;
    sFrame = {};
    pTearData = nullptr;
}

// The first failure sets nResult and the later steps skip themselves, so there is one unlock and
// one cleanup at the end. pOut must be initialised on entry, because Reset releases what it holds
// from an earlier frame.
int QxAssembleLaserFrame(const SQxHeadFrameLayout& l, IQxMemBlock* pIFrame, bool bKindWord, IQxRandomMemBlockPool* pIPool,
                         SQxLastImageCopy* pLastLeft, SQxLastImageCopy* pLastRight, SQxAssembledFrame* pOut)
{
    if (pOut == nullptr || pIFrame == nullptr) {
        return QX_FRAME_E_NO_DATA;
    }
    pOut->Reset();
    SQxMemBlockInfo sInfo{};
    if (!pIFrame->Lock(&sInfo) || sInfo.pData == nullptr) {
        pIFrame->Unlock();
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "frame refused: the frame block gives no data");
        return QX_FRAME_E_NO_DATA;
    }
    // The clamp only makes the conversion to unsigned well defined; a negative tail position is
    // refused by the check that follows.
    const FrameBytes f{sInfo.pData, sInfo.nLength, static_cast<uint64_t>(std::max<int64_t>(l.TailPos(), 0))};
    // The kind word moves only the table: it occupies bytes 4 to 19 with the word and 0 to 15
    // without. The tail position is not shifted.
    const uint32_t nTableAt = bKindWord ? 4 : 0;
    int nResult = 0;
    if (l.TailPos() < 0 || !Inside(nTableAt, 16, f.nLength) || !Inside(f.nTail, 0, f.nLength)) {
        nResult = Refuse("frame shorter than its offset table and tail", f.nLength, f.nTail);
    }
    const uint8_t* pTable = f.pData + nTableAt;
    uint32_t nLeftOff = 0;
    uint32_t nRightOff = 0;
    uint32_t n3DOff = 0;
    uint32_t nTearOff = 0;
    if (nResult == 0) {
        // The four offsets stand in the order left, right, 3D, tear. Each counts from the tail,
        // and zero means the frame lacks that section.
        nLeftOff = GetU32LE(pTable);
        nRightOff = GetU32LE(pTable + 4);
        n3DOff = GetU32LE(pTable + 8);
        nTearOff = GetU32LE(pTable + 12);
        // These point straight into the frame and take no reference, so the caller must keep
        // pIFrame until the result block is made.
        pOut->sFrame.pOffsetTable = pTable;
        pOut->sFrame.pTail = f.pData + f.nTail;
        pOut->sFrame.nTailBytes = static_cast<uint32_t>(f.nLength - f.nTail);
        pOut->sFrame.nLeftHeaderPos = l.LeftHeaderPos();
        pOut->sFrame.nRightHeaderPos = l.RightHeaderPos();
        pOut->sFrame.nPixelBytes = l.nImageBitDepth == 16 ? 2 : 1;
    }
    if (nResult == 0 && nLeftOff != 0) {
        nResult = MakeImage(l, f, pIFrame, l.LeftHeaderPos(), nLeftOff, true, pIPool, pLastLeft, &pOut->nLeftFrameIndex,
                            &pOut->nLeftTimeStamp, &pOut->pILeft);
    }
    if (nResult == 0 && nRightOff != 0) {
        nResult = MakeImage(l, f, pIFrame, l.RightHeaderPos(), nRightOff, false, pIPool, pLastRight,
                            &pOut->nRightFrameIndex, &pOut->nRightTimeStamp, &pOut->pIRight);
    }
    if (nResult == 0 && n3DOff != 0) {
        // The complete 3D header must lie inside the frame before the fixed positions in it are
        // read.
        if (!Inside(f.nTail, l.Header3DBytes(), f.nLength)) {
            nResult = Refuse("3D header beyond the frame", f.nTail, f.nLength);
        }
    }
    if (nResult == 0 && n3DOff != 0) {
        const uint8_t* h = f.pData + f.nTail;
        const uint32_t nWord = GetU32LE(h);
        pOut->n3DFrameIndex = FrameIndexOf(l, nWord);
        // From version 2 on, the upper half of the index word carries the scan number: 0x00030010
        // is scan 3, frame 16. Version 1 masks the index as well but reports scan 0.
        pOut->nScanNumber = l.nFrameHeaderVersion >= 2 ? nWord >> 16 : 0;
        const uint32_t nLabel = GetU32LE(h + 4);
        if (nLabel != 4) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "frame refused: 3D label %u", nLabel);
            nResult = QX_FRAME_E_BAD_LABEL;
        } else {
            // The low half is the encoder and bit 16 the last-line mark, so 0x00010200 gives
            // encoder 512 with the last line set.
            const uint32_t nFlagWord = GetU32LE(h + 8);
            pOut->nRawEncoder = nFlagWord & 0xFFFFu;
            pOut->bLastLine = (nFlagWord >> 16) & 1u;
            pOut->nRawTimeStamp = GetU32LE(h + 12);
            uint32_t nCount = GetU16LE(h + 28);
            const uint32_t nFlags = GetU16LE(h + 30);
            // Compression needs both the frame's flag and the head's capability bit. With only one
            // of them the points are treated as plain records.
            pOut->eCompressType = ((nFlags & 1u) && ((l.nCapability >> 22) & 1u)) ? 1 : 0;
            if ((nFlags & 2u) && ((l.nCapability >> 25) & 1u)) {
                pOut->bSwingAngleValid = true;
                // The angle comes from the encoder count: with a step of 0.5, an encoder of 200
                // gives 100.
                pOut->fSwingAngle = static_cast<float>(pOut->nRawEncoder) * l.fSwingAngleStep;
            }
            const bool bProfile = l.Profile();
            // A profile frame has a second count, and the two are added. Counts of 1000 and 200
            // make 1200 records of 8 bytes, or 9600 bytes.
            if (bProfile) {
                nCount += GetU16LE(h + 24);
            }
            pOut->nPointCount = nCount;
            const uint64_t nData = f.nTail + n3DOff;
            // At most 131070 records of 16 bytes, so the narrowing casts to 32 bits below lose
            // nothing.
            const uint64_t nRecordBytes = uint64_t(nCount) * (bProfile ? 8 : 16);
            uint64_t nViewBytes = nRecordBytes;
            // If 1000 points would need 16000 bytes but 6000 remain in the frame, the view covers
            // 6000. Profile frames do not take this branch even when flagged as compressed; they
            // must hold all their records.
            if (pOut->eCompressType == 1 && !bProfile) {
                // The stream is shorter than N records; the view stops at the frame's end and
                // the decoder at the view's.
                nViewBytes = nData <= f.nLength ? std::min<uint64_t>(nRecordBytes, f.nLength - nData) : 0;
                if (nData > f.nLength) {
                    nResult = Refuse("point stream beyond the frame", nData, f.nLength);
                }
            } else if (!Inside(nData, nRecordBytes, f.nLength)) {
                nResult = Refuse("points beyond the frame", nData + nRecordBytes, f.nLength);
            }
            // With no bytes to show, no view is made and pIPointData stays null, which is not an
            // error.
            if (nResult == 0 && nViewBytes != 0) {
                if (!QxCreateXilinxTrellonMemBlock(pIFrame, f.pData + nData, static_cast<uint32_t>(nViewBytes), true,
                                                   &pOut->pIPointData)) {
                    nResult = Refuse("point view not made", nData, nViewBytes);
                }
                pOut->nPointDataBytes = static_cast<uint32_t>(nViewBytes);
            }
            // Also set when the point count is zero, so the header's frame index still takes part
            // in the comparison of sections below.
            pOut->bHas3D = true;
        }
    }
    if (nResult == 0 && l.Profile()) {
        const uint64_t nTear = f.nTail + nTearOff;
        // Only profile frames look for the tear block. A zero offset leaves pTearData null, while
        // a block that does not fit refuses the whole frame.
        if (nTearOff != 0 && !Inside(nTear, 520, f.nLength)) {
            nResult = Refuse("tear block beyond the frame", nTear, f.nLength);
        } else if (nTearOff != 0) {
            pOut->pTearData = f.pData + nTear;
        }
    }
    // The head stamps all sections of a frame alike; a difference is counted, not refused.
    pOut->bSectionsDisagree = nResult == 0 && pOut->pILeft != nullptr && pOut->bHas3D &&
                              ((pOut->pIRight != nullptr && pOut->nLeftFrameIndex != pOut->nRightFrameIndex) ||
                               pOut->nLeftFrameIndex != pOut->n3DFrameIndex);
    pIFrame->Unlock();
    // Images made before the failing section are released here, so a caller never gets part of a
    // frame.
    if (nResult != 0) {
        pOut->Reset();
    }
    return nResult;
}

namespace {

// The colour steps on a copy of the image's pixels; a new surface replaces *ppI (its
// reference released) when one is made. The copy keeps a surface that views the pushed frame
// from being changed.
void RunSideColorSteps(const SQxSideImageSteps& st, IQxSurfacePool* pIPool, IQxSurface** ppI)
{
    SQxLdImageData sImage{};
    // If the surface cannot be read as an image, it goes on without the colour steps.
    if (*ppI == nullptr || QxImageConvertUtils::Surface2LdImage(*ppI, &sImage) != 0) {
        return;
    }
    std::vector<uint8_t> vetPixels(sImage.pData, sImage.pData + sImage.nDataSize);
    sImage.pData = vetPixels.data();
    if (st.bAWB) {
        // The steps run in a fixed order, each on the output of the one before. The coefficients
        // pass through a local array because st is const, so anything written to them does not
        // reach the next frame.
        float fCoeffs[3] = {st.fAWBCoeffs[0], st.fAWBCoeffs[1], st.fAWBCoeffs[2]};
        QxImageUtils::ImageAWB(&sImage, st.bAWBAuto, fCoeffs);
    }
    if (st.bColorCorrection) {
        QxImageUtils::SoftColorCorrection(&sImage);
    }
    if (st.bBeautify) {
        QxImageUtils::ISPBeautify(&sImage, st.sISPParams);
    }
    IQxSurface* pINew = nullptr;
    // If no new surface can be made, the image from before the colour steps stays in *ppI.
    if (QxImageConvertUtils::LdImage2Surface(&sImage, pIPool, &pINew) == 0 && pINew != nullptr) {
        (*ppI)->Release();
        *ppI = pINew;
    }
}

// Returns the same pointer with one more reference for the caller to release; null passes through.
IQxSurface* Held(IQxSurface* pI)
{
    if (pI != nullptr) {
        pI->AddRef();
    }
    return pI;
}

// Side images go on as 3-byte colour; a failed conversion keeps the original.
void ConvertToColor(IQxSurfacePool* pIPool, IQxSurface** ppI)
{
    IQxSurface* pIConverted = nullptr;
    if (*ppI != nullptr && QxImageConvertUtils::ConvertImage(keLdImage_BGR24, pIPool, *ppI, &pIConverted) &&
        pIConverted != nullptr) {
        (*ppI)->Release();
        *ppI = pIConverted;
    }
}

// A grey side image whose only geometry step is the quarter turn: turned and spread to 3-byte
// colour in one pass (the pixels of a conversion followed by the turn). False when this does
// not apply or fails; the image is then untouched.
bool TurnGreyToColor(const SQxHeadFrameLayout& l, const SQxResultBlockContext& c, uint32_t eSensorType, IQxSurface** ppI)
{
    const SQxImageGeometry& g = c.sGeometry;
    // A map or a scale has to go through the full geometry step, so any image with one is left to
    // the slower path in SideImageSteps.
    if (*ppI == nullptr || eSensorType != keLdImage_Mono8 || !g.bRotate || g.pIMap != nullptr || g.bScale) {
        return false;
    }
    const int32_t eType = l.SideTurn();
    IQxSurface* pIOut = nullptr;
    if (QxImageUtils::RotateGreyToBGR(*ppI, eType, c.pISurfacePool, &pIOut) != 0 || pIOut == nullptr) {
        return false;
    }
    (*ppI)->Release();
    *ppI = pIOut;
    return true;
}

// Everything done to one side image of a laser frame, in the order of the frame's steps: to
// 3-byte colour (turned in the same pass where the turn is the only geometry step), the colour
// steps of a colour sensor, then the geometry. Needs nothing of the other side's image.
void SideImageSteps(const SQxHeadFrameLayout& l, const SQxResultBlockContext& c, bool bLeft, bool bBoth, IQxSurface** ppI)
{
    if (*ppI == nullptr) {
        return;
    }
    // Taken from the layout, not from the surface, because after the conversion a grey image is
    // 3-byte colour too and could no longer be told apart.
    const uint32_t eSensorType = bLeft ? l.eLeftImageType : l.eRightImageType;
    if (c.bConvertSideImages) {
        // Returning here matters: going on to the geometry step would turn the image a second
        // time.
        if (TurnGreyToColor(l, c, eSensorType, ppI)) {
            return;  // the turn was the only geometry step
        }
        ConvertToColor(c.pISurfacePool, ppI);
        if (eSensorType != keLdImage_Mono8) {
            RunSideColorSteps(c.sSideSteps, c.pISurfacePool, ppI);
        }
    }
    QxApplySideGeometry(l, c.sGeometry, c.pISurfacePool, true, bLeft, bBoth, ppI);
}

// Worth a second thread: handing the work over costs about a wake-up.
bool LargeImage(IQxSurface* pI)
{
    // The limit is 65536 pixels: 256 by 256 qualifies, 256 by 255 does not. A surface that cannot
    // describe itself counts as small.
    SQxSurfaceDesc d{};
    return pI->GetDesc(&d) && uint64_t(d.nFrameWidth) * d.nFrameHeight >= 256u * 256u;
}

}  // namespace

int QxMakeResultBlock(const SQxHeadFrameLayout& l, IQxMemBlock* pIFrame, const SQxAssembledFrame& a,
                      const SQxResultBlockContext& c, IQxTrellonResultBlock** ppIBlock)
{
    // The steps may replace these pointers and release what they held, so they work on extra
    // references and the assembled frame keeps its original images.
    IQxSurface* pILeft = Held(a.pILeft);
    IQxSurface* pIRight = Held(a.pIRight);
    // Fixed before the steps start, because both closures read it while each may be changing its
    // own pointer.
    const bool bBoth = pILeft != nullptr && pIRight != nullptr;
    // Each closure writes only its own side's pointer. They still share the surface pool, which
    // must therefore accept calls from two threads at once when the runner is used.
    auto fnLeft = [&] { SideImageSteps(l, c, true, bBoth, &pILeft); };
    auto fnRight = [&] { SideImageSteps(l, c, false, bBoth, &pIRight); };
    // bBoth has to be tested before the sizes, since LargeImage calls into the surface without a
    // null check.
    if (c.pSideRunner != nullptr && bBoth && LargeImage(pILeft) && LargeImage(pIRight)) {
        c.pSideRunner->RunBoth(fnLeft, fnRight);
    } else {
        fnLeft();
        fnRight();
    }
    SQxTrellonResultBlockInit s;
    s.pILeft = pILeft;
    s.pIRight = pIRight;
    s.pIColor = c.pIColor;
    // Points take their colour from the general colour image unless a separate one is given.
    s.pIPointColor = c.pIPointColor != nullptr ? c.pIPointColor : c.pIColor;
    s.pIPointData = a.pIPointData;
    s.nPointDataBytes = a.nPointDataBytes;
    s.sFrame = a.sFrame;
    // The assembled frame does not record its block, so it is added here. It must be the block the
    // frame was assembled from, as the other pointers in sFrame lead into it.
    s.sFrame.pIFrame = pIFrame;
    s.bBin = c.bBin;
    s.bCMode = (l.nCapability >> 16) & 1u;
    s.bGreyColor = c.bGreyColor;
    // The raw values are the head's own, read from the 3D header; the three without that prefix
    // come from the caller's context.
    s.nRawTimeStamp = a.nRawTimeStamp;
    s.nRawFrameIndex = a.n3DFrameIndex;
    s.nRawEncoder = a.nRawEncoder;
    s.nTimeStamp = c.nTimeStamp;
    s.nFrameIndex = c.nFrameIndex;
    s.nEncoder = c.nEncoder;
    s.bSwingAngleValid = a.bSwingAngleValid;
    s.fSwingAngle = a.fSwingAngle;
    s.bLastLine = a.bLastLine;
    s.bProfile = l.Profile();
    s.nPointCount = a.nPointCount;
    s.pTearData = a.pTearData;
    s.pIPool = c.pIPool;
    s.nCapacity = c.nCapacity;
    s.eCompressType = a.eCompressType;
    s.bColorFromImage = c.bColorFromImage;
    s.sMapper = c.sMapper;
    s.spCompensation = c.spCompensation;
    s.spParam = c.spParam;
    const bool bMade = QxCreateXilinxTrellonResultBlock(s, ppIBlock);
    Drop(pILeft);
    Drop(pIRight);
    return bMade ? 0 : -1;
}

// On success the caller receives one reference to the surface, and pInfo is filled only then. Once
// the arguments are accepted, every failure leaves *ppISurface null.
int QxAssembleColorPush(const SQxHeadFrameLayout& l, IQxMemBlock* pIFrame, const SQxVideoResolution& sRes,
                        uint32_t eSensorType, IQxSurfacePool* pISurfacePool, IQxSurface** ppISurface,
                        SQxColorPushInfo* pInfo)
{
    if (ppISurface == nullptr || pIFrame == nullptr) {
        return QX_FRAME_E_NO_DATA;
    }
    *ppISurface = nullptr;
    // A resolution without height means there is no colour camera, so the push is refused before
    // the block is locked.
    if (sRes.nHeight <= 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "colour push refused: no colour camera");
        return -1;
    }
    SQxMemBlockInfo sInfo{};
    if (!pIFrame->Lock(&sInfo) || sInfo.pData == nullptr) {
        pIFrame->Unlock();
        return QX_FRAME_E_NO_DATA;
    }
    // Counted behind the kind word.
    const int64_t nTail = int64_t(l.nHeaderLength) - l.nSectionLength - 24;
    // The length shrinks with the four skipped bytes. A block shorter than that counts as empty,
    // instead of wrapping to a huge length that would pass the checks.
    const uint64_t nLength = sInfo.nLength >= 4 ? sInfo.nLength - 4 : 0;
    const uint8_t* p = sInfo.pData + 4;
    int nResult = 0;
    uint32_t nOffset = 0;
    // A header length of 256 and a section length of 64 put the tail at 168, so at least 200 bytes
    // must follow the kind word. The data offset is read only after this test passes.
    if (nTail < 0 || !Inside(0, 4, nLength) || !Inside(uint64_t(nTail), 32, nLength)) {
        nResult = Refuse("colour push shorter than its header", nLength, static_cast<uint64_t>(std::max<int64_t>(nTail, 0)));
    } else if ((nOffset = GetU32LE(p)) == 0) {
        nResult = Refuse("colour push without data offset", 0, 0);
    }
    SQxLdImageData sImage{};
    uint64_t nBytes = 0;
    SQxColorPushInfo info;
    if (nResult == 0) {
        const uint8_t* h = p + nTail;
        info.nFrameIndex = GetU32LE(h);
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "_CreateSurface nCFrameIdx = %u", info.nFrameIndex);
        const uint32_t nLabel = GetU32LE(h + 4);
        const uint32_t nHeight = GetU16LE(h + 8);
        const uint32_t nWidth = GetU16LE(h + 10);
        const uint32_t nMax = static_cast<uint32_t>(sRes.nHeight);
        // At least one channel is assumed, so a type reporting none is sized as one byte per
        // pixel. A 1280 by 1024 image with 3 channels needs 3932160 bytes.
        const uint32_t nChannels = std::max<uint32_t>(QxImageTypeChannels(eSensorType), 1);
        nBytes = uint64_t(nWidth) * nHeight * nChannels;
        info.nTimeStamp = GetU32LE(h + 12);
        info.nEncoder = GetU16LE(h + 16);
        if (nLabel != 8) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "colour push refused: label %u", nLabel);
            nResult = QX_FRAME_E_BAD_LABEL;
        } else if (nWidth > nMax || nHeight > nMax) {
            nResult = Refuse("colour image larger than the colour sensor", nWidth, nHeight);
        } else if (nBytes == 0 || !Inside(uint64_t(nTail) + nOffset, nBytes, nLength)) {
            // An image without pixels is refused here as well, whereas MakeImage treats one as an
            // absent side.
            nResult = Refuse("colour pixels beyond the push", uint64_t(nTail) + nOffset + nBytes, nLength);
        } else {
            sImage.pData = const_cast<uint8_t*>(p + nTail + nOffset);
            sImage.nDataSize = static_cast<uint32_t>(nBytes);  // inside the push
            sImage.nOffsetY = GetU16LE(h + 20);
            sImage.nOffsetX = GetU16LE(h + 22);
            sImage.nWidth = nWidth;
            sImage.nHeight = nHeight;
            sImage.eImageType = eSensorType;
            sImage.nBitsPerChannel = 8;
            sImage.nChannels = static_cast<uint8_t>(nChannels);
        }
    }
    IQxSurface* pISurface = nullptr;
    if (nResult == 0) {
        IQxMemBlock* pIView = nullptr;
        // The surface is attempted only if the view exists, so the view may be set even on failure
        // and is released below in both cases.
        if (!QxCreateXilinxTrellonMemBlock(pIFrame, sImage.pData, sImage.nDataSize, true, &pIView) ||
            !QxCreateCustomSurface(sImage, pIView, &pISurface)) {
            nResult = Refuse("colour surface not made", sImage.nWidth, sImage.nHeight);
        }
        if (pIView != nullptr) {
            pIView->Release();
        }
    }
    pIFrame->Unlock();
    if (nResult != 0) {
        return nResult;
    }
    // Only YUV422 is converted. When the conversion fails, the push still succeeds with the
    // original surface.
    if (eSensorType == keLdImage_YUV422) {
        IQxSurface* pIConverted = nullptr;
        if (QxImageConvertUtils::ConvertImage(keLdImage_BGR24, pISurfacePool, pISurface, &pIConverted)) {
            pISurface->Release();
            pISurface = pIConverted;
        }
    }
    // The stamps are set after the conversion, because it may have put a different surface in
    // place.
    pISurface->SetFrameIndex(info.nFrameIndex);
    pISurface->SetTimeStamp(info.nTimeStamp);
    pISurface->SetEncoderCount(info.nEncoder);
    if (pInfo != nullptr) {
        *pInfo = info;
    }
    *ppISurface = pISurface;
    return 0;
}
