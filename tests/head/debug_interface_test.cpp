// The debug interface of a head against the simulated head: command 200 records, debug
// memory transfers, log data, swing log, switches, registers, and transfers of two threads.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "support/log_capture.h"
#include "head/chain/device_debug_interface.h"
#include "head/features/xilinx_device_debug_interface.h"
#include "head/wire_bytes.h"
#include "head/xilinx_eye_cmd_executer.h"

namespace {

// Splits a payload into little-endian 32-bit words, the form the tests compare. A tail of one to
// three bytes is dropped: a write piece of 16 header bytes and 1 data byte gives four words, so
// checks of such a tail have to use nPayloadLength.
std::vector<uint32_t> WordsOf(const SQxSimRequestRecord& r)
{
    std::vector<uint32_t> vet;
    for (size_t i = 0; i + 4 <= r.vetPayload.size(); i += 4) {
        vet.push_back(QxWire::GetU32LE(r.vetPayload.data() + i));
    }
    return vet;
}

// Fixture for a device opened against the simulated head. Tests call OpenDebug first and then work
// on the returned pointer without releasing it.
class DebugTest : public qxtest::DeviceTest {
protected:
    // Returns a value, so the open is checked with EXPECT; gtest allows ASSERT in void functions
    // only. A failed open therefore doesn't stop the test here.
    IQxDeviceDebugInterface* OpenDebug()
    {
        MakeDevice();
        SQxDeviceOpenParam sParam{};
        EXPECT_EQ(Dev()->Open(&sParam), 0);
        // Opening talks to the head as well. Its requests and register writes are dropped so that
        // later counts cover the test's own calls.
        m_pHead->ClearRequests();
        m_pHead->Registers().ClearWrites();
        return Dev()->_DebugInterface();
    }
    // Command 200 requests as word lists.
    std::vector<std::vector<uint32_t>> DebugRecords()
    {
        std::vector<std::vector<uint32_t>> vet;
        for (const auto& r : Seen(200)) {
            vet.push_back(WordsOf(r));
        }
        return vet;
    }
    // Lets the head report a running stream, so the device counts as capturing.
    void MakeCapturing()
    {
        // Changing the register isn't enough: the device takes the state over in ReConnectDevice,
        // so the order matters. The requests of the reconnect are cleared afterwards. A failing
        // ASSERT leaves this helper but not the test that called it.
        m_pHead->Registers().AddU32(0x200018, 1);
        ASSERT_EQ(Dev()->ReConnectDevice(), 0);
        ASSERT_TRUE(Dev()->IsCapturing());
        m_pHead->ClearRequests();
    }
};

TEST_F(DebugTest, MadeAtOpenWithItsSwitchesAndHandedOut)
{
    MakeDevice();
    IQxDeviceDebugInterface* pIDebug = nullptr;
    EXPECT_FALSE(Dev()->GetDeviceDebugInterface(&pIDebug)) << "none before open";
    EXPECT_EQ(pIDebug, nullptr);
    IQxDeviceDebugInterface* p = OpenDebug();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(Dev()->GetDeviceDebugInterface(&pIDebug));
    EXPECT_EQ(pIDebug, p);
    // Taken after the hand-out, so it includes the reference that GetDeviceDebugInterface added
    // for the caller. Releasing that one must lower the count by exactly one and leave p usable.
    const int32_t nRefs = p->RefCount();
    pIDebug->Release();
    EXPECT_EQ(p->RefCount(), nRefs - 1);
    EXPECT_TRUE(p->IsEnableRotateImage());
    EXPECT_FALSE(p->IsEnterDebugMode());
    EXPECT_EQ(p->EnterDebugMode(true), 0);
    EXPECT_TRUE(p->IsEnterDebugMode());
    EXPECT_EQ(p->EnableRotateImage(false), 0);
    EXPECT_FALSE(p->IsEnableRotateImage());
    EXPECT_TRUE(Seen(200).empty()) << "the switches stay on the host";

    // A null second argument makes the creation fail, and the out pointer stays null.
    IQxDeviceDebugInterface* pINone = nullptr;
    EXPECT_FALSE(QxCreateXilinxDeviceDebugInterface(Dev(), nullptr, &pINone));
    EXPECT_EQ(pINone, nullptr);
}

TEST_F(DebugTest, PlainSubCommandsReachTheHead)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    const uint32_t nFlags = 6;
    // One row per call: the words are the sub-command followed by its arguments. A bool travels as
    // a whole word, 1 or 0, and EnableFreeFrameRate sends the value its pointer refers to, here 6,
    // not the pointer.
    struct SCase {
        const char* szName;
        std::function<int()> fn;
        std::vector<uint32_t> vetWords;
    };
    const std::vector<SCase> vetCases = {
        {"SetDataMode", [&] { return p->SetDataMode(9); }, {7, 9}},
        {"DebugCommand8", [&] { return p->DebugCommand8(); }, {8}},
        {"DebugCommand9", [&] { return p->DebugCommand9(3); }, {9, 3}},
        {"EnableFreeFrameRate", [&] { return p->EnableFreeFrameRate(&nFlags); }, {10, 6}},
        {"DebugCommand14", [&] { return p->DebugCommand14(); }, {14}},
        {"SetTestPatten", [&] { return p->SetTestPatten(5); }, {18, 5}},
        {"DebugCommand25", [&] { return p->DebugCommand25(true); }, {25, 1}},
        {"EnableCModeImage", [&] { return p->EnableCModeImage(false); }, {26, 0}},
        {"DebugCommand29", [&] { return p->DebugCommand29(true); }, {29, 1}},
        {"WriteDebugData 22", [&] { return p->WriteDebugData(22, nullptr, 0); }, {22}},
    };
    for (const SCase& c : vetCases) {
        m_pHead->ClearRequests();
        EXPECT_EQ(c.fn(), 0) << c.szName;
        const auto vet = DebugRecords();
        // ASSERT rather than EXPECT, because vet[0] below would read past an empty list if nothing
        // had been sent.
        ASSERT_EQ(vet.size(), 1u) << c.szName;
        EXPECT_EQ(vet[0], c.vetWords) << c.szName;
    }
    // Counted over the whole table, which sends each row's command once.
    EXPECT_EQ(m_pHead->Debug().Reboots(), 1u);
    EXPECT_EQ(p->EnableFreeFrameRate(nullptr), -79993);
}

