// The embedded side and stream switches through the C interface: every frame's check order
// and miss codes, the commands and registers that reach the simulated head, and the sizes
// that never reach it.
#include "capi/row_table.h"
#include "head/wire_bytes.h"
#include "sim/sim_coal.h"
#include "sim/sim_update.h"

namespace embedded_test {

using qxrows::Scratch;

using FnHandleBool = int (*)(void*, bool);
using FnData = int (*)(void*, const void*, unsigned);
using FnCoal = int (*)(void*, int, const void*, int);
using FnCoalGet = int (*)(void*, int, void*, int);
using FnFlagStatus = bool (*)(void*, int*);

// The built-in head's rows: every other kind misses with -79995.
const std::vector<qxrows::SRow> kKestrinRows = {
    QXROW(QxLd_ActivePetaLinux, Result, -60000, -79995, -79995, 0, FnHandleBool, true),
    QXROW(QxLd_EnablePetaLinux, Result, -60000, -79995, -79995, 0, FnHandleBool, true),
    QXROW(QxLd_ActivePSChannel, Result, -60000, -79995, -79995, 0, FnHandleBool, true),
    QXROW(QxLd_SendDataToPeta, Result, -60000, -79995, -79995, 0, FnData, Scratch(0), 4u),
    QXROW(QxLd_SendCustomDataToPS, Result, -60000, -79995, -79995, 0, FnData, Scratch(0), 4u),
    QXROW(QxLd_SendCoalSpecialCommand, Result, -60000, -79995, -79995, 0, FnCoal, 1, Scratch(0), 4),
    QXROW(QxLd_GetCoalSpecialCommand, Result, -60000, -79995, -79995, 0, FnCoalGet, 1, Scratch(0), 64),
    QXROW(QxLd_DisableStreamData, Result, -60000, -79995, -79995, 0, FnHandleBool, true),
    QXROW(QxLd_EnableOutputLaserLine, Result, -60000, -79995, -79995, 0, FnHandleBool, true),
    QXROW(QxLd_EnableOutputCoalData, Result, -60000, -79995, -79995, 0, FnHandleBool, true),
    // Flags: false on every miss, the status left to the device (untouched here).
    QXROW(QxLd_IsDisableStreamData, Result, 0, 0, 0, 0, FnFlagStatus, s),
    QXROW(QxLd_IsEnableOutputLaserLine, Result, 0, 0, 0, 0, FnFlagStatus, s),
    QXROW(QxLd_IsEnableOutputCoalData, Result, 0, 0, 0, 0, FnFlagStatus, s),
    QXROW(QxLd_QueryStreamStatus, Result, 0, 0, 0, 0, bool (*)(void*)),
    QXROW(QxLd_IsOnlyResult, Status, -60000, -79995, -79995, 0, FnFlagStatus, s),
};
// Trellon-family rows (the box misses with -80000).
const std::vector<qxrows::SRow> kTrellonRows = {
    QXROW(QxLd_SetCustomCommand, Result, -60000, -79995, -80000, 0, int (*)(void*, uint16_t, uint16_t, unsigned), 1,
          2, 3u),
    QXROW(QxLd_GetCustomCommand, Result, -60000, -79995, -80000, 0, int (*)(void*, uint16_t, uint16_t, void*), 1, 2,
          Scratch(0)),
    QXROW(QxLd_SetDeviceTriggerN, Result, -60000, -79995, -80000, 0, int (*)(void*, unsigned, unsigned), 1u, 2u),
};
// Trellon-direct: no SDK test; a missing SDK, a null or an unknown handle, a box: -79995.
const std::vector<qxrows::SRow> kDirectRows = {
    QXROW(QxLd_SetSPICustomData, Result, -79995, -79995, -79995, 0, FnData, Scratch(0), 4u),
    QXROW(QxLd_EnableHeartBeat, Result, -79995, -79995, -79995, 0, int (*)(void*, bool, bool, unsigned, int), true,
          false, 3u, 4),
    QXROW(QxLd_EnableStreamListener, Result, -79995, -79995, -79995, 0, int (*)(void*, bool, unsigned), true, 5u),
    QXROW(QxLd_EnableCheckTriggerStatus, Result, -79995, -79995, -79995, 0, FnHandleBool, true),
};
// Box rows: the others miss with -80000.
const std::vector<qxrows::SRow> kDalboxRows = {
    QXROW(QxLd_SetDalboxDebugCode, Result, -60000, -79995, -80000, 0, int (*)(void*, double), 2.5),
    QXROW(QxLd_SetDalboxLogType, Result, -60000, -79995, -80000, 0, int (*)(void*, unsigned), 3u),
};
// Kept apart from the other tables because a Trellon head and a box both take the gap, so
// FramesOnEveryKindOfHandle has no foreign kind to list for it.
const std::vector<qxrows::SRow> kGapRows = {
    QXROW(QxLd_SetDeviceGap, Result, -60000, -79995, -80000, 0, int (*)(void*, uint16_t), 9),
};

class EmbeddedExports : public qxadv::AdvancedExportTest {
protected:
    std::vector<uint32_t> Commands(uint32_t nCommand)
    {
        std::vector<uint32_t> vet;
        for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
            if (r.nCommand == nCommand) {
                vet.push_back(r.nPayloadLength);
            }
        }
        return vet;
    }
};
class EmbeddedBeforeInit : public qxtest::WorkDirTest {};

