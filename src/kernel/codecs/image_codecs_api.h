#pragma once
// The entry points of the image codec module (libqxld_imgcodecs.so), resolved by name at run time.
// Both sides are built from this tree with the same OpenCV, so cv::Mat crosses the boundary.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cv {
class Mat;
}

enum : int {
    QX_CODEC_OK = 0,
    QX_CODEC_NOT_AN_IMAGE = 1,  // decoder found no image in the bytes
    QX_CODEC_NOT_WRITTEN = 2,   // encoder or file write refused
    QX_CODEC_FAILED = 3,        // the codec threw; the error text says why
    QX_CODEC_BAD_LAYOUT = 4,    // a depth TIFF of other samples, bits, format or size
    QX_CODEC_TOO_SMALL = 5,     // the caller's room is below the picture's; its size is written
};

#define QX_CODEC_MODULE_NAME "libqxld_imgcodecs.so"

using FnQxCodecDecode = int (*)(const void* pData, size_t nLength, cv::Mat* pOut, char* szError, size_t nCapacity);
using FnQxCodecWrite = int (*)(const char* szPath, const cv::Mat* pPicture, char* szError, size_t nCapacity);
using FnQxCodecEncodePng = int (*)(const cv::Mat* pPicture, std::vector<uint8_t>* pvetOut, char* szError,
                                   size_t nCapacity);

// Depth TIFF: nWidth x nHeight pixels of three float32 samples (X, Y, Z; NaN where there is no
// point), uncompressed, in strips of whole rows of about 1 MiB. The writer asks fnRows for each
// strip's rows (rows nFirstRow .. nFirstRow + nRows - 1 into pfOut, 3 x nWidth floats a row), so
// no copy of the whole picture is made. The reader checks samples, bits, sample format, planar
// layout and size from the header before it reads (any strip height); it writes the size, and
// the samples only when nCapacity (in pixels) holds them all (QX_CODEC_TOO_SMALL otherwise, or
// with a null pfXYZ).
using FnQxDepthRows = void (*)(void* pUser, uint32_t nFirstRow, uint32_t nRows, float* pfOut);
using FnQxCodecWriteDepthTiff = int (*)(const char* szPath, uint32_t nWidth, uint32_t nHeight, FnQxDepthRows fnRows,
                                        void* pUser, char* szError, size_t nCapacity);
using FnQxCodecReadDepthTiff = int (*)(const char* szPath, uint32_t* pnWidth, uint32_t* pnHeight, float* pfXYZ,
                                       uint64_t nCapacity, char* szError, size_t nErrorCapacity);
