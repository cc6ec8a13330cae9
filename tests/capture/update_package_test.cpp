/*
 * Pins the byte layout of image and update packages and checks that damaged input is refused. Both
 * kinds begin and end with their own 38-character marker, and the 32-bit length after the first
 * one says how far the closing marker lies from byte 42. The tests let the suite write a package,
 * check its bytes at fixed offsets, then read it back through files and memory streams. The damage
 * tests alter copies of a good package and expect the readers to fail. All multi-byte numbers are
 * stored lowest byte first.
 */
#include <gtest/gtest.h>

#include "support/file_bytes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "capture/update_package_suite.h"
#include "kernel/verify_utils.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The array has 39 elements with its terminator, but the packages hold 38 characters, so
// comparisons must use 38 and not sizeof.
const char kImageMarker[] = "{10F5D689-6381-4600-ABD7-48C4FDDFAACC}";
const char kUpdateMarker[] = "{50C168CB-449D-49CC-B726-51754C560E96}";

void WriteAll(const std::string& strPath, const Bytes& vet)
{
    // Binary mode keeps bytes equal to a line feed from being translated on platforms that do so,
    // which would shift every later offset.
    std::ofstream out(strPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(vet.data()), static_cast<std::streamsize>(vet.size()));
}

// Needs four bytes from n on, so tests assert the package size first. Each byte is widened before
// its shift, which keeps a top byte of 0x80 or more from overflowing a signed int.
uint32_t U32(const Bytes& vet, size_t n)
{
    return uint32_t{vet[n]} | uint32_t{vet[n + 1]} << 8 | uint32_t{vet[n + 2]} << 16 | uint32_t{vet[n + 3]} << 24;
}

