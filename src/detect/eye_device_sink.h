// The result sink a start export gives a tool: it turns finished results into the public
// records and calls the host's callback. Called synchronously on the tool's delivering
// thread; it reads the result only during the call and keeps no reference.
#pragma once

#include "kernel/unknown.h"

class IQxDetectResult;
class IQxDetectLaserResult;

class IQxEyeDeviceSink : public IQxUnknown {
public:
    virtual void Reserved() {}
    // One finished result, dispatched by its kind.
    virtual void OnDetectResult(IQxDetectResult* pIResult) = 0;
    // Adds the line to the gathered batch; bLast hands the batch to the host. (null, true)
    // only hands over what was gathered.
    virtual void OnLaserResult(IQxDetectLaserResult* pIResult, bool bLast) = 0;
};
