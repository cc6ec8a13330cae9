/*
 * Looks up per-version constants, solves small least-squares fits, transforms points and picks
 * words out of raw frame bytes. The lookups that take a device reduce it to a version number and
 * pass it to the by-number forms, which share one range check. Both fits build rows of three
 * coefficients and give them to one normal-equation solver, which relies on the in-place 3x3
 * inverse. The two frame readers share a base-offset helper and a bounds-checked word read.
 * Nothing is kept between calls.
 */
#include "capture/head_inner_utils.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "head/chain/trellon_device.h"
#include "head/wire_bytes.h"
#include "head/xilinx_counter_wraps.h"
#include "kernel/log.h"

namespace QxHeadInnerUtils {

namespace {

// Indexed by hardware version, in seconds per tick: version 0 gives 8.5 ns and version 3 gives
// 1000 ns once scaled by 1e9. A new version needs an entry here and in kVersionValues.
constexpr double kTickSeconds[kXilinxHardwareVersionCount] = {8.5e-9, 1e-8, 1e-8, 1e-6, 1e-5,
                                                              1e-5,   1e-5, 1e-5, 1e-5};
constexpr int kVersionValues[kXilinxHardwareVersionCount] = {0, 0, 0, 256, 4096, 4096, 4096, 4096, 4096};

bool InTables(int nVersion, const char* szWhat)
{
    // The count is cast to int so that a negative version is compared as signed and refused; it
    // must never reach an array index.
    if (nVersion >= 0 && nVersion < static_cast<int>(kXilinxHardwareVersionCount)) {
        return true;
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: hardware version %d beyond the tables", szWhat, nVersion);
    return false;
}

int VersionOf(IQxTrellonDevice* pIDevice)
{
    // A null device becomes -1, which InTables refuses, so it gets the same fallback answers as an
    // unknown version.
    return pIDevice != nullptr ? static_cast<int>(pIDevice->GetDescriptorWord()) : -1;
}

// Solves (XᵀX) p = Xᵀy for three unknowns; rows of X in pRows (n x 3).
bool SolveNormal3(const std::vector<double>& vetRows, const std::vector<double>& vetY, double p[3])
{
    const size_t n = vetY.size();
    double a[9] = {};
    double r[3] = {};
    for (size_t i = 0; i < n; ++i) {
        const double* row = &vetRows[i * 3];
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                a[j * 3 + k] += row[j] * row[k];
            }
            r[j] += row[j] * vetY[i];
        }
    }
    // With no samples the matrix stays all zero, so the inverse fails here instead of dividing by
    // zero, and p is left unwritten.
    if (!Invert3x3(a)) {
        return false;
    }
    for (int j = 0; j < 3; ++j) {
        p[j] = a[j * 3] * r[0] + a[j * 3 + 1] * r[1] + a[j * 3 + 2] * r[2];
    }
    return true;
}

// Where the frame words start: after the optional image of the rectangle; -1 when the
// rectangle has a negative size.
int64_t WordBase(bool bSkipImage, const SQxLdROIRect& roi)
{
    if (!bSkipImage) {
        return 0;
    }
    // Widened before subtracting, since the difference of two int32 edges may not fit in 32 bits.
    // The right and bottom edges count as exclusive: 0 to 640 by 0 to 480, at two bytes a pixel,
    // puts the words at byte 614400.
    const int64_t nWidth = int64_t(roi.nRight) - roi.nLeft;
    const int64_t nHeight = int64_t(roi.nBottom) - roi.nTop;
    if (nWidth < 0 || nHeight < 0) {
        return -1;
    }
    return nWidth * nHeight * 2;
}

bool ReadWord(const uint8_t* pData, int nLength, int64_t nBase, int64_t nOffset, uint32_t* pnWord)
{
    // The extra 4 demands the whole word: base 0 and offset 32788 need at least 32792 bytes. A
    // negative base, WordBase's sign of a bad rectangle, is refused before any pointer arithmetic.
    if (pData == nullptr || nBase < 0 || nBase + nOffset + 4 > int64_t(nLength)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Raw frame of %d bytes has no word at %lld", nLength,
                             static_cast<long long>(nBase + nOffset));
        return false;
    }
    *pnWord = QxWire::GetU32LE(pData + nBase + nOffset);
    return true;
}

}  // namespace

