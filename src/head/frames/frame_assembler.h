// Reading a pushed laser frame: offset table, frame tail with its section headers, side
// images (8- or 16-bit pixels), 3D points (full, profile or compressed) and the tear block.
// Images are surfaces over views of the pushed block and the points stay a view, so nothing
// of the frame is copied (16-bit images are reduced to 8 bits into a pool block).
//
// Every section is checked against the block before it is used: a section that reaches past
// the end of the frame, or an image larger than the sensor, refuses the frame with
// QX_FRAME_E_BAD_SECTION and a log line. An image of zero width or height is no image of
// that side (no surface), and the frame's points still go on.
//
// Runs on the device's process thread (or the caller's of a single capture). The last image
// of each side is kept by reference on its surface, not copied.
#pragma once

#include <cstdint>
#include <vector>

#include "head/frames/xilinx_trellon_result_block.h"
#include "head/xilinx_device_records.h"
#include "kernel/image_process.h"
#include "qxld/qxld_types.h"

class CQxPairRunner;
class CQxXilinxPointConvertor;
class IQxDevice;
class IQxLogisticsLaserDataBlock;
class IQxMapData;
class IQxMemBlock;
class IQxRandomMemBlockPool;
class IQxSurface;
class IQxSurfacePool;
class IQxXilinxInfraredMarkDataBlock;

constexpr int QX_FRAME_E_BAD_SECTION = -79926;  // size or position of a section impossible
constexpr int QX_FRAME_E_BAD_LABEL = -79927;    // a section label is not the expected one
constexpr int QX_FRAME_E_NO_DATA = -79928;      // the frame block gives no data
constexpr int QX_FRAME_E_NO_POOL_BLOCK = -79950;

// Layout values of a head (read from its registers when it opens).
struct SQxHeadFrameLayout {
    uint32_t nHeaderLength = 256;      // register 0x700004
    uint32_t nSectionLength = 104;     // register 0x700008
    uint32_t nProjectType = 0;         // 1..4: long section layout
    uint32_t nFrameHeaderVersion = 0;  // 0: 32-bit frame index; 1: 16-bit; 2+: plus scan number
    uint32_t nCapability = 0;          // bits 2, 16, 21, 22, 25
    uint32_t nImageBitDepth = 8;       // 16: two bytes per pixel
    uint32_t nConvertShift = 0;        // right shift of 16-bit pixels before the 8-bit cut
    uint32_t nFrameHeight = 0;         // largest image side the sensor gives
    uint32_t eLeftImageType = 7;       // EQxLdImageType of the side images
    uint32_t eRightImageType = 7;
    float fSwingAngleStep = 0.0f;      // angle per encoder unit

    bool LongLayout() const { return nProjectType >= 1 && nProjectType <= 4; }
    bool Profile() const { return (nCapability >> 21) & 1u; }
    // Frame tail position counted from the block's first byte (kind word included).
    int64_t TailPos() const
    {
        return LongLayout() ? int64_t(nHeaderLength) - nSectionLength - 20 : int64_t(nHeaderLength) - 116;
    }
    uint32_t LeftHeaderPos() const { return LongLayout() ? 40 : 32; }
    uint32_t RightHeaderPos() const { return LongLayout() ? 72 : 64; }
    uint32_t Header3DBytes() const { return LongLayout() ? 40 : 32; }
    // The quarter turn side images take: counter-clockwise with capability bit 2.
    int32_t SideTurn() const { return ((nCapability >> 2) & 1u) ? keRotate_270 : keRotate_90; }
};

// The device's last left or right image (record and a reference on its surface).
using SQxLastImageCopy = SQxCachedSideImage;

// Keeps pISurface (taking a reference) and its record as the last image; the surface kept
// before is released outside the lock.
void QxKeepSideImage(SQxLastImageCopy* pLast, const SQxLdImageData& sImage, IQxSurface* pISurface);
// The kept image's bytes (its first nDataSize), copied under its lock; empty without one.
std::vector<uint8_t> QxCopyKeptSideImage(SQxLastImageCopy& sKept);
// Releases the kept surface and zeroes the record.
void QxDropKeptSideImage(SQxLastImageCopy& sKept);

