// The relay exports through the shared library, before QxLd_Init and after QxLd_Destroy.
#include <gtest/gtest.h>

#include <qxld/qxld.h>

#include <string>

#include "support/test_env.h"

namespace {

// Makes the same relay calls twice, before the SDK is first initialised and after it is destroyed,
// and expects equal answers both times. The port name belongs to no device, so opening fails while
// the configuration query still succeeds.
class CRelay : public qxtest::WorkDirTest {};

TEST_F(CRelay, WorkWithoutTheSdk)
{
    for (int nRound = 0; nRound < 2; ++nRound) {
        SCOPED_TRACE(nRound == 0 ? "before QxLd_Init" : "after QxLd_Destroy");
        const char* szPort = "/dev/ttyQXNOPE0";
        // The nines differ from the expected defaults, so a field the call leaves unset is
        // noticed.
        SQxLdUSBSerialRelayCfgPara sCfg = {9, 9, 9, 9, 9};
        EXPECT_EQ(QxLd_GetUSBSerialRelayCfgPara(szPort, &sCfg), QXLD_RELAY_OK);
        EXPECT_EQ(sCfg.nChannelCount, 2);
        EXPECT_EQ(sCfg.nBaudRateIndex, 3);
        EXPECT_EQ(sCfg.nDataBits, 4);
        EXPECT_EQ(sCfg.nParity, 0);
        EXPECT_EQ(sCfg.nStopBits, 0);
        unsigned char byState = 0;
        EXPECT_EQ(QxLd_GetUSBSerialRelayChannelOnOffState(szPort, 0, &byState), QXLD_RELAY_E_UNKNOWN_PORT);
        EXPECT_EQ(QxLd_OpenUSBSerialRelay(szPort, &sCfg), QXLD_RELAY_E_OPEN);
        EXPECT_FALSE(QxLd_IsUSBSerialRelayOpen(szPort));
        int nCount = -1;
        char* pszNames = nullptr;
        EXPECT_EQ(QxLd_SearchUSBSerialRelay(&nCount, &pszNames), QXLD_RELAY_OK);
        ASSERT_NE(pszNames, nullptr);
        EXPECT_GE(nCount, 0);
        EXPECT_LE(nCount, QXLD_RELAY_MAX_PORTS);
        for (int i = 0; i < nCount; ++i) {
            // Names lie in one block at a fixed stride; rfind from position 0 tests the prefix
            // alone.
            EXPECT_EQ(std::string(pszNames + i * QXLD_RELAY_PORT_NAME_SIZE).rfind("/dev/", 0), 0u);
        }
        EXPECT_EQ(QxLd_GetOpenedUSBSerialRelayList(&nCount, &pszNames), QXLD_RELAY_OK);
        EXPECT_EQ(nCount, 0);
        // Runs at the end of the first round, which puts the second one after QxLd_Destroy.
        if (nRound == 0) {
            int nInit = 0;
            ASSERT_EQ(QxLd_Init(&nInit), 0);
            QxLd_Destroy();
        }
    }
}

}  // namespace
