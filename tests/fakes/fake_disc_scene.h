// A scene of coloured discs in front of a stereo head: known positions, disparities and Q
// matrix, moving a few pixels per frame. The fake Corvane device renders its image pairs from
// it; tests and benchmarks compute the expected marks from it. Images are packed BGR.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qxscene {

struct SDisc {
    double dU0, dV0;   // left-image centre at frame 0
    double dDu, dDv;   // pixels moved per frame
    double dDisparity;
    double dRadius;
    uint8_t arrBgr[3];
    bool bRed;         // a mark of the default searched colour
};

struct SDiscScene {
    int nWidth = 0;
    int nHeight = 0;
    double dFocal = 800;
    double dCx = 0;
    double dCy = 0;
    double dBaseline = 60;
    int arrROI[4] = {};  // detection ROI of both images: left, right, top, bottom (exclusive)
    std::vector<SDisc> vetDiscs;
};

// Three red discs (two of them cross each other's rows around frame 10) and a green one, at
// 640 x 480, scaled to the size asked for.
inline SDiscScene DefaultScene(int nWidth = 640, int nHeight = 480)
{
    const double sx = nWidth / 640.0;
    const double sy = nHeight / 480.0;
    SDiscScene s;
    s.nWidth = nWidth;
    s.nHeight = nHeight;
    s.dCx = nWidth / 2.0;
    s.dCy = nHeight / 2.0;
    s.arrROI[0] = 8;
    s.arrROI[1] = nWidth - 8;
    s.arrROI[2] = 8;
    s.arrROI[3] = nHeight - 8;
    const SDisc arr[] = {
        {150, 100, 3, 4, 40, 14, {40, 40, 220}, true},
        {420, 160, -2, -2, 64, 16, {30, 30, 200}, true},
        {300, 330, 2, -1, 50, 12, {50, 40, 230}, true},
        {520, 380, 0, 0, 45, 15, {40, 200, 40}, false},
    };
    for (SDisc d : arr) {
        d.dU0 *= sx;
        d.dV0 *= sy;
        d.dDu *= sx;
        d.dDv *= sy;
        d.dDisparity *= sx;
        d.dRadius *= sx;
        s.vetDiscs.push_back(d);
    }
    return s;
}

inline int RedCount(const SDiscScene& s)
{
    int n = 0;
    for (const SDisc& d : s.vetDiscs) {
        n += d.bRed ? 1 : 0;
    }
    return n;
}

// Left centre (u, v) and right column of disc i at frame k.
inline void Center(const SDiscScene& s, size_t i, uint64_t k, double* pdU, double* pdV, double* pdRightU)
{
    const SDisc& d = s.vetDiscs[i];
    *pdU = d.dU0 + d.dDu * static_cast<double>(k);
    *pdV = d.dV0 + d.dDv * static_cast<double>(k);
    *pdRightU = *pdU - d.dDisparity;
}

// Row by row: (u, v, d, 1) -> (u - cx, v - cy, f, d / b).
inline void QMatrix(const SDiscScene& s, double* pdQ)
{
    const double q[16] = {1, 0, 0, -s.dCx, 0, 1, 0, -s.dCy, 0, 0, 0, s.dFocal, 0, 0, 1.0 / s.dBaseline, 0};
    for (int i = 0; i < 16; ++i) {
        pdQ[i] = q[i];
    }
}

// A left pixel and its disparity in space through Q.
inline void Reproject(const double* pdQ, double u, double v, double d, double* pdXYZ)
{
    const double in[4] = {u, v, d, 1};
    double out[4] = {};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[r] += pdQ[r * 4 + c] * in[c];
        }
    }
    for (int i = 0; i < 3; ++i) {
        pdXYZ[i] = out[3] != 0 ? out[i] / out[3] : 0.0;
    }
}

inline void Position(const SDiscScene& s, size_t i, uint64_t k, double* pdXYZ)
{
    double u = 0, v = 0, ur = 0;
    Center(s, i, k, &u, &v, &ur);
    double q[16];
    QMatrix(s, q);
    Reproject(q, u, v, u - ur, pdXYZ);
}

// How far a found position may lie from the scene's.
inline double Tolerance(double dZ) { return 0.005 * std::fabs(dZ) + 0.5; }

// Frame k of one camera into nWidth x nHeight x 3 bytes.
inline void Render(const SDiscScene& s, uint64_t k, bool bRight, uint8_t* pBgr)
{
    const size_t nBytes = static_cast<size_t>(s.nWidth) * static_cast<size_t>(s.nHeight) * 3;
    for (size_t i = 0; i < nBytes; ++i) {
        pBgr[i] = 70;
    }
    for (size_t i = 0; i < s.vetDiscs.size(); ++i) {
        const SDisc& d = s.vetDiscs[i];
        double u = 0, v = 0, ur = 0;
        Center(s, i, k, &u, &v, &ur);
        const double cu = bRight ? ur : u;
        const int x0 = std::max(0, static_cast<int>(std::floor(cu - d.dRadius)));
        const int x1 = std::min(s.nWidth - 1, static_cast<int>(std::ceil(cu + d.dRadius)));
        const int y0 = std::max(0, static_cast<int>(std::floor(v - d.dRadius)));
        const int y1 = std::min(s.nHeight - 1, static_cast<int>(std::ceil(v + d.dRadius)));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double dx = x - cu;
                const double dy = y - v;
                if (dx * dx + dy * dy <= d.dRadius * d.dRadius) {
                    uint8_t* p = pBgr + (static_cast<size_t>(y) * s.nWidth + x) * 3;
                    p[0] = d.arrBgr[0];
                    p[1] = d.arrBgr[1];
                    p[2] = d.arrBgr[2];
                }
            }
        }
    }
}

}  // namespace qxscene
