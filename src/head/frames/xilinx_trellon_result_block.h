// The result block of one laser frame of a Xilinx head: its images, raw points (a view on the
// pushed frame), counters, and the on-demand conversion of the points into output types.
//
// The block keeps a reference on the pushed frame, because it reads the frame's headers
// through addresses into it, and a shared immutable copy of the conversion parameters, the
// compensation table and the colour-pixel mapper in force when it was made: a later restart
// of the device changes new frames only, and a block kept after the device closed still
// converts.
//
// Thread safety: several threads may read one block (host getters, the capture thread). The
// conversion state is guarded by m_oPointsLock, held over each conversion. Points converted
// into the block's own storage get a storage per record kind, converted once and kept until the
// block goes, so a pointer handed out stays valid and is never rewritten by a reader asking for
// another kind. The after-processing record is set before the block is shared; a change makes
// the next request convert again.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "head/frames/laser_after_proc_param.h"
#include "head/frames/point_conversion.h"
#include "head/frames/trellon_result_block.h"

class IQxMemBlock;
class IQxRandomMemBlockPool;
class IQxSurface;

// What the block needs to know of the frame it reads (all addresses inside pIFrame's data).
struct SQxResultFrameRef {
    IQxMemBlock* pIFrame = nullptr;          // a reference is kept
    const uint8_t* pOffsetTable = nullptr;   // first byte behind the kind word
    const uint8_t* pTail = nullptr;          // frame tail: the 3D section header
    uint32_t nTailBytes = 0;                 // bytes from the tail to the frame's end
    uint32_t nLeftHeaderPos = 40;            // image headers, counted from the tail
    uint32_t nRightHeaderPos = 72;
    uint32_t nPixelBytes = 1;                // bytes per pixel of the side-image sections
};

// The colour-pixel mapper of the device (point convertor), shared with its blocks.
struct SQxColorPixelMapper {
    QxColorPixelFn pfnColorPixel = nullptr;
    std::shared_ptr<void> spContext;
};

struct SQxTrellonResultBlockInit {
    IQxSurface* pILeft = nullptr;        // each may be null; references are taken
    IQxSurface* pIRight = nullptr;
    IQxSurface* pIColor = nullptr;
    IQxSurface* pIPointColor = nullptr;  // image the point colours come from
    IQxMemBlock* pIPointData = nullptr;  // view over the raw points
    uint32_t nPointDataBytes = 0;        // bytes of that view inside the frame
    SQxResultFrameRef sFrame;
    bool bBin = false;
    bool bCMode = false;
    bool bGreyColor = false;
    uint32_t nRawTimeStamp = 0;
    uint32_t nRawFrameIndex = 0;
    uint32_t nRawEncoder = 0;
    uint64_t nTimeStamp = 0;
    uint64_t nFrameIndex = 0;
    uint64_t nEncoder = 0;
    bool bSwingAngleValid = false;
    float fSwingAngle = 0.0f;
    bool bLastLine = false;
    bool bProfile = false;
    uint32_t nPointCount = 0;
    const uint8_t* pTearData = nullptr;  // 520 bytes inside the frame, or null
    IQxLogisticsAdditionData* pIAdditionData = nullptr;  // box records; a reference is taken
    IQxRandomMemBlockPool* pIPool = nullptr;
    int32_t nCapacity = 0;
    int32_t eCompressType = 0;
    bool bColorFromImage = false;
    SQxColorPixelMapper sMapper;
    std::shared_ptr<const std::vector<SQxHeightCompensation>> spCompensation;
    std::shared_ptr<const SQxPointConvertParam> spParam;
};

// False (and nothing made) for a null out-parameter or missing conversion parameters.
bool QxCreateXilinxTrellonResultBlock(const SQxTrellonResultBlockInit& sInit, IQxTrellonResultBlock** ppIBlock);

class CQxXilinxTrellonResultBlock : public IQxTrellonResultBlock, public IQxSEResultIntreface {
public:
    CQxXilinxTrellonResultBlock() = default;
    ~CQxXilinxTrellonResultBlock() override;

    void Init(const SQxTrellonResultBlockInit& sInit);