TEST_F(DebugTest, RepliesAreCopiedOut)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    CQxSimDebug& h = m_pHead->Debug();
    h.Set3DRef(1024, -2048, 3);
    // The negative y shows that the reply words are taken as signed values.
    int32_t x = 0, y = 0, z = 0;
    ASSERT_EQ(p->Query3DRef(&x, &y, &z), 0);
    EXPECT_EQ(x, 1024);
    EXPECT_EQ(y, -2048);
    EXPECT_EQ(z, 3);

    // One 32-byte reply is split over the two buffers, 16 bytes each. The first word of the left
    // and the last word of the right are checked, so a wrong split or a short copy shows.
    uint8_t byLeft[16] = {}, byRight[16] = {};
    ASSERT_EQ(p->GetSwingCalibROI(byLeft, byRight), 0);
    EXPECT_EQ(QxWire::GetU32LE(byLeft), 100u);
    EXPECT_EQ(QxWire::GetU32LE(byRight + 12), 800u);

    int32_t n = 0;
    ASSERT_EQ(p->QueryDebugCommand32(21, &n), 0);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(DebugRecords().back(), (std::vector<uint32_t>{32, 21}));

    h.SetUseCalibParam(7);
    // The return value is the head's setting, so errors travel through the pointer. Starting at -1
    // proves that success really writes 0.
    int32_t nError = -1;
    EXPECT_EQ(p->IsUseCalibParam(&nError), 7);
    EXPECT_EQ(nError, 0);

    uint8_t by80[80] = {};
    ASSERT_EQ(p->QueryDebugRecord39(by80), 0);
    // First and last of the 80 bytes; 0x80 + 79 is 207 and still fits a byte.
    EXPECT_EQ(by80[0], 0x80);
    EXPECT_EQ(by80[79], 0x80 + 79);

    h.SetSwingLogCount(5);
    EXPECT_EQ(p->GetSwingLogCount(), 5);

    // The block comes back as a reference owned by the QxRef. Its bytes are read between Lock and
    // Unlock, and the length is asserted before the two words are.
    QxRef<IQxMemBlock> reply;
    ASSERT_EQ(p->QueryDebugDataBlock(4, 9, reply.Out()), 0);
    ASSERT_TRUE(reply);
    SQxMemBlockInfo sInfo{};
    ASSERT_TRUE(reply->Lock(&sInfo));
    ASSERT_EQ(sInfo.nLength, 8u);
    EXPECT_EQ(QxWire::GetU32LE(sInfo.pData), 4u);
    EXPECT_EQ(QxWire::GetU32LE(sInfo.pData + 4), 9u);
    reply->Unlock();
    EXPECT_EQ(DebugRecords().back(), (std::vector<uint32_t>{27, 4, 9}));
}

