// The camera data file (cache of calibration maps and the colour remap table) and the safe
// cache file name made from the identifier a head sends.
#include <gtest/gtest.h>

#include "support/byte_pattern.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "head/frames/camera_data_file.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

using CameraDataFileTest = qxtest::WorkDirTest;

// A file that cannot be opened gives an empty vector, because the stream iterators meet at once; a
// missing file therefore shows up in the caller's size check.
std::vector<uint8_t> Load(const char* szPath)
{
    std::ifstream oIn(szPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(oIn), std::istreambuf_iterator<char>());
}

// Truncation matters in the damage loop, which writes the same name again and again: without it a
// shorter case would keep the tail of the one before.
void Store(const char* szPath, const std::vector<uint8_t>& vet)
{
    std::ofstream oOut(szPath, std::ios::binary | std::ios::trunc);
    oOut.write(reinterpret_cast<const char*>(vet.data()), static_cast<std::streamsize>(vet.size()));
}

TEST_F(CameraDataFileTest, RoundTripWithTheWrittenLayout)
{
    const std::vector<uint8_t> vetA = BytePattern(21, 1);
    const std::vector<uint8_t> vetB = BytePattern(10, 90);
    ASSERT_TRUE(QxWriteCameraDataFile("maps.dat", vetA.data(), 21, vetB.data(), 10));
    const std::vector<uint8_t> vetFile = Load("maps.dat");
    // The 36 bytes of framing are two 16-byte markers and the 4-byte length word. 21 + 10 + 36 =
    // 67, which rounds up to 68.
    ASSERT_EQ(vetFile.size(), 68u);  // 21 + 10 + 36 rounded up to 4
    EXPECT_EQ(std::memcmp(vetFile.data(), "CameraDataStart\0", 16), 0);
    // The length runs from its own word up to the end marker: 68 - 32 = 36, which is 52 - 16. Only
    // the two low bytes are put together here, enough for a file this small.
    EXPECT_EQ(vetFile[16] | (vetFile[17] << 8), 36);  // L = size - 32
    EXPECT_EQ(std::memcmp(vetFile.data() + 52, "CameraDataEnd\0\0\0", 16), 0);
    // The 31 payload bytes fill offsets 20 to 50, so 51 is the single padding byte in front of the
    // end marker at 52.
    EXPECT_EQ(vetFile[51], 0);  // padding
    std::vector<uint8_t> vetLeft(21);
    std::vector<uint8_t> vetRight(10);
    ASSERT_TRUE(QxReadCameraDataFile("maps.dat", vetLeft.data(), 21, vetRight.data(), 10));
    EXPECT_EQ(vetLeft, vetA);
    EXPECT_EQ(vetRight, vetB);
    // One payload (the remap table's form).
    ASSERT_TRUE(QxWriteCameraDataFile("table.dat", vetA.data(), 21, nullptr, 0));
    std::vector<uint8_t> vetOne(21);
    ASSERT_TRUE(QxReadCameraDataFile("table.dat", vetOne.data(), 21, nullptr, 0));
    EXPECT_EQ(vetOne, vetA);
}

TEST_F(CameraDataFileTest, DamagedFilesAreRefusedAndNothingIsCopied)
{
    const std::vector<uint8_t> vetA = BytePattern(64, 3);
    const std::vector<uint8_t> vetB = BytePattern(64, 5);
    ASSERT_TRUE(QxWriteCameraDataFile("good.dat", vetA.data(), 64, vetB.data(), 64));
    const std::vector<uint8_t> vetGood = Load("good.dat");
    // fnDamage edits a fresh copy of the good file, and nLeft is the first map's size asked of the
    // reader. With nLeft 72 the file itself is intact but was written for 64.
    struct SCase {
        const char* szName;
        std::function<void(std::vector<uint8_t>&)> fnDamage;
        uint32_t nLeft;
    };
    const SCase cases[] = {
        {"start marker", [](std::vector<uint8_t>& v) { v[3] ^= 1; }, 64},
        {"end marker one byte off",
         [](std::vector<uint8_t>& v) {
             // Moves the 13 letters of the end marker one byte later and clears the byte they
             // leave. The text is still whole in the file, so a reader that searched for it
             // instead of checking its fixed place would accept the file.
             std::memmove(v.data() + v.size() - 15, v.data() + v.size() - 16, 13);
             v[v.size() - 16] = 0;
         },
         64},
        {"length word too large", [](std::vector<uint8_t>& v) { v[16] = static_cast<uint8_t>(v[16] + 4); }, 64},
        {"length word too small", [](std::vector<uint8_t>& v) { v[16] = static_cast<uint8_t>(v[16] - 4); }, 64},
        {"short payload", [](std::vector<uint8_t>& v) { v.erase(v.end() - 20, v.end()); }, 64},
        {"cut to the start marker", [](std::vector<uint8_t>& v) { v.resize(16); }, 0},
        {"larger map scale asked", [](std::vector<uint8_t>&) {}, 72},
        {"empty file", [](std::vector<uint8_t>& v) { v.clear(); }, 64},
    };
    for (const SCase& c : cases) {
        std::vector<uint8_t> vet = vetGood;
        c.fnDamage(vet);
        Store("bad.dat", vet);
        // Both buffers are filled with 0xEE and the left one has 8 spare bytes, so a partial copy
        // made before the refusal, or a write past the asked size, changes the comparison below.
        std::vector<uint8_t> vetLeft(c.nLeft + 8, 0xEE);
        std::vector<uint8_t> vetRight(64, 0xEE);
        EXPECT_FALSE(QxReadCameraDataFile("bad.dat", vetLeft.data(), c.nLeft, vetRight.data(), 64)) << c.szName;
        EXPECT_EQ(vetLeft, std::vector<uint8_t>(c.nLeft + 8, 0xEE)) << c.szName;
        EXPECT_EQ(vetRight, std::vector<uint8_t>(64, 0xEE)) << c.szName;
    }
    std::vector<uint8_t> vetLeft(64);
    EXPECT_FALSE(QxReadCameraDataFile("missing.dat", vetLeft.data(), 64, nullptr, 0));
}

