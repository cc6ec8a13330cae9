// Image file codecs as a module of their own: the codec library drags in over a hundred shared
// libraries (GDAL among them), and only the file operations need it, so it is loaded on first use.
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <limits>
#include <vector>

#include "kernel/codecs/image_codecs_api.h"

namespace {

void Explain(char* szError, size_t nCapacity, const char* szWhat)
{
    if (szError != nullptr && nCapacity > 0) {
        std::snprintf(szError, nCapacity, "%s", szWhat);
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int QxCodecDecode(const void* pData, size_t nLength, cv::Mat* pOut,
                                                         char* szError, size_t nCapacity)
{
    // The decoder takes its input as one row of an int's count of bytes.
    if (nLength == 0 || nLength > static_cast<size_t>(std::numeric_limits<int>::max())) {
        Explain(szError, nCapacity, "compressed picture of no bytes or above 2 GiB");
        return QX_CODEC_FAILED;
    }
    try {
        const cv::Mat oBytes(1, static_cast<int>(nLength), CV_8UC1, const_cast<void*>(pData));
        *pOut = cv::imdecode(oBytes, cv::IMREAD_UNCHANGED);
        return pOut->empty() ? QX_CODEC_NOT_AN_IMAGE : QX_CODEC_OK;
    } catch (const cv::Exception& e) {
        Explain(szError, nCapacity, e.what());
        return QX_CODEC_FAILED;
    }
}

__attribute__((visibility("default"))) int QxCodecWrite(const char* szPath, const cv::Mat* pPicture, char* szError,
                                                        size_t nCapacity)
{
    try {
        return cv::imwrite(szPath, *pPicture) ? QX_CODEC_OK : QX_CODEC_NOT_WRITTEN;
    } catch (const cv::Exception& e) {
        Explain(szError, nCapacity, e.what());
        return QX_CODEC_FAILED;
    }
}

__attribute__((visibility("default"))) int QxCodecEncodePng(const cv::Mat* pPicture, std::vector<uint8_t>* pvetOut,
                                                            char* szError, size_t nCapacity)
{
    try {
        return cv::imencode(".png", *pPicture, *pvetOut) ? QX_CODEC_OK : QX_CODEC_NOT_WRITTEN;
    } catch (const cv::Exception& e) {
        Explain(szError, nCapacity, e.what());
        return QX_CODEC_FAILED;
    }
}

}  // extern "C"
