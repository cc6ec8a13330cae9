// Light-accessory installation exports: the slot registers of the head's strobe-laser object,
// and the frame on every kind of handle.
#include "capi/advanced_fixture.h"

namespace light_install_test {

using qxadv::EAt;
using qxadv::ESig;
using qxadv::SFrameCase;

// Setters return their code directly (EAt::Result). The queries return the flag and put the code
// in the status argument (EAt::Status). In each row -60000 is the answer before initialisation,
// and -79995 covers the handles that are refused afterwards.
const std::vector<SFrameCase> kRows = {
    {"QxLd_SetInstallStrobeDevice", ESig::Bool, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetInstallPwmDevice", ESig::Bool, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetInstallExtLightDevice", ESig::Bool, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetInstallCh3Device", ESig::Bool, EAt::Result, -60000, -79995, -79995},
    {"QxLd_IsSupportStrobeByPl", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_IsInstallStrobeDevice", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_IsSupportPwmByPl", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_IsInstallPwmDevice", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_IsSupportExtLightByPl", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_IsInstallExtLightDevice", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_IsSupportCh3ByPl", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_IsInstallCh3Device", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
};

class LightInstallBeforeInit : public qxtest::WorkDirTest {};
class LightInstallExports : public qxadv::AdvancedExportTest {};

TEST_F(LightInstallBeforeInit, EachRowReportsItsNoSdkCode)
{
    qxadv::CheckBeforeInit(kRows);
    // Without a status pointer the failure can only show as false.
    EXPECT_FALSE(QxLd_IsInstallStrobeDevice(nullptr, nullptr));
}

TEST_F(LightInstallExports, FramesOnEveryKindOfHandle)
{
    // The Kestrin handle is left out because calls on it succeed; its behaviour is covered by the
    // register tests below.
    CheckFrames(kRows, {m_hDalbox, m_hTrellon, m_hCorvane});
}

// Each accessory: its install slot is written and read back, its support slot read.
TEST_F(LightInstallExports, SlotsReachTheirRegisters)
{
    // In each row the support register sits four bytes below the install register, for example
    // 0x52101C and 0x521020 for pwm. Swapped columns would make the set test look at the wrong
    // one.
    const struct {
        const char* szName;
        int (*fnSet)(QxLdDeviceHandle, QxLdBool);
        QxLdBool (*fnIsInstall)(QxLdDeviceHandle, int32_t*);
        QxLdBool (*fnIsSupport)(QxLdDeviceHandle, int32_t*);
        uint32_t nInstall;
        uint32_t nSupport;
    } kAccessories[] = {
        {"strobe", QxLd_SetInstallStrobeDevice, QxLd_IsInstallStrobeDevice, QxLd_IsSupportStrobeByPl, 0x521004, 0x521000},
        {"pwm", QxLd_SetInstallPwmDevice, QxLd_IsInstallPwmDevice, QxLd_IsSupportPwmByPl, 0x521020, 0x52101C},
        {"ext light", QxLd_SetInstallExtLightDevice, QxLd_IsInstallExtLightDevice, QxLd_IsSupportExtLightByPl,
         0x521034, 0x521030},
        {"ch3", QxLd_SetInstallCh3Device, QxLd_IsInstallCh3Device, QxLd_IsSupportCh3ByPl, 0x521054, 0x521050},
    };
    for (const auto& c : kAccessories) {
        SCOPED_TRACE(c.szName);
        for (bool b : {true, false}) {
            ASSERT_EQ(c.fnSet(m_hKestrin, b), 0);
            // The register must hold exactly 1 or 0, not just some nonzero value.
            EXPECT_EQ(Regs().PeekU32(c.nInstall), b ? 1u : 0u);
            int32_t nError = 1;
            EXPECT_EQ(c.fnIsInstall(m_hKestrin, &nError), b);
            EXPECT_EQ(nError, 0);
            EXPECT_EQ(c.fnIsInstall(m_hKestrin, nullptr), b);
        }
        // The loop ended with false, so a true answer now can come only from the register that was
        // changed behind the export's back.
        Poke(c.nInstall, 1);  // read from the head, not remembered
        EXPECT_TRUE(c.fnIsInstall(m_hKestrin, nullptr));
        // The support flag has no setter, so the test writes the register itself and expects the
        // query to follow it from 1 to 0.
        for (uint32_t nSupport : {1u, 0u}) {
            Poke(c.nSupport, nSupport);
            int32_t nError = 1;
            EXPECT_EQ(c.fnIsSupport(m_hKestrin, &nError), nSupport != 0);
            EXPECT_EQ(nError, 0);
        }
    }
}

// A failed read is told apart from a false flag only through the error.
TEST_F(LightInstallExports, FailedReadGivesFalseWithItsCode)
{
    // This is the pwm install register. With it gone both the query and the setter must fail; the
    // exact code is left open, only nonzero is required.
    Regs().Remove(0x521020);
    int32_t nError = 0;
    EXPECT_FALSE(QxLd_IsInstallPwmDevice(m_hKestrin, &nError));
    EXPECT_NE(nError, 0);
    EXPECT_NE(QxLd_SetInstallPwmDevice(m_hKestrin, true), 0);
}

}  // namespace light_install_test