// The inverse of U32: 1000 is stored as E8 03 00 00. The four bytes must already exist, because
// the vector is not grown.
void PutU32(Bytes& vet, size_t n, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        vet[n + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

std::string Md5Of(const Bytes& vet)
{
    // 32 hexadecimal digits and the terminator.
    char sz[33] = {};
    EXPECT_TRUE(QxVerifyUtils::MD5(vet.data(), static_cast<uint32_t>(vet.size()), sz, sizeof(sz)));
    return sz;
}

// A caller's stream over bytes in memory; it can be told to fail its reads.
class MemStream final : public IQxPackageStream {
public:
    explicit MemStream(Bytes vet) : m_vet(std::move(vet)) {}
    int Read(void* pBuffer, uint32_t nLength, uint32_t* pnRead) override
    {
        // A failed read leaves the position and the output count untouched.
        if (m_bFail) {
            return -1;
        }
        // Seek may move beyond the end. Such a position counts as nothing left, and the comparison
        // keeps the unsigned subtraction from wrapping.
        const size_t nLeft = m_nPos < m_vet.size() ? m_vet.size() - m_nPos : 0;
        const size_t n = std::min<size_t>(nLength, nLeft);
        // An empty vector may have a null data pointer, which must not reach memcpy.
        if (n > 0) {
            std::memcpy(pBuffer, m_vet.data() + m_nPos, n);
        }
        m_nPos += n;
        *pnRead = static_cast<uint32_t>(n);
        // A short read still succeeds, so a reader learns of the end of the data from the count
        // and not from the return value.
        return 0;
    }
    uint32_t GetPosition() override { return static_cast<uint32_t>(m_nPos); }
    // Origin 1 counts from the start and any other value from the current position: Seek(155, 1)
    // goes to 155, and Seek(4, 0) from there goes to 159. The offset is unsigned, so relative
    // moves go forward.
    void Seek(uint32_t nOffset, int nOrigin) override { m_nPos = nOrigin == 1 ? nOffset : m_nPos + nOffset; }
    uint32_t GetLength() override { return static_cast<uint32_t>(m_vet.size()); }
    bool m_bFail = false;

private:
    Bytes m_vet;
    size_t m_nPos = 0;
};

class PackageTest : public qxtest::WorkDirTest {
protected:
    void SetUp() override { ASSERT_TRUE(QxCreateUpdatePackageSuite(&m_pISuite)); }
    // The suite is owned by the fixture as a raw pointer. gtest calls TearDown even when an
    // assertion in SetUp failed, and deleting the initial null pointer does nothing.
    void TearDown() override { delete m_pISuite; }

    SQxPackageInfo Info(const char* szProject = "Kestrin", const char* szVersion = "V2.1.0", int nType = 3)
    {
        SQxPackageInfo s{};
        std::snprintf(s.szProject, sizeof(s.szProject), "%s", szProject);
        std::snprintf(s.szVersion, sizeof(s.szVersion), "%s", szVersion);
        // The same MD5 text serves every payload, so creating an update package does not depend on
        // a match. Image packages do compare it with their data.
        std::snprintf(s.szMD5, sizeof(s.szMD5), "%s", "0123456789abcdef0123456789abcdef");
        s.nType = nType;
        return s;
    }

    // An update package of the payload, as written by the suite.
    Bytes UpdatePackage(const Bytes& vetPayload)
    {
        const SQxPackageInfo s = Info();
        EXPECT_TRUE(m_pISuite->CreateUpdatePackage(&s, vetPayload.data(), static_cast<uint32_t>(vetPayload.size()),
                                                   "update.pkg"));
        return ReadFileBytes("update.pkg");
    }

    // Every reader of both kinds on the file and on a stream of the same bytes.
    void ExpectNoReaderAccepts(const Bytes& vet)
    {
        WriteAll("probe.pkg", vet);
        SQxPackageInfo s{};
        uint8_t byMask[8];
        uint32_t nPos = 0;
        uint32_t nLength = 0;
        uint8_t byData[16];
        uint32_t nData = sizeof(byData);
        EXPECT_FALSE(m_pISuite->CheckImagePackage("probe.pkg", &s));
        EXPECT_FALSE(m_pISuite->CheckUpdatePackage("probe.pkg", &s));
        EXPECT_FALSE(m_pISuite->GetUpdatePackageHeader("probe.pkg", byMask, &nPos, &nLength));
        EXPECT_FALSE(m_pISuite->GetUpdatePackageData("probe.pkg", &s, byData, &nData));
        // Each reader gets its own stream because reading moves the position, and a used stream
        // would fail the next reader for the wrong reason. The payload reader is tried on the file
        // alone.
        MemStream a(vet), b(vet), c(vet);
        EXPECT_FALSE(m_pISuite->CheckImagePackage(&a, &s));
        EXPECT_FALSE(m_pISuite->CheckUpdatePackage(&b, &s));
        EXPECT_FALSE(m_pISuite->GetUpdatePackageHeader(&c, byMask, &nPos, &nLength));
    }

    IQxUpdatePackageSuite* m_pISuite = nullptr;
};

// The text fields and the type state what the record holds after the call even when bOk is false,
// because a refused file still leaves the values taken so far.
struct IniCase {
    const char* szName;
    std::string strText;
    bool bOk;
    const char* szProject;
    const char* szVersion;
    bool bMD5Taken;
    int nType;
};

const std::string kMD5 = "00112233445566778899aabbccddeeff";

TEST_F(PackageTest, InformationIniLineRules)
{
    // An MD5 value needs exactly 32 characters, and a type of 0 counts as missing. Project text of
    // 32 characters is refused because the 32-byte field in the package also needs a terminator.
    // In the MD5Type case the line is not taken as a type, and its value 9 is no valid MD5, so the
    // earlier MD5 stays and the type remains 0.
    const IniCase kCases[] = {
        {"complete", "[Global]\nProject=Kestrin\nVersion=V1\nMD5=" + kMD5 + "\nType=2\n", true, "Kestrin", "V1", true, 2},
        {"MD5 of 31", "[Global]\nProject=P\nVersion=V\nMD5=" + kMD5.substr(1) + "\nType=2\n", false, "P", "V", false, 2},
        {"MD5 of 33", "[Global]\nProject=P\nVersion=V\nMD5=" + kMD5 + "0\nType=2\n", false, "P", "V", false, 2},
        {"type 0", "[Global]\nProject=P\nVersion=V\nMD5=" + kMD5 + "\nType=0\n", false, "P", "V", true, 0},
        {"value ends at a blank", "[Global]\nProject=  ABC DEF\nVersion=V\nMD5=" + kMD5 + "\nType=1\n", true, "ABC",
         "V", true, 1},
        {"keys after a foreign section", "[Global]\nProject=P\nVersion=V\n[Other]\nMD5=" + kMD5 + "\nType=2\n", false,
         "P", "V", false, 0},
        {"keys before the section", "Project=P\n[Global]\nVersion=V\nMD5=" + kMD5 + "\nType=2\n", false, "", "V", true,
         2},
        {"unclosed header ends the section", "[Global]\nProject=P\n[Oth\nVersion=V\nMD5=" + kMD5 + "\nType=2\n", false,
         "P", "", false, 0},
        {"first key named wins", "[Global]\nProject=P\nVersion=V\nMD5=" + kMD5 + "\nMD5Type=9\n", false, "P", "V",
         true, 0},
        {"project of 32 refused", "[Global]\nProject=" + std::string(32, 'p') + "\nVersion=V\nMD5=" + kMD5 + "\nType=2\n",
         false, "", "V", true, 2},
        {"long line ends the reading",
         "[Global]\nProject=P\n" + std::string(300, '#') + "\nVersion=V\nMD5=" + kMD5 + "\nType=2\n", false, "P", "",
         false, 0},
        {"CR LF lines", "[Global]\r\nProject=P\r\nVersion=V\r\nMD5=" + kMD5 + "\r\nType=7\r\n", true, "P", "V", true, 7},
    };
    for (const IniCase& c : kCases) {
        SCOPED_TRACE(c.szName);
        m_oDir.WriteFile("info.ini", c.strText);
        // A new zeroed record for each case, so a value that was not taken reads as empty or 0 and
        // not as a leftover of the previous case.
        SQxPackageInfo s{};
        EXPECT_EQ(QxReadPackageInfo("info.ini", &s), c.bOk);
        EXPECT_STREQ(s.szProject, c.szProject);
        EXPECT_STREQ(s.szVersion, c.szVersion);
        EXPECT_STREQ(s.szMD5, c.bMD5Taken ? kMD5.c_str() : "");
        EXPECT_EQ(s.nType, c.nType);
    }
    qxtest::LogCapture log;
    SQxPackageInfo s{};
    EXPECT_FALSE(QxReadPackageInfo("missing.ini", &s));
    EXPECT_EQ(log.Count("Read Package Info Failed"), 1);
}

TEST_F(PackageTest, ImagePackageOfAHundredBytes)
{
    Bytes vetImage(100);
    for (size_t i = 0; i < vetImage.size(); ++i) {
        // The values wrap at 256, so byte 37 is 259 - 256 = 3. The varied pattern would expose a
        // shifted or reordered payload.
        vetImage[i] = static_cast<uint8_t>(i * 7);
    }
    WriteAll("image.bin", vetImage);
    const std::string strMD5 = Md5Of(vetImage);
    ASSERT_EQ(strMD5.size(), 32u);
    // The digits must be lower case, since the suite compares the text by case and refuses the
    // same digest in capitals.
    EXPECT_TRUE(std::none_of(strMD5.begin(), strMD5.end(), [](char c) { return c >= 'A' && c <= 'F'; }));
    m_oDir.WriteFile("info.ini", "[Global]\nProject=Kestrin\nVersion=V3.6\nMD5=" + strMD5 + "\nType=5\n");
    ASSERT_TRUE(m_pISuite->CreateImagePackage("info.ini", "image.bin", "image.pkg"));

    const Bytes vet = ReadFileBytes("image.pkg");
    // 38 for the marker, 4 for the length, 217 for the data and 38 for the closing marker.
    ASSERT_EQ(vet.size(), 297u);
    EXPECT_EQ(std::memcmp(vet.data(), kImageMarker, 38), 0);
    // One byte, three 32-byte texts and the type make 101. Four more 32-bit numbers add 16 and the
    // image adds 100, giving 217.
    EXPECT_EQ(U32(vet, 38), 217u);
    EXPECT_EQ(vet[42], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&vet[43]), 32), strMD5);
    EXPECT_STREQ(reinterpret_cast<const char*>(&vet[75]), "Kestrin");
    EXPECT_STREQ(reinterpret_cast<const char*>(&vet[107]), "V3.6");
    EXPECT_EQ(U32(vet, 139), 5u);
    EXPECT_EQ(U32(vet, 143), 1u);
    EXPECT_EQ(U32(vet, 147), 0u);
    // The image's offset counts from the start of the file: 42 + 101 + 16 = 159. Its length
    // follows at 155, and 159 + 100 is where the closing marker begins.
    EXPECT_EQ(U32(vet, 151), 159u);
    EXPECT_EQ(U32(vet, 155), 100u);
    EXPECT_TRUE(std::equal(vetImage.begin(), vetImage.end(), vet.begin() + 159));
    EXPECT_EQ(std::memcmp(vet.data() + 259, kImageMarker, 38), 0);

    SQxPackageInfo s{};
    EXPECT_TRUE(m_pISuite->CheckImagePackage("image.pkg", &s));
    EXPECT_STREQ(s.szProject, "Kestrin");
    EXPECT_STREQ(s.szVersion, "V3.6");
    EXPECT_EQ(std::string(s.szMD5), strMD5);
    EXPECT_EQ(s.nType, 5);
    MemStream oStream(vet);
    SQxPackageInfo sStream{};
    EXPECT_TRUE(m_pISuite->CheckImagePackage(&oStream, &sStream));
    // Compares the whole records, including the unused ends of the text fields, which is why both
    // start zeroed.
    EXPECT_EQ(std::memcmp(&s, &sStream, sizeof(s)), 0);
    EXPECT_FALSE(m_pISuite->CheckUpdatePackage("image.pkg", &s));
    EXPECT_FALSE(m_pISuite->Reserved(&s, &s));
}

