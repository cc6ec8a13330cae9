// libAlgoMultiCalib.so: the eye-hand conversion object of fake_eye_hand_module.h.
#include <cstring>
#include <mutex>
#include <string>

#include "capture/eye_hand_convert.h"
#include "fakes/fake_eye_hand_module.h"

// Hands every caller the same process-wide conversion object, whose operations do no geometry.
// Each conversion that has an output array fills it with shifted input, then passes its arguments
// to Record, which keeps the latest call, counts it and returns the scripted code. The exported
// fake functions set that code and the version text, and read the record back. This state is
// shared by the whole process under s_oLock, so a test has to reset it to start from the defaults.
#define QX_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex s_oLock;
std::string s_strVersion = "1.1.0";
int s_nCode = 0;
int s_nCalls = 0;
SQxFakeEyeHandCall s_sLast{};

int Record(const char* szOp, void* pA, void* pB, void* pC, int32_t nCount, int32_t nMode, int32_t nOrder,
           const double* pPoses)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    SQxFakeEyeHandCall s{};
    // The copy leaves the last byte alone, and the zeroed record supplies the terminator, so an
    // overlong name is cut.
    std::strncpy(s.szOp, szOp, sizeof(s.szOp) - 1);
    s.pA = pA;
    s.pB = pB;
    s.pC = pC;
    s.nCount = nCount;
    s.nMode = nMode;
    s.nOrder = nOrder;
    s.pPoses = pPoses;
    // With a null pointer or a count of 0 the first pose stays all zeros.
    if (pPoses != nullptr && nCount > 0) {
        std::memcpy(s.dFirstPose, pPoses, sizeof(s.dFirstPose));
    }
    s_sLast = s;
    ++s_nCalls;
    return s_nCode;
}

// A pose is six doubles: a count of 2 writes 12 values, and an input of 1.5 comes out as 101.5.
void WriteOut(const double* pIn, int32_t nCount, double* pOut)
{
    for (int32_t i = 0; pIn != nullptr && pOut != nullptr && i < nCount * 6; ++i) {
        pOut[i] = pIn[i] + 100.0;
    }
}

class CFakeEyeHand final : public IQxEyeHandPosConvert {
public:
    int Convert3(void* pA, int32_t nCount, void* pB, int32_t nMode, void* pC) override
    {
        return Record("Convert3", pA, pB, pC, nCount, nMode, -1, nullptr);
    }
    int Convert6WithEuler(void* pA, const double* pPoses, int32_t nCount, void* pB, int32_t nMode, int32_t nOrder,
                          double* pOut) override
    {
        // The output is written before the scripted code is returned, so a call told to fail still
        // fills pOut.
        WriteOut(pPoses, nCount, pOut);
        return Record("Convert6WithEuler", pA, pB, pOut, nCount, nMode, nOrder, pPoses);
    }
    int Convert6WithNormal(void* pA, const double* const* ppPoses, int32_t nCount, void* pB, int32_t nMode,
                           int32_t nOrder, double* pOut) override
    {
        // Just the first pointer is followed, so the poses have to lie one after another behind
        // it.
        const double* pPoses = ppPoses != nullptr ? *ppPoses : nullptr;
        WriteOut(pPoses, nCount, pOut);
        return Record("Convert6WithNormal", pA, pB, pOut, nCount, nMode, nOrder, pPoses);
    }
    int R2RPY(void* pA, void* pB, int32_t nOrder) override { return Record("R2RPY", pA, pB, nullptr, 0, -1, nOrder, nullptr); }
    int RPY2R(void* pA, void* pB, int32_t nOrder) override { return Record("RPY2R", pA, pB, nullptr, 0, -1, nOrder, nullptr); }
};

CFakeEyeHand s_oObject;  // the module owns its object for the process

}  // namespace

QX_FAKE_EXPORT int createQxHandEyeConvert(void** ppObject, char* szVersion)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    if (ppObject == nullptr) {
        return -1;
    }
    if (szVersion != nullptr) {
        // At most 63 characters and a terminator are written; szVersion needs room for 64 bytes.
        std::strncpy(szVersion, s_strVersion.c_str(), 63);
        szVersion[63] = '\0';
    }
    *ppObject = static_cast<IQxEyeHandPosConvert*>(&s_oObject);
    return 0;
}

QX_FAKE_EXPORT void fakeEyeHandSetVersion(const char* szVersion)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_strVersion = szVersion != nullptr ? szVersion : "";
}

QX_FAKE_EXPORT void fakeEyeHandSetCode(int nCode)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_nCode = nCode;
}

QX_FAKE_EXPORT int fakeEyeHandCalls()
{
    std::lock_guard<std::mutex> guard(s_oLock);
    return s_nCalls;
}

QX_FAKE_EXPORT SQxFakeEyeHandCall fakeEyeHandLastCall()
{
    std::lock_guard<std::mutex> guard(s_oLock);
    return s_sLast;
}

QX_FAKE_EXPORT void fakeEyeHandReset()
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_strVersion = "1.1.0";
    s_nCode = 0;
    s_nCalls = 0;
    s_sLast = SQxFakeEyeHandCall{};
}