uint32_t TimeStampMaskOf(int nVersion)
{
    uint32_t nMask = 0xFFFFFFFF;
    if (InTables(nVersion, "GetTimeStampMask")) {
        QxXilinxTimeStampMask(static_cast<uint32_t>(nVersion), &nMask);
    }
    return nMask;
}

double TimeStampTickNsOf(int nVersion)
{
    return InTables(nVersion, "GetTimeStampTickNs") ? kTickSeconds[nVersion] * 1e9 : 0.0;
}

int VersionValueOf(int nVersion) { return InTables(nVersion, "GetVersionValue") ? kVersionValues[nVersion] : 0; }

uint32_t GetTimeStampMask(IQxTrellonDevice* pIDevice) { return TimeStampMaskOf(VersionOf(pIDevice)); }
double GetTimeStampTickNs(IQxTrellonDevice* pIDevice) { return TimeStampTickNsOf(VersionOf(pIDevice)); }
int GetVersionValue(IQxTrellonDevice* pIDevice) { return VersionValueOf(VersionOf(pIDevice)); }

bool Invert3x3(double m[9])
{
    // The first row's cofactors serve twice, for the determinant and as the first column of the
    // inverse.
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    if (det == 0.0) {
        return false;
    }
    // Collected apart from m because later entries still read the original elements.
    const double inv[9] = {c00 / det,
                           (m[2] * m[7] - m[1] * m[8]) / det,
                           (m[1] * m[5] - m[2] * m[4]) / det,
                           c01 / det,
                           (m[0] * m[8] - m[2] * m[6]) / det,
                           (m[2] * m[3] - m[0] * m[5]) / det,
                           c02 / det,
                           (m[1] * m[6] - m[0] * m[7]) / det,
                           (m[0] * m[4] - m[1] * m[3]) / det};
    for (int i = 0; i < 9; ++i) {
        m[i] = inv[i];
    }
    return true;
}

bool FitPlane(const SQxLd3DPoint* p, int n, double* a, double* b, double* c)
{
    if (p == nullptr || n <= 0) {
        return false;
    }
    std::vector<double> vetRows(size_t(n) * 3);
    std::vector<double> vetZ(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The column order x, y, 1 fixes the order of the solution as a, b, c. Points (0,0,1),
        // (1,0,3) and (0,1,4) give 2, 3 and 1.
        vetRows[i * 3] = p[i].dX;
        vetRows[i * 3 + 1] = p[i].dY;
        vetRows[i * 3 + 2] = 1.0;
        vetZ[i] = p[i].dZ;
    }
    double s[3];
    if (!SolveNormal3(vetRows, vetZ, s)) {
        return false;
    }
    *a = s[0];
    *b = s[1];
    *c = s[2];
    return true;
}

bool FitParallelLines(const SQxLd2DPointD* pGroup1, int nGroup1, const SQxLd2DPointD* pGroup2, int nGroup2,
                      double* k, double* bOut, double* d)
{
    // A null group counts as empty. With one group empty the last two columns are proportional,
    // which makes the system singular: both groups are needed to separate b from d.
    const int n1 = pGroup1 != nullptr ? std::max(nGroup1, 0) : 0;
    const int n2 = pGroup2 != nullptr ? std::max(nGroup2, 0) : 0;
    std::vector<double> vetRows;
    std::vector<double> vetV;
    vetRows.reserve(size_t(n1 + n2) * 3);
    vetV.reserve(size_t(n1 + n2));
    for (int i = 0; i < n1; ++i) {
        // The sign of the third column puts group 1 at b - d and group 2 at b + d. Group 1 on v =
        // 1 and group 2 on v = 5 give k = 0, b = 3, d = 2; swapping the groups makes d negative.
        vetRows.insert(vetRows.end(), {pGroup1[i].dX, 1.0, -1.0});
        vetV.push_back(pGroup1[i].dY);
    }
    for (int i = 0; i < n2; ++i) {
        vetRows.insert(vetRows.end(), {pGroup2[i].dX, 1.0, 1.0});
        vetV.push_back(pGroup2[i].dY);
    }
    double s[3];
    if (!SolveNormal3(vetRows, vetV, s)) {
        return false;
    }
    *k = s[0];
    *bOut = s[1];
    *d = s[2];
    return true;
}

