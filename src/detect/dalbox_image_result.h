// What the pooled results of the Dalbox detection kinds share: the frame's one image, a 32-bit
// time stamp and a result flag the producer sets. The image goes to the left out-pointer only.
//
// Thread safety: filled by one thread before it is handed out, read-only afterwards.
#pragma once

#include <cstdint>
#include <cstring>

#include "kernel/image_utils.h"
#include "kernel/safe.h"
#include "kernel/surface.h"

template <class I>
class TQxDalboxImageResult : public I {
public:
    ~TQxDalboxImageResult() override { SafeRelease(&m_pResultSurface); }

    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override
    {
        (void)ppIRight;
        if (ppILeft == nullptr || m_pResultSurface == nullptr) {
            return false;
        }
        m_pResultSurface->AddRef();
        *ppILeft = m_pResultSurface;
        return true;
    }
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }
    uint64_t GetFrameIndex() override { return 0; }

    // Keeps the image with a reference, releasing the one held; null allowed.
    void SetResultSurface(IQxSurface* pISurface)
    {
        SafeAddRef(pISurface);
        SafeRelease(&m_pResultSurface);
        m_pResultSurface = pISurface;
    }
    void SetTimeStamp(int32_t nTimeStamp) { m_nTimeStamp = static_cast<uint32_t>(nTimeStamp); }
    void SetResultFlag(bool bFlag) { m_bResultFlag = bFlag; }
    bool GetResultFlag() const { return m_bResultFlag; }

protected:
    // The compressed image from nOffset to the end, when there is one and a pool is given; an
    // undecodable image leaves none (the decoder logs it). Any image held is released first.
    void _DecodeImage(const uint8_t* pData, uint64_t nOffset, uint64_t nLength, IQxSurfacePool* pIPool)
    {
        SafeRelease(&m_pResultSurface);
        if (pIPool == nullptr || nOffset >= nLength) {
            return;
        }
        QxImageUtils::CompressData2Surface(pData + nOffset, static_cast<uint32_t>(nLength - nOffset),
                                           SQxLd2DPoint{0, 0}, pIPool, &m_pResultSurface);
    }
    void _ReleaseImage() { SafeRelease(&m_pResultSurface); }
    // Copies szName into the caller's 256-character buffer.
    static void _CopyName(char* szOut, const char* szName)
    {
        if (szOut != nullptr) {
            std::strncpy(szOut, szName, 255);
            szOut[255] = '\0';
        }
    }

private:
    IQxSurface* m_pResultSurface = nullptr;
    uint32_t m_nTimeStamp = 0;
    bool m_bResultFlag = true;
};