TEST_F(DebugTest, ShortRepliesCopyNothing)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    struct SCase {
        const char* szName;
        uint32_t nBytes;  // what the head answers: one short of what is copied
        std::function<int()> fn;
        std::function<bool()> fnUntouched;
    };
    // The outputs start with 11 or 0xEE, not zero, so a call that clears its outputs before
    // failing is caught as well.
    int32_t x = 11, y = 11, z = 11, n32 = 11, nError = 0;
    uint8_t byLeft[16], byRight[16], by80[80];
    std::memset(byLeft, 0xEE, 16);
    std::memset(byRight, 0xEE, 16);
    std::memset(by80, 0xEE, 80);
    auto fnAllEE = [](const uint8_t* pb, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (pb[i] != 0xEE) {
                return false;
            }
        }
        return true;
    };
    // IsUseCalibParam returns a value, so its row hands on nError when that value is 0 and
    // otherwise 1, which fails the comparison. It has no output buffer, hence the constant true.
    // The GetLogData row cuts the reply that carries the log length, 3 bytes instead of 4.
    const std::vector<SCase> vetCases = {
        {"Query3DRef", 11, [&] { return p->Query3DRef(&x, &y, &z); }, [&] { return x == 11 && y == 11 && z == 11; }},
        {"GetSwingCalibROI", 31, [&] { return p->GetSwingCalibROI(byLeft, byRight); },
         [&] { return fnAllEE(byLeft, 16) && fnAllEE(byRight, 16); }},
        {"QueryDebugCommand32", 3, [&] { return p->QueryDebugCommand32(1, &n32); }, [&] { return n32 == 11; }},
        {"QueryDebugRecord39", 79, [&] { return p->QueryDebugRecord39(by80); }, [&] { return fnAllEE(by80, 80); }},
        {"IsUseCalibParam", 3, [&] { return p->IsUseCalibParam(&nError) == 0 ? nError : 1; }, [] { return true; }},
        {"GetLogData without a buffer", 3, [&] { return p->GetLogData(2, nullptr, &n32); }, [&] { return n32 == 11; }},
    };
    for (const SCase& c : vetCases) {
        // Added anew for each row, with that row's reply length: 11 of 12 bytes for the three
        // coordinates, for example.
        m_pHead->Faults().Add({EQxSimFault::ReplyDataLength, 200, 1, c.nBytes});
        EXPECT_EQ(c.fn(), -79951) << c.szName;
        EXPECT_TRUE(c.fnUntouched()) << c.szName;
    }
    // GetSwingLogCount has no way to report an error: a count that can't be read becomes 32.
    m_pHead->Faults().Add({EQxSimFault::ReplyDataLength, 200, 1, 3});
    EXPECT_EQ(p->GetSwingLogCount(), 32);
}

