// Adapter over the logistics module (slot 3): one logistics handle per adapter.
#pragma once

#include "capture/algo_factory.h"

class IQxTrellonLogisticalAlgo : public IQxEyeAlgo {
public:
    // Reserved; does nothing.
    virtual int SetAlgoParam(void* pParam) = 0;
};

// Makes and initialises the adapter; false and null when the module gives no handle.
bool QxCreateTrellonLogisticalAlgo(IQxEyeAlgo** ppIAlgo);
