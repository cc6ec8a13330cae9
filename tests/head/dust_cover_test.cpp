// The dust cover driven by the camera servo, its settings, stored cover configurations and the
// automatic cover control settings, against the simulated head's servo.
#include <gtest/gtest.h>

#include <chrono>

#include "device_fixture.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_device_data_store.h"

namespace {

using qxtest::DeviceTest;

// Builds the list of servo targets a ramp is expected to write: nCount values starting at nFrom
// itself, each nStep after the one before, and then nLast. The result has nCount + 1 entries, so
// Ramp(200000, -37500, 4, 50000) gives 200000, 162500, 125000, 87500, 50000.
std::vector<uint32_t> Ramp(uint32_t nFrom, int32_t nStep, uint32_t nCount, uint32_t nLast)
{
    std::vector<uint32_t> vet;
    for (uint32_t i = 0; i < nCount; ++i) {
        // The sum is formed in signed 64 bits, so a negative step counts down from an unsigned
        // start.
        vet.push_back(static_cast<uint32_t>(static_cast<int64_t>(nFrom) + static_cast<int64_t>(nStep) * i));
    }
    vet.push_back(nLast);
    return vet;
}

class DustCoverTest : public DeviceTest {
protected:
    // Opens a new device against the fixture's head. The head outlives the device, so a second
    // call shows what the head kept. The records are cleared after the open, because the open
    // talks to the head too and the tests count just their own writes and requests.
    CQxXilinxTrellonDevice* OpenDevice()
    {
        MakeDevice();
        EXPECT_EQ(Dev()->Open(nullptr), 0);
        Regs().ClearWrites();
        m_pHead->ClearRequests();
        return Dev();
    }
    // A device opened with the servo installed, so open reads the head's servo block.
    CQxXilinxTrellonDevice* OpenInstalled(std::initializer_list<int32_t> lstBlock)
    {
        // The order matters: the first open stores the installed switch in the head, the block is
        // put in place next, and the second open finds both. The 24 bytes are six 32-bit words: a
        // leading 2, covered width, open width, speed cycle, move count and wait time.
        OpenDevice();
        EXPECT_EQ(Dev()->InstallServoMotor(true), 0);
        Regs().Add(0x530008, 24, QxWire::WordsLE(lstBlock));
        return OpenDevice();
    }
    CQxSimRegisterTable& Regs() { return m_pHead->Registers(); }
    // Keeps the order in which the writes arrived and includes writes the head refused, so its
    // size counts attempts, not successes.
    std::vector<SQxSimRegWrite> WritesTo(uint32_t nAddress)
    {
        std::vector<SQxSimRegWrite> vet;
        for (auto& w : Regs().Writes()) {
            if (w.nAddress == nAddress) {
                vet.push_back(w);
            }
        }
        return vet;
    }
    // Reads the servo block straight from the simulated register instead of asking the device,
    // which shows what really reached the head. A tail shorter than four bytes would be dropped.
    std::vector<int32_t> Block()
    {
        std::vector<uint8_t> vet;
        Regs().Peek(0x530008, vet);
        std::vector<int32_t> vetWords;
        for (size_t i = 0; i + 4 <= vet.size(); i += 4) {
            vetWords.push_back(static_cast<int32_t>(QxWire::GetU32LE(vet.data() + i)));
        }
        return vetWords;
    }
    // Counts the store write requests the head has seen since its request record was last cleared.
    size_t StoreWrites() { return Seen(keXilinxCmd_WriteDataArea).size(); }
    // Reads through the device's own store, so a test can look at the raw record under a key. The
    // result is the store's code, 0 for success.
    int StoreRead(uint32_t nKey, void* p, uint32_t n)
    {
        QxRef<IQxDeviceAppDataStore> pStore;
        Dev()->GetDeviceAppDataStore(pStore.Out());
        return pStore->ReadAppData(nKey, p, n);
    }
    // A short ramp: four steps without pauses.
    void QuickRamp()
    {
        // With the default widths four steps are 37500 apart: (200000 - 50000) / 4. A failing
        // ASSERT leaves just this helper, and the calling test runs on.
        ASSERT_EQ(Dev()->SetCameraServoMoveCount(4), 0);
        ASSERT_EQ(Dev()->SetCameraServoWaitTime(0), 0);
    }
};

TEST_F(DustCoverTest, CoveringWithTheDefaultsRampsUpAndPauses)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // The expected ramp below is computed from this start position, so it is checked first.
    ASSERT_EQ(m_pHead->Servo().Position(), 50000u);
    const auto tpStart = std::chrono::steady_clock::now();
    ASSERT_EQ(p->CoverCamera(true), 0);
    const auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tpStart);
    // The step is (200000 - 50000) / 100 = 1500. The hundred steps run from 50000 to 198500 and
    // the covered width follows as the 101st target.
    EXPECT_EQ(m_pHead->Servo().Targets(), Ramp(50000, 1500, 100, 200000));
    // Pauses of 10 ms shrinking to about 2 ms at the middle and back: about 0.6 s in all.
    EXPECT_GE(nMs.count(), 500);
    bool bCovered = false;
    ASSERT_EQ(p->IsCoverCamera(&bCovered), 0);
    EXPECT_TRUE(bCovered);
}

