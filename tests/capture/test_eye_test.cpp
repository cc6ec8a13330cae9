// The test eye against the simulated Kestrin head, and against a fake Trellon device that
// keeps its custom data in memory.
#include <gtest/gtest.h>

#include "support/file_bytes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "capture/test_eye.h"
#include "fakes/fake_device.h"
#include "head/chain/trellon_device_defaults.h"
#include "head/device_fixture.h"
#include "support/log_capture.h"
#include "support/test_env.h"

// The fake's common state asks each library for its own reset; this suite has nothing more.
void QxFakeResetLibrary() {}

namespace {

using Bytes = std::vector<uint8_t>;

bool Exists(const char* szName) { return std::filesystem::exists(szName); }

QxRef<IQxTestEye> MakeEye(IQxDevice* pIDevice)
{
    QxRef<IQxTestEye> oEye;
    EXPECT_TRUE(QxCreateTestEye(oEye.Out()));
    oEye->SetDevice(pIDevice);
    return oEye;
}

// A Trellon device whose custom data areas live in memory and report their stored length.
// It can be told to answer kind 2 with 1024 bytes, to change one byte of it, or to fail writes.
class CustomDataDevice final : public TQxFakeDevice<TQxTrellonDeviceDefaults<IQxTrellonDevice>> {
public:
    CustomDataDevice() : TQxFakeDevice(QXLD_DEVICE_TRELLON, &m_sRecordZero, 0, "custom-data-fake") {}

    // Works on a copy of the stored area, so the two distortions below change what the reader sees
    // and never what was written. A kind not yet written has an empty area, since operator[]
    // creates one, and reads as length 0.
    int ReadCustomData(int32_t nKind, void* pBuffer, uint32_t nCapacity, uint32_t* pnLength) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        ++m_nReads;
        Bytes vet = m_mapAreas[nKind];
        // Cuts a longer area to 1024 bytes and pads a shorter one with zeros. It runs before the
        // byte change, so with both flags set the changed byte is number 512 of the short answer.
        if (nKind == 2 && m_bShortAnswer) {
            vet.resize(1024);
        }
        // The empty check keeps the index in range. XOR with a nonzero value must change the byte:
        // a stored 2 becomes 0x58.
        if (nKind == 2 && m_bChangeOne && !vet.empty()) {
            vet[vet.size() / 2] ^= 0x5A;
        }
        // A null buffer asks for the length, which already reflects a short answer. This is the
        // one path that sets pnLength.
        if (pBuffer == nullptr) {
            if (pnLength != nullptr) {
                *pnLength = static_cast<uint32_t>(vet.size());
            }
            return 0;
        }
        // Copies no more than the smaller of capacity and area. A reader that asks for more gets
        // success and its remaining bytes untouched.
        const size_t n = std::min<size_t>(nCapacity, vet.size());
        std::copy_n(vet.begin(), n, static_cast<uint8_t*>(pBuffer));
        return 0;
    }

    int WriteCustomData(int32_t nKind, const void* pData, uint32_t nLength) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // Checked before the area is touched, so a failed write keeps the earlier content.
        if (m_nWriteError != 0) {
            return m_nWriteError;
        }
        const auto* p = static_cast<const uint8_t*>(pData);
        // Replaces the whole area, so its stored length becomes the length of the last write.
        m_mapAreas[nKind].assign(p, p + nLength);
        return 0;
    }

    // Returns a copy made under the lock, so a test can inspect it without holding anything.
    Bytes Area(int nKind)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_mapAreas[nKind];
    }

    // Guards the areas and the read counter inside the methods. The tests set the flags and the
    // error code directly, between calls to the eye.
    std::mutex m_oLock;
    std::map<int, Bytes> m_mapAreas;
    bool m_bShortAnswer = false;
    bool m_bChangeOne = false;
    int m_nWriteError = 0;
    int m_nReads = 0;

