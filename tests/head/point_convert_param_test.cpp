// The conversion parameters shared by a device and its result blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "head/point_convert_param.h"

namespace {

// A zeroed matrix is not the identity, so IsPreMatrixIdentity starts false. IsConvertMatrixUsed
// starts false as well although its matrix is not the identity either: it follows the last
// SetConvertMatrix call, not the stored values.
TEST(PointConvertParam, StartsZeroAndMatrixFlagsFollowTheIdentity)
{
    SQxPointConvertParam* p = new SQxPointConvertParam();
    EXPECT_FALSE(p->IsPreMatrixIdentity());
    EXPECT_FALSE(p->IsConvertMatrixUsed());
    EXPECT_EQ(p->GetRightImageOffset(), 0);

    double dIdentity[16];
    QxSetIdentityMatrix4(dIdentity);
    double dOther[16];
    std::memcpy(dOther, dIdentity, sizeof(dOther));
    dOther[3] = 12.5;  // a translation

    p->SetPreMatrix(dIdentity);
    EXPECT_TRUE(p->IsPreMatrixIdentity());
    p->SetPreMatrix(dOther);
    EXPECT_FALSE(p->IsPreMatrixIdentity());
    // The convert matrix is applied only when it is not the identity.
    p->SetConvertMatrix(dOther);
    EXPECT_TRUE(p->IsConvertMatrixUsed());
    p->SetConvertMatrix(dIdentity);
    EXPECT_FALSE(p->IsConvertMatrixUsed());
    delete p;
}

// A reset zeroes the Q matrix, the integers, the ROIs and the right image offset, and switches off
// the convert and post matrices. The contents of the pre, convert and post matrices survive, so
// after a reset a stored matrix can exist without being in use.
TEST(PointConvertParam, ResetClearsValuesButKeepsTheMatrices)
{
    SQxPointConvertParam s{};
    double dQ[16];
    double dM[16];
    // The values 1 to 16 and the odd numbers 1 to 31 differ in each element but the first, so a
    // mixed-up matrix or index would show.
    for (int i = 0; i < 16; ++i) {
        dQ[i] = i + 1;
        dM[i] = 2 * i + 1;
    }
    s.SetQMatrix(dQ);
    s.SetPreMatrix(dM);
    s.SetConvertMatrix(dM);
    s.SetPostMatrix(dM);
    s.EnablePostMatrix(true);
    s.SetRightImageOffset(-77);
    const int32_t nRef[3] = {1024, 2048, 3};
    s.SetConvertParamInts(nRef);
    const SQxLdROIRect sL{1, 2, 3, 4};
    const SQxLdROIRect sR{5, 6, 7, 8};
    s.SetCalibROIs(&sL, &sR);

    s.ResetPointConvertParam();
    double dOut[16];
    s.GetQMatrix(dOut);
    for (double d : dOut) {
        EXPECT_EQ(d, 0.0);
    }
    EXPECT_FALSE(s.IsConvertMatrixUsed());
    EXPECT_FALSE(s.IsPostMatrixEnabled());
    EXPECT_EQ(s.GetRightImageOffset(), 0);
    int32_t nOut[3];
    s.GetConvertParamInts(nOut);
    EXPECT_EQ(nOut[0], 0);
    SQxLdROIRect a{}, b{};
    s.GetCalibROIs(&a, &b);
    EXPECT_EQ(b.nBottom, 0);
    // The three getters share one signature, which lets one loop compare each kept matrix byte for
    // byte with what was set.
    for (auto fn : {&SQxPointConvertParam::GetPreMatrix, &SQxPointConvertParam::GetConvertMatrix,
                    &SQxPointConvertParam::GetPostMatrix}) {
        (s.*fn)(dOut);
        EXPECT_EQ(std::memcmp(dOut, dM, sizeof(dM)), 0);
    }
}

}  // namespace
