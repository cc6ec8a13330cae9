// A laser line of a Dalbox device behind the result-block interface of the built-in heads, so
// every consumer of result blocks takes Dalbox lines unchanged. It decodes the laser result
// packet (see laser_result.h) into any output point type 0 to 6, in one block taken from a
// memory-block pool and kept between conversions (replaced only when too small).
//
// Output records per point (3D + 2D): type 0 32 + 20 bytes; type 1 12 + 16; types 2 to 4
// 16 + 16; type 5 32 + 16; type 6 32 + 16. The N 3D records come first, the 2D records right
// after them. Only the coordinates are written (and for type 0 the index); the other fields
// of a record are zero.
//
// Thread safety: one consumer at a time converts; reference counting is thread-safe.
#pragma once

#include <cstdint>

#include "detect/detect_factory.h"
#include "detect/laser_packet_frame.h"
#include "head/frames/laser_after_proc_param.h"
#include "head/frames/trellon_result_block.h"

class IQxMemBlock;
class IQxRandomMemBlockPool;
class IQxSurfacePool;

// Smallest output block of a type (room for 2048 points); 0 for a type outside 0 to 6.
uint32_t QxDalboxLaserBlockMinSize(int32_t eDataType);

class CQxDalboxDetectLaserBlock final : public IQxTrellonResultBlock, private CQxLaserPacketFrame {
public:
    CQxDalboxDetectLaserBlock() = default;
    ~CQxDalboxDetectLaserBlock() override;

    // Takes a reference to the pool, the packet and the surface pool (releasing held ones)
    // and copies the frame's data. 0.
    int Init(IQxRandomMemBlockPool* pIMemBlockPool, IQxMemBlock* pIPacket, IQxSurfacePool* pISurfacePool,
             const SQxDetectImageInfo& sLeftInfo, const SQxDetectImageInfo& sRightInfo, const double dQMatrix[16],
             uint64_t nTimeStamp, uint64_t nFrameIndex, int32_t nRightOffsetX);

    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override;
    void GetColorSurface(IQxSurface**) override {}
    uint64_t GetFrameIndex() override { return m_nFrameIndex; }
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }

    void SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam) override;
    uint32_t GetRawTimeStamp() override { return static_cast<uint32_t>(m_nTimeStamp); }
    uint32_t GetRawFrameIndex() override { return static_cast<uint32_t>(m_nFrameIndex); }
    uint32_t GetEncoderValue() override { return 0; }
    float GetSwingAngle(bool* pbValid) override;
    void SetSwingTurn(bool) override {}
    bool IsSwingTurn() override { return false; }
    bool IsScanEnd() override { return false; }
    int GetStep(double* pdTotal, double* pdStep) override;
    const void* Get3DPoints(EQxResultDataType eType, int* pnCount) override;
    const void* Get2DPoints(EQxResultDataType eType, int* pnCount) override;
    // Not offered: the points live in the block's own storage.
    int ConvertPoints(EQxResultDataType, void*, void*, int*) override { return -1; }
    bool IsValidFrameIndex() override { return true; }
    uint32_t GetDataSize() override { return 0; }
    void SaveToFolder(const char*, double, IQxProgressCallBack*) override {}
    uint32_t GetPointCount() override { return static_cast<uint32_t>(m_nPointCount); }
    void GetCoalData(SQxCoalStatistics*) override {}
    uint16_t GetCoalValue() override { return 0; }
    bool IsLastLine() override { return false; }
    void SetAdditionData(IQxLogisticsAdditionData*) override {}
    bool GetAdditionData(IQxLogisticsAdditionData**) override { return false; }
    void NotifyMemBlock(void*) override {}

    // Copies "Laser" into a 256-character buffer.
    void GetName(char* szName);
    // Releases the images, the surface pool and the packet and clears the frame's data; keeps
    // the memory-block pool and the output block.
    void Reset();

    // The outcome of the last conversion: 0, -59998 (no usable packet or no output block),
    // -79982 (packet shorter than its header, count or records).
    int Convert(int32_t eDataType);
    // Bytes of the output block held (0 when none), for callers that watch its reuse.
    uint32_t OutputBlockSize() const { return m_nPointBlockSize; }

private:
    int _ConvertLocked(int32_t eDataType, const uint8_t* pData, uint32_t nLength);
    bool _PrepareOutput(uint32_t nSize);
    void _ClearPoints();

    void* m_pPoint3DBuffer = nullptr;
    void* m_pPoint2DBuffer = nullptr;
    int32_t m_eConvertedDataType = -1;
    IQxRandomMemBlockPool* m_pMemBlockPool = nullptr;
    IQxMemBlock* m_pPointBlock = nullptr;
    uint32_t m_nPointBlockSize = 0;
    int32_t m_nPointCount = 0;
    int m_nLastConvert = 0;
};