TEST_F(PackageTest, ImagePackageRefusals)
{
    const Bytes vetImage(10, 0x5A);
    WriteAll("image.bin", vetImage);
    std::string strUpper = Md5Of(vetImage);
    std::transform(strUpper.begin(), strUpper.end(), strUpper.begin(), ::toupper);
    qxtest::LogCapture log;
    m_oDir.WriteFile("upper.ini", "[Global]\nProject=P\nVersion=V\nMD5=" + strUpper + "\nType=5\n");
    EXPECT_FALSE(m_pISuite->CreateImagePackage("upper.ini", "image.bin", "out.pkg"));
    EXPECT_EQ(log.Count("Bin File MD5 No Match"), 1);
    // The refusal must come before the output is created, so no partial package is left behind.
    EXPECT_FALSE(std::ifstream("out.pkg").good());
    EXPECT_FALSE(m_pISuite->CreateImagePackage(nullptr, "image.bin", "out.pkg"));
    EXPECT_EQ(log.Count("CQxUpdatePackageSuite::CreateImagePackage Input Param is NULL"), 1);
    EXPECT_FALSE(m_pISuite->CreateImagePackage("missing.ini", "image.bin", "out.pkg"));
    const SQxPackageInfo s = Info();
    const uint8_t by[1] = {1};
    EXPECT_FALSE(m_pISuite->CreateUpdatePackage(&s, by, 0, "out.pkg"));
    EXPECT_FALSE(m_pISuite->CreateUpdatePackage(&s, nullptr, 1, "out.pkg"));
    // A length of 0 and a null payload are each refused with the same message, hence two.
    EXPECT_EQ(log.Count("CQxUpdatePackageSuite::CreateUpdatePackage Input Param is NULL"), 2);
    EXPECT_FALSE(std::ifstream("out.pkg").good());
}

