/*
 * Translates between surface pixel formats and the three matrix forms the kernel computes on:
 * grey, BGR and BGRA. CQxLockedSurface wraps a locked surface as a matrix, ToCanonical decodes it,
 * Resize works on the decoded picture and FromCanonical encodes into the target's memory. One
 * table of Bayer cells drives demosaicing, mosaicing and the change of layout after an odd cut.
 */
#include "kernel/image_mat.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace QxImageMat {
namespace {

// Colour (0 B, 1 G, 2 R) of each position of the 2 x 2 cell, rows first.
struct SQxCfa {
    uint32_t eType;
    int arrChannel[2][2];
    int nDemosaicCode;  // OpenCV names a layout after its second row, so the names differ
};

// Read the cells as rows: {{2, 1}, {1, 0}} is red, green on even rows and green, blue on odd rows.
// Mosaic and ShiftBayer rely on the cells, ToCanonical on the code, so each entry must agree with
// itself.
constexpr SQxCfa kCfa[] = {
    {keLdImage_BayerRG8, {{2, 1}, {1, 0}}, cv::COLOR_BayerBG2BGR},
    {keLdImage_BayerGB8, {{1, 0}, {2, 1}}, cv::COLOR_BayerGR2BGR},
    {keLdImage_BayerGR8, {{1, 2}, {0, 1}}, cv::COLOR_BayerGB2BGR},
    {keLdImage_BayerBG8, {{0, 1}, {1, 2}}, cv::COLOR_BayerRG2BGR},
};

const SQxCfa* FindCfa(uint32_t eType)
{
    for (const SQxCfa& c : kCfa) {
        if (c.eType == eType) {
            return &c;
        }
    }
    return nullptr;
}

uint8_t Clamp8(double d)
{
    // Rounds before clamping; a bare cast of 256 to a byte would wrap to 0 instead of staying at
    // 255.
    return static_cast<uint8_t>(std::clamp(std::lround(d), 0L, 255L));
}

// BGR -> packed Y0 U Y1 V, BT.601 video range: the inverse of what OpenCV decodes.
void EncodeYuyv(const cv::Mat& oBgr, cv::Mat& oDst)
{
    for (int y = 0; y < oBgr.rows; ++y) {
        const cv::Vec3b* pSrc = oBgr.ptr<cv::Vec3b>(y);
        uint8_t* pOut = oDst.ptr<uint8_t>(y);
        // Works on whole pixel pairs, so a last odd column would stay unwritten; FromCanonical
        // refuses odd widths first.
        for (int x = 0; x + 1 < oBgr.cols; x += 2) {
            double arrU[2];
            double arrV[2];
            for (int k = 0; k < 2; ++k) {
                const double b = pSrc[x + k][0];
                const double g = pSrc[x + k][1];
                const double r = pSrc[x + k][2];
                // White (255, 255, 255) gives 16 + 219 = 235 and black gives 16, the two ends of
                // the video range.
                pOut[2 * (x + k)] = Clamp8(16.0 + 0.256788 * r + 0.504129 * g + 0.097906 * b);
                arrU[k] = 128.0 - 0.148223 * r - 0.290993 * g + 0.439216 * b;
                arrV[k] = 128.0 + 0.439216 * r - 0.367788 * g - 0.071427 * b;
            }
            // The chroma values are averaged as doubles and rounded once. For x = 2 the pair fills
            // bytes 4 to 7 as Y, U, Y, V.
            pOut[2 * x + 1] = Clamp8((arrU[0] + arrU[1]) / 2.0);
            pOut[2 * x + 3] = Clamp8((arrV[0] + arrV[1]) / 2.0);
        }
    }
}

void Mosaic(const cv::Mat& oBgr, const SQxCfa& cfa, cv::Mat& oDst)
{
    for (int y = 0; y < oBgr.rows; ++y) {
        const cv::Vec3b* pSrc = oBgr.ptr<cv::Vec3b>(y);
        uint8_t* pOut = oDst.ptr<uint8_t>(y);
        const int* pRow = cfa.arrChannel[y & 1];
        for (int x = 0; x < oBgr.cols; ++x) {
            pOut[x] = pSrc[x][pRow[x & 1]];
        }
    }
}

cv::Mat AsBgr(const cv::Mat& oCanon)
{
    cv::Mat oBgr;
    if (oCanon.channels() == 3) {
        // Shares the input's pixels, so the result may only be read.
        return oCanon;
    }
    cv::cvtColor(oCanon, oBgr, oCanon.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    return oBgr;
}

}  // namespace

// Every early return leaves m_bLocked false, and the format is checked before locking, so an
// unknown format leaves no lock behind. No reference is taken: the caller must keep the surface
// alive longer than this object.
CQxLockedSurface::CQxLockedSurface(IQxSurface* pISurface) : m_pISurface(pISurface)
{
    if (m_pISurface == nullptr || !m_pISurface->GetDesc(&m_sDesc)) {
        return;
    }
    const int nType = MatType(m_sDesc.eSurfaceFormat);
    if (nType < 0 || !m_pISurface->Lock(&m_sLock)) {
        return;
    }
    m_bLocked = true;
    m_oMat = cv::Mat(static_cast<int>(m_sLock.nFrameHeight), static_cast<int>(m_sLock.nFrameWidth), nType,
                     m_sLock.pData, m_sLock.nPitch);
}

CQxLockedSurface::~CQxLockedSurface()
{
    if (m_bLocked) {
        m_pISurface->Unlock();
    }
}

bool IsBayer(uint32_t eType)
{
    return FindCfa(eType) != nullptr;
}

uint32_t ShiftBayer(uint32_t eType, bool bOddX, bool bOddY)
{
    const SQxCfa* pCfa = FindCfa(eType);
    if (pCfa == nullptr) {
        return eType;
    }
    int arrShifted[2][2];
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            // Reads the old cell from the new starting corner. RG cut at an odd column turns {{2,
            // 1}, {1, 0}} into {{1, 2}, {0, 1}}, which is GR.
            arrShifted[y][x] = pCfa->arrChannel[(y + (bOddY ? 1 : 0)) & 1][(x + (bOddX ? 1 : 0)) & 1];
        }
    }
    // The four layouts are each other's shifts, so one of them matches.
    for (const SQxCfa& c : kCfa) {
        if (std::equal(&c.arrChannel[0][0], &c.arrChannel[0][0] + 4, &arrShifted[0][0])) {
            return c.eType;
        }
    }
    return eType;
}