TEST_F(DebugTest, SilentHeadGivesLogCount32AndEveryIndexIsTried)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    m_pHead->Faults().Add({EQxSimFault::DropReply, 200, 1, 0});
    EXPECT_EQ(p->GetSwingLogCount(), 32);

    // The dropped reply is the one to the count query that PrintSwingLog makes first. It falls
    // back to 32 and goes on to read entries.
    m_pHead->Faults().Add({EQxSimFault::DropReply, 200, 1, 0});
    m_pHead->ClearRequests();
    p->PrintSwingLog();
    std::vector<uint32_t> vetIndexes;
    // The entries are read through command 1, not 200: the payload is the register address
    // followed by the entry index.
    for (const auto& r : Seen(1)) {
        const auto vet = WordsOf(r);
        ASSERT_EQ(vet.size(), 2u);
        EXPECT_EQ(vet[0], 0x50003Cu);
        vetIndexes.push_back(vet[1]);
    }
    ASSERT_EQ(vetIndexes.size(), 32u);
    for (uint32_t i = 0; i < 32; ++i) {
        // Entries are read from the highest index down: position 0 asks for 31, position 31 for 0.
        EXPECT_EQ(vetIndexes[i], 31 - i);
    }
}

// The head's count is believed up to 1024 entries; a larger one reads nothing and says so.
TEST_F(DebugTest, SwingLogCountIsBounded)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    struct Case {
        uint32_t nCount;
        size_t nReads;
        // 1025 is the first count over the limit. 0x80000000 is negative as a signed 32-bit
        // number, so it reads nothing like a count of 0 and gives no refusal line either.
        int nRefusedLines;
    } const cases[] = {{5, 5, 0}, {1025, 0, 1}, {0x80000000u, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nCount);
        m_pHead->Debug().SetSwingLogCount(c.nCount);
        m_pHead->ClearRequests();
        // Declared inside the loop, so the lines counted are those of this row.
        qxtest::LogCapture log;
        p->PrintSwingLog();
        EXPECT_EQ(Seen(1).size(), c.nReads);
        EXPECT_EQ(log.Count("PrintSwingLog: the head reports"), c.nRefusedLines);
    }
}

TEST_F(DebugTest, SwingLogTextIsCutAndTerminated)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    // GetPSSwingLog is given no size, so callers must provide 255 bytes: up to 254 characters and
    // the terminator. The fill with 'x' means that a NUL found later was written by the call.
    char sz[255];
    std::memset(sz, 'x', sizeof(sz));
    ASSERT_EQ(p->GetPSSwingLog(4, sz), 0);
    EXPECT_EQ(std::string(sz), CQxSimDebug::SwingLogText(4));

    // 300 characters without a NUL: 254 of them and the terminator.
    m_pHead->Registers().Add(0x50003C, 300, std::vector<uint8_t>(300, 'a'));
    std::memset(sz, 'x', sizeof(sz));
    ASSERT_EQ(p->GetPSSwingLog(0, sz), 0);
    EXPECT_EQ(std::strlen(sz), 254u);
    // A null buffer is refused with the same code as the other null pointers in these tests.
    EXPECT_EQ(p->GetPSSwingLog(0, nullptr), -79993);
}

TEST_F(DebugTest, MemoryReadsGoInPiecesOf1024)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    struct SCase {
        uint32_t nLength;
        std::vector<uint32_t> vetPieces;
    };
    // 2500 is 1024 + 1024 + 452. 2048 divides evenly and must not cause an empty third piece; 0
    // sends the begin and the end with nothing between them.
    const SCase vetCases[] = {{2500, {1024, 1024, 452}}, {2048, {1024, 1024}}, {0, {}}};
    for (const SCase& c : vetCases) {
        m_pHead->ClearRequests();
        const uint32_t nAddress = 0x1000;
        // One byte more than asked for, as a guard against writing past the end. It also keeps the
        // buffer pointer non-null for length 0.
        std::vector<uint8_t> vet(c.nLength + 1, 0xCC);
        // For a memory read the extra argument is an input: the 4-byte start address. The variable
        // is const, so the call must not write through that pointer.
        ASSERT_EQ(p->ReadDebugData(1, vet.data(), c.nLength, const_cast<uint32_t*>(&nAddress), 4), 0) << c.nLength;
        const auto vetRecords = DebugRecords();
        ASSERT_EQ(vetRecords.size(), c.vetPieces.size() + 2) << c.nLength;
        // The third word is the phase: 1 begin, 2 piece, 3 end. The begin carries a fixed word
        // where the other two carry the address.
        EXPECT_EQ(vetRecords.front(), (std::vector<uint32_t>{1, 0x83000000, 1, c.nLength}));
        for (size_t i = 0; i < c.vetPieces.size(); ++i) {
            // The address stays the same in all pieces and the offset moves: the third piece of
            // 2500 bytes is {1, 0x1000, 2, 2048, 452}.
            EXPECT_EQ(vetRecords[i + 1], (std::vector<uint32_t>{1, nAddress, 2, static_cast<uint32_t>(1024 * i), c.vetPieces[i]}))
                << c.nLength;
        }
        EXPECT_EQ(vetRecords.back(), (std::vector<uint32_t>{1, nAddress, 3}));
        for (uint32_t i = 0; i < c.nLength; ++i) {
            ASSERT_EQ(vet[i], CQxSimDebug::MemoryByte(1, nAddress + i)) << c.nLength << " at " << i;
        }
        EXPECT_EQ(vet[c.nLength], 0xCC) << "nothing past the length";
    }
}