// What one laser frame holds; surfaces and the point view carry one reference each.
struct SQxAssembledFrame {
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    IQxMemBlock* pIPointData = nullptr;
    uint32_t nPointDataBytes = 0;
    uint32_t nLeftFrameIndex = 0;
    uint32_t nLeftTimeStamp = 0;
    uint32_t nRightFrameIndex = 0;
    uint32_t nRightTimeStamp = 0;
    bool bHas3D = false;
    uint32_t n3DFrameIndex = 0;
    uint32_t nScanNumber = 0;
    uint32_t nRawTimeStamp = 0;
    uint32_t nRawEncoder = 0;
    uint32_t nPointCount = 0;
    bool bLastLine = false;
    int32_t eCompressType = 0;
    bool bSwingAngleValid = false;
    float fSwingAngle = 0.0f;
    bool bSectionsDisagree = false;  // left index differs from the right's (when there is one) or the 3D's
    SQxResultFrameRef sFrame;  // pIFrame not referenced here
    const uint8_t* pTearData = nullptr;

    SQxAssembledFrame() = default;
    SQxAssembledFrame(const SQxAssembledFrame&) = delete;
    SQxAssembledFrame& operator=(const SQxAssembledFrame&) = delete;
    ~SQxAssembledFrame() { Release(); }
    void Release();
    // Releases and clears every value.
    void Reset();
};

// One side image of a frame: header at nHeaderPos and pixels at nDataOffset, both counted from
// the frame tail at nTail of pData (nLength bytes). The surface views pIFrame (or an 8-bit
// pool copy of 16-bit pixels); the last-image copy may be null. 0 or a code above.
int QxMakeSideImage(const SQxHeadFrameLayout& sLayout, const uint8_t* pData, uint32_t nLength, uint64_t nTail,
                    IQxMemBlock* pIFrame, uint32_t nHeaderPos, uint32_t nDataOffset, bool bLeft,
                    IQxRandomMemBlockPool* pIPool, SQxLastImageCopy* pLast, uint32_t* pnFrameIndex,
                    uint32_t* pnTimeStamp, IQxSurface** ppISurface);

// Reads a laser frame (bKindWord: a typed push with its 4-byte kind word first). pIPool gives
// the 8-bit copies of 16-bit images; the last-image copies may be null. 0 or a code above;
// on failure nothing is held and the frame is unlocked.
int QxAssembleLaserFrame(const SQxHeadFrameLayout& sLayout, IQxMemBlock* pIFrame, bool bKindWord,
                         IQxRandomMemBlockPool* pIPool, SQxLastImageCopy* pLastLeft, SQxLastImageCopy* pLastRight,
                         SQxAssembledFrame* pOut);

// Colour steps run on side images of a colour sensor (image type not 7) after their
// conversion: white balance, soft colour correction, beautifier, in this order.
struct SQxSideImageSteps {
    bool bAWB = true;
    bool bColorCorrection = true;
    bool bBeautify = false;
    AlgorithmParams sISPParams{30, 50, 0, 1, 0};
    bool bAWBAuto = true;
    float fAWBCoeffs[3] = {0.0f, 0.0f, 0.0f};  // automatic balance fills in a copy only
};

// What happens to the side images after they are read: a quarter turn (counter-clockwise
// with capability bit 2, else clockwise), then, with both images, rectification through the
// calibration map or ROI scaling. Everything off by default.
struct SQxImageGeometry {
    bool bRotate = false;
    IQxMapData* pIMap = nullptr;       // rectify when set (the caller holds a reference meanwhile)
    SQxLdROIRect sTarget[2] = {};      // calibrated rectangles the images become, left then right
    bool bTargetFromMap = false;       // swinging: the map's rectangle for each image's own, else sTarget
    SQxVideoResolution sFull{};        // sensor frame an image is placed into before rectifying
    bool bScale = false;               // used when no map is given
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
    SQxVideoResolution sScaleTarget{};  // size of the scaled images; 0 x 0: by the factors
};

// Applies the geometry to the images; each is replaced (its reference released) by a result
// that is produced and kept when a step fails. bFill: an image is first placed into the full
// sensor frame (laser frames); otherwise the map reads it as it is (infrared-mark frames).
void QxApplyImageGeometry(const SQxHeadFrameLayout& sLayout, const SQxImageGeometry& sGeometry,
                          IQxSurfacePool* pISurfacePool, bool bFill, IQxSurface** ppILeft, IQxSurface** ppIRight);
// The same for one side's image (bLeft), which needs nothing of the other side's: bBoth says
// whether the frame has both images (rectification and scaling need the pair).
void QxApplySideGeometry(const SQxHeadFrameLayout& sLayout, const SQxImageGeometry& sGeometry,
                         IQxSurfacePool* pISurfacePool, bool bFill, bool bLeft, bool bBoth, IQxSurface** ppI);

