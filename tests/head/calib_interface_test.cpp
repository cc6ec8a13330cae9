// The calibration side interface of the head device and the left-eye records it keeps in the
// head's data store, against the simulated head.
#include <gtest/gtest.h>

#include <cstring>

#include "calib_fixture.h"
#include "head/xilinx_device_data_store.h"
#include "kernel/map_data.h"

namespace {

using qxtest::CalibDeviceTest;

// Gives the doubles' bytes as they lie in host memory, 8 for each, for comparison with raw
// register contents. No byte order is converted.
std::vector<uint8_t> DoubleBytes(const double* pd, size_t n)
{
    std::vector<uint8_t> vet(n * 8);
    std::memcpy(vet.data(), pd, vet.size());
    return vet;
}

// Adds the C-mode capability and three ways to look at the outcome: the interface under test, the
// raw bytes of a register, and the records in the head's store. The tests compare what the device
// says with what the head really holds.
class CalibInterfaceTest : public CalibDeviceTest {
protected:
    void Configure(SQxSimHeadConfig& c) override
    {
        // The base class assigns the capability word, so it has to run first. The result is 0x100
        // | 0x8000 | 0x10000 = 0x18100; in the other order the added bits would be lost.
        CalibDeviceTest::Configure(c);
        c.nRegCapability |= 0x8000 | 0x10000;  // bin mode and the C-mode set
    }
    // The device also has its own GetImageCalibMatrix with another meaning, so tests go through
    // this interface pointer when they want the calibration side's version.
    IQxDeviceCalibInterface* Calib() { return static_cast<IQxDeviceCalibInterface*>(Dev()); }
    // Looks into the simulated head directly, past the device and anything the device keeps in
    // memory.
    std::vector<uint8_t> Reg(uint32_t nAddress)
    {
        std::vector<uint8_t> vet;
        m_pHead->Registers().Peek(nAddress, vet);
        return vet;
    }
    // Every data-area write of the head fails from now on.
    void FailStoreWrites()
    {
        // Command 13 is the data-area write that store records go through, so Save and Set calls
        // that keep a record fail after this.
        m_pHead->SetCommand(13, [](const SQxSimPacket&, std::vector<uint8_t>&) { return kSimErrBadPayload; });
    }
    // The bytes the head's data store holds under a key (via a fresh store object).
    int StoreRead(uint32_t nKey, void* p, uint32_t n)
    {
        // Asking the store shows what was really saved, where the device's own Query calls could
        // answer from a copy in memory.
        QxRef<IQxDeviceAppDataStore> pStore;
        Dev()->GetDeviceAppDataStore(pStore.Out());
        return pStore->ReadAppData(nKey, p, n);
    }
};

TEST_F(CalibInterfaceTest, RegisterSlotsWriteAndReadTheHead)
{
    OpenDevice();
    IQxDeviceCalibInterface* c = Calib();
    // The slots are signed: -7 is kept as a 32-bit word and has to come back negative.
    ASSERT_EQ(c->WriteCalibReg3000C8(-7), 0);
    ASSERT_EQ(c->WriteCalibReg3000CC(9), 0);
    EXPECT_EQ(Reg(0x3000C8), WordBytes({-7}));
    EXPECT_EQ(Reg(0x3000CC), WordBytes({9}));
    int32_t n = 0;
    EXPECT_EQ(c->ReadCalibReg3000C8(&n), 0);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(c->ReadCalibReg3000CC(&n), 0);
    EXPECT_EQ(n, 9);

    // Pointers to members let one loop run the same check on five flags whose setters and getters
    // share their signatures.
    struct SFlag {
        uint32_t nAddress;
        int (IQxDeviceCalibInterface::*pfnWrite)(bool);
        bool (IQxDeviceCalibInterface::*pfnValue)(int32_t*);
    };
    m_pHead->Registers().AddU32(0x3000D8, 0);
    const SFlag flags[] = {
        {0x3000D0, &IQxDeviceCalibInterface::WriteCalibFlag3000D0, &IQxDeviceCalibInterface::ReadCalibFlag3000D0},
        {0x3000D4, &IQxDeviceCalibInterface::WriteCalibFlag3000D4, &IQxDeviceCalibInterface::ReadCalibFlag3000D4},
        {0x3000D8, &IQxDeviceCalibInterface::EnableRotateMap, &IQxDeviceCalibInterface::IsEnableRotateMap},
        {0x400128, &IQxDeviceCalibInterface::SwapLRSensor, &IQxDeviceCalibInterface::IsSwapLRSensor},
        {0x400132, &IQxDeviceCalibInterface::FlipSensor, &IQxDeviceCalibInterface::IsFlipSensor},
    };
    // Each flag is switched on and then off, so neither result can be what the register happened
    // to hold before.
    for (const SFlag& f : flags) {
        ASSERT_EQ((c->*f.pfnWrite)(true), 0) << std::hex << f.nAddress;
        EXPECT_EQ(Reg(f.nAddress), WordBytes({1})) << std::hex << f.nAddress;
        // Starting at 1 shows that a successful read sets the error to 0.
        int32_t nError = 1;
        EXPECT_TRUE((c->*f.pfnValue)(&nError)) << std::hex << f.nAddress;
        EXPECT_EQ(nError, 0);
        ASSERT_EQ((c->*f.pfnWrite)(false), 0);
        EXPECT_FALSE((c->*f.pfnValue)(&nError));
    }
    // A missing register: false and its code.
    m_pHead->Registers().Remove(0x400132);
    int32_t nError = 0;
    EXPECT_FALSE(c->IsFlipSensor(&nError));
    EXPECT_EQ(nError, kSimErrNoRegister);

    // This group returns the error code and hands the value out through the pointer, the other way
    // round from the flags above.
    struct SCopyFlag {
        uint32_t nAddress;
        int (IQxDeviceCalibInterface::*pfnRead)(bool*);
    };
    for (const SCopyFlag& f : {SCopyFlag{0x400144, &IQxDeviceCalibInterface::ReadCalibFlag400144},
                               SCopyFlag{0x300350, &IQxDeviceCalibInterface::ReadCalibFlag300350},
                               SCopyFlag{0x300354, &IQxDeviceCalibInterface::ReadCalibFlag300354}}) {
        // The value is put straight into the head, so the read is tested without relying on a
        // matching write call.
        m_pHead->Registers().Poke(f.nAddress, 0, WordBytes({1}));
        bool b = false;
        EXPECT_EQ((c->*f.pfnRead)(&b), 0);
        EXPECT_TRUE(b) << std::hex << f.nAddress;
    }
    // The loop above left these registers at 1, so finding 0 proves that the write took place.
    ASSERT_EQ(c->WriteCalibFlag400144(false), 0);
    ASSERT_EQ(c->WriteCalibFlag300354(false), 0);
    EXPECT_EQ(Reg(0x400144), WordBytes({0}));
    EXPECT_EQ(Reg(0x300354), WordBytes({0}));
}

TEST_F(CalibInterfaceTest, MatricesAndOffsets)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    IQxDeviceCalibInterface* c = Calib();
    double dRT[16];
    // Sixteen different values, so a transposed or shifted matrix would show in the byte
    // comparison.
    for (int i = 0; i < 16; ++i) {
        dRT[i] = i * 1.5;
    }
    ASSERT_EQ(c->SetInverseRT(dRT), 0);
    EXPECT_EQ(Reg(0x600088), DoubleBytes(dRT, 16));
    double dBack[16] = {};
    ASSERT_EQ(c->QueryInverseRT(dBack), 0);
    EXPECT_EQ(std::memcmp(dBack, dRT, sizeof(dRT)), 0);
    ASSERT_EQ(c->ResetInverseRT(), 0);
    // The reset writes an identity matrix to the head, not zeros.
    const double dIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(Reg(0x600088), DoubleBytes(dIdentity, 16));