TEST_F(DebugTest, MemoryWritesGoInPiecesOf0x8000)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    // 0x10001 is two full pieces of 0x8000 and one byte, which gives three pieces and, with begin
    // and end, five requests.
    std::vector<uint8_t> vet(0x10001);
    for (size_t i = 0; i < vet.size(); ++i) {
        vet[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    ASSERT_EQ(p->WriteDebugData(2, vet.data(), 0x10001), 0);
    const auto vetSeen = Seen(200);
    ASSERT_EQ(vetSeen.size(), 5u);
    EXPECT_EQ(WordsOf(vetSeen[0]), (std::vector<uint32_t>{2, 1, 0x10001}));
    const uint32_t nPieces[3][2] = {{0, 0x8000}, {0x8000, 0x8000}, {0x10000, 1}};
    for (int i = 0; i < 3; ++i) {
        const auto w = WordsOf(vetSeen[1 + i]);
        // Write records have no address: sub-command, phase, offset, length, then the data. Just
        // the four header words are compared, since WordsOf turns the data into words too.
        EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 4), (std::vector<uint32_t>{2, 2, nPieces[i][0], nPieces[i][1]}));
        // 16 bytes of header and the data, so 17 for the last piece.
        EXPECT_EQ(vetSeen[1 + i].nPayloadLength, 16 + nPieces[i][1]);
    }
    EXPECT_EQ(WordsOf(vetSeen[4]), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(m_pHead->Debug().MemoryWritten(2), vet);
}

TEST_F(DebugTest, FailuresOfTransfersAreReported)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    // A head that refuses the second read piece and every write piece.
    m_pHead->Debug().SetSubCommand(1, [](const uint8_t* pArgs, uint32_t nBytes, std::vector<uint8_t>& out) {
        // The arguments start after the sub-command word. A piece has 16 bytes of them: address,
        // phase, offset at 8 and length at 12. A begin has 12 and an end 8, so the size alone
        // tells a piece apart.
        if (nBytes == 16 && QxWire::GetU32LE(pArgs + 8) == 1024) {
            return -6;
        }
        if (nBytes == 16) {
            out.assign(QxWire::GetU32LE(pArgs + 12), 1);
        }
        return 0;
    });
    m_pHead->Debug().SetSubCommand(3, [](const uint8_t*, uint32_t nBytes, std::vector<uint8_t>&) {
        // A begin has 8 argument bytes and an end 4; a piece has 12 and its data, so more than 8
        // means a piece.
        return nBytes > 8 ? -7 : 0;
    });
    m_pHead->Debug().SetSubCommand(40, [](const uint8_t*, uint32_t, std::vector<uint8_t>&) { return -8; });

    uint32_t nAddress = 0;
    std::vector<uint8_t> vet(3000);
    // 3000 bytes would take three pieces. The second fails, the third isn't asked for, and the end
    // is still sent. The end succeeds, yet the result stays that of the failed piece.
    EXPECT_EQ(p->ReadDebugData(1, vet.data(), 3000, &nAddress, 4), -6);
    auto vetRecords = DebugRecords();
    ASSERT_EQ(vetRecords.size(), 4u) << "begin, two pieces, end";
    EXPECT_EQ(vetRecords.back(), (std::vector<uint32_t>{1, 0, 3}));

    m_pHead->ClearRequests();
    // 0x9000 bytes need two pieces, so three records show that the second was not tried after the
    // first was refused.
    vet.resize(0x9000);
    EXPECT_EQ(p->WriteDebugData(3, vet.data(), 0x9000), -7);
    vetRecords = DebugRecords();
    ASSERT_EQ(vetRecords.size(), 3u) << "begin, the refused piece, end";
    EXPECT_EQ(vetRecords.back(), (std::vector<uint32_t>{3, 3}));

    EXPECT_EQ(p->WriteDebugData(40, vet.data(), 8), -8);
}

