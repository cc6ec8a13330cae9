#pragma once
// Loader of the image codec module: found beside the library or program that holds this code,
// then in the build tree, then on the library path. Loaded once, on the first file operation.
#include <cstdint>

#include "kernel/codecs/image_codecs_api.h"

namespace QxImageCodecs {

// The most pixels a decoded picture may have (the largest sensor is far below). Checked from
// the header before decoding, and given to the decoder as its own limit.
constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 27;

struct SCodecs {
    FnQxCodecDecode pfnDecode = nullptr;
    FnQxCodecWrite pfnWrite = nullptr;
    FnQxCodecEncodePng pfnEncodePng = nullptr;
    FnQxCodecWriteDepthTiff pfnWriteDepthTiff = nullptr;
    FnQxCodecReadDepthTiff pfnReadDepthTiff = nullptr;
};

// The codec entry points, or null when the module cannot be loaded (logged once). Before the
// module loads, the decoder's pixel limit (OPENCV_IO_MAX_IMAGE_PIXELS, read once as the codec
// library loads) is set to kMaxDecodedPixels, unless the host has set it.
const SCodecs* Get();

}  // namespace QxImageCodecs