    // The head's own Q matrix, read fresh (not the one in use).
    double dHeadQ[16];
    for (int i = 0; i < 16; ++i) {
        dHeadQ[i] = 100.0 + i;
    }
    // Changed in the head only after the device was opened, so the matrix in use still holds other
    // values. The interface call must return the new ones, while the device's own
    // GetImageCalibMatrix must not.
    m_pHead->Registers().Poke(0x300000, 0, DoubleBytes(dHeadQ, 16));
    ASSERT_EQ(c->GetImageCalibMatrix(static_cast<void*>(dBack)), 0);
    EXPECT_EQ(std::memcmp(dBack, dHeadQ, sizeof(dBack)), 0);
    double dInUse[16];
    p->GetImageCalibMatrix(dInUse);
    EXPECT_NE(dInUse[0], 100.0);

    ASSERT_EQ(c->SetParallaxOffset(33), 0);
    EXPECT_EQ(Reg(0x300080), WordBytes({33}));
    // With bin mode off the normal offset takes effect at once: the register and the fixed
    // disparity in the device information both become 33.
    EXPECT_EQ(p->GetDeviceInfo()->nFixedDisparity, 33);
    int32_t nError = 1;
    EXPECT_EQ(c->GetParallaxOffset(&nError), 33);
    EXPECT_EQ(nError, 0);

