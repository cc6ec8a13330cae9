// Trigger interface of the head device against the simulated head: every operation's
// register and value as the head saw them, the getters' rules, the strobe fallback register,
// and the encoder and camera-trigger counts.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "device_fixture.h"
#include "head/chain/trigger_interface.h"
#include "head/wire_bytes.h"
#include "support/log_capture.h"

namespace {

using qxtest::DeviceTest;

// Gives the four bytes a register holds, lowest byte first, so a recorded write can be compared as
// a whole vector: 120 becomes 78 00 00 00 in hex.
std::vector<uint8_t> U32(uint32_t n)
{
    std::vector<uint8_t> vet(4);
    QxWire::PutU32LE(vet.data(), n);
    return vet;
}

class TriggerTest : public DeviceTest {
protected:
    // Opening the device may itself send requests and write registers, so both records are cleared
    // afterwards and a test sees just its own traffic. The checks here are EXPECT because ASSERT
    // cannot be used in a function that returns a value. The cast yields null if the device lacks
    // the interface, so callers assert on the result before using it.
    IQxTriggerInterface* Open()
    {
        MakeDevice();
        EXPECT_EQ(Dev()->Open(nullptr), 0);
        Regs().ClearWrites();
        m_pHead->ClearRequests();
        // Callers reach the side interface by a cast from the device.
        return dynamic_cast<IQxTriggerInterface*>(static_cast<IQxDevice*>(m_pDevice.Get()));
    }
    CQxSimRegisterTable& Regs() { return m_pHead->Registers(); }
    // ASSERT_TRUE leaves only this helper when it fails; the calling test is marked failed but
    // goes on.
    void Poke(uint32_t nAddress, uint32_t nValue) { ASSERT_TRUE(Regs().Poke(nAddress, 0, U32(nValue))); }
};

TEST_F(TriggerTest, SettersWriteTheirRegisterAndValue)
{
    IQxTriggerInterface* p = Open();
    ASSERT_NE(p, nullptr);
    struct SCase {
        const char* szName;
        std::function<int()> fn;
        uint32_t nAddress;
        uint32_t nValue;
    };
    // Delay types 2 and 3 share register 0x400120, while type 9 has 0x400124 to itself. The
    // language turns 5 into true before the polarity setter is called, so the register must
    // receive 1, not 5.
    const std::vector<SCase> vetCases = {
        {"delay type 2", [&] { return p->SetTriggerDelay(2, 120); }, 0x400120, 120},
        {"delay type 3", [&] { return p->SetTriggerDelay(3, 130); }, 0x400120, 130},
        {"delay type 9", [&] { return p->SetTriggerDelay(9, 190); }, 0x400124, 190},
        {"polar 5 is 1", [&] { return p->SetTriggerPolar(static_cast<bool>(5)); }, 0x100050, 1},
        {"polar false", [&] { return p->SetTriggerPolar(false); }, 0x100050, 0},
        {"division", [&] { return p->SetTriggerDivCoe(7); }, 0x100064, 7},
        {"ignore ext", [&] { return p->IgnoreTriggerExtSignal(true); }, 0x100068, 1},
        {"hw ext enable", [&] { return p->EnableTriggerHwExtEn(true); }, 0x10006C, 1},
        {"soft ext enable", [&] { return p->GenerateTriggerSoftExtEn(true); }, 0x100070, 1},
        {"swap", [&] { return p->SwapTriggerSignal(true); }, 0x100074, 1},
        {"in-point signal", [&] { return p->SetEnInPointSignal(3); }, 0x1000D8, 3},
        {"strobe out mode", [&] { return p->SetStrobeTriggerOutMode(2); }, 0x1000F0, 2},
        {"trigger out on", [&] { return p->GenerateTriggerOutSignal(true); }, 0x1000F4, 1},
        {"debounce", [&] { return p->SetTriggerDebounce(40); }, 0x100124, 40},
    };
    for (const SCase& c : vetCases) {
        SCOPED_TRACE(c.szName);
        Regs().ClearWrites();
        EXPECT_EQ(c.fn(), 0);
        const std::vector<SQxSimRegWrite> vet = Regs().Writes();
        // The record was cleared just before the call, so a size of 1 proves that the setter wrote
        // once and touched no second register. It must be an ASSERT because the next lines index
        // the first entry; a failure here ends the test and the remaining cases do not run.
        ASSERT_EQ(vet.size(), 1u);
        EXPECT_EQ(vet[0].nAddress, c.nAddress);
        EXPECT_EQ(vet[0].vetData, U32(c.nValue));
    }
    // A type without a delay register never reaches the head.
    m_pHead->ClearRequests();
    Regs().ClearWrites();
    // An arbitrary start value: finding 77 again after the refused read shows that the output is
    // left alone on this error.
    int32_t nDelay = 77;
    EXPECT_EQ(p->SetTriggerDelay(4, 1), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(p->GetTriggerDelay(4, &nDelay), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(nDelay, 77);
    EXPECT_TRUE(m_pHead->Requests().empty());

    // The trigger command carries no payload.
    EXPECT_EQ(p->GenerateTriggerSignal(), 0);
    // The request record was still empty at the check above, so the one entry with command 16 must
    // come from this call.
    const auto vetTrigger = Seen(16);
    ASSERT_EQ(vetTrigger.size(), 1u);
    EXPECT_EQ(vetTrigger[0].nPayloadLength, 0u);
}

// Five registers get five different values, 11 to 15, so a getter that reads a neighbour's
// register shows up as a wrong number.
TEST_F(TriggerTest, GettersReadTheirRegisterByTheirRule)
{
    IQxTriggerInterface* p = Open();
    ASSERT_NE(p, nullptr);
    Poke(0x400120, 11);
    Poke(0x400124, 12);
    Poke(0x100064, 13);
    Poke(0x1000D8, 14);
    Poke(0x100124, 15);
    int32_t n = 0;
    // Reading follows the same mapping as writing: type 3 goes to 0x400120 and type 9 to 0x400124.
    EXPECT_EQ(p->GetTriggerDelay(3, &n), 0);
    EXPECT_EQ(n, 11);
    EXPECT_EQ(p->GetTriggerDelay(9, &n), 0);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(p->GetTriggerDivCoe(&n), 0);
    EXPECT_EQ(n, 13);
    EXPECT_EQ(p->GetEnInPointSignal(&n), 0);
    EXPECT_EQ(n, 14);
    EXPECT_EQ(p->GetTriggerDebounce(&n), 0);
    EXPECT_EQ(n, 15);

    // Polarity is true only for exactly 1; the flags read the lowest byte.
    int32_t nError = -5;
    // With 2 in the register the answer is false although the read worked. The error going from -5
    // to 0 is what tells this false from a failed read.
    Poke(0x100050, 2);
    EXPECT_FALSE(p->GetTriggerPolar(&nError));
    EXPECT_EQ(nError, 0);
    Poke(0x100050, 1);
    EXPECT_TRUE(p->GetTriggerPolar());
    // 0x100 is not zero as a word, but its lowest byte is 0, so the flag is false; 0x101 has
    // lowest byte 1 and gives true.
    Poke(0x100068, 0x100);
    EXPECT_FALSE(p->IsIgnoreTriggerExtSignal());
    Poke(0x100068, 0x101);
    EXPECT_TRUE(p->IsIgnoreTriggerExtSignal());
    Poke(0x10006C, 1);
    EXPECT_TRUE(p->IsEnableTriggerHwExtEn());
    Poke(0x100074, 1);
    EXPECT_TRUE(p->IsSwapTriggerSignal());
    bool b = false;
    Poke(0x1000F4, 1);
    EXPECT_EQ(p->IsTriggerOutOnSignal(&b), 0);
    EXPECT_TRUE(b);
    Poke(0x10021C, 0);
    // Preset to the opposite of the expected answer, so the check fails if the call succeeds
    // without writing the flag.
    b = true;
    EXPECT_EQ(p->HasTriggerSignalToCamera(&b), 0);
    EXPECT_FALSE(b);
    // Only the upper 16 bits are set here, so a test of the lower half alone would wrongly answer
    // false.
    Poke(0x10021C, 0x10000);
    EXPECT_EQ(p->HasTriggerSignalToCamera(&b), 0);
    EXPECT_TRUE(b);

    // A head without the register: the error comes back and the flag reads false.
    Regs().Remove(0x100074);
    // The register held 1 and read as true before it was removed, so this false comes from the
    // failed read.
    EXPECT_FALSE(p->IsSwapTriggerSignal(&nError));
    EXPECT_NE(nError, 0);
    EXPECT_FALSE(p->IsSupportBiPhaseEncoder());
}

TEST_F(TriggerTest, SwitchesLogTheirState)
{
    IQxTriggerInterface* p = Open();
    ASSERT_NE(p, nullptr);
    // The capture starts after Open, which keeps messages logged while opening out of the counts.
    // The digit ending each message is the state passed in.
    qxtest::LogCapture oLog;
    EXPECT_EQ(p->IgnoreTriggerExtSignal(true), 0);
    EXPECT_EQ(p->EnableTriggerHwExtEn(false), 0);
    EXPECT_EQ(oLog.Count("Ignore Ext Signal Status 1"), 1);
    EXPECT_EQ(oLog.Count("Enable Hardware Enable Status 0"), 1);
}

TEST_F(TriggerTest, StrobeOutModeFallsBackToTheOldRegisterForModesZeroAndOne)
{
    IQxTriggerInterface* p = Open();
    ASSERT_NE(p, nullptr);
    Regs().Remove(0x1000F0);  // an older head
    // Mode 2 must fail outright here. The loop below then makes sure that the failed call did not
    // leave a 2 in the old register on its way.
    EXPECT_NE(p->SetStrobeTriggerOutMode(2), 0);
    for (const SQxSimRegWrite& w : Regs().Writes()) {
        EXPECT_NE(w.nAddress, 0x100058u) << "mode 2 has no place in the old register";
    }
    Regs().ClearWrites();
    EXPECT_EQ(p->SetStrobeTriggerOutMode(1), 0);
    std::vector<uint8_t> vet;
    ASSERT_TRUE(Regs().Peek(0x100058, vet));
    EXPECT_EQ(vet, U32(1));
    int32_t nMode = -1;
    // The getter falls back as the setter does: 0x1000F0 is still absent, so the 1 just stored in
    // 0x100058 is the answer.
    EXPECT_EQ(p->GetStrobeTriggerOutMode(&nMode), 0);
    EXPECT_EQ(nMode, 1);

    // A newer head answers from its own register.
    Regs().AddU32(0x1000F0, 3);
    // The old register still holds 1, so reading 3 proves that the newer register wins when both
    // exist.
    EXPECT_EQ(p->GetStrobeTriggerOutMode(&nMode), 0);
    EXPECT_EQ(nMode, 3);
}

TEST_F(TriggerTest, CameraTriggerAndEncoderCounts)
{
    IQxTriggerInterface* p = Open();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetCameraTriggerEncoderData(nullptr), -1);

    // One word carries both counts, and each is reported times ten: the lower half 5 becomes 50
    // and the upper half 3 becomes 30.
    Poke(0x10021C, (3u << 16) | 5u);
    std::vector<uint8_t> vetStatus(12);
    // The first two encoders keep only their lower 16 bits, so 0xABCD1234 reads as 0x1234 and
    // 0x00015678 as 0x5678; the third uses all 32 bits.
    QxWire::PutU32LE(vetStatus.data(), 0xABCD1234);
    QxWire::PutU32LE(vetStatus.data() + 4, 0x00015678);
    QxWire::PutU32LE(vetStatus.data() + 8, 0x89ABCDEF);
    ASSERT_TRUE(Regs().Poke(0x1000E0, 0, vetStatus));
    SQxLdCameraTriggerEncoderData s{};
    EXPECT_EQ(p->GetCameraTriggerEncoderData(&s), 0);
    EXPECT_EQ(s.nCameraTriggerLow, 50u);
    EXPECT_EQ(s.nCameraTriggerHigh, 30u);
    EXPECT_EQ(s.nEncoder0, 0x1234u);
    EXPECT_EQ(s.nEncoder1, 0x5678u);
    EXPECT_EQ(s.nEncoder2, 0x89ABCDEFu);

    // The counts are written even when the encoder status cannot be read.
    Regs().Remove(0x1000E0);
    Poke(0x10021C, 1);
    // The encoder fields come first in this struct, so 7 is the old nEncoder0 and must survive,
    // while the low count becomes 1 times ten.
    SQxLdCameraTriggerEncoderData t{7, 8, 9, 0, 0};
    EXPECT_NE(p->GetCameraTriggerEncoderData(&t), 0);
    EXPECT_EQ(t.nCameraTriggerLow, 10u);
    EXPECT_EQ(t.nCameraTriggerHigh, 0u);
    EXPECT_EQ(t.nEncoder0, 7u);
    // And nothing is written when the counts cannot be read.
    Regs().Remove(0x10021C);
    SQxLdCameraTriggerEncoderData u{1, 2, 3, 4, 5};
    EXPECT_NE(p->GetCameraTriggerEncoderData(&u), 0);
    EXPECT_EQ(u.nCameraTriggerLow, 4u);
}

}  // namespace
