// The circle tool (detect kind 12) of a Dalbox head: the list of circle templates the head
// searches for, uploaded when it changed, and three small parameter sets the head keeps.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect.h"

// One circle template: its type (3 single circle, 4 concentric circles, 5 steel tube), its
// radii and the radius deviation permitted for each.
struct SQx3DCircleParam {
    int32_t eCircleType = 0;
    int32_t nCount = 0;
    std::vector<int32_t> vetRadius;
    std::vector<int32_t> vetRDeviation;
};

class IQxDetectCircle : public IQxDetect {
public:
    virtual int ClearDetectParam() = 0;
    // Appends a copy whose deviations all become the tool's maximum radius deviation.
    virtual int AddDetectParam(const SQx3DCircleParam& sParam) = 0;
    // -79945 for an index not below the count.
    virtual int RemoveDetectParam(uint32_t nIndex) = 0;
    // Every deviation of every template becomes nDeviation, as do later templates'.
    virtual int SetMaxRDeviation(int32_t nDeviation) = 0;
    // Uploads the templates when they changed since the head last had them; 0 when not.
    virtual int UpdateDetectParam() = 0;
    virtual int GetDetectParam(uint32_t nIndex, SQx3DCircleParam* pParam) = 0;
    // The number of templates.
    virtual int GetDetectParamCount() = 0;
    virtual int SetDetectOutputParam(double dValue, bool bFlag) = 0;
    virtual int GetDetectOutputParam(double* pdValue, bool* pbFlag) = 0;
    virtual int SetThirdDetectParam(const float* pfValues) = 0;
    virtual int GetThirdDetectParam(float* pfValues) = 0;
};
