// Dust-cover and IO-control exports over the simulated head and the fake Dalbox box.
#include "capi/accessory_fixture.h"

namespace {

using CoverExports = qxtest::AccessoryTest;

// Every query accepts a null error pointer; the default comes back for a foreign handle.
struct QueryCase {
    const char* szName;
    int (*fn)(QxLdDeviceHandle, int*);
    int nDefault;
};
template <QxLdBool (*F)(QxLdDeviceHandle, int*)>
int AsInt(QxLdDeviceHandle h, int* p)
{
    return F(h, p) ? 1 : 0;
}
const QueryCase kQueries[] = {
    {"IsCoverCamera", AsInt<QxLd_IsCoverCamera>, 0},
    {"IsEnableAutoCoverControl", AsInt<QxLd_IsEnableAutoCoverControl>, 0},
    {"IsEnableIOControl", AsInt<QxLd_IsEnableIOControl>, 0},
    {"IsSupportIOControl", AsInt<QxLd_IsSupportIOControl>, 0},
    {"GetIOControlDbcTh", QxLd_GetIOControlDbcTh, 1000},
    {"QueryDustCoverConfigType", QxLd_QueryDustCoverConfigType, 0},
    {"IsSupportApplyDustCoverConfig", AsInt<QxLd_IsSupportApplyDustCoverConfig>, 0},
    {"IsSupportCoverCamera", AsInt<QxLd_IsSupportCoverCamera>, 0},
};

TEST_F(CoverExports, ForeignHandleGivesDefaultAndBadHandle)
{
    for (const QueryCase& c : kQueries) {
        SCOPED_TRACE(c.szName);
        int nError = 0;
        EXPECT_EQ(c.fn(m_hDalbox, &nError), c.nDefault);
        EXPECT_EQ(nError, -79995);
        EXPECT_EQ(c.fn(m_hDalbox, nullptr), c.nDefault);
        c.fn(m_hHead, nullptr);  // a null error pointer is allowed
    }
    struct {
        const char* szName;
        int nResult;
    } aCommands[] = {
        {"CoverCamera", QxLd_CoverCamera(m_hDalbox, true)},
        {"EnableAutoCoverControl", QxLd_EnableAutoCoverControl(m_hDalbox, true)},
        {"EnableIOControl", QxLd_EnableIOControl(m_hDalbox, true)},
        {"SetIOControlDbcTh", QxLd_SetIOControlDbcTh(m_hDalbox, 5)},
        {"SaveDustCoverConfigType", QxLd_SaveDustCoverConfigType(m_hDalbox, 1)},
        {"ApplyDustCoverConfigType", QxLd_ApplyDustCoverConfigType(m_hDalbox, 1)},
        {"CoverCamera null", QxLd_CoverCamera(nullptr, true)},
    };
    for (const auto& c : aCommands) {
        EXPECT_EQ(c.nResult, -79995) << c.szName;
    }
}

TEST_F(CoverExports, CoverAndIOControlReachTheHead)
{
    int nError = 1;
    QxLd_IsSupportCoverCamera(m_hHead, &nError);
    EXPECT_EQ(nError, 0);
    ASSERT_EQ(QxLd_CoverCamera(m_hHead, true), 0);
    EXPECT_TRUE(QxLd_IsCoverCamera(m_hHead, &nError));
    EXPECT_EQ(nError, 0);
    ASSERT_EQ(QxLd_CoverCamera(m_hHead, false), 0);
    EXPECT_FALSE(QxLd_IsCoverCamera(m_hHead, &nError));
    EXPECT_EQ(nError, 0);

    ASSERT_EQ(QxLd_EnableAutoCoverControl(m_hHead, true), 0);
    EXPECT_TRUE(QxLd_IsEnableAutoCoverControl(m_hHead, &nError));
    EXPECT_EQ(nError, 0);

    EXPECT_TRUE(QxLd_IsSupportIOControl(m_hHead, nullptr));
    ASSERT_EQ(QxLd_EnableIOControl(m_hHead, true), 0);
    EXPECT_TRUE(QxLd_IsEnableIOControl(m_hHead, &nError));
    EXPECT_EQ(nError, 0);
    ASSERT_EQ(QxLd_SetIOControlDbcTh(m_hHead, 321), 0);
    EXPECT_EQ(QxLd_GetIOControlDbcTh(m_hHead, &nError), 321);
    EXPECT_EQ(nError, 0);
}

// A head without the IO-control register: the read fails and its code goes out with the value
// the operation leaves, true (hosts of such heads rely on it).
TEST_F(CoverExports, IOControlOfAHeadWithoutTheRegisterIsTrueWithTheReadsCode)
{
    m_pHead->Registers().Remove(0x530018);
    int nError = 0;
    EXPECT_TRUE(QxLd_IsEnableIOControl(m_hHead, &nError));
    EXPECT_NE(nError, 0);
    EXPECT_FALSE(QxLd_IsSupportIOControl(m_hHead, nullptr));
    // Other queries still give their default on a failure.
    m_pHead->Registers().Remove(0x53001C);
    nError = 0;
    EXPECT_EQ(QxLd_GetIOControlDbcTh(m_hHead, &nError), 1000);
}

TEST_F(CoverExports, ConfigTypeStoreFailingOrHeld)
{
    // Nothing stored yet: the store read fails, which only means "not supported".
    int nError = 1;
    int nQueryError = 0;
    const int nType = QxLd_QueryDustCoverConfigType(m_hHead, &nQueryError);
    EXPECT_NE(nQueryError, 0);
    EXPECT_EQ(nType, 0);
    EXPECT_FALSE(QxLd_IsSupportApplyDustCoverConfig(m_hHead, &nError));
    EXPECT_EQ(nError, 0);

    ASSERT_EQ(QxLd_SaveDustCoverConfigType(m_hHead, 1), 0);
    EXPECT_EQ(QxLd_ApplyDustCoverConfigType(m_hHead, 1), 0);
    EXPECT_EQ(QxLd_QueryDustCoverConfigType(m_hHead, &nError), 1);
    EXPECT_EQ(nError, 0);
    nError = 1;
    EXPECT_TRUE(QxLd_IsSupportApplyDustCoverConfig(m_hHead, &nError));
    EXPECT_EQ(nError, 0);
}

TEST(CoverExportsNoSdk, CheckOrderBeforeInit)
{
    int nError = 0;
    EXPECT_FALSE(QxLd_IsCoverCamera(nullptr, &nError));
    EXPECT_EQ(nError, -79995);  // handle first
    EXPECT_EQ(QxLd_GetIOControlDbcTh(nullptr, &nError), 1000);
    EXPECT_EQ(nError, -79995);
    EXPECT_FALSE(QxLd_IsSupportCoverCamera(nullptr, &nError));
    EXPECT_EQ(nError, -60000);  // SDK first
    EXPECT_EQ(QxLd_CoverCamera(nullptr, true), -60000);
}

}  // namespace