TEST_F(EmbeddedBeforeInit, EachRowReportsItsNoSdkCode)
{
    // A new table has to be added here and in FramesOnEveryKindOfHandle to be checked both without
    // and with an SDK.
    for (const auto* pRows : {&kKestrinRows, &kTrellonRows, &kDirectRows, &kDalboxRows, &kGapRows}) {
        qxrows::CheckRowsBeforeInit(*pRows);
    }
    // Starting from 1 shows that the flag getter leaves the status alone: a written 0 or error
    // code would change it.
    int nStatus = 1;
    EXPECT_FALSE(QxLd_IsDisableStreamData(nullptr, &nStatus));
    EXPECT_EQ(nStatus, 1);
    // The Trellon-direct exports make no SDK test, so the null handle gives -79995 here, where a
    // row such as QxLd_SetCustomCommand gives -60000.
    EXPECT_EQ(QxLd_EnableHeartBeat(nullptr, true, true, 1, 1), -79995);
}

TEST_F(EmbeddedExports, FramesOnEveryKindOfHandle)
{
    // The last argument lists the handles whose kind must miss, so a row's own kind stays out of
    // it. The built-in head is not in the lists of the two Trellon tables; its answers are checked
    // in SiblingOperationsByKind.
    qxrows::CheckRowFrames(kKestrinRows, *m_pHead, {m_hDalbox, m_hTrellon, m_hCorvane});
    qxrows::CheckRowFrames(kTrellonRows, *m_pHead, {m_hDalbox});
    qxrows::CheckRowFrames(kDirectRows, *m_pHead, {m_hDalbox});
    qxrows::CheckRowFrames(kDalboxRows, *m_pHead, {m_hKestrin, m_hTrellon, m_hCorvane});
    qxrows::CheckRowFrames(kGapRows, *m_pHead, {});
    int nStatus = 1;
    EXPECT_FALSE(QxLd_IsEnableOutputCoalData(m_hDalbox, &nStatus));
    EXPECT_EQ(nStatus, 1) << "a flag that misses leaves the status alone";
}