TEST_F(PackageTest, UpdatePackageOfTenBytes)
{
    const Bytes vetPayload = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    const Bytes vet = UpdatePackage(vetPayload);
    ASSERT_EQ(vet.size(), 203u);
    EXPECT_EQ(std::memcmp(vet.data(), kUpdateMarker, 38), 0);
    // The same 101-byte record, then 8 mask bytes, a 4-byte payload length and 10 payload bytes.
    // The closing marker therefore starts at 42 + 123 = 165.
    EXPECT_EQ(U32(vet, 38), 123u);
    EXPECT_EQ(vet[42], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&vet[43]), 32), "0123456789abcdef0123456789abcdef");
    EXPECT_STREQ(reinterpret_cast<const char*>(&vet[75]), "Kestrin");
    EXPECT_EQ(U32(vet, 139), 3u);
    const Bytes vetMask(vet.begin() + 143, vet.begin() + 151);
    // The mask differs from what a test could predict, so it is read from the package. No mask
    // byte may be 255.
    EXPECT_TRUE(std::none_of(vetMask.begin(), vetMask.end(), [](uint8_t b) { return b == 255; }));
    EXPECT_EQ(U32(vet, 151), 10u);
    for (size_t i = 0; i < vetPayload.size(); ++i) {
        // The mask repeats every 8 bytes, so payload bytes 8 and 9 use mask bytes 0 and 1 again.
        EXPECT_EQ(vet[155 + i], vetPayload[i] ^ vetMask[i % 8]) << i;
    }
    EXPECT_EQ(std::memcmp(vet.data() + 165, kUpdateMarker, 38), 0);

    uint8_t byMask[8] = {};
    uint32_t nPos = 0;
    uint32_t nLength = 0;
    ASSERT_TRUE(m_pISuite->GetUpdatePackageHeader("update.pkg", byMask, &nPos, &nLength));
    EXPECT_TRUE(std::equal(vetMask.begin(), vetMask.end(), byMask));
    // The position is that of the first payload byte in the file, right after the length at 151.
    // The bytes there are still masked, so a caller reading them needs the returned mask.
    EXPECT_EQ(nPos, 155u);
    EXPECT_EQ(nLength, 10u);
    MemStream oStream(vet);
    uint8_t byStreamMask[8] = {};
    ASSERT_TRUE(m_pISuite->GetUpdatePackageHeader(&oStream, byStreamMask, &nPos, &nLength));
    EXPECT_TRUE(std::equal(vetMask.begin(), vetMask.end(), byStreamMask));
    EXPECT_EQ(nPos, 155u);
    EXPECT_EQ(nLength, 10u);

    SQxPackageInfo s{};
    EXPECT_TRUE(m_pISuite->CheckUpdatePackage("update.pkg", &s));
    EXPECT_STREQ(s.szVersion, "V2.1.0");
    EXPECT_FALSE(m_pISuite->CheckImagePackage("update.pkg", &s));
    MemStream oCheck(vet);
    EXPECT_TRUE(m_pISuite->CheckUpdatePackage(&oCheck, &s));
}

