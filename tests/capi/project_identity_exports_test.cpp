// System projects and identity through the C interface: the frames' check orders and miss
// codes, command 202 and the identity registers at the simulated head, and the Dalbox
// rename's name buffer.
#include "capi/row_table.h"
#include "head/wire_bytes.h"
#include "sim/sim_update.h"

namespace project_identity_test {

using qxrows::Scratch;

// Resolve-only on the update interface: -80000 for everything else, before QxLd_Init too.
const std::vector<qxrows::SRow> kProjectRows = {
    QXROW(QxLd_SwitchSystemPrj, Result, -80000, -80000, -80000, 0, int (*)(void*, int), 1),
    QXROW(QxLd_GetCurrentSystemPrj, Result, -80000, -80000, -80000, 0, int (*)(void*)),
};
// By device kind: built-in head or box; a Trellon or Corvane head misses with -80000.
const std::vector<qxrows::SRow> kIdentityRows = {
    QXROW(QxLd_RenameDeviceName, Result, -60000, -79995, -80000, 0, int (*)(void*, const char*), "n"),
    QXROW(QxLd_SetDeviceID, Result, -60000, -79995, -80000, 0, int (*)(void*, const void*), Scratch(0)),
};
// Built-in heads only.
const std::vector<qxrows::SRow> kKestrinRows = {
    QXROW(QxLd_ResetDevice, Result, -60000, -79995, -80000, 0, int (*)(void*)),
    QXROW(QxLd_GetProjectType, Result, -60000, -79995, 0, 0, int (*)(void*)),
    QXROW(QxLd_GetSystemRuntime, Status, -60000, -79995, -79995, 0, double (*)(void*, int*), s),
    QXROW(QxLd_QueryChipInfo, Result, -60000, -79995, -80000, 0, int (*)(void*, int, float*, float*, float*), 1,
          reinterpret_cast<float*>(Scratch(0)), reinterpret_cast<float*>(Scratch(1)),
          reinterpret_cast<float*>(Scratch(2))),
    QXROW(QxLd_HasCalibToolCap, Result, 0, 0, 0, 0, bool (*)(void*)),
};

// Adds access to the payloads the simulated head received, so a test can check what was sent as
// well as what came back.
class ProjectIdentityExports : public qxadv::AdvancedExportTest {
protected:
    // Payloads of one command in the order they were recorded since the last ClearRequests.
    std::vector<std::vector<uint8_t>> Payloads(uint32_t nCommand)
    {
        std::vector<std::vector<uint8_t>> vet;
        for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
            if (r.nCommand == nCommand) {
                vet.push_back(r.vetPayload);
            }
        }
        return vet;
    }
};
// Has no head and never calls QxLd_Init, so the exports meet a library that is not initialised.
class ProjectIdentityBeforeInit : public qxtest::WorkDirTest {};

TEST_F(ProjectIdentityBeforeInit, EachRowReportsItsNoSdkCode)
{
    for (const auto* pRows : {&kProjectRows, &kIdentityRows, &kKestrinRows}) {
        qxrows::CheckRowsBeforeInit(*pRows);
    }
    int nCount = 5;
    // These two exports are in none of the tables, so their answers before init are checked by
    // hand.
    EXPECT_EQ(QxLd_GetSystemPrjArray(nullptr, &nCount), nullptr);
    EXPECT_EQ(QxLd_ResetDalboxDevice(nullptr), -60000);
}

TEST_F(ProjectIdentityExports, FramesOnEveryKindOfHandle)
{
    // The handles in braces are the kinds a table must refuse. The box is missing from the second
    // list because renaming and setting the ID work on it.
    qxrows::CheckRowFrames(kProjectRows, *m_pHead, {m_hDalbox, m_hTrellon, m_hCorvane});
    qxrows::CheckRowFrames(kIdentityRows, *m_pHead, {m_hTrellon, m_hCorvane});
    qxrows::CheckRowFrames(kKestrinRows, *m_pHead, {m_hDalbox, m_hTrellon, m_hCorvane});
    // A valid head is not reset either.
    EXPECT_EQ(QxLd_ResetDevice(m_hKestrin), -80000);
    // Null arguments: -59998 after the handle checks, before anything is sent.
    float f = 0;
    EXPECT_EQ(QxLd_RenameDeviceName(m_hKestrin, nullptr), -59998);
    EXPECT_EQ(QxLd_RenameDeviceName(m_hDalbox, nullptr), -59998);
    EXPECT_EQ(QxLd_SetDeviceID(m_hKestrin, nullptr), -59998);
    // One null among the three outputs is enough for the refusal.
    EXPECT_EQ(QxLd_QueryChipInfo(m_hKestrin, 1, &f, nullptr, &f), -59998);
    // Handle and outputs are all null, and the handle's code wins.
    EXPECT_EQ(QxLd_QueryChipInfo(nullptr, 1, nullptr, nullptr, nullptr), -79995);
    // An empty record shows that the refusals were decided on the host, including the -80000 for
    // resetting a valid head.
    EXPECT_TRUE(m_pHead->Requests().empty());
}

