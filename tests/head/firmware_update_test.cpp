// Firmware transfer, system projects and the raw command channels against the simulated
// head's firmware side.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "capture/update_package_suite.h"
#include "device_fixture.h"
#include "head/wire_bytes.h"
#include "kernel/verify_utils.h"
#include "sim/sim_update.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The i / 251 term shifts the pattern slowly, because i * 7 alone repeats every 256 bytes and
// would make pieces identical. Byte 0 is 0 while byte 0x8000 is 130 (32768 * 7 is 0 mod 256, and
// 32768 / 251 is 130), so a repeated or swapped piece changes the received data.
Bytes FirmwarePattern(size_t n)
{
    Bytes vet(n);
    for (size_t i = 0; i < n; ++i) {
        vet[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    return vet;
}

std::string MD5Of(const Bytes& vet)
{
    // Room for 32 hex digits and the terminator.
    char sz[33] = {};
    EXPECT_TRUE(QxVerifyUtils::MD5(vet.data(), static_cast<uint32_t>(vet.size()), sz, sizeof(sz)));
    return sz;
}

// In-memory package source with two failure switches: m_nShortAt makes reads run dry early, and
// m_nFail sets the result that Read returns.
class MemStream final : public IQxPackageStream {
public:
    explicit MemStream(Bytes vet) : m_vet(std::move(vet)) {}
    int Read(void* pBuffer, uint32_t nLength, uint32_t* pnRead) override
    {
        // Seek does not clamp, so the position can lie past the end; the test keeps the unsigned
        // subtraction from wrapping to a huge length.
        const size_t nLeft = m_nPos < m_vet.size() ? m_vet.size() - m_nPos : 0;
        size_t n = std::min<size_t>(nLength, nLeft);
        // Cuts the read at m_nShortAt. With a limit of 0x8005 and reads of 0x8000, the first read
        // is full, the second gives 5 bytes and later ones give 0, with the result still m_nFail.
        if (m_nShortAt != 0 && m_nPos + n > m_nShortAt) {
            n = m_nShortAt > m_nPos ? m_nShortAt - m_nPos : 0;
        }
        if (n > 0) {
            std::memcpy(pBuffer, m_vet.data() + m_nPos, n);
        }
        m_nPos += n;
        *pnRead = static_cast<uint32_t>(n);
        // Returned after the bytes were copied and counted, so a failing stream still fills the
        // buffer; the caller has to look at the result, not just at *pnRead.
        return m_nFail;
    }
    uint32_t GetPosition() override { return static_cast<uint32_t>(m_nPos); }
    // Origin 1 sets an absolute position; other values move forward from the current one.
    void Seek(uint32_t nOffset, int nOrigin) override { m_nPos = nOrigin == 1 ? nOffset : m_nPos + nOffset; }
    uint32_t GetLength() override { return static_cast<uint32_t>(m_vet.size()); }
    size_t m_nShortAt = 0;  // reads stop here (0: never)
    int m_nFail = 0;

private:
    Bytes m_vet;
    size_t m_nPos = 0;
};

// Records the reported values and, through fnAfter, lets a test act in the middle of a running
// transfer.
class Progress final : public IQxUpdateProgressCallBack {
public:
    void OnProgress(float fCurrent, float fTotal) override
    {
        vetCurrent.push_back(fCurrent);
        EXPECT_FLOAT_EQ(fTotal, 100.0f);
        if (fnAfter) {
            // The value is stored first, so the hook gets a count starting at 1, and call 1 is the
            // initial report of 0.
            fnAfter(vetCurrent.size());
        }
    }
    std::vector<float> vetCurrent;
    std::function<void(size_t)> fnAfter;
};

class FirmwareUpdateTest : public qxtest::DeviceTest {
protected:
    // Must run before a test touches m_pUpdate, which is null until then. The returned pointer is
    // the fixture's device; the caller does not own it.
    CQxXilinxTrellonDevice* Connect()
    {
        MakeDevice();
        StartUp(Dev());
        m_pUpdate = std::make_unique<CQxSimUpdate>(*m_pHead);
        return Dev();
    }
    std::string WriteBytes(const std::string& strName, const Bytes& vet)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before the name is returned.
        std::ofstream(strName, std::ios::binary).write(reinterpret_cast<const char*>(vet.data()),
                                                        static_cast<std::streamsize>(vet.size()));
        return strName;
    }
    std::unique_ptr<CQxSimUpdate> m_pUpdate;
};

TEST_F(FirmwareUpdateTest, FilesGoOutInPiecesWithTheirMD5)
{
    struct SCase {
        const char* szName;
        size_t nBytes;
        int32_t nType;
        std::vector<uint32_t> vetPieces;
    };
    // The sizes sit on the piece boundaries: 3 * 0x8000 + 1 leaves a last piece of one byte, 2 *
    // 0x8000 must not add an empty third piece, and 1100 splits into 512 + 512 + 76.
    const std::vector<SCase> vetCases = {
        {"remainder makes a fourth piece", 3 * 0x8000 + 1, 0, {0x8000, 0x8000, 0x8000, 1}},
        {"exact multiple", 2 * 0x8000, 0, {0x8000, 0x8000}},
        {"type 1 uses 512-byte pieces", 1100, 1, {512, 512, 76}},
        {"empty file", 0, 0, {}},
    };
    CQxXilinxTrellonDevice* p = Connect();
    for (const SCase& c : vetCases) {
        SCOPED_TRACE(c.szName);
        const Bytes vetData = FirmwarePattern(c.nBytes);
        WriteBytes("fw.bin", vetData);
        Progress oProgress;
        ASSERT_EQ(p->UpdateFromFile(c.nType, "ProjectA", "1.2.3", "fw.bin", &oProgress), 0);
        const SQxSimUpdateTransfer t = m_pUpdate->Transfer();
        // Expected order of sub-ops: 8, 3 and 0 once, then 1 for each piece, then 2 to finish. An
        // empty file gives 8, 3, 0, 2.
        std::vector<uint32_t> vetOps = {8, 3, 0};
        vetOps.insert(vetOps.end(), c.vetPieces.size(), 1);
        vetOps.push_back(2);
        EXPECT_EQ(t.vetOps, vetOps);
        EXPECT_EQ(t.vetPieceSizes, c.vetPieces);
        // The simulator serves the whole loop, so equality here also shows that its record holds
        // the latest transfer without bytes from earlier cases.
        EXPECT_EQ(t.vetData, vetData);
        EXPECT_EQ(t.nUpdateType, static_cast<uint32_t>(c.nType));
        EXPECT_EQ(t.nTotal, c.nBytes);
        EXPECT_EQ(t.strProject, "ProjectA");
        EXPECT_EQ(t.strVersion, "1.2.3");
        EXPECT_EQ(t.nDecryptFlag, 0u);
        EXPECT_EQ(t.strSentMD5, MD5Of(vetData));
        // Fatal, because front() and back() on an empty vector are undefined.
        ASSERT_GE(oProgress.vetCurrent.size(), 2u);
        EXPECT_FLOAT_EQ(oProgress.vetCurrent.front(), 0.0f);
        // Two reports more than pieces: the four-piece case gives 6 and the empty file gives 2.
        // The final value is checked just for non-empty files.
        EXPECT_EQ(oProgress.vetCurrent.size(), c.vetPieces.size() + 2);
        if (!c.vetPieces.empty()) {
            EXPECT_NEAR(oProgress.vetCurrent.back(), 100.0f, 0.01f);
        }
    }
    // The well-known digest of empty input pins the helper itself; the comparisons above would
    // also pass if both sides computed the same wrong digest.
    EXPECT_EQ(MD5Of({}), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(FirmwareUpdateTest, MemorySourcesAndLongTexts)
{
    CQxXilinxTrellonDevice* p = Connect();
    const Bytes vetData = FirmwarePattern(0x8000 + 10);
    MemStream oStream(vetData);
    oStream.Seek(100, 1);  // the transfer starts at the beginning whatever the position
    // Longer than the project text can carry: 40 characters go in and 31 arrive, without an error.
    // The null version arrives as an empty string, and a null progress callback is accepted.
    const std::string strLong(40, 'P');
    ASSERT_EQ(p->UpdateFromMemory(0, strLong.c_str(), nullptr, &oStream, nullptr), 0);
    const SQxSimUpdateTransfer t = m_pUpdate->Transfer();
    EXPECT_EQ(t.vetData, vetData);
    EXPECT_EQ(t.strProject, std::string(31, 'P'));
    EXPECT_EQ(t.strVersion, "");
    EXPECT_EQ(t.strSentMD5, MD5Of(vetData));
}

// A short read gives -89972, a stream's own error is passed through unchanged, and a source that
// can't be used as a file gives -1. In the cases where a transfer record is checked, the head
// never sees the end of the transfer.
TEST_F(FirmwareUpdateTest, ShortOrFailingSourcesEndTheTransfer)
{
    CQxXilinxTrellonDevice* p = Connect();
    // A file that shrinks after the first piece: the second read comes back short.
    const Bytes vetData = FirmwarePattern(3 * 0x8000);
    WriteBytes("shrink.bin", vetData);
    Progress oProgress;
    oProgress.fnAfter = [](size_t nCalls) {
        // Call 1 is the initial 0 and call 2 follows the first piece, so the file shrinks between
        // two reads. It keeps 100 bytes beyond that piece, which makes the next read short rather
        // than empty.
        if (nCalls == 2) {
            ASSERT_EQ(truncate("shrink.bin", 0x8000 + 100), 0);
        }
    };
    EXPECT_EQ(p->UpdateFromFile(0, "P", "V", "shrink.bin", &oProgress), -89972);
    SQxSimUpdateTransfer t = m_pUpdate->Transfer();
    // The 100 leftover bytes are not sent as a smaller piece.
    EXPECT_EQ(t.vetPieceSizes, std::vector<uint32_t>({0x8000}));
    EXPECT_FALSE(t.bEnded);

    MemStream oShort(FirmwarePattern(0x8000 * 2));
    // Stops 5 bytes into the second piece, although GetLength still reports two full ones.
    oShort.m_nShortAt = 0x8000 + 5;
    EXPECT_EQ(p->UpdateFromMemory(0, "P", "V", &oShort, nullptr), -89972);
    EXPECT_FALSE(m_pUpdate->Transfer().bEnded);

    MemStream oFail(FirmwarePattern(10));
    // Read delivers the 10 bytes and still returns -7, so a sender that looked at the byte count
    // alone would send them.
    oFail.m_nFail = -7;
    EXPECT_EQ(p->UpdateFromMemory(0, "P", "V", &oFail, nullptr), -7);
    t = m_pUpdate->Transfer();
    EXPECT_TRUE(t.vetPieceSizes.empty());
    EXPECT_FALSE(t.bEnded);

    EXPECT_EQ(p->UpdateFromFile(0, "P", "V", "missing.bin", nullptr), -1);
    // A directory is a case of its own: on Linux it can be opened for reading, and the failure
    // shows up later than for a missing file.
    ASSERT_EQ(mkdir("adir", 0755), 0);
    EXPECT_EQ(p->UpdateFromFile(0, "P", "V", "adir", nullptr), -1);
}

TEST_F(FirmwareUpdateTest, PackagesAreRecognised)
{
    CQxXilinxTrellonDevice* p = Connect();
    IQxUpdatePackageSuite* pISuite = nullptr;
    ASSERT_TRUE(QxCreateUpdatePackageSuite(&pISuite));
    std::unique_ptr<IQxUpdatePackageSuite> pSuite(pISuite);

    // Update package: the payload (masked as stored) with the package's texts and MD5.
    SQxPackageInfo sInfo{};
    std::strcpy(sInfo.szProject, "PkgProject");
    std::strcpy(sInfo.szVersion, "9.9");
    // The length is one more than a multiple of 8, so the 8-byte mask ends in a partial round, and
    // the payload needs two pieces.
    const Bytes vetPayload = FirmwarePattern(0x8000 + 33);
    // Digest of the clear payload, although the package stores it masked; this same text is
    // expected on the wire below.
    std::strcpy(sInfo.szMD5, MD5Of(vetPayload).c_str());
    sInfo.nType = 5;
    ASSERT_TRUE(pSuite->CreateUpdatePackage(&sInfo, vetPayload.data(), static_cast<uint32_t>(vetPayload.size()),
                                            "update.pkg"));
    uint8_t byMask[8];
    uint32_t nPosition = 0, nLength = 0;
    ASSERT_TRUE(pSuite->GetUpdatePackageHeader("update.pkg", byMask, &nPosition, &nLength));
    // The caller's project and version differ from the package's on purpose, to show that the
    // package's texts win.
    ASSERT_EQ(p->UpdateFromFile(0, "Caller", "0.1", "update.pkg", nullptr), 0);
    SQxSimUpdateTransfer t = m_pUpdate->Transfer();
    EXPECT_EQ(t.nDecryptFlag, 1u);
    EXPECT_EQ(0, std::memcmp(t.byMask, byMask, 8));
    EXPECT_EQ(t.nSystemType, 5u);
    EXPECT_EQ(t.strProject, "PkgProject");
    EXPECT_EQ(t.strVersion, "9.9");
    // The total counts the payload alone, without the package header.
    EXPECT_EQ(t.nTotal, vetPayload.size());
    EXPECT_EQ(t.strSentMD5, sInfo.szMD5);
    ASSERT_EQ(t.vetData.size(), vetPayload.size());
    for (size_t i = 0; i < vetPayload.size(); ++i) {
        // The bytes arrive still masked, with the flag and mask telling the head how to undo it.
        // The mask index counts from the start of the payload: byte 9 uses byMask[1].
        ASSERT_EQ(static_cast<uint8_t>(t.vetData[i] ^ byMask[i % 8]), vetPayload[i]) << i;
    }

    // The same package from memory.
    std::ifstream oIn("update.pkg", std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    Bytes vetPkg((std::istreambuf_iterator<char>(oIn)), std::istreambuf_iterator<char>());
    MemStream oStream(vetPkg);
    ASSERT_EQ(p->UpdateFromMemory(0, "Caller", "0.1", &oStream, nullptr), 0);
    t = m_pUpdate->Transfer();
    EXPECT_EQ(t.nDecryptFlag, 1u);
    EXPECT_EQ(t.strProject, "PkgProject");
    EXPECT_EQ(t.vetData.size(), vetPayload.size());

    // Image package: system type 1, the whole file from its first byte.
    m_oDir.WriteFile("image.bin", "image bytes of the firmware");
    // The description file must carry the digest of the image, so it is computed before image.ini
    // is written.
    char szImageMD5[33] = {};
    ASSERT_TRUE(QxVerifyUtils::MD5File("image.bin", szImageMD5, sizeof(szImageMD5)));
    m_oDir.WriteFile("image.ini", std::string("[Global]\nProject=ImgPrj\nVersion=2.0\nMD5=") + szImageMD5 +
                                      "\nType=3\n");
    ASSERT_TRUE(pSuite->CreateImagePackage("image.ini", "image.bin", "image.pkg"));
    std::ifstream oImg("image.pkg", std::ios::binary);
    const Bytes vetImage((std::istreambuf_iterator<char>(oImg)), std::istreambuf_iterator<char>());
    ASSERT_EQ(p->UpdateFromFile(0, "Caller", "0.1", "image.pkg", nullptr), 0);
    t = m_pUpdate->Transfer();
    // The Type=3 written to image.ini is not what is sent as the system type.
    EXPECT_EQ(t.nSystemType, 1u);
    EXPECT_EQ(t.nDecryptFlag, 0u);
    EXPECT_EQ(t.vetData, vetImage);
    // Digest of the whole package file, not the image digest named in image.ini.
    EXPECT_EQ(t.strSentMD5, MD5Of(vetImage));
}

TEST_F(FirmwareUpdateTest, SystemProjects)
{
    CQxXilinxTrellonDevice* p = Connect();
    m_pUpdate->SetProjects({"Weld", "Glue", "Seam"}, 2);
    int32_t nCount = -1;
    const char* szNames = p->GetSystemPrjArray(&nCount);
    ASSERT_EQ(nCount, 3);
    ASSERT_NE(szNames, nullptr);
    EXPECT_STREQ(szNames, "Weld");
    // Names lie in fixed slots of 64 bytes, so the third one starts at 2 * 64 = 128.
    EXPECT_STREQ(szNames + 128, "Seam");
    EXPECT_EQ(p->GetCurrentSystemPrj(), 2);
    EXPECT_EQ(p->SwitchSystemPrj(1), 0);
    EXPECT_EQ(p->GetCurrentSystemPrj(), 1);
    EXPECT_EQ(p->SetSystemPrjParam(77), 0);
    EXPECT_EQ(m_pUpdate->LastArgs(9), std::vector<uint32_t>({77}));
    EXPECT_EQ(p->SendUpdateParam(-2, 3), 0);
    // Signed arguments travel as 32-bit words, so -2 arrives as 0xFFFFFFFE.
    EXPECT_EQ(m_pUpdate->LastArgs(10), std::vector<uint32_t>({0xFFFFFFFE, 3}));
    EXPECT_EQ(p->EnableUpdateMode(true), 0);
    EXPECT_EQ(m_pUpdate->LastArgs(4), std::vector<uint32_t>({1}));
    EXPECT_EQ(p->GetSystemPrjValue(), 0x12345);

    struct SCase {
        const char* szName;
        int32_t nError;
        int32_t nBytes;
        int64_t nClaimed;
        int32_t nWant;
    };
    // The reply is a 4-byte count followed by 64-byte names, and the smaller of the claimed and
    // carried counts wins. A reply of 4 + 64 * 2 = 132 bytes claiming 7 yields 2; three names
    // claiming 1 yield 1. A value of -1 leaves that part of the reply as it is.
    const std::vector<SCase> vetCases = {
        {"failed command", -9, -1, -1, 0},
        {"reply without a whole count", 0, 3, -1, 0},
        {"count beyond the names carried", 0, 4 + 64 * 2, 7, 2},
        {"count below the names carried", 0, -1, 1, 1},
    };
    for (const SCase& c : vetCases) {
        SCOPED_TRACE(c.szName);
        // The three settings are written in every round, so an override from the previous case
        // cannot leak into the next.
        m_pUpdate->SetProjectListError(c.nError);
        m_pUpdate->SetProjectListBytes(c.nBytes);
        m_pUpdate->SetProjectListCount(c.nClaimed);
        // Preset to a value no case expects, so a call that left the count unset would be noticed.
        nCount = -1;
        const char* sz = p->GetSystemPrjArray(&nCount);
        EXPECT_EQ(nCount, c.nWant);
        EXPECT_EQ(sz == nullptr, c.nWant == 0);
    }
    m_pUpdate->SetProjectListError(-9);
    // The index is 1 since the switch above; the list error does not affect this query.
    EXPECT_EQ(p->GetCurrentSystemPrj(), 2 - 1);  // sub-op 6 still answers
}

TEST_F(FirmwareUpdateTest, ProjectListsCopiedOutFromManyThreadsStayWhole)
{
    CQxXilinxTrellonDevice* p = Connect();
    m_pUpdate->SetProjects({"Weld", "Glue", "Seam", "Edge"}, 0);
    std::atomic<int> nBad{0};
    std::vector<std::thread> vetThreads;
    for (int t = 0; t < 4; ++t) {
        vetThreads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                char szNames[4 * 64];
                int32_t nCount = 0;
                // Each thread has its own buffer, and the last name is compared because a list cut
                // off or mixed during copying would show there. Failures are counted atomically
                // and judged after the join, as a fatal assertion would just leave the lambda.
                if (p->CopySystemPrjArray(szNames, 4, &nCount) != 0 || nCount != 4 ||
                    std::strcmp(szNames + 3 * 64, "Edge") != 0) {
                    ++nBad;
                }
            }
        });
    }
    for (std::thread& t : vetThreads) {
        t.join();
    }
    EXPECT_EQ(nBad, 0);
    char szTwo[2 * 64];
    int32_t nCount = 0;
    // A buffer for fewer names than exist is no error: the first two of four are copied and the
    // count says 2.
    EXPECT_EQ(p->CopySystemPrjArray(szTwo, 2, &nCount), 0);
    EXPECT_EQ(nCount, 2);
    EXPECT_STREQ(szTwo + 64, "Glue");
}

TEST_F(FirmwareUpdateTest, UpdateRegisters)
{
    CQxXilinxTrellonDevice* p = Connect();
    const uint8_t byInfo[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(p->WriteUpdateInfo(byInfo), 0);
    uint8_t byBack[16] = {};
    ASSERT_EQ(p->ReadUpdateInfo(byBack), 0);
    EXPECT_EQ(0, std::memcmp(byInfo, byBack, 16));
    std::vector<uint8_t> vetReg;
    // Looks at the head's register directly, since a write and read that shared a wrong address
    // would still agree with each other.
    ASSERT_TRUE(m_pHead->Registers().Peek(0x100040, vetReg));
    EXPECT_EQ(vetReg, Bytes(byInfo, byInfo + 16));
    ASSERT_EQ(p->WriteUpdateTag(byInfo), 0);
    uint8_t byTag[8] = {};
    ASSERT_EQ(p->ReadUpdateTag(byTag), 0);
    // The tag is 8 bytes, so the first half of byInfo is what comes back.
    EXPECT_EQ(0, std::memcmp(byInfo, byTag, 8));
    EXPECT_EQ(p->WriteUpdateInfo(nullptr), -59998);
    // With the register gone the read fails, and the value getter reports that as -1.
    m_pHead->Registers().Remove(0x700020);
    EXPECT_EQ(p->GetSystemPrjValue(), -1);
}

TEST_F(FirmwareUpdateTest, RawCommands)
{
    CQxXilinxTrellonDevice* p = Connect();
    m_pUpdate->SetProjects({"Weld"}, 7);
    // Sub-op 6 through the raw channel: a reply of 4 bytes.
    uint8_t byOp[4];
    // Command 202 takes its sub-op as a little-endian 32-bit word at the start of the payload.
    QxWire::PutU32LE(byOp, 6);
    uint8_t byReply[8];
    // A fill that the reply, 7 in little-endian, cannot produce, so a partial copy would be
    // visible.
    std::memset(byReply, 0xEE, sizeof(byReply));
    // The return value does not tell the caller that the reply was dropped.
    EXPECT_EQ(p->SendCommand(202, byOp, 4, byReply, 3), 0);  // too big: untouched, the head's 0
    for (uint8_t b : byReply) {
        EXPECT_EQ(b, 0xEE);
    }
    EXPECT_EQ(p->SendCommand(202, byOp, 4, byReply, 4), 0);
    EXPECT_EQ(QxWire::GetU32LE(byReply), 7u);
    uint8_t byBad[4] = {99, 0, 0, 0};
    // The head's own error code comes back unchanged, with or without a reply buffer.
    EXPECT_EQ(p->SendCommand(202, byBad, 4, byReply, 8), kSimErrBadPayload);
    EXPECT_EQ(p->SendCommand(202, byBad, 4, nullptr, 0), kSimErrBadPayload);
    // A null payload with a non-zero length is refused as a bad argument.
    EXPECT_EQ(p->SendCommand(202, nullptr, 4, nullptr, 0), -59998);

    const Bytes vetPeta = FirmwarePattern(300);
    EXPECT_EQ(p->SendDataToPeta(vetPeta.data(), 300), 0);
    EXPECT_EQ(p->ActivePetaLinux(true), 0);
    EXPECT_EQ(p->ActivePSChannel(false), 0);
    EXPECT_EQ(p->ActivePSChannel(true), 0);
    // The 300 bytes arrive as one message, not split into pieces.
    ASSERT_EQ(m_pUpdate->PetaData().size(), 1u);
    EXPECT_EQ(m_pUpdate->PetaData()[0], vetPeta);
    EXPECT_EQ(m_pUpdate->PetaActivations(), std::vector<uint32_t>({1}));
    EXPECT_EQ(m_pUpdate->PSChannel().vetActivations, std::vector<uint32_t>({0, 1}));
}

TEST_F(FirmwareUpdateTest, CustomDataToPSInPiecesOfTwoMegabytes)
{
    CQxXilinxTrellonDevice* p = Connect();
    // One byte over 0x200000, the smallest size that needs a second piece.
    const Bytes vetData = FirmwarePattern(0x200001);
    ASSERT_EQ(p->SendCustomDataToPS(vetData.data(), static_cast<uint32_t>(vetData.size())), 0);
    SQxSimPSChannel s = m_pUpdate->PSChannel();
    // Item 1 opens the transfer, 2 repeats for each piece and 3 closes it.
    EXPECT_EQ(s.vetItems, std::vector<uint32_t>({1, 2, 2, 3}));
    EXPECT_EQ(s.nTotal, 0x200001u);
    EXPECT_EQ(s.vetPieceSizes, std::vector<uint32_t>({0x200000, 1}));
    EXPECT_EQ(s.vetData, vetData);

    // Null is accepted when the length is 0: the transfer is opened and closed with no piece
    // between. With a length of 5 it is refused.
    ASSERT_EQ(p->SendCustomDataToPS(nullptr, 0), 0);
    s = m_pUpdate->PSChannel();
    EXPECT_EQ(s.vetItems, std::vector<uint32_t>({1, 3}));
    EXPECT_EQ(p->SendCustomDataToPS(nullptr, 5), -59998);
}

TEST_F(FirmwareUpdateTest, ClosedDeviceAnswersNotOpen)
{
    // Without StartUp the device stays closed, and m_pUpdate stays null, so this test must not use
    // it.
    MakeDevice();
    int32_t nCount = -1;
    EXPECT_EQ(Dev()->GetSystemPrjArray(&nCount), nullptr);
    // The count is reset to 0 even when the call fails.
    EXPECT_EQ(nCount, 0);
    EXPECT_EQ(Dev()->GetCurrentSystemPrj(), -1);
    EXPECT_EQ(Dev()->SendCommand(1, nullptr, 0, nullptr, 0), -79988);
    // No x.bin is created here, yet the answer is not the -1 of a missing file: the closed state
    // takes precedence.
    EXPECT_EQ(Dev()->UpdateFromFile(0, "P", "V", "x.bin", nullptr), -79988);
}

}  // namespace
