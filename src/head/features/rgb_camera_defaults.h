// An IQxRGBCamera whose every operation answers "not supported" (see
// head/chain/device_default_answers.h); a camera class derives from it and overrides what
// it implements.
#pragma once

#include "head/chain/device_default_answers.h"
#include "head/features/rgb_camera.h"

class CQxRGBCameraDefaults : public IQxRGBCamera {
public:
#include "head/chain/default_answers_inline.inc"
#include "head/features/rgb_camera_ops.inc"
#include "head/chain/default_answers_undef.inc"

protected:
    ~CQxRGBCameraDefaults() override = default;
};