// The operations only the sibling libraries implement: the built-in head refuses them, a box
// has no Trellon interface, the fake Trellon head takes the arguments as they came.
TEST_F(EmbeddedExports, SiblingOperationsByKind)
{
    // The built-in head gives -80000 even for QxLd_EnableHeartBeat, whose table row misses with
    // -79995: the handle is accepted and the operation is refused. The request log stays empty, so
    // a refusal sends nothing.
    EXPECT_EQ(QxLd_SetCustomCommand(m_hKestrin, 1, 2, 3), -80000);
    EXPECT_EQ(QxLd_SetCustomCommand(m_hDalbox, 1, 2, 3), -80000);
    EXPECT_EQ(QxLd_EnableHeartBeat(m_hKestrin, true, false, 9, 10), -80000);
    EXPECT_EQ(QxLd_SetDeviceGap(m_hKestrin, 5), -80000);
    EXPECT_TRUE(m_pHead->Requests().empty());

    std::string strArgs;
    // The fake Trellon head answers 7, so a 7 here is its own result coming back unchanged. The
    // last two arguments have their top bit set to catch a signed conversion: 0xABCD must arrive
    // as 43981, not -21555, and 0xFFFFFFF0 as 4294967280, not -16.
    EXPECT_EQ(QxLd_SetCustomCommand(m_hTrellon, 0x1234, 0xABCD, 0xFFFFFFF0u), 7);
    EXPECT_EQ(qxrows::FakeOp(qxrows::kTrellonLib, "SetCustomCommand", &strArgs), 1);
    EXPECT_EQ(strArgs, "4660,43981,4294967280");
    uint32_t nOut = 0;
    EXPECT_EQ(QxLd_GetCustomCommand(m_hTrellon, 3, 4, &nOut), 7);
    EXPECT_EQ(nOut, 0xC0FFEEu);
    // 3000000000 does not fit a signed 32-bit int while -5 needs a signed type, so the pair shows
    // that neither argument changes its signedness on the way.
    EXPECT_EQ(QxLd_EnableHeartBeat(m_hTrellon, true, false, 3000000000u, -5), 7);
    qxrows::FakeOp(qxrows::kTrellonLib, "EnableHeartBeat", &strArgs);
    EXPECT_EQ(strArgs, "1,0,3000000000,-5");
    EXPECT_EQ(QxLd_EnableStreamListener(m_hTrellon, true, 12), 7);
    qxrows::FakeOp(qxrows::kTrellonLib, "EnableStreamListener", &strArgs);
    EXPECT_EQ(strArgs, "1,12");
    const uint8_t bySpi[2] = {0x5A, 1};
    // The fake logs the first byte and the length: 0x5A is 90, so "90,2" shows that the pointer
    // led to the caller's bytes.
    EXPECT_EQ(QxLd_SetSPICustomData(m_hTrellon, bySpi, 2), 7);
    qxrows::FakeOp(qxrows::kTrellonLib, "SetSPICustomData", &strArgs);
    EXPECT_EQ(strArgs, "90,2");
    EXPECT_EQ(QxLd_EnableCheckTriggerStatus(m_hTrellon, true), 7);
    EXPECT_EQ(QxLd_SetDeviceTriggerN(m_hTrellon, 8, 9), 7);
    qxrows::FakeOp(qxrows::kTrellonLib, "SetDeviceTriggerN", &strArgs);
    EXPECT_EQ(strArgs, "8,9");

    // The gap: a Trellon-family device first, a box only as the fallback.
    EXPECT_EQ(QxLd_SetDeviceGap(m_hTrellon, 300), 7);
    qxrows::FakeOp(qxrows::kTrellonLib, "SetDeviceGap", &strArgs);
    EXPECT_EQ(strArgs, "300");
    // FakeOp returns how many calls the fake has seen. Taking the count first lets the check below
    // ask for exactly one more, whatever earlier calls there were.
    const int nBoxGaps = qxrows::FakeOp(qxrows::kDalboxLib, "SetDeviceGap");
    EXPECT_EQ(QxLd_SetDeviceGap(m_hDalbox, 301), 0);
    EXPECT_EQ(qxrows::FakeOp(qxrows::kDalboxLib, "SetDeviceGap", &strArgs), nBoxGaps + 1);
    EXPECT_EQ(strArgs, "301");
    EXPECT_EQ(QxLd_SetDalboxDebugCode(m_hDalbox, 2.25), 0);
    qxrows::FakeOp(qxrows::kDalboxLib, "SetDebugCode", &strArgs);
    EXPECT_EQ(strArgs, "2.25");
    EXPECT_EQ(QxLd_SetDalboxLogType(m_hDalbox, 4000000000u), 0);
    qxrows::FakeOp(qxrows::kDalboxLib, "SetLogType", &strArgs);
    EXPECT_EQ(strArgs, "4000000000");
}

TEST_F(EmbeddedExports, EmbeddedLinuxCommandsReachTheHead)
{
    CQxSimUpdate oUpdate(*m_pHead);
    ASSERT_EQ(QxLd_ActivePetaLinux(m_hKestrin, true), 0);
    ASSERT_EQ(QxLd_EnablePetaLinux(m_hKestrin, false), 0);
    // Both exports land in the same activation list, in call order, with the bool sent as 1 or 0.
    EXPECT_EQ(oUpdate.PetaActivations(), (std::vector<uint32_t>{1, 0}));
    ASSERT_EQ(QxLd_ActivePSChannel(m_hKestrin, true), 0);
    EXPECT_EQ(oUpdate.PSChannel().vetActivations, (std::vector<uint32_t>{1}));
    const uint8_t byBlock[5] = {9, 8, 7, 6, 5};
    ASSERT_EQ(QxLd_SendDataToPeta(m_hKestrin, byBlock, 5), 0);
    ASSERT_EQ(oUpdate.PetaData().size(), 1u);
    EXPECT_EQ(oUpdate.PetaData()[0], std::vector<uint8_t>(byBlock, byBlock + 5));
}