void RotatePoints(const SQxLd3DPoint* in, SQxLd3DPoint* out, const double m[9], int n)
{
    for (int i = 0; i < n; ++i) {
        // Copied first, so in and out may be the same array.
        const SQxLd3DPoint p = in[i];
        out[i].dX = m[0] * p.dX + m[1] * p.dY + m[2] * p.dZ;
        out[i].dY = m[3] * p.dX + m[4] * p.dY + m[5] * p.dZ;
        out[i].dZ = m[6] * p.dX + m[7] * p.dY + m[8] * p.dZ;
    }
}

void ProjectPointToLine(double px, double py, bool bYofX, double k, double b, double* pfx, double* pfy)
{
    // The divisor is at least 1, so no slope divides by zero. For k = 1, b = 0 and the point (2,
    // 0) the foot is (1, 1). The other branch is the same formula with x and y swapped.
    if (bYofX) {
        *pfx = (px + k * py - k * b) / (k * k + 1.0);
        *pfy = k * *pfx + b;
    } else {
        *pfy = (py + k * px - k * b) / (k * k + 1.0);
        *pfx = k * *pfy + b;
    }
}

void TransformPosition(const SQxLd3DPosition& in, const double matrix[13], SQxLd3DPosition& out)
{
    // Read into locals before the first write, so in and out may be one object.
    const double x = in.dX;
    const double y = in.dY;
    const double z = in.dZ;
    out.dX = matrix[0] * x + matrix[1] * y + matrix[2] * z;
    out.dY = matrix[3] * x + matrix[4] * y + matrix[5] * z;
    out.dZ = (matrix[10] - (matrix[6] * x + matrix[7] * y + matrix[8] * z)) * matrix[11];
}

uint32_t ReadRawTimeStamp(const uint8_t* pData, int nLength, bool bSkipImage, const SQxLdROIRect& roi,
                          int nVersion)
{
    if (nVersion < 0) {
        return 0;
    }
    uint32_t w = 0;
    if (!ReadWord(pData, nLength, WordBase(bSkipImage, roi), 32788, &w)) {
        return 0;
    }
    // Versions 0 to 2 use the full word, 3 keeps 23 bits and later ones 19, so their counters wrap
    // after 8388607 and 524287. A result of 0 can also mean a failed read.
    if (nVersion <= 2) {
        return w;
    }
    return nVersion == 3 ? (w & 0x7FFFFF) : (w & 0x7FFFF);
}

void ReadRawROIOffsets(const uint8_t* pData, int nLength, bool bSkipImage, int nVersion, SQxLdROIRect& roi,
                       int out[2])
{
    if (nVersion < 5) {
        return;
    }
    uint32_t w = 0;
    // The word's position depends on the rectangle as passed in, so it must be read before roi is
    // changed below.
    if (!ReadWord(pData, nLength, WordBase(bSkipImage, roi), 32796, &w)) {
        return;
    }
    const int32_t nWidth = roi.nRight - roi.nLeft;
    // Two 12-bit offsets share the word. For a width of 640, 0x00064032 gives roi 50 to 690 and
    // out 100 to 740; the top and bottom edges stay as they were.
    roi.nLeft = static_cast<int32_t>(w & 0xFFF);
    roi.nRight = roi.nLeft + nWidth;
    out[0] = static_cast<int>((w >> 12) & 0xFFF);
    out[1] = out[0] + nWidth;
}

}  // namespace QxHeadInnerUtils