// A refused begin ends the read there: no piece is asked for and no end is sent. A piece
// the head answers short gives -79951, and the read is still ended.
TEST_F(DebugTest, MemoryReadStopsAtARefusedBeginAndRefusesAShortPiece)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    // Captured by reference, so changing it later switches the installed handler to accepting the
    // begin.
    bool bRefuseBegin = true;
    m_pHead->Debug().SetSubCommand(1, [&](const uint8_t* pArgs, uint32_t nBytes, std::vector<uint8_t>& out) {
        // 12 argument bytes mark the begin: the fixed word, the phase and the length.
        if (nBytes == 12) {
            return bRefuseBegin ? -9 : 0;
        }
        if (nBytes == 16) {
            out.assign(QxWire::GetU32LE(pArgs + 12) - 1, 1);  // one byte short
        }
        return 0;
    });
    uint32_t nAddress = 0;
    std::vector<uint8_t> vet(100, 0xEE);
    EXPECT_EQ(p->ReadDebugData(1, vet.data(), 100, &nAddress, 4), -9);
    EXPECT_EQ(DebugRecords().size(), 1u) << "the begin only";

    m_pHead->ClearRequests();
    bRefuseBegin = false;
    EXPECT_EQ(p->ReadDebugData(1, vet.data(), 100, &nAddress, 4), -79951);
    // The 99 bytes that did arrive are not copied: a short piece leaves the caller's buffer as it
    // was.
    EXPECT_EQ(vet, std::vector<uint8_t>(100, 0xEE));
    const auto vetRecords = DebugRecords();
    ASSERT_EQ(vetRecords.size(), 3u) << "begin, the short piece, end";
    EXPECT_EQ(vetRecords.back(), (std::vector<uint32_t>{1, 0, 3}));
}

TEST_F(DebugTest, OtherKindsAreRequestsWithAReplyOfTheExtraLength)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    const uint8_t byData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t byExtra[8] = {};
    // For this kind the roles change: the data is sent to the head and the extra buffer takes the
    // reply. The data is only read, hence the const_cast.
    ASSERT_EQ(p->ReadDebugData(5, const_cast<uint8_t*>(byData), 8, byExtra, 8), 0);
    EXPECT_EQ(std::memcmp(byExtra, byData, 8), 0) << "the simulated head answers the data back";
    uint8_t bySix[6] = {};
    // The reply must have exactly the extra length: 8 bytes for a buffer of 6 is an error, not a
    // cut copy.
    EXPECT_EQ(p->ReadDebugData(5, const_cast<uint8_t*>(byData), 8, bySix, 6), -1);

    m_pHead->ClearRequests();
    // One byte over the limit. 32780 bytes and the sub-command word make 32784, as much as a full
    // memory write piece with 16 + 0x8000. Larger data is refused on the host and not split.
    std::vector<uint8_t> vetBig(32781);
    EXPECT_EQ(p->ReadDebugData(5, vetBig.data(), 32781, byExtra, 8), -59998);
    EXPECT_EQ(p->WriteDebugData(5, vetBig.data(), 32781), -59998);
    EXPECT_TRUE(Seen(200).empty());
    EXPECT_EQ(p->WriteDebugData(5, vetBig.data(), 32780), 0);
    uint32_t nAddress = 0;
    // A memory read needs both the buffer and the address.
    EXPECT_EQ(p->ReadDebugData(1, nullptr, 16, &nAddress, 4), -79993);
    EXPECT_EQ(p->ReadDebugData(1, vetBig.data(), 16, nullptr, 4), -79993);
}