TEST_F(DustCoverTest, RampsStartWhereTheServoIs)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    QuickRamp();
    // Moves the servo directly, without a ramp, so the next call finds it at the covered width.
    ASSERT_EQ(p->SetCameraServoPlusWidth(200000), 0);
    ASSERT_EQ(p->CoverCamera(true), 0);  // already covered: one step and the target
    // The first entry is the direct move. The other two belong to CoverCamera, which has no
    // distance left to divide into four steps.
    EXPECT_EQ(m_pHead->Servo().Targets(), (std::vector<uint32_t>{200000, 200000, 200000}));
    ASSERT_EQ(p->CoverCamera(false), 0);
    const std::vector<uint32_t> vet = m_pHead->Servo().Targets();
    // Skips the three targets checked above. Going back the step is (50000 - 200000) / 4 = -37500,
    // starting from the present position.
    EXPECT_EQ(std::vector<uint32_t>(vet.begin() + 3, vet.end()), Ramp(200000, -37500, 4, 50000));
    // Starts as the opposite of the expected answer, so a call that leaves it untouched fails the
    // test.
    bool bCovered = true;
    ASSERT_EQ(p->IsCoverCamera(&bCovered), 0);
    EXPECT_FALSE(bCovered);
}

TEST_F(DustCoverTest, FailingStepEndsTheRampWithItsCode)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    QuickRamp();
    // The servo takes two more target writes and answers the third with -7.
    m_pHead->Servo().FailWritesAfter(2, -7);
    EXPECT_EQ(p->CoverCamera(true), -7);
    // Just the accepted targets are listed: the start 50000 and one step of 37500 further. The
    // refused 125000 is missing here but counts as a write below.
    EXPECT_EQ(m_pHead->Servo().Targets(), (std::vector<uint32_t>{50000, 87500}));
    EXPECT_EQ(WritesTo(0x530004).size(), 3u);  // the refused third, and nothing after it
    // Switches the failure off, to show that a ramp that broke off halfway does not block the next
    // one.
    m_pHead->Servo().FailWritesAfter(-1, 0);
    EXPECT_EQ(p->CoverCamera(true), 0);
}

TEST_F(DustCoverTest, UnusableServoBlocksAreRefusedWithoutMoving)
{
    struct SCase {
        const char* szName;
        std::initializer_list<int32_t> lstBlock;
    };
    // Words 1 and 2 are the covered and open widths and word 4 is the move count. The count
    // divides the distance into steps, so zero or a negative number gives no ramp, and the third
    // case has its covered width 40000 below the open width 50000.
    const SCase cases[] = {
        {"move count 0", {2, 200000, 50000, 2000000, 0, 10}},
        {"negative move count", {2, 200000, 50000, 2000000, -3, 10}},
        {"covered below open", {2, 40000, 50000, 2000000, 100, 10}},
    };
    for (const SCase& c : cases) {
        // The block comes from the head at open, so it never passes the checks in the setters.
        // CoverCamera has to check it again by itself.
        CQxXilinxTrellonDevice* p = OpenInstalled(c.lstBlock);
        EXPECT_EQ(p->CoverCamera(true), QXLD_E_INVALID_ARG) << c.szName;
        EXPECT_EQ(p->CoverCamera(false), QXLD_E_INVALID_ARG) << c.szName;
        // Both directions are refused before the first target, so the servo does not even get the
        // start position.
        EXPECT_TRUE(WritesTo(0x530004).empty()) << c.szName;
    }
}

