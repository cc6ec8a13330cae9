// The colour (RGB) camera beside a head's stereo pair: enable and sync switches, ROI,
// white balance, exposure, gain, HDR and the colour mapping of 3D points. The head device
// creates it for heads with capability bit 0x2 and hands it out through GetRGBCamera.
// Operations and their order: rgb_camera_ops.inc. Value getters take an optional error
// pointer last.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"
#include "qxld/qxld_types.h"

struct SQxAutoCoverControlParam;

// RefreshRGBExpose is the head's colour status poll (some descriptions of the settle wait call
// it PollRGBStatus): a read of register 0x10012C without data, which makes the head refresh
// the exposure value that GetRGBExpose reads next. Its answer carries nothing; the settle
// wait calls it before each exposure reading and does not look at its result.
// CopyRGBUV (points, count, output of 2 x count words) maps the points as CalcRGBUV does but
// copies the records into the caller's buffer, leaving those CalcRGBUV handed out alone: 0, or
// -1 when CalcRGBUV would answer null.
class IQxRGBCamera : public IQxUnknown {
public:
#include "head/features/pure_ops_inline.inc"
#include "head/features/rgb_camera_ops.inc"
#include "head/chain/default_answers_undef.inc"
};

// The colour exposure settle wait before a capture or a detection starts: every step (0 or
// less counts as 1 ms, so the wait always ends) the status poll and an exposure reading, until
// two readings in a row differ by less than the tolerance (percent) or the longest wait is over.
void QxWaitRGBExposeSettle(IQxRGBCamera* pICamera, const SQxAutoCoverControlParam& sParam);
