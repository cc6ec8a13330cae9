// The device core data reader by device kind: a Kestrin head through the simulated head,
// and fake devices of the sibling libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/device_core_data_reader.h"
#include "fakes/fake_entries.h"
#include "head/device_fixture.h"
#include "qxld/qxld_device.h"
#include "support/fake_device.h"

namespace {

// It adds nothing to the base fixture; it gives these tests a suite name of their own.
class CoreDataReaderHeadTest : public qxtest::DeviceTest {};

TEST_F(CoreDataReaderHeadTest, KestrinHeadGivesItsMatrixAndCoreDataAsTheHeadAnswers)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    ASSERT_EQ(p->Open(nullptr), 0);
    QxRef<IQxDeviceCoreDataReader> oReader;
    ASSERT_TRUE(QxCreateDeviceCoreDataReader(p, oReader.Out()));

    // The Q matrix the simulated head keeps at 0x300000.
    double adRead[16] = {};
    ASSERT_EQ(oReader->GetImageCalibMatrix(adRead), 0);
    // The expected matrix follows from the configured sensor size: a width of 640, for example,
    // gives dCx = 320 and so -320 in element 3.
    const double dCx = m_sConfig.nWidth / 2.0;
    const double dCy = m_sConfig.nHeight / 2.0;
    const double adHead[16] = {1, 0, 0, -dCx, 0, 1, 0, -dCy, 0, 0, 0, 1000.0, 0, 0, 1.0 / 60.0, 0};
    for (int i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(adRead[i], adHead[i]) << i;
    }

    std::vector<uint8_t> vetCore(300);
    for (size_t i = 0; i < vetCore.size(); ++i) {
        // The values wrap at 256, so byte 37 is 259 - 256 = 3. Since 7 and 256 share no factor,
        // the pattern repeats only after 256 bytes, and data shifted by a few bytes would not
        // compare equal.
        vetCore[i] = static_cast<uint8_t>(i * 7);
    }
    // The data is written through the device under number 3 and read back through the reader,
    // which ties the reader's core data to that number.
    ASSERT_EQ(p->WriteCustomData(3, vetCore.data(), 300), 0);
    std::vector<uint8_t> vetBack(300);
    // A value no length can have, so that a write to it would be noticed. It is checked once,
    // after both reads, and so covers the read with a buffer as well.
    int32_t nLength = -7;
    ASSERT_EQ(oReader->ReadCoreData(vetBack.data(), 300, &nLength), 0);
    EXPECT_EQ(vetBack, vetCore);
    // The head keeps no stored length: the reader passes on what the head answers, and the
    // caller's length stays as it was.
    uint32_t nOwnLength = 12345;
    // The expected code is taken from the device itself, not written down as a constant, so the
    // test holds whatever the head answers to a request without a buffer.
    const int nOwn = p->ReadCustomData(3, nullptr, 0, &nOwnLength);
    EXPECT_EQ(oReader->ReadCoreData(nullptr, 0, &nLength), nOwn);
    EXPECT_EQ(nLength, -7);
    EXPECT_EQ(nOwnLength, 12345u);
    EXPECT_EQ(p->Close(), 0);
}

// The fake sibling libraries, loaded as the SDK loads them.
class CoreDataReaderFakeTest : public qxtest::WorkDirTest {
protected:
    // RTLD_LOCAL keeps the libraries' symbols apart, which matters because they export entries of
    // the same name, such as QxFakeReset. A library that is already loaded still has its state
    // from earlier tests, so it is reset on each load.
    void* Load(const char* szName)
    {
        const std::string strPath = std::string(QXLD_FAKES_DIR) + "/lib" + szName + ".so";
        void* pLibrary = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(pLibrary, nullptr) << dlerror();
        if (pLibrary != nullptr) {
            reinterpret_cast<decltype(&QxFakeReset)>(dlsym(pLibrary, "QxFakeReset"))();
        }
        return pLibrary;
    }
    // Callers pass decltype(&Name) as Fn, which takes the signature from the fakes' header. The
    // name is not evaluated there, so the test does not have to link against the entry.
    template <typename Fn>
    static Fn Entry(void* pLibrary, const char* szName)
    {
        void* p = pLibrary != nullptr ? dlsym(pLibrary, szName) : nullptr;
        EXPECT_NE(p, nullptr) << szName;
        return reinterpret_cast<Fn>(p);
    }
    // The fakes' matrix runs 0.5, 1.5 up to 15.5. Halves are exact in binary, so plain equality is
    // enough. The function returns void because ASSERT_EQ requires it.
    static void ExpectFakeMatrix(IQxDeviceCoreDataReader* pIReader)
    {
        double ad[16] = {};
        ASSERT_EQ(pIReader->GetImageCalibMatrix(ad), 0);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(ad[i], i + 0.5);
        }
    }
};

