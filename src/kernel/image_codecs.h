#pragma once
// Loader of the image codec module: found beside the library or program that holds this code,
// then in the build tree, then on the library path. Loaded once, on the first file operation.
#include "kernel/codecs/image_codecs_api.h"

namespace QxImageCodecs {

struct SCodecs {
    FnQxCodecDecode pfnDecode = nullptr;
    FnQxCodecWrite pfnWrite = nullptr;
    FnQxCodecEncodePng pfnEncodePng = nullptr;
};

// The codec entry points, or null when the module cannot be loaded (logged once).
const SCodecs* Get();

}  // namespace QxImageCodecs
