// The eye-hand pose conversion object of an algorithm module ("handeyeconvert" of the
// algorithm factory). The module owns it: it has no reference count and is never deleted
// through this interface. The order of the operations is the module's table: keep it.
//
// Pointers A, B and C, the counts, the mode (0 or 1) and the angle order (0 to 6) are the
// module's; poses are six doubles (48 bytes), the fourth and sixth the first and third angle.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

class IQxEyeHandPosConvert {
public:
    virtual int Convert3(void* pA, int32_t nCount, void* pB, int32_t nMode, void* pC) = 0;
    virtual int Convert6WithEuler(void* pA, const double* pPoses, int32_t nCount, void* pB, int32_t nMode,
                                  int32_t nOrder, double* pOutPoses) = 0;
    // ppPoses: the address of a variable that holds the pose array.
    virtual int Convert6WithNormal(void* pA, const double* const* ppPoses, int32_t nCount, void* pB, int32_t nMode,
                                   int32_t nOrder, double* pOutPoses) = 0;
    virtual int R2RPY(void* pA, void* pB, int32_t nOrder) = 0;
    virtual int RPY2R(void* pA, void* pB, int32_t nOrder) = 0;

protected:
    ~IQxEyeHandPosConvert() = default;
};

// The oldest object the SDK accepts: 1.1.0.
constexpr int32_t kQxEyeHandMinVersion = 10100;

// "major.minor.sub" -> major x 10000 + minor x 100 + sub; 0 unless the text yields exactly
// three numbers.
inline int32_t EyeHandVersionNumber(const char* szVersion)
{
    int nMajor = 0;
    int nMinor = 0;
    int nSub = 0;
    if (szVersion == nullptr || std::sscanf(szVersion, "%d.%d.%d", &nMajor, &nMinor, &nSub) != 3) {
        return 0;
    }
    // Folded wide, so a huge number in the text cannot overflow.
    const int64_t n = static_cast<int64_t>(nMajor) * 10000 + static_cast<int64_t>(nMinor) * 100 + nSub;
    return n > INT32_MAX ? INT32_MAX : (n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n));
}