    // C-mode set: written to the head, in use only in bin mode.
    EXPECT_TRUE(c->IsSupportCMode());
    double dC[16];
    for (int i = 0; i < 16; ++i) {
        // Negative values cannot be mistaken for those of the matrix in use, whose first element
        // is checked below.
        dC[i] = -1.0 - i;
    }
    ASSERT_EQ(c->SetCModeQMatrix(dC), 0);
    EXPECT_EQ(Reg(0x300200), DoubleBytes(dC, 16));
    p->GetImageCalibMatrix(dInUse);
    EXPECT_NE(dInUse[0], -1.0);
    ASSERT_EQ(c->GetCModeQMatrix(dBack), 0);
    EXPECT_EQ(std::memcmp(dBack, dC, sizeof(dC)), 0);
    ASSERT_EQ(c->SetCModeParallaxOffset(44), 0);
    // The offset 44 is stored for C-mode, but 33 stays in use while bin mode is off.
    EXPECT_EQ(p->GetDeviceInfo()->nFixedDisparity, 33);
    EXPECT_EQ(c->GetCModeParallaxOffset(&nError), 44);

    // Switching bin mode on brings in the C-mode offset stored earlier, so the disparity goes from
    // 33 to 44. From here the roles are reversed: 55 for the normal set changes nothing in use,
    // and 66 for the C-mode set counts at once.
    ASSERT_EQ(p->EnableBinMode(true), 0);
    EXPECT_EQ(p->GetDeviceInfo()->nFixedDisparity, 44);
    ASSERT_EQ(c->SetParallaxOffset(55), 0);  // the normal set waits for bin mode off
    EXPECT_EQ(p->GetDeviceInfo()->nFixedDisparity, 44);
    ASSERT_EQ(c->SetCModeParallaxOffset(66), 0);
    EXPECT_EQ(p->GetDeviceInfo()->nFixedDisparity, 66);
    // In bin mode the C-mode matrix is taken even when the head refuses it (long-standing).
    dC[0] = -42.0;
    m_pHead->Registers().Remove(0x300200);
    EXPECT_EQ(c->SetCModeQMatrix(dC), kSimErrNoRegister);
    p->GetImageCalibMatrix(dInUse);
    EXPECT_EQ(dInUse[0], -42.0);
}

