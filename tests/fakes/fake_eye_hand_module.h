// The fake eye-hand module (libAlgoMultiCalib.so, creator "createQxHandEyeConvert"): one
// conversion object that records each call and answers a settable code. The six-degree forms
// write output pose i as the input pose seen + 100 in every field. Hooks by dlsym on the
// module the factory loaded.
#pragma once

#include <cstdint>

struct SQxFakeEyeHandCall {
    char szOp[24];          // "Convert3", "Convert6WithEuler", "Convert6WithNormal", "R2RPY", "RPY2R"
    void* pA;
    void* pB;
    void* pC;
    int32_t nCount;
    int32_t nMode;
    int32_t nOrder;
    const double* pPoses;   // the pose array the module was given
    double dFirstPose[6];   // its first pose as the module saw it
};

extern "C" {
// Version text the creator reports (default "1.1.0"); the code every operation answers.
using FnFakeEyeHandSetVersion = void (*)(const char*);
using FnFakeEyeHandSetCode = void (*)(int);
// Calls since the last reset, the last call, forget them.
using FnFakeEyeHandCalls = int (*)();
using FnFakeEyeHandLastCall = SQxFakeEyeHandCall (*)();
using FnFakeEyeHandReset = void (*)();
}
// Hook names: fakeEyeHandSetVersion, fakeEyeHandSetCode, fakeEyeHandCalls,
// fakeEyeHandLastCall, fakeEyeHandReset.