// The size is judged before a byte is read: a file the writer would not make for these
// payloads is neither read into memory nor taken, whatever its framing says.
TEST_F(CameraDataFileTest, FileOfAnotherSizeIsRefusedBeforeReading)
{
    const std::vector<uint8_t> vetA = BytePattern(80, 3);
    const std::vector<uint8_t> vetB = BytePattern(80, 5);
    // Makes 80 + 80 + 36 = 196 bytes, while a reader asking for two 64-byte maps expects 64 + 64 +
    // 36 = 164. Both numbers appear in the log text checked below.
    ASSERT_TRUE(QxWriteCameraDataFile("larger.dat", vetA.data(), 80, vetB.data(), 80));
    // A whole, well-framed file, written for larger maps: its second map does not start
    // where a 64-byte first map ends.
    std::vector<uint8_t> vetLeft(64, 0xEE);
    std::vector<uint8_t> vetRight(64, 0xEE);
    {
        qxtest::LogCapture log;
        EXPECT_FALSE(QxReadCameraDataFile("larger.dat", vetLeft.data(), 64, vetRight.data(), 64));
        EXPECT_EQ(log.Count("196 bytes where 164 belong, not read"), 1);
    }
    EXPECT_EQ(vetRight, std::vector<uint8_t>(64, 0xEE));
    // A sparse file of 1.5 GiB is not read.
    {
        std::ofstream oOut("huge.dat", std::ios::binary | std::ios::trunc);
    }
    // Extends the empty file to 0x60000000 = 1610612736 bytes without writing data. The stream
    // above is closed by its block first.
    ASSERT_EQ(truncate("huge.dat", off_t{0x60000000}), 0);
    qxtest::LogCapture log;
    EXPECT_FALSE(QxReadCameraDataFile("huge.dat", vetLeft.data(), 64, vetRight.data(), 64));
    EXPECT_EQ(log.Count("1610612736 bytes where 164 belong, not read"), 1);
}

TEST_F(CameraDataFileTest, CacheNamesStayInsideTheMapFolder)
{
    struct SCase {
        const char* szId;
        const char* szWant;
    };
    // Letters, digits, '-' and '_' stay as they are, and the other bytes in these cases become two
    // upper-case hex digits. Thus '.' gives 2E and '/' gives 2F, so "../" turns into 2E2E2F and
    // cannot climb out of the folder. An empty identifier becomes NoId.
    const SCase cases[] = {
        {"SN-0042_a", "./MapData/SN-0042_a_SMap.dat"},
        {"../../etc/x", "./MapData/2E2E2F2E2E2Fetc2Fx_SMap.dat"},
        {"/abs", "./MapData/2Fabs_SMap.dat"},
        {"a b\\c", "./MapData/a20b5Cc_SMap.dat"},
        {"\xff\x01", "./MapData/FF01_SMap.dat"},
        {"", "./MapData/NoId_SMap.dat"},
    };
    for (const SCase& c : cases) {
        SQxLdEyeDeviceInfoEx sInfo{};
        // The structure starts zeroed and at most size - 1 bytes are copied, so the field keeps
        // its terminating NUL in these cases.
        std::strncpy(sInfo.sBase.szSN, c.szId, sizeof(sInfo.sBase.szSN) - 1);
        char szPath[256];
        ASSERT_TRUE(QxMakeMapCacheFileName(sInfo, "_SMap.dat", szPath, sizeof(szPath))) << c.szId;
        EXPECT_STREQ(szPath, c.szWant);
    }
    // A text filling the whole field (no NUL) is read up to its end, never beyond.
    SQxLdEyeDeviceInfoEx sFull{};
    std::memset(sFull.sBase.szSN, '.', sizeof(sFull.sBase.szSN));
    // 'Z' would pass into the name unchanged, so finding one below would mean that reading ran on
    // into this field.
    std::memset(sFull.sBase.szManufacturer, 'Z', 8);
    char szPath[256];
    ASSERT_TRUE(QxMakeMapCacheFileName(sFull, "_RMap.dat", szPath, sizeof(szPath)));
    // Each dot becomes two characters, so 128 characters stand for a field of 64 bytes.
    EXPECT_EQ(std::strlen(szPath), std::strlen("./MapData/") + 128 + std::strlen("_RMap.dat"));
    EXPECT_EQ(std::strchr(szPath, 'Z'), nullptr);
    // The full path needs 10 + 128 + 9 characters and a NUL, 148 bytes. With 20 the call fails and
    // leaves an empty string, not a cut path that could name another file.
    char szSmall[20];
    EXPECT_FALSE(QxMakeMapCacheFileName(sFull, "_RMap.dat", szSmall, sizeof(szSmall)));
    EXPECT_STREQ(szSmall, "");
}

}  // namespace