    bool GetLRSurface(IQxSurface** ppILeftSurface, IQxSurface** ppIRightSurface) override;
    void GetColorSurface(IQxSurface** ppIColorSurface) override;
    uint64_t GetFrameIndex() override { return m_nFrameIndex; }
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }

    void SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam) override;
    uint32_t GetRawTimeStamp() override { return m_nRawTimeStamp; }
    uint32_t GetRawFrameIndex() override { return m_nRawFrameIndex; }
    uint32_t GetEncoderValue() override { return static_cast<uint32_t>(m_nEncoder); }
    float GetSwingAngle(bool* pbValid) override;
    void SetSwingTurn(bool bTurn) override { m_bSwingTurn = bTurn; }
    bool IsSwingTurn() override { return m_bSwingTurn; }
    bool IsScanEnd() override { return m_bScanEnd; }
    int GetStep(double* pdTotal, double* pdStep) override;
    const void* Get3DPoints(EQxResultDataType eType, int* pnCount) override;
    const void* Get2DPoints(EQxResultDataType eType, int* pnCount) override;
    int ConvertPoints(EQxResultDataType eType, void* p3D, void* p2D, int* pnCount) override;
    bool IsValidFrameIndex() override { return true; }
    uint32_t GetDataSize() override;
    void SaveToFolder(const char* szPath, double dInterval, IQxProgressCallBack* pICallBack) override;
    uint32_t GetPointCount() override { return m_nPointCount; }
    void GetCoalData(SQxCoalStatistics* pData) override;
    uint16_t GetCoalValue() override { return m_nCoalValue; }
    bool IsLastLine() override { return m_bLastLine; }
    void SetAdditionData(IQxLogisticsAdditionData* pIData) override;
    bool GetAdditionData(IQxLogisticsAdditionData** ppIData) override;
    void NotifyMemBlock(void*) override {}

    bool GetProfileFlag() override { return m_bProfile; }
    const void* GetTearList(bool bFirst, int* pnCount) override;
    uint16_t GetPartPointCount(bool bFirst) override;

private:
    // Points of one record kind in the block's own storage.
    struct SQxOwnPoints {
        IQxMemBlock* pIStorage = nullptr;
        void* p3D = nullptr;
        void* p2D = nullptr;
        int32_t nConverted = 0;
        uint32_t nGeneration = 0;  // the after-processing converted under; 0: not converted
    };
    static constexpr int32_t kKinds = 8;

    // The kind's own points, converted when not yet under the current after-processing; null
    // for an unknown kind (m_oPointsLock held).
    const SQxOwnPoints* _OwnPoints(int32_t nType);
    // Converts into p3D/p2D, which hold nRoom records; the records made (m_oPointsLock held).
    int32_t _Convert(int32_t nType, void* p3D, void* p2D, uint32_t nRoom);
    // True when there is nothing to convert (m_oPointsLock held).
    bool _NothingToConvert() const;
    bool _EnsureStorage(int32_t nType, SQxOwnPoints* pOwn);
    void _FillTearLists();
    void _ReleaseAll();

    IQxMemBlock* m_pIPointData = nullptr;
    uint32_t m_nPointDataBytes = 0;
    std::mutex m_oPointsLock;  // m_aOwn, the tear lists, the after-processing, the coal and kept counts
    std::array<SQxOwnPoints, kKinds> m_aOwn{};
    uint32_t m_nGeneration = 1;  // counts the changes of the after-processing record
    IQxMemBlock* m_pITearStorage = nullptr;
    uint32_t m_nTearGeneration = 0;
    IQxSurface* m_pILeft = nullptr;
    IQxSurface* m_pIRight = nullptr;
    IQxSurface* m_pIColor = nullptr;
    IQxSurface* m_pIPointColor = nullptr;
    IQxLogisticsAdditionData* m_pIAdditionData = nullptr;
    SQxLaserResultAfterProcParam m_sAfterProc;
    uint64_t m_nTimeStamp = 0;
    uint64_t m_nFrameIndex = 0;
    uint64_t m_nEncoder = 0;
    float m_fSwingAngle = 0.0f;
    std::atomic<bool> m_bSwingTurn{true};
    uint32_t m_nRawTimeStamp = 0;
    uint32_t m_nRawFrameIndex = 0;
    uint32_t m_nRawEncoder = 0;
    uint32_t m_nPointCount = 0;
    SQxResultFrameRef m_sFrame;
    SQxCoalStatistics m_sCoal{};
    IQxRandomMemBlockPool* m_pIPool = nullptr;
    bool m_bScanEnd = false;
    bool m_bLastLine = false;
    bool m_bBin = false;
    bool m_bCMode = false;
    bool m_bGreyColor = false;
    int32_t m_nCapacity = 0;
    uint16_t m_nCoalValue = 0;
    bool m_bProfile = false;
    const uint8_t* m_pTearData = nullptr;
    uint16_t m_nPart1Count = 0;
    uint16_t m_nPart2Count = 0;
    uint16_t m_nPart1Kept = 0;
    uint16_t m_nPart2Kept = 0;
    int32_t m_nTearCountA = 0;
    int32_t m_nTearCountB = 0;
    SQxLd3DPointFPad* m_pTearA = nullptr;
    SQxLd3DPointFPad* m_pTearB = nullptr;
    int32_t m_eCompressType = 0;
    bool m_bColorFromImage = false;
    SQxColorPixelMapper m_sMapper;
    std::shared_ptr<const std::vector<SQxHeightCompensation>> m_spCompensation;
    std::shared_ptr<const SQxPointConvertParam> m_spParam;
    bool m_bSwingAngleValid = false;
};