// 0x500000 bytes: begin, pieces of 0x200000, 0x200000 and 0x100000 at 0, 0x200000 and
// 0x400000, end; the head holds the bytes as sent.
TEST_F(EmbeddedExports, CustomDataGoesInPiecesAtTheirOffsets)
{
    CQxSimUpdate oUpdate(*m_pHead);
    std::vector<uint8_t> vetData(0x500000);
    for (size_t i = 0; i < vetData.size(); ++i) {
        // The pattern differs between pieces. i * 7 repeats every 256 bytes and i >> 16 adds one
        // for each 0x10000, so the pieces start with 0, 32 and 64; swapped or misplaced pieces
        // would fail the final comparison.
        vetData[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
    }
    ASSERT_EQ(QxLd_SendCustomDataToPS(m_hKestrin, vetData.data(), static_cast<unsigned>(vetData.size())), 0);
    const SQxSimPSChannel s = oUpdate.PSChannel();
    // Item 1 opens the transfer, 2 carries a piece and 3 closes it. Two full pieces of 0x200000
    // leave 0x100000 for the third, and each offset is the sum of the sizes before it.
    EXPECT_EQ(s.vetItems, (std::vector<uint32_t>{1, 2, 2, 2, 3}));
    EXPECT_EQ(s.nTotal, 0x500000u);
    EXPECT_EQ(s.vetPieceSizes, (std::vector<uint32_t>{0x200000, 0x200000, 0x100000}));
    EXPECT_EQ(s.vetPieceOffsets, (std::vector<uint32_t>{0, 0x200000, 0x400000}));
    EXPECT_EQ(s.vetData, vetData);
    // No data: begin and end only.
    ASSERT_EQ(QxLd_SendCustomDataToPS(m_hKestrin, nullptr, 0), 0);
    // The list holds only this transfer's items, so it starts afresh with each one. The null
    // pointer is accepted because the size is 0.
    EXPECT_EQ(oUpdate.PSChannel().vetItems, (std::vector<uint32_t>{1, 3}));
}

TEST_F(EmbeddedExports, CoalCommandsCarryTheCodeAndData)
{
    CQxSimCoal oCoal(*m_pHead);
    const uint8_t byData[3] = {0xAA, 0xBB, 0xCC};
    // The code goes first as four little-endian bytes, then the data: 0x11223344 becomes 44 33 22
    // 11, followed by AA BB CC.
    ASSERT_EQ(QxLd_SendCoalSpecialCommand(m_hKestrin, 0x11223344, byData, 3), 0);
    // Null data is allowed with length 0, and the head then gets the four code bytes alone.
    ASSERT_EQ(QxLd_SendCoalSpecialCommand(m_hKestrin, 5, nullptr, 0), 0);
    const std::vector<uint8_t> vetReply = {1, 2, 3, 4, 5, 6};
    oCoal.SetReply(77, vetReply);
    uint8_t byOut[16];
    // The 0xEE fill marks bytes the call did not write. The capacity of 6 equals the reply's
    // length, so byOut[6] shows that copying stops there.
    std::memset(byOut, 0xEE, sizeof(byOut));
    ASSERT_EQ(QxLd_GetCoalSpecialCommand(m_hKestrin, 77, byOut, 6), 0);
    EXPECT_EQ(std::vector<uint8_t>(byOut, byOut + 6), vetReply);
    EXPECT_EQ(byOut[6], 0xEE);
    const auto vetLog = oCoal.Log();
    // A query is logged too, with its code and no data; the capacity is not among the logged
    // bytes.
    ASSERT_EQ(vetLog.size(), 3u);
    EXPECT_EQ(vetLog[0], (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(vetLog[1], (std::vector<uint8_t>{5, 0, 0, 0}));
    EXPECT_EQ(vetLog[2], (std::vector<uint8_t>{77, 0, 0, 0}));

    // A reply bigger than the room: the command's code, the buffer untouched.
    std::memset(byOut, 0xEE, sizeof(byOut));
    EXPECT_EQ(QxLd_GetCoalSpecialCommand(m_hKestrin, 77, byOut, 5), 0);
    EXPECT_EQ(byOut[0], 0xEE);
    // Null is accepted with capacity 0; with capacity 4 it gives -59998, as
    // BadSizesNeverReachTheHead shows.
    EXPECT_EQ(QxLd_GetCoalSpecialCommand(m_hKestrin, 77, nullptr, 0), 0);
    // A refusing head's code comes back.
    oCoal.SetReply(78, {}, -42);
    EXPECT_EQ(QxLd_GetCoalSpecialCommand(m_hKestrin, 78, byOut, 16), -42);
    // Two sends and four queries: the ones with too little room or a refusing head are logged as
    // well, so they did reach the head.
    EXPECT_EQ(oCoal.Log().size(), 6u);
}

// Negative sizes, and null buffers with a positive size: -59998 before the head hears of it.
TEST_F(EmbeddedExports, BadSizesNeverReachTheHead)
{
    CQxSimCoal oCoal(*m_pHead);
    const uint8_t by[4] = {};
    uint8_t byOut[4] = {};
    // The lambdas capture by reference and run in the loop below, while the buffers are still
    // alive. A length of 0x7FFFFFFF is itself under 2^31 but becomes 0x80000003 with the four code
    // bytes in front. The buffers have four bytes, so the huge sizes must be refused before the
    // data is read.
    const struct {
        const char* szCase;
        std::function<int()> fn;
    } kCases[] = {
        {"coal send, negative length", [&] { return QxLd_SendCoalSpecialCommand(m_hKestrin, 1, by, -1); }},
        {"coal send, null data", [&] { return QxLd_SendCoalSpecialCommand(m_hKestrin, 1, nullptr, 4); }},
        {"coal send, length past 2^31", [&] { return QxLd_SendCoalSpecialCommand(m_hKestrin, 1, by, 0x7FFFFFFF); }},
        {"coal query, negative capacity", [&] { return QxLd_GetCoalSpecialCommand(m_hKestrin, 1, byOut, -4); }},
        {"coal query, null reply", [&] { return QxLd_GetCoalSpecialCommand(m_hKestrin, 1, nullptr, 4); }},
        {"peta data, null", [&] { return QxLd_SendDataToPeta(m_hKestrin, nullptr, 4); }},
        {"peta data, past 2^31", [&] { return QxLd_SendDataToPeta(m_hKestrin, by, 0x80000000u); }},
        {"custom data, null", [&] { return QxLd_SendCustomDataToPS(m_hKestrin, nullptr, 4); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szCase);
        EXPECT_EQ(c.fn(), -59998);
    }
    EXPECT_TRUE(m_pHead->Requests().empty());
    EXPECT_TRUE(oCoal.Log().empty());
}

TEST_F(EmbeddedExports, StreamSwitchesAndTheirReadings)
{
    // Each setter is paired with its reader and the register both use. For the first switch 1
    // means disabled, so the bool is stored as passed, without inversion.
    const struct {
        uint32_t nRegister;
        int (*fnSet)(QxLdDeviceHandle, QxLdBool);
        QxLdBool (*fnIs)(QxLdDeviceHandle, int*);
    } kSwitches[] = {
        {0x110000, QxLd_DisableStreamData, QxLd_IsDisableStreamData},
        {0x1000AC, QxLd_EnableOutputLaserLine, QxLd_IsEnableOutputLaserLine},
        {0x1000B0, QxLd_EnableOutputCoalData, QxLd_IsEnableOutputCoalData},
    };
    for (const auto& c : kSwitches) {
        SCOPED_TRACE(c.nRegister);
        ASSERT_EQ(c.fnSet(m_hKestrin, true), 0);
        EXPECT_EQ(Regs().PeekU32(c.nRegister), 1u);
        int nStatus = 5;
        EXPECT_TRUE(c.fnIs(m_hKestrin, &nStatus));
        EXPECT_EQ(nStatus, 0);
        ASSERT_EQ(c.fnSet(m_hKestrin, false), 0);
        EXPECT_EQ(Regs().PeekU32(c.nRegister), 0u);
        EXPECT_FALSE(c.fnIs(m_hKestrin, nullptr));
        // A failed read: false, the read's code in the status.
        Regs().Remove(c.nRegister);
        // Reset to 0 so that a non-zero value can only come from the failed read. The false alone
        // would be ambiguous, since a switch that is off reads false too.
        nStatus = 0;
        EXPECT_FALSE(c.fnIs(m_hKestrin, &nStatus));
        EXPECT_NE(nStatus, 0);
    }
    // This reading has no status parameter; it is false until 0x200018 holds 1.
    EXPECT_FALSE(QxLd_QueryStreamStatus(m_hKestrin));
    Poke(0x200018, 1);
    EXPECT_TRUE(QxLd_QueryStreamStatus(m_hKestrin));
    int nStatus = 5;
    Poke(0x220040, 1);
    EXPECT_TRUE(QxLd_IsOnlyResult(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);
    // The register read fails: false, and the status still reports only the frame.
    Regs().Remove(0x220040);
    nStatus = 5;
    // In contrast to the three switches, a failed read looks the same as a clear flag here: false
    // with status 0. A non-zero status comes from the handle checks, such as -79995 for a null
    // handle.
    EXPECT_FALSE(QxLd_IsOnlyResult(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);
}

}  // namespace embedded_test
