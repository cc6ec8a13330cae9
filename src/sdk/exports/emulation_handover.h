// What a loaded emulation parameter set hands to the laser-line tool: the motion and encoder
// settings of "Other.txt", setter by setter in the order the tool expects them (the run
// direction and processing mode decide how the later values are read). A template so any
// object with the eight setters takes them; their answers are not collected.
#pragma once

#include <cstdint>

#include "head/emulation_files.h"

namespace qxexp {

template <typename Tool>
void HandOverOtherParam(Tool* pTool, const OtherParam& s)
{
    pTool->SetObjRunDirection(static_cast<uint32_t>(s.nObjRunDirection));
    pTool->SetPointCloudProcMode(s.nPointCloudProcMode);
    pTool->ConfigObjRunSpeedValue(s.dObjRunSpeed);
    pTool->SetFixedStep(s.dFixedStep);
    pTool->SetEncoderParamType(s.nEncoderParamType);
    pTool->ConfigRollerRadius(s.dRollerRadius);
    pTool->SetEncoderResolution(s.nEncoderResolution);
    pTool->SetEncoderDistancePerPulse(s.dEncoderDistancePerPulse);
}

}  // namespace qxexp
