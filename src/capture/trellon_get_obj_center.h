// Adapter over the object-centre module (slot 2): makes object-centre objects on request.
#pragma once

#include <cstdint>

#include "capture/algo_factory.h"

class IQxTrellonGetObjCenter : public IQxEyeAlgo {
public:
    // A new object-centre object set up with a fresh common handle; the caller owns it. Null
    // when the module gives no common handle or no object.
    virtual void* CreateHandle() = 0;
    // Gives the object back to the module; the module's answer.
    virtual intptr_t DestroyHandle(void* pObject) = 0;
};

bool QxCreateTrellonGetObjCenter(IQxEyeAlgo** ppIAlgo);