TEST_F(ProjectIdentityExports, SystemProjectsByCommand202)
{
    // Plays the head's side of command 202, with three projects of which number 1 is current.
    CQxSimUpdate oUpdate(*m_pHead);
    oUpdate.SetProjects({"Standard", "Seam", "Weld"}, 1);
    EXPECT_EQ(QxLd_GetCurrentSystemPrj(m_hKestrin), 1);
    ASSERT_EQ(QxLd_SwitchSystemPrj(m_hKestrin, 2), 0);
    // The new number is the sole argument the head receives; the next line asks the head again
    // instead of trusting the return code.
    EXPECT_EQ(oUpdate.LastArgs(5), (std::vector<uint32_t>{2}));
    EXPECT_EQ(QxLd_GetCurrentSystemPrj(m_hKestrin), 2);
    int nCount = 0;
    const char* p = QxLd_GetSystemPrjArray(m_hKestrin, &nCount);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(nCount, 3);
    // Names sit in cells of 64 bytes, so the third one starts at 2 * 64 = 128.
    EXPECT_STREQ(p + 128, "Weld");

    // A null count asks nothing; a failed command reports 0 and null.
    m_pHead->ClearRequests();
    EXPECT_EQ(QxLd_GetSystemPrjArray(m_hKestrin, nullptr), nullptr);
    EXPECT_TRUE(m_pHead->Requests().empty());
    oUpdate.SetProjectListError(-33);
    // Preset to 9 so that the 0 expected below must have been written by the call.
    nCount = 9;
    EXPECT_EQ(QxLd_GetSystemPrjArray(m_hKestrin, &nCount), nullptr);
    EXPECT_EQ(nCount, 0);
    const auto vetSent = Payloads(202);
    // One request since the clearing above: the null count sent nothing, and the failed command
    // was not repeated. Its first 32-bit word, 7, asks for the list.
    ASSERT_EQ(vetSent.size(), 1u);
    EXPECT_EQ(QxWire::GetU32LE(vetSent[0].data()), 7u);
    nCount = 9;
    EXPECT_EQ(QxLd_GetSystemPrjArray(m_hDalbox, &nCount), nullptr);
}