TEST_F(CalibInterfaceTest, InverseRTIsRefusedWhileCapturing)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // The device learns that the head is streaming from this register when it reconnects; no
    // capture is started from the host.
    m_pHead->Registers().AddU32(0x200018, 1);  // the head streams
    ASSERT_EQ(p->ReConnectDevice(), 0);
    ASSERT_TRUE(p->IsCapturing());
    // Removes the writes made so far, so an empty list at the end means that both refused calls
    // stopped before the register.
    m_pHead->Registers().ClearWrites();
    double dRT[16] = {};
    EXPECT_EQ(Calib()->SetInverseRT(dRT), QXLD_E_BUSY);
    EXPECT_EQ(Calib()->ResetInverseRT(), QXLD_E_BUSY);
    EXPECT_TRUE(WritesTo(0x600088).empty());
}

// Uses the base configuration as it is, with capability 0x100 and neither of the bits that
// CalibInterfaceTest adds.
class NoCModeTest : public CalibDeviceTest {};

TEST_F(NoCModeTest, CModeOperationsNeedTheCapability)
{
    OpenDevice();
    IQxDeviceCalibInterface* c = static_cast<IQxDeviceCalibInterface*>(Dev());
    double d[16] = {};
    EXPECT_FALSE(c->IsSupportCMode());
    EXPECT_EQ(c->SetCModeQMatrix(d), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(c->GetCModeQMatrix(d), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(c->SetCModeParallaxOffset(1), QXLD_E_NOT_SUPPORTED);
    // The getter has no room for an error in its value, so it returns 0 and puts the code in
    // nError.
    int32_t nError = 0;
    EXPECT_EQ(c->GetCModeParallaxOffset(&nError), 0);
    EXPECT_EQ(nError, QXLD_E_NOT_SUPPORTED);
    // Refused setters must not reach the head, so neither register sees a write.
    EXPECT_TRUE(WritesTo(0x300200).empty());
    EXPECT_TRUE(WritesTo(0x300280).empty());
}

TEST_F(CalibInterfaceTest, CalibrationMapIsPreparedAndReleasedOnDemand)
{
    m_pHead->SeedShiftedCalibMaps(8, 4, -8, 0, false);
    // The calibration ROI register is already 1 when the device opens, so whether detection runs
    // raw depends on the map alone. Releasing the map makes IsRawDetectROI true and preparing it
    // makes it false again.
    m_pHead->Registers().AddU32(0x100090, 1);
    OpenDevice();
    IQxDeviceCalibInterface* c = Calib();
    c->ReleaseCalibMap();
    EXPECT_TRUE(c->IsRawDetectROI());
    c->PrepareCalibMap();
    EXPECT_FALSE(c->IsRawDetectROI());
    QxRef<IQxMapData> pMap;
    EXPECT_TRUE(Dev()->GetMapData(pMap.Out()));
}

TEST_F(CalibInterfaceTest, ConvertMatrixIsStoredThenUsed)
{
    OpenDevice();
    IQxDeviceCalibInterface* c = Calib();
    double dM[16];
    for (int i = 0; i < 16; ++i) {
        dM[i] = 0.25 * i;
    }
    ASSERT_EQ(c->SetConvertMatrix(dM), 0);
    double dBack[16] = {};
    c->GetConvertMatrix(dBack);
    EXPECT_EQ(std::memcmp(dBack, dM, sizeof(dM)), 0);
    // The 16 doubles are kept as three records of 6, 6 and 4 doubles: 48 + 48 + 32 = 128 bytes
    // under keys 14, 15 and 16. Joined in key order they give the matrix again.
    uint8_t byPieces[128] = {};
    ASSERT_EQ(StoreRead(14, byPieces, 48), 0);
    ASSERT_EQ(StoreRead(15, byPieces + 48, 48), 0);
    ASSERT_EQ(StoreRead(16, byPieces + 96, 32), 0);
    EXPECT_EQ(std::memcmp(byPieces, dM, sizeof(dM)), 0);

    // A store that fails leaves the matrix in use as it was.
    FailStoreWrites();
    // A zero matrix differs from dM, so it would be noticed if the failed call had taken it over.
    double dOther[16] = {};
    EXPECT_NE(c->SetConvertMatrix(dOther), 0);
    c->GetConvertMatrix(dBack);
    EXPECT_EQ(std::memcmp(dBack, dM, sizeof(dM)), 0);
}

TEST_F(CalibInterfaceTest, LeftEyeRecords)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    double dData[14];
    for (int i = 0; i < 14; ++i) {
        dData[i] = 3.0 * i + 0.5;
    }
    ASSERT_EQ(p->SaveLeftEyeCalibData(dData), 0);
    // Sized for the 4 x 4 matrices queried later; of this record only the 14 saved doubles are
    // compared.
    double dBack[16] = {};
    ASSERT_EQ(p->QueryLeftEyeCalibData(dBack), 0);
    EXPECT_EQ(std::memcmp(dBack, dData, sizeof(dData)), 0);
    uint8_t by[40];
    ASSERT_EQ(StoreRead(30, by, 24), 0);  // doubles 6..8
    EXPECT_EQ(std::memcmp(by, dData + 6, 24), 0);

    // The two matrices have opposite signs, so records mixed up between the two directions would
    // not compare equal.
    double dA[16];
    double dB[16];
    for (int i = 0; i < 16; ++i) {
        dA[i] = i;
        dB[i] = -i;
    }
    ASSERT_EQ(p->SaveLeftEye2StereoMatrix(dA), 0);
    ASSERT_EQ(p->SaveStereo2LeftEyeMatrix(dB), 0);
    ASSERT_EQ(p->QueryLeftEye2StereoMatrix(dBack), 0);
    EXPECT_EQ(std::memcmp(dBack, dA, sizeof(dA)), 0);
    ASSERT_EQ(p->QueryStereo2LeftEyeMatrix(dBack), 0);
    EXPECT_EQ(std::memcmp(dBack, dB, sizeof(dB)), 0);
    // Key 37 holds the last piece of the second matrix, doubles 12 to 15, which follow two pieces
    // of 6.
    ASSERT_EQ(StoreRead(37, by, 32), 0);
    EXPECT_EQ(std::memcmp(by, dB + 12, 32), 0);

    // Read back at the next open.
    ASSERT_EQ(p->EnableLeftEyeOrigin(true), 0);
    // The new device has nothing in memory from the first one, so the flag and the matrix must
    // come from the head's store. The pointer is taken again because the earlier device is
    // replaced.
    p = MakeDevice();
    ASSERT_EQ(p->Open(nullptr), 0);
    bool bOrigin = false;
    ASSERT_EQ(p->IsEnableLeftEyeOrigin(&bOrigin), 0);
    EXPECT_TRUE(bOrigin);
    ASSERT_EQ(p->QueryLeftEye2StereoMatrix(dBack), 0);
    EXPECT_EQ(std::memcmp(dBack, dA, sizeof(dA)), 0);
}

TEST_F(CalibInterfaceTest, FailedStoresKeepTheFlagAndMatrices)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    double dA[16];
    for (int i = 0; i < 16; ++i) {
        dA[i] = i + 1.0;
    }
    // Saved while the store still works, so there is a known matrix that the failed save below
    // must leave in place.
    ASSERT_EQ(p->SaveLeftEye2StereoMatrix(dA), 0);
    FailStoreWrites();
    EXPECT_NE(p->EnableLeftEyeOrigin(true), 0);
    // Starts as true, so the false checked below has to come from the query.
    bool bOrigin = true;
    ASSERT_EQ(p->IsEnableLeftEyeOrigin(&bOrigin), 0);
    EXPECT_FALSE(bOrigin);  // the flag follows the store, not the request
    double dOther[16] = {};
    EXPECT_NE(p->SaveLeftEye2StereoMatrix(dOther), 0);
    double dBack[16] = {};
    ASSERT_EQ(p->QueryLeftEye2StereoMatrix(dBack), 0);
    EXPECT_EQ(std::memcmp(dBack, dA, sizeof(dA)), 0);
    double dData[14] = {};
    EXPECT_NE(p->SaveLeftEyeCalibData(dData), 0);
}

}  // namespace