TEST_F(DustCoverTest, ServoSettingsRefuseBadInputAndKeepTheBlock)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    struct SCase {
        const char* szName;
        int32_t nIndex;
        int32_t nWidth;
    };
    // Index 0 is the covered width and index 1 the open width. The third case is a valid number by
    // itself and fails against the open width of 50000 already held.
    const SCase cases[] = {
        {"index 2", 2, 100000}, {"index -1", -1, 100000}, {"covered below open", 0, 40000}, {"negative open", 1, -5},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(p->SetCameraServoStatusPlusWidth(c.nIndex, c.nWidth), QXLD_E_INVALID_ARG) << c.szName;
    }
    EXPECT_EQ(p->SetCameraServoMoveCount(0), QXLD_E_INVALID_ARG);
    EXPECT_EQ(p->SetCameraServoMoveCount(-1), QXLD_E_INVALID_ARG);
    // A refused setting must not send the block either, not even an unchanged one.
    EXPECT_TRUE(WritesTo(0x530008).empty());
    int32_t n = 0;
    EXPECT_EQ(p->GetCameraServoStatusPlusWidth(2, &n), QXLD_E_INVALID_ARG);
    EXPECT_EQ(p->GetCameraServoMoveCount(&n), 0);
    EXPECT_EQ(n, 100);
    int32_t nBlock[6];
    // Reads all six words from the device, to show that none of the refused calls left a partial
    // change behind.
    p->_GetServoParams(nBlock);
    EXPECT_EQ(std::vector<int32_t>(nBlock, nBlock + 6), (std::vector<int32_t>{2, 200000, 50000, 2000000, 100, 10}));
}

TEST_F(DustCoverTest, ServoSettingsReachTheHead)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // A width is checked against the other one in force at that moment, so the pair must be valid
    // after each call: 180000 over 50000 first, then 180000 over 60000.
    ASSERT_EQ(p->SetCameraServoStatusPlusWidth(0, 180000), 0);
    ASSERT_EQ(p->SetCameraServoStatusPlusWidth(1, 60000), 0);
    ASSERT_EQ(p->SetCameraServoSpeedCycle(1500000), 0);
    ASSERT_EQ(p->SetCameraServoWaitTime(7), 0);
    ASSERT_EQ(p->SetCameraServoMoveCount(50), 0);
    // The speed cycle goes to two places, a register of its own and word 3 of the block, and both
    // must agree.
    EXPECT_EQ(Regs().PeekU32(0x530000), 1500000u);
    EXPECT_EQ(Block(), (std::vector<int32_t>{2, 180000, 60000, 1500000, 50, 7}));
    int32_t n = 0;
    ASSERT_EQ(p->GetCameraServoStatusPlusWidth(1, &n), 0);
    EXPECT_EQ(n, 60000);
    ASSERT_EQ(p->GetCameraServoSpeedCycle(&n), 0);
    EXPECT_EQ(n, 1500000);
    ASSERT_EQ(p->GetCameraServoWaitTime(&n), 0);
    EXPECT_EQ(n, 7);

    // A refused speed register keeps the block.
    Regs().Remove(0x530000);
    // With its register gone the write fails and the head's error is returned. The getter must
    // still answer 1500000, so a new speed may be taken over just after the head accepted it.
    EXPECT_EQ(p->SetCameraServoSpeedCycle(900000), kSimErrNoRegister);
    ASSERT_EQ(p->GetCameraServoSpeedCycle(&n), 0);
    EXPECT_EQ(n, 1500000);

    ASSERT_EQ(p->SetCameraServoPola(1), 0);
    ASSERT_EQ(p->SetCameraServoDefaultPlusWidth(70000), 0);
    EXPECT_EQ(Regs().PeekU32(0x53000C), 1u);
    ASSERT_EQ(p->GetCameraServoDefaultPlusWidth(&n), 0);
    EXPECT_EQ(n, 70000);
}