TEST_F(PackageTest, PayloadReadsFourOfTenOrOnlyTheSize)
{
    const Bytes vetPayload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 255};
    UpdatePackage(vetPayload);
    uint8_t byBuffer[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // The length is the buffer's capacity on the way in and the full payload size on the way out.
    // Here 4 bytes are unmasked and copied, yet 10 is reported, and the two 0xEE bytes show that
    // nothing was written past the capacity.
    uint32_t nLength = 4;
    SQxPackageInfo s{};
    ASSERT_TRUE(m_pISuite->GetUpdatePackageData("update.pkg", &s, byBuffer, &nLength));
    EXPECT_EQ(nLength, 10u);
    EXPECT_EQ(Bytes(byBuffer, byBuffer + 6), Bytes({1, 2, 3, 4, 0xEE, 0xEE}));
    EXPECT_STREQ(s.szProject, "Kestrin");

    // A null buffer with capacity 0 asks for the size alone and still succeeds.
    nLength = 0;
    ASSERT_TRUE(m_pISuite->GetUpdatePackageData("update.pkg", &s, nullptr, &nLength));
    EXPECT_EQ(nLength, 10u);
    uint8_t byAll[10] = {};
    // With more capacity than payload, the copy stops at the payload's 10 bytes, which is all that
    // byAll has room for.
    nLength = 64;
    ASSERT_TRUE(m_pISuite->GetUpdatePackageData("update.pkg", &s, byAll, &nLength));
    EXPECT_EQ(Bytes(byAll, byAll + 10), vetPayload);
}

