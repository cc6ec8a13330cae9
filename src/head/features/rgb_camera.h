// The colour (RGB) camera beside a head's stereo pair: enable and sync switches, ROI,
// white balance, exposure, gain, HDR and the colour mapping of 3D points. The head device
// creates it for heads with capability bit 0x2 and hands it out through GetRGBCamera.
// Operations and their order: rgb_camera_ops.inc. Value getters take an optional error
// pointer last.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"
#include "qxld/qxld_types.h"

class IQxRGBCamera : public IQxUnknown {
public:
#include "head/features/pure_ops_inline.inc"
#include "head/features/rgb_camera_ops.inc"
#include "head/chain/default_answers_undef.inc"
};