TEST_F(DustCoverTest, ConfigurationsAreSavedAndApplied)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_EQ(p->SetCameraServoStatusPlusWidth(0, 190000), 0);
    ASSERT_EQ(p->SetCameraServoMoveCount(4), 0);
    ASSERT_EQ(p->SetCameraServoWaitTime(0), 0);
    ASSERT_EQ(p->SetCameraServoDefaultPlusWidth(60000), 0);
    // Type 1 is stored under key 26. The slots are consecutive, with type 0 at key 25 and type 2
    // at key 27.
    ASSERT_EQ(p->SaveDustCoverConfigType(1), 0);
    uint8_t byRecord[24];
    ASSERT_EQ(StoreRead(26, byRecord, 24), 0);
    // The record is the servo block without its leading word, followed by the default width. The
    // head's block has no place for that last value, so it must be saved separately.
    EXPECT_EQ(std::vector<uint8_t>(byRecord, byRecord + 24),
              QxWire::WordsLE({190000, 50000, 2000000, 4, 0, 60000}));
    int32_t nType = -1;
    ASSERT_EQ(p->QueryDustCoverConfigType(&nType), 0);
    EXPECT_EQ(nType, 1);

    // Other settings, then back to the saved ones; the uncovered servo moves to the open width.
    ASSERT_EQ(p->SetCameraServoStatusPlusWidth(1, 70000), 0);
    ASSERT_EQ(p->SetCameraServoDefaultPlusWidth(55000), 0);
    // Puts the servo at the open width now in force, so that applying the saved configuration has
    // a distance to move it.
    ASSERT_EQ(p->SetCameraServoPlusWidth(70000), 0);
    Regs().ClearWrites();
    ASSERT_EQ(p->ApplyDustCoverConfigType(1), 0);
    EXPECT_EQ(Block(), (std::vector<int32_t>{2, 190000, 50000, 2000000, 4, 0}));
    // Register addresses are names, not byte offsets. 0x530010 lies within 24 bytes of the block
    // at 0x530008, yet it holds the default width 60000 while the block's own third word is 50000.
    EXPECT_EQ(Regs().PeekU32(0x530010), 60000u);
    EXPECT_EQ(WritesTo(0x530000).size(), 1u);
    // The servo stood at 70000, so this position shows that applying a configuration also moves an
    // uncovered servo.
    EXPECT_EQ(m_pHead->Servo().Position(), 50000u);

    // No record under key 27: the store's code, nothing written.
    Regs().ClearWrites();
    EXPECT_NE(p->ApplyDustCoverConfigType(2), 0);
    EXPECT_TRUE(Regs().Writes().empty());
}

TEST_F(DustCoverTest, TypesOutsideTheThreeSlotsTouchNoStoredKey)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_EQ(p->EnableLeftEyeOrigin(true), 0);  // key 28, right after the three slots
    m_pHead->ClearRequests();
    Regs().ClearWrites();
    // Type 3 would land on key 28 and overwrite the switch stored above, and type -1 would land on
    // key 24, below the slots.
    for (int32_t nType : {3, 4, -1, -4, -100}) {
        EXPECT_EQ(p->SaveDustCoverConfigType(nType), QXLD_E_INVALID_ARG) << nType;
        EXPECT_EQ(p->ApplyDustCoverConfigType(nType), QXLD_E_INVALID_ARG) << nType;
    }
    EXPECT_EQ(StoreWrites(), 0u);
    EXPECT_TRUE(Regs().Writes().empty());
    // Zeroed first, so the 1 checked below must have come from the store.
    uint8_t byFlag[4] = {};
    ASSERT_EQ(StoreRead(28, byFlag, 4), 0);
    EXPECT_EQ(byFlag[0], 1);
}

