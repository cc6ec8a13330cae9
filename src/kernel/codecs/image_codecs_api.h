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
};

#define QX_CODEC_MODULE_NAME "libqxld_imgcodecs.so"

using FnQxCodecDecode = int (*)(const void* pData, size_t nLength, cv::Mat* pOut, char* szError, size_t nCapacity);
using FnQxCodecWrite = int (*)(const char* szPath, const cv::Mat* pPicture, char* szError, size_t nCapacity);
using FnQxCodecEncodePng = int (*)(const cv::Mat* pPicture, std::vector<uint8_t>* pvetOut, char* szError,
                                   size_t nCapacity);
