// Frame assembly plus point conversion over arbitrary pushed bytes. The first 12 bytes choose
// the head's layout values and the conversion switches; the rest is the pushed frame.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_blocks.h"
#include "head/frames/frame_assembler.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"

// Copies the input after its 12 control bytes into a memory block, assembles that block into a
// laser frame and, only if that returns 0, builds a result block from it and queries its points.
// The control bytes and the frame size vary independently, so the layout may describe more bytes
// than the frame holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 12 || nSize > (1u << 20)) {
        return 0;
    }
    const uint8_t* c = pData;
    SQxHeadFrameLayout l;
    // Header length spans 200 to 455, section length 80 to 143 and, below, frame height 64 to 319.
    l.nHeaderLength = 200u + c[0];
    l.nSectionLength = 80u + c[1] % 64u;
    l.nProjectType = c[2] % 6u;
    l.nFrameHeaderVersion = c[3] % 3u;
    // The low four bits of c[4] land on capability bits 21, 22, 25 and 16; c[4] = 5 gives
    // 0x2200000.
    l.nCapability = (uint32_t(c[4] & 1u) << 21) | (uint32_t((c[4] >> 1) & 1u) << 22) |
                    (uint32_t((c[4] >> 2) & 1u) << 25) | (uint32_t((c[4] >> 3) & 1u) << 16);
    l.nImageBitDepth = (c[4] & 0x10u) ? 16 : 8;
    l.nConvertShift = c[5] % 17u;
    l.nFrameHeight = 64u + c[6];
    l.fSwingAngleStep = 0.01f;
    const bool bKindWord = c[7] & 1u;

    IQxMemBlock* pIFrame = nullptr;
    const uint32_t nFrame = static_cast<uint32_t>(nSize - 12);
    // An input of exactly 12 bytes leaves an empty frame, so one byte is requested and the copy
    // below moves nothing.
    if (!QxCreateCustomMemBlock(nFrame == 0 ? 1 : nFrame, &pIFrame)) {
        return 0;
    }
    SQxMemBlockInfo info{};
    pIFrame->Lock(&info);
    std::memcpy(info.pData, pData + 12, nFrame);
    pIFrame->Unlock();

    SQxAssembledFrame a;
    SQxLastImageCopy left;
    SQxLastImageCopy right;
    if (QxAssembleLaserFrame(l, pIFrame, bKindWord, QxFuzzMemPool(), &left, &right, &a) == 0) {
        auto spParam = std::make_shared<SQxPointConvertParam>();
        spParam->ResetPointConvertParam();
        double q[16] = {1, 0, 0, -320, 0, 1, 0, -240, 0, 0, 0, 500, 0, 0, 0.01, 0};
        spParam->SetQMatrix(q);
        double m[16];
        QxSetIdentityMatrix4(m);
        // One matrix serves all three stages, an identity except for this element; an odd c[8]
        // also enables the post stage.
        m[3] = c[8];
        spParam->SetPreMatrix(m);
        spParam->SetConvertMatrix(m);
        spParam->SetPostMatrix(m);
        spParam->EnablePostMatrix(c[8] & 1u);
        auto spComp = std::make_shared<std::vector<SQxHeightCompensation>>(
            std::vector<SQxHeightCompensation>{{0.0f, 500.0f, 1.0f}});
        SQxResultBlockContext ctx;
        ctx.pIPool = QxFuzzMemPool();
        // Ranges from 1 to 4081, so the capacity is never zero but can be very small.
        ctx.nCapacity = 1 + (c[9] << 4);
        ctx.bBin = c[10] & 1u;
        ctx.bGreyColor = c[10] & 2u;
        ctx.spParam = spParam;
        ctx.spCompensation = spComp;
        IQxTrellonResultBlock* pIBlock = nullptr;
        if (QxMakeResultBlock(l, pIFrame, a, ctx, &pIBlock) == 0) {
            SQxLaserResultAfterProcParam ap;
            ap.bFillPoint = c[11] & 1u;
            // Begin runs from -100 to 408 and end is never below it. The interval runs from -2 to
            // 5: c[11] = 0x40 gives begin 28 and interval 0.
            ap.nColumnBegin = int32_t(c[11] >> 1) * 4 - 100;
            ap.nColumnEnd = ap.nColumnBegin + c[9];
            ap.nPointInterval = (c[11] >> 5) - 2;
            ap.bEnableTransform = c[10] & 4u;
            ap.dRotateMatrix[0] = ap.dRotateMatrix[4] = ap.dRotateMatrix[8] = 1.0;
            ap.dLineMaxDeviation = 1e6;
            ap.nFilterFlags = (c[10] & 8u) ? 0x11 : 0;
            ap.sFilterYRange = {-1000.0, 1000.0};
            ap.sFilterZRange = {0.0, 5000.0};
            pIBlock->SetAfterProcParam(&ap);
            for (int t = 0; t <= 8; ++t) {
                int n = 0;
                pIBlock->Get3DPoints(static_cast<EQxResultDataType>(t), &n);
                pIBlock->Get2DPoints(static_cast<EQxResultDataType>(t), &n);
            }
            pIBlock->GetDataSize();
            pIBlock->IsScanEnd();
            pIBlock->Release();
        }
    }
    // The side images are kept by reference, as the device keeps its last ones.
    QxDropKeptSideImage(left);
    QxDropKeptSideImage(right);
    // Failed assembly or conversion also arrives here, so the frame's creation reference is given
    // up on those paths too.
    pIFrame->Release();
    return 0;
}
