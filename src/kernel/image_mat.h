// Kernel-internal bridge between surfaces and OpenCV matrices. Include only from kernel
// sources: OpenCV is a private dependency of the kernel library.
// Thread safety: the functions keep no state; a CQxLockedSurface belongs to one thread.
#pragma once

#include <opencv2/core.hpp>

#include "kernel/surface.h"

namespace QxImageMat {

// A surface locked for the life of this object, seen as a matrix over its pixels (the
// surface's pitch is the matrix step; nothing is copied).
class CQxLockedSurface {
public:
    explicit CQxLockedSurface(IQxSurface* pISurface);
    ~CQxLockedSurface();
    CQxLockedSurface(const CQxLockedSurface&) = delete;
    CQxLockedSurface& operator=(const CQxLockedSurface&) = delete;

    bool IsValid() const { return m_bLocked; }
    const SQxSurfaceLock& Lock() const { return m_sLock; }
    const SQxSurfaceDesc& Desc() const { return m_sDesc; }
    cv::Mat& Mat() { return m_oMat; }

private:
    IQxSurface* m_pISurface;
    bool m_bLocked = false;
    SQxSurfaceLock m_sLock{};
    SQxSurfaceDesc m_sDesc{};
    cv::Mat m_oMat;
};

// True for the four single-byte colour sensor layouts.
bool IsBayer(uint32_t eType);

// Bayer layout after cutting at an odd column (bOddX) and/or odd row (bOddY).
uint32_t ShiftBayer(uint32_t eType, bool bOddX, bool bOddY);

// An image of a known format as one of grey (CV_8UC1), BGR (CV_8UC3) or BGRA (CV_8UC4);
// may share memory with oSrc. False when the format is unknown or too small to decode
// (a Bayer image needs at least 2 x 2 pixels, a YUYV image an even width).
bool ToCanonical(const cv::Mat& oSrc, uint32_t eType, cv::Mat& oOut);

// Writes a canonical image into oDst, a matrix of the target format with the same size
// (its memory is written in place).
bool FromCanonical(const cv::Mat& oCanon, uint32_t eType, cv::Mat& oDst);

// Resizes a canonical image: area averaging when shrinking, bilinear when growing.
void Resize(const cv::Mat& oSrc, int nWidth, int nHeight, cv::Mat& oOut);

// CV_8UC<channels> for a known format, -1 otherwise.
int MatType(uint32_t eType);

}  // namespace QxImageMat