int MatType(uint32_t eType)
{
    const uint8_t nChannels = QxImageTypeChannels(eType);
    return nChannels == 0 ? -1 : CV_MAKETYPE(CV_8U, nChannels);
}

bool ToCanonical(const cv::Mat& oSrc, uint32_t eType, cv::Mat& oOut)
{
    switch (eType) {
    case keLdImage_Mono8:
    case keLdImage_BGR24:
    case keLdImage_BGRA32:
        // Only the matrix header is copied; oOut is valid as long as the source pixels are.
        oOut = oSrc;
        return true;
    case keLdImage_RGB24:
        cv::cvtColor(oSrc, oOut, cv::COLOR_RGB2BGR);
        return true;
    case keLdImage_YUV422:
        if (oSrc.cols % 2 != 0) {
            return false;
        }
        cv::cvtColor(oSrc, oOut, cv::COLOR_YUV2BGR_YUYV);
        return true;
    default:
        break;
    }
    const SQxCfa* pCfa = FindCfa(eType);
    if (pCfa == nullptr || oSrc.cols < 2 || oSrc.rows < 2) {
        return false;
    }
    cv::cvtColor(oSrc, oOut, pCfa->nDemosaicCode);
    return true;
}

bool FromCanonical(const cv::Mat& oCanon, uint32_t eType, cv::Mat& oDst)
{
    const int nIn = oCanon.channels();
    switch (eType) {
    case keLdImage_Mono8:
        if (nIn == 1) {
            // copyTo and cvtColor write into oDst's existing memory only when its size and type
            // already fit. That is why oDst must come prepared: otherwise OpenCV would allocate a
            // new buffer and the surface would miss the pixels.
            oCanon.copyTo(oDst);
        } else {
            cv::cvtColor(oCanon, oDst, nIn == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
        }
        return true;
    case keLdImage_BGR24:
        if (nIn == 3) {
            oCanon.copyTo(oDst);
        } else {
            cv::cvtColor(oCanon, oDst, nIn == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
        }
        return true;
    case keLdImage_RGB24:
        cv::cvtColor(oCanon, oDst, nIn == 1 ? cv::COLOR_GRAY2RGB : (nIn == 3 ? cv::COLOR_BGR2RGB : cv::COLOR_BGRA2RGB));
        return true;
    case keLdImage_BGRA32:
        if (nIn == 4) {
            oCanon.copyTo(oDst);
        } else {
            cv::cvtColor(oCanon, oDst, nIn == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_BGR2BGRA);
        }
        return true;
    case keLdImage_YUV422:
        if (oCanon.cols % 2 != 0) {
            return false;
        }
        EncodeYuyv(AsBgr(oCanon), oDst);
        return true;
    default:
        break;
    }
    const SQxCfa* pCfa = FindCfa(eType);
    if (pCfa == nullptr) {
        return false;
    }
    if (nIn == 1) {
        oCanon.copyTo(oDst);  // a grey picture samples the same value in every colour
    } else {
        Mosaic(AsBgr(oCanon), *pCfa, oDst);
    }
    return true;
}

void Resize(const cv::Mat& oSrc, int nWidth, int nHeight, cv::Mat& oOut)
{
    // One growing side is enough for bilinear: 100 x 100 to 50 x 200 does not count as shrinking.
    const bool bShrink = nWidth <= oSrc.cols && nHeight <= oSrc.rows;
    cv::resize(oSrc, oOut, cv::Size(nWidth, nHeight), 0, 0, bShrink ? cv::INTER_AREA : cv::INTER_LINEAR);
}

}  // namespace QxImageMat
