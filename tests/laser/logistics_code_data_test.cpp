// The code reader's data block in head memory: written from four files, read back, refused
// when hostile, and loaded into the code reader when the tool is made.
#include <fstream>

#include "head/chain/kestrin_device.h"
#include "laser/logistics_fixture.h"
#include "tools/logistics/code_reader_data.h"

namespace logistics_code_data_test {

using logistics_fixture::LogisticsTest;

// Bytes count up from nFirst and wrap at 256: Part(3000, 7) reaches 0 again at index 249.
// Different start values let a shifted or swapped part show up in a comparison.
std::vector<uint8_t> Part(size_t n, uint8_t nFirst)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(nFirst + i);
    }
    return v;
}

// Store writes through m_pLogistics, which OpenHead creates, so each test has to open the head
// before it calls Store or Read.
class CodeDataTest : public LogisticsTest {
protected:
    // Puts the header at address 0 and the payload at 512. A negative nLengthField declares the
    // payload's real size; any other value goes into the header alone, while the payload bytes
    // stay the same, so a test can declare more or less than was stored.
    void Store(uint32_t nVersion, const std::vector<std::vector<uint8_t>>& vetParts, int64_t nLengthField = -1)
    {
        const std::vector<uint8_t> vetPayload = CQxSimLogisticsHead::CodeReaderPayload(vetParts);
        const uint32_t nLength = nLengthField >= 0 ? static_cast<uint32_t>(nLengthField)
                                                   : static_cast<uint32_t>(vetPayload.size());
        m_pLogistics->WriteMemory(0, CQxSimLogisticsHead::CodeReaderHeader(nVersion, nLength));
        m_pLogistics->WriteMemory(512, vetPayload);
    }
    int Read(std::vector<uint8_t>* pvetData, const uint8_t** ppParts, int32_t* pnLengths)
    {
        return ReadCodeReaderData(Dev(), pvetData, ppParts, pnLengths);
    }
};

TEST_F(CodeDataTest, WrittenFromFourFilesAndReadBack)
{
    OpenHead();
    // The empty second part checks that a zero length keeps its slot and does not move the later
    // parts up.
    const std::vector<std::vector<uint8_t>> vetParts = {Part(10, 1), Part(0, 0), Part(3000, 7), Part(5, 200)};
    const char* szNames[4] = {"a.bin", "b.bin", "c.bin", "d.bin"};
    for (int i = 0; i < 4; ++i) {
        // The stream is a temporary, so each file is flushed and closed at the end of this
        // statement, before WriteCodeReaderData opens it by name.
        std::ofstream(szNames[i], std::ios::binary)
            .write(reinterpret_cast<const char*>(vetParts[i].data()), std::streamsize(vetParts[i].size()));
    }
    std::vector<uint8_t> vetWritten;
    ASSERT_EQ(WriteCodeReaderData(Dev(), &vetWritten, szNames), 0);
    // The 20 bytes ahead of the parts are a 4-byte count and four 4-byte lengths; with 10 + 0 +
    // 3000 + 5 bytes of parts the total is 3035.
    EXPECT_EQ(vetWritten.size(), 20u + 10 + 3000 + 5);

    std::vector<uint8_t> vetData;
    const uint8_t* pParts[4] = {};
    int32_t nLengths[4] = {};
    ASSERT_EQ(Read(&vetData, pParts, nLengths), 0);
    EXPECT_EQ(vetData, vetWritten);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(nLengths[i], int32_t(vetParts[i].size()));
        EXPECT_TRUE(std::equal(vetParts[i].begin(), vetParts[i].end(), pParts[i]));
    }
}

