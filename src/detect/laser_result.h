// The laser-line result of devices that compute their points themselves: one packet per line,
// decoded on the first point or image request with the after-processing in force, and kept
// per result data type until the after-processing changes or the result is reset.
//
// Packet (little-endian): an optional header (first word with a non-zero top byte: 12 bytes
// when its low 24 bits are 0, else 4), int32 N, N records of 32 bytes {int32 index, 4 unused,
// double x, y, z}, then optionally the left and the right image, each uint32 L and L bytes of
// compressed image (L = 0: none).
//
// Data types handed out: 0 gives SQxLd3DPosition and SQxLd2DPosition records; 1 gives
// SQxLd3DPointF and SQxLd2DPointPair records. Other types give no points (null, count 0).
// A packet that is missing, short or inconsistent gives no points and its code.
//
// Thread safety: several threads may read one result (host getters, the capture thread). The
// conversion state is guarded by m_oLock, held over each conversion. Each data type has its own
// records, converted once and kept until the after-processing changes or the result is reset,
// so the arrays handed out for one type are never rewritten by a reader asking for another.
// Reference counting and the pool hand-back are thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "detect/detect_factory.h"
#include "detect/detect_laser_result.h"
#include "detect/laser_packet_frame.h"
#include "head/frames/laser_after_proc_param.h"
#include "qxld/qxld_points.h"

class IQxMemBlock;
class IQxSurface;
class IQxSurfacePool;

class CQxDetectLaserResult final : public IQxDetectLaserResult, private CQxLaserPacketFrame {
public:
    CQxDetectLaserResult() = default;

    // Attaches a packet with the frame's data; keeps a reference to the packet and the pool.
    // The after-processing and the conversion state stay. 0.
    int SetResultData(IQxMemBlock* pIPacket, IQxSurfacePool* pISurfacePool, const SQxDetectImageInfo& sLeftInfo,
                      const SQxDetectImageInfo& sRightInfo, const double dQMatrix[16], uint64_t nTimeStamp,
                      uint64_t nFrameIndex, int32_t nRightOffsetX);

    // IQxPoolElement
    void Reset() override;

    // IQxDetectResult
    int32_t GetType() override { return 0; }
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override;
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }  // set before the result is shared
    uint64_t GetFrameIndex() override { return m_nFrameIndex; }
    void GetName(char* szName) override;

    // IQxDetectLaserResult
    int SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam) override;
    void GetColorSurface(IQxSurface**) override {}
    const void* Get3DResult(int32_t eDataType, int32_t* pnCount) override;
    const void* Get2DResult(int32_t eDataType, int32_t* pnCount) override;
    int GetStep(double* pdTotal, double* pdStep) override;
    uint64_t GetEncoderValue() override { return 0; }
    float GetSwingAngle(bool* pbValid) override;
    bool IsSwingTurn() override { return false; }

    // Outcome of the last conversion: 0, -59998 (no usable packet), -59997 or -79982 (point
    // list shorter than its count), -1 (unknown data type).
    int LastConvertResult() const
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_nLastConvert;
    }

private:
    // What one data type's conversion left: its record count and outcome, and the
    // after-processing generation it ran under (0: never).
    struct SQxTypeState {
        uint32_t nGeneration = 0;
        int32_t nCount = 0;
        int nResult = 0;
    };
    static constexpr int32_t kTypes = 2;  // keResultDataType_Position and keResultDataType_PointF

    // Converts for the data type when not yet done under the current after-processing; the
    // outcome is kept until then, so a failure is not retried. Null for an unknown type.
    // m_oLock held.
    const SQxTypeState* _Convert(int32_t eDataType);
    int _ConvertPosition(const uint8_t* pPoints, int32_t nLength, bool bAfterProc, int32_t* pnCount);
    int _ConvertPointF(const uint8_t* pPoints, int32_t nLength, bool bAfterProc, int32_t* pnCount);
    bool _HasAfterProc() const;
    // The records of one type and their count (null when none); m_oLock held.
    const void* _Records(int32_t eDataType, bool b3D, int32_t* pnCount);

    mutable std::mutex m_oLock;  // the records, their states, the frame's images and after-processing
    std::vector<SQxLd2DPosition> m_vec2DPosition;
    std::vector<SQxLd3DPosition> m_vec3DPosition;
    std::vector<SQxLd3DPointF> m_vec3DPointF;
    std::vector<SQxLd2DPointPair> m_vec2DPointPair;
    SQxTypeState m_aTypes[kTypes]{};
    uint32_t m_nGeneration = 1;       // counts changes of the packet or the after-processing
    uint32_t m_nImageGeneration = 0;  // the generation the images were decoded under
    int m_nLastConvert = 0;
};

// Offset of N in a laser packet from its first word (0, 4 or 12).
uint32_t QxLaserPacketHeaderSize(uint32_t nFirstWord);

// The optional left and right images after a packet's point records (each uint32 L, then L
// bytes of compressed image): decoded into *ppILeft and *ppIRight (null in, a reference out).
// An image longer than the bytes left ends the decoding there (logged).
void QxDecodeLaserPacketImages(const uint8_t* pData, int32_t nLength, const SQxDetectImageInfo& sLeftInfo,
                               const SQxDetectImageInfo& sRightInfo, IQxSurfacePool* pISurfacePool,
                               uint64_t nFrameIndex, IQxSurface** ppILeft, IQxSurface** ppIRight);
