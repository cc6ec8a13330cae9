// Depth TIFF files through libtiff: three float32 samples per pixel, in strips of whole rows.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "kernel/codecs/image_codecs_api.h"

namespace {

// The most pixels a depth picture may have: 2^27, as for every decoded picture.
constexpr uint64_t kMaxDepthPixels = uint64_t{1} << 27;
// Bytes a written strip aims at: few, large writes, and a buffer that stays in cache.
constexpr uint64_t kStripBytes = uint64_t{1} << 20;

// libtiff reports through process-wide handlers; its words go to the calling thread's text.
thread_local char t_szTiffError[256];

// The message is formatted into its own buffer first, because the module prefix has to go in front
// of text that exists only as a format and a va_list. Text past 199 characters is cut. A later
// error replaces an earlier one, so Fail reports the last.
void KeepTiffError(const char* szModule, const char* szFormat, va_list args)
{
    char sz[200] = {};
    std::vsnprintf(sz, sizeof(sz), szFormat, args);
    std::snprintf(t_szTiffError, sizeof(t_szTiffError), "%s: %s", szModule != nullptr ? szModule : "tiff", sz);
}

void IgnoreTiffWarning(const char*, const char*, va_list) {}

struct SQuietTiff {
    SQuietTiff()
    {
        TIFFSetErrorHandler(KeepTiffError);
        TIFFSetWarningHandler(IgnoreTiffWarning);
    }
};
// Constructed during static initialisation, so the handlers are in place before an entry point
// opens a file.
const SQuietTiff g_sQuiet;

// Returns nCode unchanged so that a caller can report and leave in one statement. The libtiff text
// is appended after a colon when there is one; a null or zero-sized szError drops the words but
// keeps the code.
int Fail(int nCode, char* szError, size_t nCapacity, const char* szWhat)
{
    if (szError != nullptr && nCapacity > 0) {
        std::snprintf(szError, nCapacity, "%s%s%s", szWhat, t_szTiffError[0] != 0 ? ": " : "", t_szTiffError);
    }
    return nCode;
}

// Closes the file on each way out of the entry points. A return value is computed before the
// destructor runs, so an error raised while closing reaches neither the code nor szError.
struct STiffCloser {
    TIFF* p;
    ~STiffCloser()
    {
        if (p != nullptr) {
            TIFFClose(p);
        }
    }
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int QxCodecWriteDepthTiffRows(const char* szPath, uint32_t nWidth,
                                                                     uint32_t nHeight, FnQxDepthRows fnRows,
                                                                     void* pUser, char* szError, size_t nCapacity)
{
    // Without this, a refusal that never reached libtiff would carry the text of an earlier
    // failure on the same thread.
    t_szTiffError[0] = 0;
    // The product is taken in 64 bits: 65536 x 65536 would be 0 in 32 bits and pass the limit.
    if (uint64_t{nWidth} * nHeight > kMaxDepthPixels || nWidth == 0 || nHeight == 0 || fnRows == nullptr) {
        return Fail(QX_CODEC_BAD_LAYOUT, szError, nCapacity, "depth picture of no pixels or above 2^27");
    }
    const size_t nRowFloats = static_cast<size_t>(nWidth) * 3;
    const uint64_t nRowBytes = nRowFloats * sizeof(float);
    // At width 640 a row has 7680 bytes, so a strip takes 1048576 / 7680 = 136 rows. From width
    // 87382 on, one row exceeds the target and the quotient 0 is raised to 1. A low picture
    // becomes a single strip.
    const uint32_t nRowsPerStrip =
        static_cast<uint32_t>(std::min<uint64_t>(nHeight, std::max<uint64_t>(1, kStripBytes / nRowBytes)));
    std::unique_ptr<float[]> strip(new (std::nothrow) float[nRowFloats * nRowsPerStrip]);
    if (!strip) {
        return Fail(QX_CODEC_NOT_WRITTEN, szError, nCapacity, "no memory for a strip");
    }
    // Mode "w" truncates an existing file, so the size checks and the allocation come first and
    // leave it untouched when they fail.
    STiffCloser file{TIFFOpen(szPath, "w")};
    if (file.p == nullptr) {
        return Fail(QX_CODEC_NOT_WRITTEN, szError, nCapacity, "cannot create the file");
    }
    // The layout tags must all be set before the first strip is written, since libtiff fixes the
    // layout then. The reader below accepts just this sample count, depth, format and planar
    // layout.
    TIFFSetField(file.p, TIFFTAG_IMAGEWIDTH, nWidth);
    TIFFSetField(file.p, TIFFTAG_IMAGELENGTH, nHeight);
    TIFFSetField(file.p, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(file.p, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(file.p, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(file.p, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(file.p, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(file.p, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(file.p, TIFFTAG_ROWSPERSTRIP, nRowsPerStrip);
    for (uint32_t nRow = 0, nStrip = 0; nRow < nHeight; nRow += nRowsPerStrip, ++nStrip) {
        // The last strip holds what remains: 480 rows at 136 a strip give 136, 136, 136 and 72.
        const uint32_t nRows = std::min(nRowsPerStrip, nHeight - nRow);
        // fnRows must fill all nRows rows. The buffer starts uninitialised and is reused, so
        // floats it skips would go to the file as garbage or as the previous strip's values.
        fnRows(pUser, nRow, nRows, strip.get());
        const auto nBytes = static_cast<tmsize_t>(nRowBytes * nRows);
        if (TIFFWriteEncodedStrip(file.p, nStrip, strip.get(), nBytes) != nBytes) {
            return Fail(QX_CODEC_NOT_WRITTEN, szError, nCapacity, "strip not written");
        }
    }
    // TIFFClose returns nothing, so the remaining data and the directory are written here, where a
    // failure can still be returned.
    if (TIFFFlush(file.p) != 1) {
        return Fail(QX_CODEC_NOT_WRITTEN, szError, nCapacity, "file not flushed");
    }
    return QX_CODEC_OK;
}

__attribute__((visibility("default"))) int QxCodecReadDepthTiff(const char* szPath, uint32_t* pnWidth,
                                                                uint32_t* pnHeight, float* pfXYZ, uint64_t nCapacity,
                                                                char* szError, size_t nErrorCapacity)
{
    t_szTiffError[0] = 0;
    STiffCloser file{TIFFOpen(szPath, "r")};
    if (file.p == nullptr) {
        return Fail(QX_CODEC_NOT_AN_IMAGE, szError, nErrorCapacity, "not a TIFF file");
    }
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    uint16_t nSamples = 0;
    uint16_t nBits = 0;
    uint16_t nFormat = SAMPLEFORMAT_UINT;
    uint16_t nPlanar = PLANARCONFIG_CONTIG;
    TIFFGetField(file.p, TIFFTAG_IMAGEWIDTH, &nWidth);
    TIFFGetField(file.p, TIFFTAG_IMAGELENGTH, &nHeight);
    // The defaulted getters supply TIFF's own defaults for absent tags, such as one sample of one
    // bit, which the check below refuses. An absent width or height stays 0 and is refused as no
    // pixels.
    TIFFGetFieldDefaulted(file.p, TIFFTAG_SAMPLESPERPIXEL, &nSamples);
    TIFFGetFieldDefaulted(file.p, TIFFTAG_BITSPERSAMPLE, &nBits);
    TIFFGetFieldDefaulted(file.p, TIFFTAG_SAMPLEFORMAT, &nFormat);
    TIFFGetFieldDefaulted(file.p, TIFFTAG_PLANARCONFIG, &nPlanar);
    if (nSamples != 3 || nBits != 32 || nFormat != SAMPLEFORMAT_IEEEFP || nPlanar != PLANARCONFIG_CONTIG ||
        TIFFIsTiled(file.p) != 0) {
        return Fail(QX_CODEC_BAD_LAYOUT, szError, nErrorCapacity, "not three float32 samples per pixel in strips");
    }
    const uint64_t nPixels = uint64_t{nWidth} * nHeight;
    if (nPixels == 0 || nPixels > kMaxDepthPixels) {
        return Fail(QX_CODEC_BAD_LAYOUT, szError, nErrorCapacity, "depth picture of no pixels or above 2^27");
    }
    // The scanline size libtiff computes from the header must be the one the layout gives.
    const tmsize_t nRowBytes = static_cast<tmsize_t>(nWidth) * 3 * sizeof(float);
    // TIFFReadScanline fills as many bytes as libtiff computes, while the target advances by
    // nWidth * 3 floats. If the two differed, rows would overlap or run past the caller's buffer.
    if (TIFFScanlineSize(file.p) != nRowBytes) {
        return Fail(QX_CODEC_BAD_LAYOUT, szError, nErrorCapacity, "row size does not match the header");
    }
    *pnWidth = nWidth;
    *pnHeight = nHeight;
    // Capacity counts pixels, not floats: 640 x 480 needs 307200 here and room for 921600 floats.
    // The size is already written, so a first call with a null buffer can ask for it; szError is
    // left alone.
    if (pfXYZ == nullptr || nCapacity < nPixels) {
        return QX_CODEC_TOO_SMALL;
    }
    // Rows are read in ascending order, which lets libtiff decode a compressed strip straight
    // through. A failure leaves the rows before it in the caller's buffer.
    for (uint32_t nRow = 0; nRow < nHeight; ++nRow) {
        if (TIFFReadScanline(file.p, pfXYZ + static_cast<size_t>(nRow) * nWidth * 3, nRow, 0) != 1) {
            return Fail(QX_CODEC_NOT_AN_IMAGE, szError, nErrorCapacity, "row not read");
        }
    }
    return QX_CODEC_OK;
}

}  // extern "C"