TEST_F(DebugTest, LogDataComesInPiecesAndReportsWhatItDelivered)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    struct SCase {
        int32_t nAsk;
        std::vector<uint32_t> vetPieces;
        int32_t nDelivered;
    };
    // The head holds 5000 bytes here. Asking for 3000 gives 1024 + 1024 + 952; asking for 6000 is
    // cut to 5000, so the last piece is 5000 - 4096 = 904.
    const SCase vetCases[] = {{100, {100}, 100}, {3000, {1024, 1024, 952}, 3000}, {6000, {1024, 1024, 1024, 1024, 904}, 5000}};
    for (const SCase& c : vetCases) {
        m_pHead->ClearRequests();
        std::vector<uint8_t> vet(static_cast<size_t>(c.nAsk), 0);
        // In and out: the room in the buffer going in, the bytes delivered coming out.
        int32_t nLength = c.nAsk;
        ASSERT_EQ(p->GetLogData(2, vet.data(), &nLength), 0) << c.nAsk;
        EXPECT_EQ(nLength, c.nDelivered);
        const auto vetRecords = DebugRecords();
        ASSERT_EQ(vetRecords.size(), c.vetPieces.size() + 1);
        // Sub-command 36 asks for the available length first, which decides how the 37 pieces are
        // cut. There is no end record.
        EXPECT_EQ(vetRecords[0], (std::vector<uint32_t>{36, 2}));
        uint32_t nOffset = 0;
        for (size_t i = 0; i < c.vetPieces.size(); ++i) {
            EXPECT_EQ(vetRecords[i + 1], (std::vector<uint32_t>{37, 2, nOffset, c.vetPieces[i]}));
            nOffset += c.vetPieces[i];
        }
        for (int32_t i = 0; i < c.nDelivered; ++i) {
            ASSERT_EQ(vet[static_cast<size_t>(i)], CQxSimDebug::LogByte(2, static_cast<uint32_t>(i))) << i;
        }
    }
    // The 10 doesn't limit the answer, as there is no buffer to fill. A caller can ask this way
    // for the size to allocate.
    int32_t nLength = 10;
    EXPECT_EQ(p->GetLogData(2, nullptr, &nLength), 0);
    EXPECT_EQ(nLength, 5000) << "without a buffer: what the head has";

    m_pHead->ClearRequests();
    // A missing or negative length is refused before anything is sent.
    EXPECT_EQ(p->GetLogData(2, nullptr, nullptr), -59998);
    nLength = -1;
    EXPECT_EQ(p->GetLogData(2, nullptr, &nLength), -59998);
    EXPECT_TRUE(Seen(200).empty());

    // A piece the head refuses ends the transfer; what came before is reported.
    m_pHead->Debug().SetSubCommand(37, [](const uint8_t* pArgs, uint32_t, std::vector<uint8_t>& out) {
        // The arguments are kind, offset and length, so this refuses all pieces but the first.
        if (QxWire::GetU32LE(pArgs + 4) != 0) {
            return -9;
        }
        out.assign(1024, 3);
        return 0;
    });
    std::vector<uint8_t> vet(3000);
    nLength = 3000;
    // Error and length are both set: of 3000 bytes the first 1024 arrived and count as delivered
    // although the call fails.
    EXPECT_EQ(p->GetLogData(2, vet.data(), &nLength), -9);
    EXPECT_EQ(nLength, 1024);
}

TEST_F(DebugTest, CapturingRefusesTheSwitches)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    MakeCapturing();
    const uint32_t nFlags = 1;
    EXPECT_EQ(p->EnableFreeFrameRate(&nFlags), -79971);
    EXPECT_EQ(p->DebugCommand9(1), -79971);
    EXPECT_EQ(p->EnableRotateImage(false), -79971);
    // The refusal has to come before the change: a refused call must leave the switch as it was.
    EXPECT_TRUE(p->IsEnableRotateImage());
    EXPECT_TRUE(Seen(200).empty());
    EXPECT_EQ(p->SetDataMode(1), 0) << "other requests still go";
}

