// One door to a head's calibration storage: small values in registers (3D reference, colour
// camera calibration, Tu/Tv/Tk, parallax offset, laser filters) and large tables in flash
// data areas (calibration maps, C-mode and sparse maps, the centre map, the colour
// calibration block, the fore C-mode Q matrix). Operations and their order:
// device_calib_data_opera_ops.inc; results are 0 or a negative code unless the list says a
// bool or a value.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxDeviceCalibDataOpera : public IQxUnknown {
public:
#include "head/features/pure_ops_inline.inc"
#include "head/features/device_calib_data_opera_ops.inc"
#include "head/chain/default_answers_undef.inc"
};
