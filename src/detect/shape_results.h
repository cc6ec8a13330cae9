// The line, rectangle and triangle results, filled from one Dalbox result packet:
//   int32 n, then n shape records (shape_records.h), then an optional compressed image to the
//   packet's end.
// ParseData answers 0; -59998 for no packet (the result untouched); -59997 for n <= 0 and
// -79982 for records running past the packet's end (both leave the result empty, and the
// second is logged). Without a surface pool, or with image bytes that do not decode, the
// result has records and no image.
//
// Thread safety: filled by one thread before it is handed out, only read afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_shape_result.h"
#include "detect/shape_records.h"

class IQxSurface;
class IQxSurfacePool;

template <class I, class T2D, class T3D>
class TQxShapeResult : public I {
public:
    using FnDecode = void (*)(const uint8_t*, T2D*, T3D*);

    ~TQxShapeResult() override { _ReleaseSurface(); }

    void Reset() override
    {
        _ReleaseSurface();
        m_vet2D.clear();
        m_vet3D.clear();
    }
    int32_t GetType() override { return m_nType; }
    // The one image goes to the left; the right pointer is not written.
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override;
    uint64_t GetTimeStamp() override { return static_cast<uint32_t>(m_nTimeStamp); }
    uint64_t GetFrameIndex() override { return 0; }
    void GetName(char* szName) override;
    bool IsResultValid() override { return true; }
    bool GetAdditionData(IQxUnknown**) override { return false; }

    const T3D* Get3DResult(int32_t* pnCount) override { return _Records(m_vet3D, pnCount); }
    const T2D* Get2DResult(int32_t* pnCount) override { return _Records(m_vet2D, pnCount); }

    int ParseData(const void* pData, int32_t nLength, IQxSurfacePool* pIPool);
    // Holds the given image (a reference added) in place of the held one.
    void SetResultSurface(IQxSurface* pISurface);
    void SetTimeStamp(int32_t nTimeStamp) { m_nTimeStamp = nTimeStamp; }
    void SetResultFlag(bool bFlag) { m_bResultFlag = bFlag; }
    bool GetResultFlag() const { return m_bResultFlag; }

protected:
    TQxShapeResult(int32_t nType, const char* szName, uint32_t nRecordSize, FnDecode fnDecode)
        : m_nType(nType), m_szName(szName), m_nRecordSize(nRecordSize), m_fnDecode(fnDecode)
    {
    }

private:
    template <class T>
    static const T* _Records(const std::vector<T>& vet, int32_t* pnCount)
    {
        if (pnCount != nullptr) {
            *pnCount = static_cast<int32_t>(vet.size());
        }
        return vet.empty() ? nullptr : vet.data();
    }
    void _ReleaseSurface();

    const int32_t m_nType;
    const char* const m_szName;
    const uint32_t m_nRecordSize;
    const FnDecode m_fnDecode;
    std::vector<T2D> m_vet2D;
    std::vector<T3D> m_vet3D;
    IQxSurface* m_pISurface = nullptr;
    int32_t m_nTimeStamp = 0;
    bool m_bResultFlag = true;
};

class CQxDetectLineResult final : public TQxShapeResult<IQxDetectLineResult, SQxLd2DLineResult, SQxLd3DLineResult> {
public:
    CQxDetectLineResult();
};

class CQxDetectRectResult final : public TQxShapeResult<IQxDetectRectResult, SQxLd2DRectResult, SQxLd3DRectResult> {
public:
    CQxDetectRectResult();
};

class CQxDetectTriangleResult final
    : public TQxShapeResult<IQxDetectTriangleResult, SQxLd2DTriangleResult, SQxLd3DTriangleResult> {
public:
    CQxDetectTriangleResult();
};
