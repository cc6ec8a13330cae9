// The 3D model object result of a Dalbox head in detection mode 11, filled from one packet
// (little-endian, no padding; image positions arrive as doubles and become whole pixels as
// packet_reader.h rounds them):
//   header       five int32 H0..H4: H3 sets the line section's length (packet length - H3; 0
//                when H3 lies beyond the packet), H4 is the number of objects.
//   3D section   H4 entries: int32, int32 (ignored), G, G grab points (3 doubles; the first is
//                the object's), P, P points (3 doubles), E, E edges (8 bytes), Q, Q panels of
//                (C, C int32 values).
//   2D section   int32 count (at most H4), then per object: int32 (ignored), id, F, when F is
//                not 0 the left and right grab points (4 doubles), M, M entries of left x, y and
//                right x, y (doubles), E, E edges, Q, Q panels.
//   line section when its length is not 0: int32 n (always consumed), then n line records of
//                shape_records.h when n > 0.
//   image        the remaining bytes, one compressed image.
// Every count is checked against the bytes left: a packet that breaks off, or a 2D section with
// more entries than objects, answers -59998 (logged) and keeps the whole objects read before
// the fault. A field the packet does not fill (no grab point, no 2D entry) is zero.
//
// Thread safety: filled by one thread before it is handed out, only read afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_3d_object_result.h"
#include "kernel/pool.h"

class IQxSurface;
class IQxSurfacePool;

struct SQx3DModelInfo {
    int32_t nID = 0;
    SQx3DObject3DInfo s3DInfo;
    SQx3DObject2DInfo s2DInfo;
};

class CQxDetect3DModelObjectResult final : public IQxDetect3DObjectResult {
public:
    CQxDetect3DModelObjectResult() = default;
    ~CQxDetect3DModelObjectResult() override;

    void Reset() override;
    int32_t GetType() override { return 11; }
    // The one image goes to the left; the right pointer is not written.
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override;
    uint64_t GetTimeStamp() override { return static_cast<uint32_t>(m_nTimeStamp); }
    uint64_t GetFrameIndex() override { return 0; }
    void GetName(char* szName) override;
    bool IsResultValid() override { return true; }
    bool GetAdditionData(IQxUnknown**) override { return false; }

    int32_t GetResultCount() override { return static_cast<int32_t>(m_vetDetect3DObjResult.size()); }
    int32_t GetResultID(int32_t nIndex) override;
    const SQx3DObject3DInfo* Get3DResult(int32_t nIndex) override;
    const SQx3DObject2DInfo* Get2DResult(int32_t nIndex) override;
    const SQxLd3DLineResult* GetLine3DResult(int32_t* pnCount) override;
    const SQxLd2DLineResult* GetLine2DResult(int32_t* pnCount) override;

    // 0, or -59998 for no packet (nothing changed) or a faulty one (see above).
    int ParseData(const void* pData, int32_t nLength, IQxSurfacePool* pIPool);
    void SetTimeStamp(int32_t nTimeStamp) { m_nTimeStamp = nTimeStamp; }
    void SetResultFlag(bool bFlag) { m_bResultFlag = bFlag; }
    bool GetResultFlag() const { return m_bResultFlag; }

private:
    const SQx3DModelInfo* _At(int32_t nIndex) const;
    int _Parse(const uint8_t* pData, uint32_t nLength, IQxSurfacePool* pIPool);

    IQxSurface* m_pISurface = nullptr;
    int32_t m_nTimeStamp = 0;
    bool m_bResultFlag = true;
    std::vector<SQx3DModelInfo> m_vetDetect3DObjResult;
    std::vector<SQxLd3DLineResult> m_vet3DLineResult;
    std::vector<SQxLd2DLineResult> m_vet2DLineResult;
};

using CQx3DModelObjectResultAlloc = CQxElementAllocOf<CQxDetect3DModelObjectResult>;