TEST_F(ProjectIdentityExports, RenameAndIDByDeviceKind)
{
    ASSERT_EQ(QxLd_RenameDeviceName(m_hKestrin, "Line 7"), 0);
    std::vector<uint8_t> vetName;
    // Looks at the register in the simulator itself, so the check does not depend on another
    // export.
    ASSERT_TRUE(Regs().Peek(0x1000B4, vetName));
    EXPECT_STREQ(reinterpret_cast<const char*>(vetName.data()), "Line 7");
    const uint8_t byID[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(QxLd_SetDeviceID(m_hKestrin, byID), 0);
    std::vector<uint8_t> vetID;
    ASSERT_TRUE(Regs().Peek(0x100030, vetID));
    // Comparing whole vectors checks the length too: the register holds these 16 bytes and nothing
    // after them.
    EXPECT_EQ(vetID, std::vector<uint8_t>(byID, byID + 16));

    // The box gets a zeroed 64-byte buffer with the name up to its end, at most 32 bytes.
    std::string strArgs;
    ASSERT_EQ(QxLd_RenameDeviceName(m_hDalbox, "Box"), 0);
    qxrows::FakeOp(qxrows::kDalboxLib, "RenameDeviceName", &strArgs);
    // The fake library reports its arguments as hex digits: 42 6f 78 is "Box", and 122 zeros are
    // the other 61 bytes of the 64.
    EXPECT_EQ(strArgs, "426f78" + std::string(122, '0'));
    const std::string strLong(40, 'x');
    ASSERT_EQ(QxLd_RenameDeviceName(m_hDalbox, strLong.c_str()), 0);
    qxrows::FakeOp(qxrows::kDalboxLib, "RenameDeviceName", &strArgs);
    std::string strExpected;
    for (int i = 0; i < 32; ++i) {
        strExpected += "78";
    }
    // The 40 characters are cut to 32 without an error: 32 times 78 for the letter x, then 64
    // zeros for the 32 cleared bytes.
    EXPECT_EQ(strArgs, strExpected + std::string(64, '0'));
    ASSERT_EQ(QxLd_SetDeviceID(m_hDalbox, byID), 0);
    qxrows::FakeOp(qxrows::kDalboxLib, "SetDeviceID", &strArgs);
    EXPECT_EQ(strArgs, "0102030405060708090a0b0c0d0e0f10");
    EXPECT_EQ(QxLd_RenameDeviceName(m_hTrellon, "T"), -80000);
}

TEST_F(ProjectIdentityExports, ReadingsOfTheHead)
{
    EXPECT_EQ(QxLd_GetProjectType(m_hDalbox), 0);
    // Chip 1 fills three floats; index 5 is refused.
    float fA = 0;
    float fB = 0;
    float fC = 0;
    ASSERT_EQ(QxLd_QueryChipInfo(m_hKestrin, 1, &fA, &fB, &fC), 0);
    std::vector<uint8_t> vetChip;
    ASSERT_TRUE(Regs().Peek(0x220000, vetChip));
    float fExpected[3];
    // The expected values are the first 12 bytes of the chip's register. Exact comparison is right
    // because the floats are carried over bit by bit.
    std::memcpy(fExpected, vetChip.data(), 12);
    EXPECT_EQ(fA, fExpected[0]);
    EXPECT_EQ(fB, fExpected[1]);
    EXPECT_EQ(fC, fExpected[2]);
    EXPECT_EQ(QxLd_QueryChipInfo(m_hKestrin, 5, &fA, &fB, &fC), -80000);
    EXPECT_EQ(QxLd_QueryChipInfo(m_hDalbox, 1, &fA, &fB, &fC), -80000);

    // Run time: the double of register 0x700024; a failed read 0.0 with status 0.
    const double dRun = 12345.5;
    // 12345.5 has an exact binary form and is copied as raw bytes, so the result can be compared
    // for equality.
    std::vector<uint8_t> vetRun(8);
    std::memcpy(vetRun.data(), &dRun, 8);
    ASSERT_TRUE(Regs().Poke(0x700024, 0, vetRun));
    int nStatus = 5;
    EXPECT_EQ(QxLd_GetSystemRuntime(m_hKestrin, &nStatus), dRun);
    EXPECT_EQ(nStatus, 0);
    // Without the register the read fails. The status is set to 5 again first, so the 0 must come
    // from the call.
    Regs().Remove(0x700024);
    nStatus = 5;
    EXPECT_EQ(QxLd_GetSystemRuntime(m_hKestrin, &nStatus), 0.0);
    EXPECT_EQ(nStatus, 0);

    // Capability bit 0.
    Poke(0x700074, 0x5);
    EXPECT_TRUE(QxLd_HasCalibToolCap(m_hKestrin));
    // 0x5 has bits 0 and 2 set, 0x4 only bit 2. The value is still not zero, so a check for any
    // set bit would wrongly answer true here.
    Poke(0x700074, 0x4);
    EXPECT_FALSE(QxLd_HasCalibToolCap(m_hKestrin));
    EXPECT_FALSE(QxLd_HasCalibToolCap(m_hDalbox));
}

// The box library's reset entry with the host's argument and the SDK's pools.
TEST_F(ProjectIdentityExports, DalboxResetEntry)
{
    // Fetched from the fake box library; it returns how many resets were made and hands out the
    // pointers of the last one.
    auto fnLast = Hook<int (*)(void**, void**, void**)>(qxrows::kDalboxLib, "QxFakeLastReset");
    ASSERT_NE(fnLast, nullptr);
    int nArgument = 0;
    // The count is compared with its earlier value, as the fake may have seen resets before this
    // test.
    const int nBefore = fnLast(nullptr, nullptr, nullptr);
    EXPECT_EQ(QxLd_ResetDalboxDevice(&nArgument), 0);
    void* pHost = nullptr;
    void* pSurfaces = nullptr;
    void* pMemory = nullptr;
    EXPECT_EQ(fnLast(&pHost, &pSurfaces, &pMemory), nBefore + 1);
    // The host's pointer has to arrive unchanged, while the two pools are supplied by the SDK and
    // need only be present.
    EXPECT_EQ(pHost, &nArgument);
    EXPECT_NE(pSurfaces, nullptr);
    EXPECT_NE(pMemory, nullptr);
}

}  // namespace project_identity_test