// Bad or hostile blocks: -1 and nothing handed out; a longer list gives its first four parts.
TEST_F(CodeDataTest, BadBlocksAreRefusedAndExtraPartsLeftOut)
{
    OpenHead();
    struct Case {
        const char* szName;
        uint32_t nVersion;
        std::vector<std::vector<uint8_t>> vetParts;
        int64_t nLengthField;
        int nExpected;
        std::vector<int32_t> vetLengths;
    };
    // With the payload at 512 in 0x100000 bytes of memory, 1048064 is the longest length accepted
    // and 1048065 is refused. In "a part past the payload" the declared 26 bytes hold the count
    // (4), two lengths (8), the first part (4) and only 10 of the second part's 50, so the read
    // succeeds but reports the first part alone.
    const Case cases[] = {
        {"version 2", 2, {Part(4, 1)}, -1, -1, {0, 0, 0, 0}},
        {"payload beyond head memory", 1, {Part(4, 1)}, 0x100000, -1, {0, 0, 0, 0}},
        {"payload one byte past the memory behind the header", 1, {Part(4, 1)}, 0x100000 - 512 + 1, -1, {0, 0, 0, 0}},
        {"payload filling the memory behind the header", 1, {Part(4, 1)}, 0x100000 - 512, 0, {4, 0, 0, 0}},
        {"five parts", 1, {Part(1, 1), Part(2, 2), Part(3, 3), Part(4, 4), Part(5, 5)}, -1, 0, {1, 2, 3, 4}},
        {"a part past the payload", 1, {Part(4, 1), Part(50, 2)}, 4 + 8 + 4 + 10, 0, {4, 0, 0, 0}},
        {"two parts", 1, {Part(6, 1), Part(2, 9)}, -1, 0, {6, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Store(c.nVersion, c.vetParts, c.nLengthField);
        std::vector<uint8_t> vetData;
        const uint8_t* pParts[4] = {};
        // Starting at 7 shows that Read itself sets the unused lengths to 0, also when it refuses
        // the block.
        int32_t nLengths[4] = {7, 7, 7, 7};
        EXPECT_EQ(Read(&vetData, pParts, nLengths), c.nExpected);
        EXPECT_EQ(std::vector<int32_t>(nLengths, nLengths + 4), c.vetLengths);
    }
    {
        qxtest::LogCapture oLog;
        Store(1, {Part(4, 1)}, 0x100000 - 512 + 1);
        std::vector<uint8_t> vetData;
        const uint8_t* pParts[4] = {};
        int32_t nLengths[4] = {};
        EXPECT_EQ(Read(&vetData, pParts, nLengths), -1);
        EXPECT_EQ(oLog.Count("refused"), 1) << "an oversized payload is logged";
        EXPECT_TRUE(vetData.empty()) << "nothing allocated for it";
    }
    // No block at all.
    m_pLogistics->WriteMemory(0, std::vector<uint8_t>(16, 0));
    // Only the start of the header was zeroed; the payload stored before is still at 512, so the
    // refusal has to come from the header.
    std::vector<uint8_t> vetData;
    const uint8_t* pParts[4] = {};
    int32_t nLengths[4] = {};
    EXPECT_EQ(Read(&vetData, pParts, nLengths), -1);
}

// The tool loads the stored parts into the code reader, and still works when the block is bad.
TEST_F(CodeDataTest, ToolLoadsTheReaderOrLogsTheFailure)
{
    // The colour camera is needed for the last check: without one, EnableOutputClipImageMode
    // answers QXLD_E_NOT_SUPPORTED.
    OpenHead({}, true);
    Store(1, {Part(3, 10), Part(4, 20), Part(5, 30), Part(6, 40), Part(7, 50)});
    {
        qxtest::LogCapture oLog;
        ASSERT_NE(NewTool(), nullptr);
        // ModuleHook finds only a library that is already loaded and otherwise returns null, so it
        // is called after NewTool has loaded the module.
        auto fnLoad = logistics_fixture::ModuleHook<FnFakeCodeReaderLoad>("fakeCodeReaderLoad");
        const SQxFakeCodeReaderLoad s = fnLoad();
        EXPECT_EQ(s.nLoads, 1);
        EXPECT_EQ(std::vector<int32_t>(s.nLengths, s.nLengths + 4), (std::vector<int32_t>{3, 4, 5, 6}));
        // The fourth part starts with 40; another value here would mean the parts were passed on
        // in the wrong order or from a wrong offset.
        EXPECT_EQ(s.byFirst[3], 40);
        EXPECT_EQ(oLog.Count("Read Data Success"), 1);
        EXPECT_EQ(oLog.Count("Read QR Version fake-reader 2.1"), 1);
    }
    // Drops the fixture's reference, the last one the test holds, before the live objects are
    // counted.
    m_pTool.Reset();
    EXPECT_EQ(logistics_fixture::ModuleHook<int (*)()>("fakeLogisticsLiveObjects")(), 0)
        << "the code reader went with its tool";
    Store(2, {Part(3, 10)});
    qxtest::LogCapture oLog;
    ASSERT_NE(NewTool(), nullptr);
    EXPECT_EQ(oLog.Count("Read Data Failed"), 1);
    // The fake is reset in SetUp, not between tools, so the 1 is the first tool's load and a load
    // by the second would make it 2.
    EXPECT_EQ(logistics_fixture::ModuleHook<FnFakeCodeReaderLoad>("fakeCodeReaderLoad")().nLoads, 1)
        << "a bad block is not loaded";
    EXPECT_EQ(m_pTool->EnableOutputClipImageMode(1), 0) << "the tool still works";
}

}  // namespace logistics_code_data_test