TEST_F(DebugTest, Registers)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    CQxSimRegisterTable& r = m_pHead->Registers();
    ASSERT_EQ(p->EnableSwingLog(true), 0);
    EXPECT_EQ(r.PeekU32(0x720000), 1u);
    ASSERT_EQ(p->SetEthSendDataLength(1400), 0);
    EXPECT_EQ(r.PeekU32(0x700048), 1400u);
    uint8_t by[12] = {};
    ASSERT_EQ(p->GetSwingInterruptInfo(by), 0);
    EXPECT_EQ(by[0], 1);
    EXPECT_EQ(by[11], 12);
    // Drops the writes of the two setters above, so the single entry below belongs to
    // WriteEmptyRegister: an address with no data bytes.
    r.ClearWrites();
    ASSERT_EQ(p->WriteEmptyRegister(), 0);
    ASSERT_EQ(r.Writes().size(), 1u);
    EXPECT_EQ(r.Writes()[0].nAddress, 0x500030u);
    EXPECT_TRUE(r.Writes()[0].vetData.empty());
    int32_t nError = -1;
    EXPECT_EQ(p->GetRTCStatus(&nError), 0x5A);
    EXPECT_EQ(nError, 0);
    // The error pointer is optional.
    EXPECT_EQ(p->GetAngleResolution(nullptr), 2) << "the low byte";
    ASSERT_EQ(p->SetAngleResolution(3), 0);
    EXPECT_EQ(p->GetAngleResolution(&nError), 3);

    // With the registers gone the reads fail. Both getters then return 0, which could also be a
    // real value, so callers have to look at nError.
    r.Remove(0x700068);
    r.Remove(0x500040);
    EXPECT_EQ(p->GetRTCStatus(&nError), 0);
    EXPECT_NE(nError, 0);
    // Reset, since the failure before left it nonzero and the last check would otherwise pass
    // without being written.
    nError = 0;
    EXPECT_EQ(p->GetAngleResolution(&nError), 0);
    EXPECT_NE(nError, 0);
}

TEST_F(DebugTest, TwoThreadsOfTransfersEachGetTheirOwnBytes)
{
    IQxDeviceDebugInterface* p = OpenDebug();
    CQxXilinxEyeCmdExecuter* pIExec = Dev()->_CmdExecuter();
    std::vector<uint8_t> vetArea(5000);
    for (size_t i = 0; i < vetArea.size(); ++i) {
        vetArea[i] = static_cast<uint8_t>(i * 3 + 5);
    }
    m_pHead->Flash().Write(0x7000000, vetArea.data(), static_cast<uint32_t>(vetArea.size()));
    // Four threads count into it. It is compared after the joins, when no thread can still add to
    // it.
    std::atomic<int> nFailures{0};
    // The address is a by-value parameter, so each thread passes a pointer to its own copy. 3000
    // bytes take a begin, three pieces and an end, which leaves room for other threads' requests
    // in between.
    auto fnMemory = [&](uint32_t nAddress) {
        for (int n = 0; n < 10; ++n) {
            std::vector<uint8_t> vet(3000);
            if (p->ReadDebugData(4, vet.data(), 3000, &nAddress, 4) != 0) {
                ++nFailures;
                continue;
            }
            for (uint32_t i = 0; i < 3000; ++i) {
                if (vet[i] != CQxSimDebug::MemoryByte(4, nAddress + i)) {
                    ++nFailures;
                    break;
                }
            }
        }
    };
    auto fnArea = [&] {
        for (int n = 0; n < 10; ++n) {
            std::vector<uint8_t> vet(5000);
            // Goes through the device's command executer rather than the debug interface, so two
            // different kinds of transfer run against the same head at once.
            if (ReadDataArea(pIExec, 0x7000000, vet.data(), 5000, nullptr, 0, 14) != 0 || vet != vetArea) {
                ++nFailures;
            }
        }
    };
    std::thread t1(fnMemory, 0x100u), t2(fnMemory, 0x9000u), t3(fnArea), t4(fnArea);
    // The lambdas refer to locals of this test, so all four threads must end before it returns.
    t1.join();
    t2.join();
    t3.join();
    t4.join();
    EXPECT_EQ(nFailures, 0);
    // Checked apart from nFailures: a begin that was refused and then repeated with success would
    // show here alone.
    EXPECT_EQ(m_pHead->Debug().RefusedBegins(), 0u);
}

}  // namespace