TEST_F(CoreDataReaderFakeTest, CorvaneAndDalboxGiveTheMatrixButNoCoreData)
{
    void* pCorvane = Load("QxCorvaneDevice");
    void* pDalbox = Load("QxDalboxDevice");
    SQxLdEyeDeviceInfoEx sInfo{};
    sInfo.sBase.nDeviceType = QXLD_DEVICE_CORVANE;
    sInfo.nModelCode = 0x2000;
    QxRef<IQxDevice> oCorvane;
    ASSERT_TRUE(Entry<decltype(&QxCreateSmartDevice)>(pCorvane, "QxCreateSmartDevice")(&sInfo, nullptr, nullptr,
                                                                                       oCorvane.Out()));
    sInfo.sBase.nDeviceType = QXLD_DEVICE_DALBOX;
    QxRef<IQxDevice> oDalbox;
    ASSERT_TRUE(Entry<decltype(&QxCreateDalboxDevice)>(pDalbox, "QxCreateDalboxDevice")(&sInfo, nullptr, nullptr,
                                                                                         oDalbox.Out()));
    for (auto [pIDevice, pLibrary] : {std::pair{oCorvane.Get(), pCorvane}, std::pair{oDalbox.Get(), pDalbox}}) {
        SCOPED_TRACE(pIDevice->GetDeviceType());
        // Core data is stored on the device first, so the -80000 below is the reader's refusal for
        // this kind of device and not a sign that there is nothing to read.
        ASSERT_EQ(pIDevice->WriteCustomData(3, "core", 4), 0);
        QxRef<IQxDeviceCoreDataReader> oReader;
        ASSERT_TRUE(QxCreateDeviceCoreDataReader(pIDevice, oReader.Out()));
        ExpectFakeMatrix(oReader.Get());
        // The buffer and the length start with recognisable values to show that a refused read
        // touches neither.
        uint8_t abyBuffer[4] = {9, 9, 9, 9};
        int32_t nLength = -1;
        EXPECT_EQ(oReader->ReadCoreData(abyBuffer, 4, &nLength), -80000);
        EXPECT_EQ(oReader->ReadCoreData(nullptr, 0, &nLength), -80000);
        EXPECT_EQ(nLength, -1);
        EXPECT_EQ(abyBuffer[0], 9);
        EXPECT_EQ(Entry<decltype(&QxFakeCustomDataReads)>(pLibrary, "QxFakeCustomDataReads")(), 0)
            << "the device is not asked";
    }
}

// Reading takes two calls: a null buffer of size 0 asks for the length, then a buffer of that
// length is filled.
TEST_F(CoreDataReaderFakeTest, TrellonDeviceReportsTheStoredLengthThenFillsTheBuffer)
{
    void* pTrellon = Load("QxTrellonDevice");
    SQxLdEyeDeviceInfoEx sInfo{};
    sInfo.sBase.nDeviceType = QXLD_DEVICE_TRELLON;
    QxRef<IQxDevice> oDevice;
    ASSERT_TRUE(Entry<decltype(&QxCreateTrellonDevice)>(pTrellon, "QxCreateTrellonDevice")(&sInfo, nullptr, nullptr,
                                                                                           oDevice.Out()));
    std::vector<uint8_t> vetCore(100);
    for (size_t i = 0; i < vetCore.size(); ++i) {
        vetCore[i] = static_cast<uint8_t>(200 - i);
    }
    ASSERT_EQ(oDevice->WriteCustomData(3, vetCore.data(), 100), 0);
    // A second entry under another number: a reader that looked in the wrong place would report 5
    // bytes instead of 100.
    ASSERT_EQ(oDevice->WriteCustomData(1, "other", 5), 0);

    // A raw pointer, because the end of the test depends on the exact moment this reference is
    // released.
    IQxDeviceCoreDataReader* pIReader = nullptr;
    ASSERT_TRUE(QxCreateDeviceCoreDataReader(oDevice.Get(), &pIReader));
    ExpectFakeMatrix(pIReader);
    int32_t nLength = 0;
    ASSERT_EQ(pIReader->ReadCoreData(nullptr, 0, &nLength), 0);
    ASSERT_EQ(nLength, 100);
    std::vector<uint8_t> vetBack(static_cast<size_t>(nLength));
    // nLength serves as the buffer size and as the output. The size is passed by value, so writing
    // the output cannot change it during the call.
    ASSERT_EQ(pIReader->ReadCoreData(vetBack.data(), static_cast<uint32_t>(nLength), &nLength), 0);
    EXPECT_EQ(vetBack, vetCore);

    // The reader keeps the device alive after the host closed and dropped it.
    auto fnLive = Entry<decltype(&QxFakeLiveDevices)>(pTrellon, "QxFakeLiveDevices");
    ASSERT_EQ(oDevice->Close(), 0);
    oDevice.Reset();
    // The test's own reference is gone, so the one live device is held by the reader. Releasing
    // the reader brings the count to 0, which shows that nothing else kept the device.
    EXPECT_EQ(fnLive(), 1);
    pIReader->Release();
    EXPECT_EQ(fnLive(), 0);
}

// For an unknown kind of device the factory still succeeds and the reader's calls do the refusing,
// whereas a null device or a null out pointer makes the factory itself fail.
TEST(CoreDataReaderTest, OtherKindsAreNotSupportedAndANullDeviceGetsNoReader)
{
    QxRef<qxtest::FakeDevice> oDevice(new qxtest::FakeDevice(5));
    QxRef<IQxDeviceCoreDataReader> oReader;
    ASSERT_TRUE(QxCreateDeviceCoreDataReader(oDevice.Get(), oReader.Out()));
    double ad[16] = {};
    ad[0] = 3.0;
    EXPECT_EQ(oReader->GetImageCalibMatrix(ad), -80000);
    EXPECT_EQ(ad[0], 3.0);
    int32_t nLength = 4;
    EXPECT_EQ(oReader->ReadCoreData(nullptr, 0, &nLength), -80000);
    EXPECT_EQ(nLength, 4);

    IQxDeviceCoreDataReader* pIReader = nullptr;
    EXPECT_FALSE(QxCreateDeviceCoreDataReader(nullptr, &pIReader));
    EXPECT_EQ(pIReader, nullptr);
    EXPECT_FALSE(QxCreateDeviceCoreDataReader(oDevice.Get(), nullptr));
    // One reference is oDevice's and one is the reader's, 1 + 1 = 2, so the failed creation with a
    // null out pointer left none behind.
    EXPECT_EQ(oDevice->RefCount(), 2) << "only the one reader holds the device";
}

}  // namespace