TEST_F(DustCoverTest, IOControl)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    EXPECT_TRUE(p->IsSupportIOControl());
    ASSERT_EQ(p->EnableIOControl(true), 0);
    EXPECT_EQ(Regs().PeekU32(0x530018), 1u);
    bool bEnable = false;
    ASSERT_EQ(p->IsEnableIOControl(&bEnable), 0);
    EXPECT_TRUE(bEnable);
    ASSERT_EQ(p->EnableIOControl(false), 0);
    ASSERT_EQ(p->IsEnableIOControl(&bEnable), 0);
    EXPECT_FALSE(bEnable);
    ASSERT_EQ(p->SetIOControlDbcTh(25), 0);
    int32_t n = 0;
    ASSERT_EQ(p->GetIOControlDbcTh(&n), 0);
    EXPECT_EQ(n, 25);

    m_pHead->Servo().SetIOControlPresent(false);
    EXPECT_FALSE(p->IsSupportIOControl());
    // Reset to false, so that the true below can come just from the failed call.
    bEnable = false;
    EXPECT_EQ(p->IsEnableIOControl(&bEnable), kSimErrNoRegister);
    EXPECT_TRUE(bEnable);  // a failed read answers true
}

TEST_F(DustCoverTest, StoredSwitchesComeBackAtTheNextOpen)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    EXPECT_FALSE(p->IsEnableAutoCoverControl());
    ASSERT_EQ(p->EnableAutoCoverControl(true), 0);
    // The fields are the sleep step, the total wait and the tolerance, in that order. Three
    // different values would reveal a swap.
    const SQxAutoCoverControlParam sParam{100, 1000, 5};
    ASSERT_EQ(p->SetAutoCoverControlParam(&sParam), 0);
    ASSERT_EQ(p->InstallServoMotor(true), 0);
    EXPECT_TRUE(p->IsInstallServoMotor());

    // A new device on the same head: it can know the earlier settings just by reading them from
    // the head's store.
    p = OpenDevice();
    EXPECT_TRUE(p->IsEnableAutoCoverControl());
    SQxAutoCoverControlParam sBack{};
    p->GetAutoCoverControlParam(&sBack);
    EXPECT_EQ(sBack.nSleepStep, 100u);
    EXPECT_EQ(sBack.nTotalWait, 1000u);
    EXPECT_EQ(sBack.nTolerance, 5u);
    EXPECT_TRUE(p->IsInstallServoMotor());
    EXPECT_TRUE(p->IsSupportCoverCamera());

    // A failed store keeps the switches as they were.
    m_pHead->SetCommand(keXilinxCmd_WriteDataArea, [](const SQxSimPacket&, std::vector<uint8_t>&) { return kSimErrBadPayload; });
    EXPECT_NE(p->EnableAutoCoverControl(false), 0);
    // The value in memory may change just after the store took it. Otherwise the device would act
    // on a setting that is gone at the next open.
    EXPECT_TRUE(p->IsEnableAutoCoverControl());
    const SQxAutoCoverControlParam sOther{1, 2, 3};
    EXPECT_NE(p->SetAutoCoverControlParam(&sOther), 0);
    p->GetAutoCoverControlParam(&sBack);
    EXPECT_EQ(sBack.nSleepStep, 100u);
    EXPECT_NE(p->InstallServoMotor(false), 0);
    EXPECT_TRUE(p->IsInstallServoMotor());
}

TEST_F(DustCoverTest, SimulatedServoTravelsAtItsSpeed)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pHead->Servo().SetSpeed(100.0);  // 100 units a millisecond
    // The distance from 50000 to 150000 is 100000 units, which takes 1000 ms at this speed. The
    // call returns without waiting for the arrival.
    ASSERT_EQ(p->SetCameraServoPlusWidth(150000), 0);  // a second of travel
    const uint32_t nEarly = m_pHead->Servo().Position();
    // The elapsed time is not known exactly, so the position is checked against a range: not
    // before the start and not yet at the target.
    EXPECT_GE(nEarly, 50000u);
    EXPECT_LT(nEarly, 150000u);
    bool bCovered = true;
    ASSERT_EQ(p->IsCoverCamera(&bCovered), 0);
    EXPECT_FALSE(bCovered);
    // Five seconds is a generous limit for one second of travel. The wait ends as soon as the
    // target is reached.
    EXPECT_TRUE(qxtest::WaitUntil([&] { return m_pHead->Servo().Position() == 150000u; }, std::chrono::seconds(5)));
}

}  // namespace