// Hands the frame's colour-region fields (byte 16 of the 3D section header) to the test-data
// notify of the kernel's test factory, when one is published and hands out a notify.
void QxNotifyFrameTestData(IQxDevice* pIDevice, const SQxHeadFrameLayout& sLayout, IQxMemBlock* pIFrame);

// The device's point convertor as the colour-pixel mapper of its blocks; the mapper holds a
// reference on it. An empty mapper for null.
SQxColorPixelMapper QxColorPixelMapperOf(CQxXilinxPointConvertor* pConvertor);

// What the device adds to an assembled frame to make its result block.
struct SQxResultBlockContext {
    IQxSurface* pIColor = nullptr;  // from the colour queue, may be null
    IQxSurface* pIPointColor = nullptr;  // point colours come from it; null: from pIColor
    IQxSurfacePool* pISurfacePool = nullptr;  // converts the side images to 3-byte colour
    bool bConvertSideImages = false;
    SQxSideImageSteps sSideSteps;  // used with bConvertSideImages
    bool bBin = false;
    bool bGreyColor = true;
    bool bColorFromImage = false;
    uint64_t nTimeStamp = 0;
    uint64_t nFrameIndex = 0;
    uint64_t nEncoder = 0;
    IQxRandomMemBlockPool* pIPool = nullptr;
    int32_t nCapacity = 0;
    SQxColorPixelMapper sMapper;
    std::shared_ptr<const std::vector<SQxHeightCompensation>> spCompensation;
    std::shared_ptr<const SQxPointConvertParam> spParam;
    SQxImageGeometry sGeometry;
    // Works on the right image while the caller works on the left, when both are large; null:
    // one after the other.
    CQxPairRunner* pSideRunner = nullptr;
};

// Makes the result block of an assembled frame (the frame keeps its own references).
int QxMakeResultBlock(const SQxHeadFrameLayout& sLayout, IQxMemBlock* pIFrame, const SQxAssembledFrame& sFrame,
                      const SQxResultBlockContext& sContext, IQxTrellonResultBlock** ppIBlock);

// The colour image of a colour push (kinds 10 and 11). pFrame is the block's data behind the
// kind word (nLength bytes). sColorResolution.nHeight is the colour sensor's frame height
// (0: the head has no colour camera, -1). The surface is a view over the push in the colour
// sensor's image type (type 10 is converted to 3-byte colour on pISurfacePool), stamped with
// the raw frame index, time stamp and encoder number; the raw values are also returned.
struct SQxColorPushInfo {
    uint32_t nFrameIndex = 0;  // all 32 bits of the frame word
    uint32_t nTimeStamp = 0;
    uint32_t nEncoder = 0;
};
int QxAssembleColorPush(const SQxHeadFrameLayout& sLayout, IQxMemBlock* pIFrame, const SQxVideoResolution& sColorResolution,
                        uint32_t eColorSensorType, IQxSurfacePool* pISurfacePool, IQxSurface** ppISurface,
                        SQxColorPushInfo* pInfo);

// An infrared circle-mark frame (kind word first; the long section layout whatever the
// project type) into its mark block. Its side images are not converted or colour-adjusted.
// 0; -79928 without data; an image's code; -79926 for a detection-line section that passes the
// frame's end; -1 for a 3D label other than 4 or a block that cannot be made.
struct SQxInfraredMarkContext {
    IQxSurfacePool* pISurfacePool = nullptr;
    SQxImageGeometry sGeometry;  // scaling is not used
    const SQxPointConvertParam* pParam = nullptr;  // Q matrix and right-image offset
};
int QxAssembleInfraredMarkFrame(const SQxHeadFrameLayout& sLayout, IQxMemBlock* pIFrame, IQxRandomMemBlockPool* pIPool,
                                SQxLastImageCopy* pLastLeft, SQxLastImageCopy* pLastRight,
                                const SQxInfraredMarkContext& sContext, IQxXilinxInfraredMarkDataBlock** ppIBlock);

// The raw values of a logistics laser frame (kind word first), by the frame-header version.
struct SQxLogisticsFrameHeader {
    uint32_t nRawFrameIndex = 0;
    uint32_t nRawTimeStamp = 0;
    int nScanNo = 0;
    int nEncodeNo = 0;
    bool bLastLine = false;
    bool bExtFlag = false;
};
// 0; -79928 without data; -79926 when the 3D header passes the frame's end; -1 for a label
// other than 4.
int QxReadLogisticsFrameHeader(const SQxHeadFrameLayout& sLayout, IQxMemBlock* pIFrame, SQxLogisticsFrameHeader* pOut);