TEST_F(PackageTest, DamagedAndTruncatedInputIsNoPackage)
{
    const Bytes vet = UpdatePackage(Bytes(10, 0x33));
    Bytes vetTail = vet;
    // Index 198 lies inside the closing marker, which covers 165 to 202. One flipped bit there
    // must be enough for refusal.
    vetTail[vetTail.size() - 5] ^= 0x01;
    {
        SCOPED_TRACE("damaged tail");
        ExpectNoReaderAccepts(vetTail);
    }
    // The cuts fall at the boundaries: an empty file, inside the first marker, right after it, one
    // byte short of the length, right after the length, inside the record, one byte short of the
    // payload, and one byte short of the closing marker.
    for (size_t nKeep : {size_t{0}, size_t{20}, size_t{38}, size_t{41}, size_t{42}, size_t{100}, size_t{164},
                         size_t{202}}) {
        SCOPED_TRACE("truncated to " + std::to_string(nKeep));
        ExpectNoReaderAccepts(Bytes(vet.begin(), vet.begin() + static_cast<long>(nKeep)));
    }
    {
        // The data length puts the tail right behind itself: the record would have to be read
        // from the tail and past the end of the input.
        SCOPED_TRACE("tail inside the header");
        Bytes vetShort(80);
        std::memcpy(vetShort.data(), vet.data(), 42);
        PutU32(vetShort, 38, 0);
        // Placed at 42, where a data length of 0 says it should be, so both markers match and the
        // refusal has to come from the missing record.
        std::memcpy(vetShort.data() + 42, kUpdateMarker, 38);
        ExpectNoReaderAccepts(vetShort);
    }
    {
        SCOPED_TRACE("stream read error");
        MemStream oStream(vet);
        oStream.m_bFail = true;
        SQxPackageInfo s{};
        EXPECT_FALSE(m_pISuite->CheckUpdatePackage(&oStream, &s));
    }
    {
        SCOPED_TRACE("data length near the end of a 32-bit offset");
        Bytes vetHuge = vet;
        // Added to 42 in 32 bits this wraps to 26, a position inside the file. The sum must not be
        // taken for a valid place of the closing marker.
        PutU32(vetHuge, 38, 0xFFFFFFF0u);
        ExpectNoReaderAccepts(vetHuge);
    }
}

TEST_F(PackageTest, PayloadPassingTheEndIsRefused)
{
    const Bytes vet = UpdatePackage(Bytes(10, 0x44));
    Bytes vetLong = vet;
    // The payload would run from 155 to 1155, although the closing marker starts at 165. With all
    // else valid, the payload length alone causes the refusal.
    PutU32(vetLong, 151, 1000);  // markers and data length intact
    WriteAll("long.pkg", vetLong);
    qxtest::LogCapture log;
    uint8_t byMask[8];
    uint32_t nPos = 0;
    uint32_t nLength = 0;
    EXPECT_FALSE(m_pISuite->GetUpdatePackageHeader("long.pkg", byMask, &nPos, &nLength));
    EXPECT_EQ(nLength, 0u);
    MemStream oStream(vetLong);
    EXPECT_FALSE(m_pISuite->GetUpdatePackageHeader(&oStream, byMask, &nPos, &nLength));
    EXPECT_EQ(nLength, 0u);
    SQxPackageInfo s{};
    EXPECT_FALSE(m_pISuite->CheckUpdatePackage("long.pkg", &s));
    // The buffer is larger than the claimed 1000 bytes, so a lack of room cannot be the reason for
    // the refusal. The unchanged 0xEE bytes show that nothing is copied before the check.
    Bytes vetBuffer(2000, 0xEE);
    uint32_t nData = 2000;
    EXPECT_FALSE(m_pISuite->GetUpdatePackageData("long.pkg", &s, vetBuffer.data(), &nData));
    EXPECT_TRUE(std::all_of(vetBuffer.begin(), vetBuffer.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_GE(log.Count("passes its end"), 1);

    // One byte less than the room before the tail still fits.
    Bytes vetShorter = vet;
    // A payload of 9 ends at 164, before the marker at 165. The room is an upper limit and need
    // not be filled exactly.
    PutU32(vetShorter, 151, 9);
    WriteAll("shorter.pkg", vetShorter);
    EXPECT_TRUE(m_pISuite->GetUpdatePackageHeader("shorter.pkg", byMask, &nPos, &nLength));
    EXPECT_EQ(nLength, 9u);
}

}  // namespace