private:
    // Static because its address goes to the base constructor, which runs before any ordinary
    // member of this class is initialised.
    static inline const SQxLdEyeDeviceInfoEx m_sRecordZero{};
};

class TestEyeFakeTest : public qxtest::WorkDirTest {
protected:
    // gtest builds a new fixture for each test, so every test starts with empty areas, flags off
    // and a read count of 0.
    QxRef<CustomDataDevice> m_oDevice{new CustomDataDevice()};
};

TEST_F(TestEyeFakeTest, WriteThenVerifyPassesAndWritesNoFile)
{
    auto oEye = MakeEye(m_oDevice.Get());
    ASSERT_EQ(oEye->WriteTestData(), 0);
    EXPECT_EQ(oEye->VerifyTestData(), 0);
    // The two files appear when the contents differ, so a matching verify must leave neither.
    EXPECT_FALSE(Exists("Read.data"));
    EXPECT_FALSE(Exists("Write.data"));
    EXPECT_EQ(oEye->TestMatrixData(), 0);
    // The matrix data is 108 bytes counting up from 0 to 107 and goes to kind 1. The kernel data
    // goes to kind 3, which keeps both apart from the test data in kind 2.
    Bytes vetMatrix(108);
    for (size_t i = 0; i < vetMatrix.size(); ++i) {
        vetMatrix[i] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(m_oDevice->Area(1), vetMatrix);
    EXPECT_EQ(oEye->TestKernelData(), 0);
    EXPECT_EQ(m_oDevice->Area(3).size(), 262144u);
}

TEST_F(TestEyeFakeTest, EachWriteFillsWithTheNextByte)
{
    auto oEye = MakeEye(m_oDevice.Get());
    // A new eye fills its first write with 2 and the second with 3. The closing verify passes
    // because it compares with the latest fill.
    for (uint8_t byFill : {uint8_t{2}, uint8_t{3}}) {
        ASSERT_EQ(oEye->WriteTestData(), 0);
        const Bytes vet = m_oDevice->Area(2);
        ASSERT_EQ(vet.size(), 262144u);
        EXPECT_TRUE(std::all_of(vet.begin(), vet.end(), [&](uint8_t b) { return b == byFill; })) << int{byFill};
    }
    EXPECT_EQ(oEye->VerifyTestData(), 0);
}

TEST_F(TestEyeFakeTest, OneChangedByteLeavesBothFiles)
{
    auto oEye = MakeEye(m_oDevice.Get());
    ASSERT_EQ(oEye->WriteTestData(), 0);
    m_oDevice->m_bChangeOne = true;
    qxtest::LogCapture log;
    EXPECT_EQ(oEye->VerifyTestData(), -79956);
    EXPECT_EQ(log.Count("Compare Data Failed"), 1);
    const Bytes vetRead = ReadFileBytes("Read.data");
    const Bytes vetWrite = ReadFileBytes("Write.data");
    ASSERT_EQ(vetRead.size(), 262144u);
    ASSERT_EQ(vetWrite.size(), 262144u);
    EXPECT_TRUE(std::all_of(vetWrite.begin(), vetWrite.end(), [](uint8_t b) { return b == 2; }));
    // The fake changes the middle byte, 262144 / 2 = 131072. The count of 262143 remaining twos
    // proves that no other byte differs, while the file of written data holds the pure fill.
    EXPECT_EQ(vetRead[131072], 2 ^ 0x5A);
    EXPECT_EQ(std::count(vetRead.begin(), vetRead.end(), uint8_t{2}), 262143);
}

TEST_F(TestEyeFakeTest, AShortAnswerIsASizeDifference)
{
    auto oEye = MakeEye(m_oDevice.Get());
    ASSERT_EQ(oEye->WriteTestData(), 0);
    m_oDevice->m_bShortAnswer = true;
    qxtest::LogCapture log;
    // A size difference gives the same code as a content difference. The log line and the missing
    // files tell the two apart.
    EXPECT_EQ(oEye->VerifyTestData(), -79956);
    EXPECT_EQ(log.Count("Compare Data Size Write Size 262144 Read Size 1024"), 1);
    EXPECT_FALSE(Exists("Read.data"));
    EXPECT_FALSE(Exists("Write.data"));
}

TEST_F(TestEyeFakeTest, AFailingWriteReadsNothing)
{
    auto oEye = MakeEye(m_oDevice.Get());
    m_oDevice->m_nWriteError = -79996;
    // The device's own error code comes back unchanged from all three calls, and the read count
    // shows that none went on to read after the failed write.
    EXPECT_EQ(oEye->TestMatrixData(), -79996);
    EXPECT_EQ(oEye->TestKernelData(), -79996);
    EXPECT_EQ(oEye->WriteTestData(), -79996);
    EXPECT_EQ(m_oDevice->m_nReads, 0);
}

TEST_F(TestEyeFakeTest, NoDeviceAndDeviceReferences)
{
    QxRef<IQxTestEye> oEye;
    ASSERT_TRUE(QxCreateTestEye(oEye.Out()));
    EXPECT_EQ(oEye->WriteTestData(), -79993);
    EXPECT_EQ(oEye->VerifyTestData(), -79993);
    EXPECT_EQ(oEye->TestMatrixData(), -79993);
    EXPECT_EQ(oEye->TestKernelData(), -79993);
    EXPECT_FALSE(QxCreateTestEye(nullptr));

    // Counts are compared with the value before SetDevice. The eye takes one reference on the new
    // device and drops the one on the old. For the second device, 2 is the local reference plus
    // the eye's, and destroying the eye leaves 1.
    const int32_t nBefore = m_oDevice->RefCount();
    oEye->SetDevice(m_oDevice.Get());
    EXPECT_EQ(m_oDevice->RefCount(), nBefore + 1);
    QxRef<CustomDataDevice> oOther(new CustomDataDevice());
    oEye->SetDevice(oOther.Get());
    EXPECT_EQ(m_oDevice->RefCount(), nBefore);
    EXPECT_EQ(oOther->RefCount(), 2);
    oEye.Reset();
    EXPECT_EQ(oOther->RefCount(), 1);
}

// The Kestrin head keeps 1024 bytes of kind 2 and reports no stored length.
using TestEyeHeadTest = qxtest::DeviceTest;

TEST_F(TestEyeHeadTest, MatrixAndKernelDataPassKindTwoDoesNot)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    ASSERT_EQ(p->_ConnectCmdExecuter(), 0);
    auto oEye = MakeEye(p);

    EXPECT_EQ(oEye->TestMatrixData(), 0);
    Bytes vetFlash(108);
    // Reads the simulated flash directly, so the matrix check does not depend on the device's own
    // read path.
    m_pHead->Flash().Read(0x400A9C00, vetFlash.data(), 108);
    for (size_t i = 0; i < vetFlash.size(); ++i) {
        ASSERT_EQ(vetFlash[i], i);
    }
    EXPECT_EQ(oEye->TestKernelData(), 0);

    ASSERT_EQ(oEye->WriteTestData(), 0);
    // With no stored length reported, this ends as a content difference, not a size difference,
    // and so both files are written at full size. The first 1024 bytes read are the fill 2 and the
    // other 261120 are zero.
    EXPECT_EQ(oEye->VerifyTestData(), -79956);
    const Bytes vetRead = ReadFileBytes("Read.data");
    const Bytes vetWrite = ReadFileBytes("Write.data");
    ASSERT_EQ(vetRead.size(), 262144u);
    ASSERT_EQ(vetWrite.size(), 262144u);
    EXPECT_TRUE(std::all_of(vetRead.begin(), vetRead.begin() + 1024, [](uint8_t b) { return b == 2; }));
    EXPECT_TRUE(std::all_of(vetRead.begin() + 1024, vetRead.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(vetWrite.begin(), vetWrite.end(), [](uint8_t b) { return b == 2; }));
}

}  // namespace
