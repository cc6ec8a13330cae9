// The camera-feature frame codec and the info interface's queries by device handle.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "head/chain/device_defaults.h"
#include "head/trellon_info_interface.h"
#include "kernel/safe.h"
#include "qxld/qxld_device.h"

namespace {

// The buffer is two bytes longer than a frame and filled with 0xEE, so a write beyond byte 13
// changes the guard byte checked at the end.
TEST(FeatureFrame, EncodesTheFourteenBytesWithModbusCheck)
{
    CQxTrellonInfoInterface oInfo;
    uint8_t by[kCamFeatureFrameSize + 2];
    std::memset(by, 0xEE, sizeof(by));
    ASSERT_EQ(oInfo.EncodeFrame(1, 0, 0, by), 14);
    // Head 0xAA55, length 6, values 1 0 0, CRC-16/MODBUS of 01 00 00 00 00 00 (0xCA01), tail.
    const uint8_t byExpected[14] = {0x55, 0xAA, 6, 0, 1, 0, 0, 0, 0, 0, 0x01, 0xCA, 0xAA, 0x55};
    // Fields are little-endian: the head 0xAA55 goes out as 55 AA and the check 0xCA01 as 01 CA.
    // The sizes add up as head 2, length 2, values 6, check 2 and tail 2, which makes 14.
    EXPECT_EQ(std::memcmp(by, byExpected, 14), 0);
    EXPECT_EQ(by[14], 0xEE) << "nothing written past the frame";
    EXPECT_EQ(oInfo.EncodeFrame(1, 0, 0, nullptr), -1);
}

TEST(FeatureFrame, RoundTripsAndAnAlteredCheckDecodesToMinusOne)
{
    CQxTrellonInfoInterface oInfo;
    struct SCase {
        uint16_t nVersion, nFlags, nPupil;
    };
    // 0xFFFF in two fields shows that all sixteen bits survive the trip in both directions.
    for (const SCase& c : {SCase{1, 0, 0}, SCase{1, 0x18, 90}, SCase{7, 0xFFFF, 0xFFFF}}) {
        std::vector<uint8_t> vet(kCamFeatureBlockSize, 0);
        ASSERT_EQ(oInfo.EncodeFrame(c.nVersion, c.nFlags, c.nPupil, vet.data()), 14);
        SQxCamFeatureData s{};
        // The decoder is given the block's size and not the 14 that EncodeFrame returned, so the
        // place of the tail has to come from the length field.
        ASSERT_EQ(oInfo.DecodeFrame(vet.data(), static_cast<int32_t>(vet.size()), &s), 0);
        EXPECT_EQ(s.nVersion, c.nVersion);
        EXPECT_EQ(s.nFlags, c.nFlags);
        EXPECT_EQ(s.nPupilDistance, c.nPupil);

        // The values are copied out before the check fails (callers use them only on 0).
        vet[10] ^= 0x01;
        // Starts zeroed, so flags of 0x18 or 0xFFFF found here afterwards were written by the
        // failing call itself.
        SQxCamFeatureData sBad{};
        EXPECT_EQ(oInfo.DecodeFrame(vet.data(), static_cast<int32_t>(vet.size()), &sBad), -1);
        EXPECT_EQ(sBad.nFlags, c.nFlags);
        EXPECT_EQ(sBad.nPupilDistance, c.nPupil);
    }
}

TEST(FeatureFrame, MalformedFramesDecodeToMinusOneWithoutReadingPastTheBuffer)
{
    CQxTrellonInfoInterface oInfo;
    uint8_t byGood[14];
    // Frame with values 1, 2, 3, the starting point for every damaged copy below.
    oInfo.EncodeFrame(1, 2, 3, byGood);
    SQxCamFeatureData s{};

    // 13 bytes: refused whatever they hold, the output untouched.
    SQxCamFeatureData sUntouched{9, 9, 9};
    EXPECT_EQ(oInfo.DecodeFrame(byGood, 13, &sUntouched), -1);
    EXPECT_EQ(sUntouched.nFlags, 9);
    EXPECT_EQ(oInfo.DecodeFrame(nullptr, 14, &s), -1);
    EXPECT_EQ(oInfo.DecodeFrame(byGood, 14, nullptr), -1);
    // The length is signed. Taken as unsigned, -5 would be a huge size and get past a
    // minimum-length test.
    EXPECT_EQ(oInfo.DecodeFrame(byGood, -5, &s), -1);

    struct SCase {
        const char* szName;
        size_t nOffset;
        uint8_t nValue;
    };
    // Offset 0 is the low byte of the head and 13 the last byte of the tail. Offset 6 is the low
    // byte of the flags, changed from 2 to 3, which leaves the framing right so that only the
    // check can refuse it.
    for (const SCase& c : {SCase{"head", 0, 0x56}, SCase{"tail", 13, 0x54}, SCase{"value", 6, 0x03}}) {
        uint8_t by[14];
        std::memcpy(by, byGood, 14);
        by[c.nOffset] = c.nValue;
        EXPECT_EQ(oInfo.DecodeFrame(by, 14, &s), -1) << c.szName;
    }

    // A length field claiming more than the buffer holds is refused, checked on a heap
    // buffer of exactly 14 bytes so a read past it would show under the address sanitizer.
    std::vector<uint8_t> vetExact(byGood, byGood + 14);
    // The 8 are the fixed fields around the values: head, length, check and tail at 2 bytes each.
    vetExact[2] = 7;  // 7 + 8 > 14
    EXPECT_EQ(oInfo.DecodeFrame(vetExact.data(), 14, &s), -1);
    // 0xFFFF + 8 is 65543, which cut to 16 bits would be 7 and seem to fit in 14 bytes. The sum
    // has to be made in a wider type.
    vetExact[2] = 0xFF;
    vetExact[3] = 0xFF;
    EXPECT_EQ(oInfo.DecodeFrame(vetExact.data(), 14, &s), -1);
}

// ---- Queries by handle ----------------------------------------------------------------------

// A device of any kind, with or without the calibration side interface.
class FakeDevice : public CQxDeviceChainDefaults {
public:
    explicit FakeDevice(int32_t nKind) { m_sInfo.sBase.nDeviceType = nKind; }
    const SQxLdEyeDeviceInfoEx* GetDeviceInfo() override { return &m_sInfo; }
    // Writes 11.0 where the void* overload writes 22.0, so d[0] tells a test which of the two
    // interfaces was asked.
    int GetImageCalibMatrix(double* pd) override
    {
        pd[0] = 11.0;
        return 0;
    }
    int GetImageCalibMatrix(void* p) override
    {
        static_cast<double*>(p)[0] = 22.0;
        return 0;
    }
    // 345 differs from every nFixedDisparity set in the tests, so the source of an offset can be
    // seen from its value.
    int32_t GetParallaxOffset(int32_t*) override { return 345; }
    SQxLdEyeDeviceInfoEx m_sInfo{};
};

// An eye device without the calibration interface.
class FakeEyeOnly : public TQxEyeDeviceDefaults<IQxEyeDevice> {
public:
    explicit FakeEyeOnly(int32_t nKind) { m_sInfo.sBase.nDeviceType = nKind; }
    const SQxLdEyeDeviceInfoEx* GetDeviceInfo() override { return &m_sInfo; }
    int GetImageCalibMatrix(double* pd) override
    {
        pd[0] = 11.0;
        return 0;
    }
    SQxLdEyeDeviceInfoEx m_sInfo{};
};

// Lookup is a free function and cannot reach a fixture, so the table is a static shared by both.
// It owns one reference to each device, the one the device was created with.
std::map<void*, IQxDevice*>& Handles()
{
    static std::map<void*, IQxDevice*> s_map;
    return s_map;
}

bool Lookup(void* hDevice, IQxDevice** ppIDevice)
{
    auto it = Handles().find(hDevice);
    if (it == Handles().end()) {
        return false;
    }
    // The caller gets a reference of its own and has to release it. An unknown handle returns
    // false and leaves the output alone.
    it->second->AddRef();
    *ppIDevice = it->second;
    return true;
}

class InfoQueries : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Gives back the creation references, then empties the table, because the static map would
        // otherwise carry its entries into the next test.
        for (auto& [h, p] : Handles()) {
            p->Release();
        }
        Handles().clear();
    }
    // Takes over the caller's reference. Handles count up from 0x1000 with the size of the table,
    // and stay distinct because entries are removed only in TearDown.
    void* Add(IQxDevice* p)
    {
        void* h = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + Handles().size()));
        Handles()[h] = p;
        return h;
    }
};

TEST_F(InfoQueries, ParallaxOffsetByDeviceKind)
{
    FakeDevice* pKestrin = new FakeDevice(QXLD_DEVICE_KESTRIN);
    pKestrin->m_sInfo.nFixedDisparity = 77;
    FakeEyeOnly* pTrellon = new FakeEyeOnly(QXLD_DEVICE_TRELLON);
    pTrellon->m_sInfo.nFixedDisparity = 55;
    FakeEyeOnly* pCorvane = new FakeEyeOnly(QXLD_DEVICE_CORVANE);
    pCorvane->m_sInfo.nFixedDisparity = 66;
    void* hKestrin = Add(pKestrin);
    void* hTrellon = Add(pTrellon);
    void* hCorvane = Add(pCorvane);
    CQxTrellonInfoInterface oInfo(&Lookup);

    int32_t n = -3;
    EXPECT_EQ(oInfo.GetParallaxOffset(hKestrin, &n), 0);
    EXPECT_EQ(n, 77);
    EXPECT_EQ(oInfo.GetParallaxOffset(hTrellon, &n), 0);
    EXPECT_EQ(n, 55);
    n = -3;
    // -1 means the handle was found but the device is of a kind without this value. A handle that
    // does not resolve gives -79995 instead.
    EXPECT_EQ(oInfo.GetParallaxOffset(hCorvane, &n), -1);
    EXPECT_EQ(n, -3) << "untouched for another kind";

    // The Ex form asks the calibration interface where there is one.
    EXPECT_EQ(oInfo.GetParallaxOffsetEx(hKestrin, &n), 0);
    EXPECT_EQ(n, 345);
    // This fake has no calibration interface, so the Ex form falls back to the fixed disparity. n
    // held 345 before the call, so 55 is a new answer.
    EXPECT_EQ(oInfo.GetParallaxOffsetEx(hTrellon, &n), 0);
    EXPECT_EQ(n, 55);
    n = -3;
    EXPECT_EQ(oInfo.GetParallaxOffsetEx(hCorvane, &n), -1);
    EXPECT_EQ(n, -3);

    EXPECT_EQ(oInfo.GetParallaxOffset(reinterpret_cast<void*>(0x99), &n), -79995);
    EXPECT_EQ(oInfo.GetParallaxOffset(nullptr, &n), -79995);
    // References taken by the lookups are all given back.
    EXPECT_EQ(pKestrin->RefCount(), 1);
    // Covers the refusing path as well: a device that was looked up and then turned down for its
    // kind must still be released.
    EXPECT_EQ(pCorvane->RefCount(), 1);
}

TEST_F(InfoQueries, CalibMatrixPlainAndThroughTheCalibrationInterface)
{
    void* hKestrin = Add(new FakeDevice(QXLD_DEVICE_KESTRIN));
    void* hTrellon = Add(new FakeEyeOnly(QXLD_DEVICE_TRELLON));
    CQxTrellonInfoInterface oInfo(&Lookup);
    double d[16] = {};
    EXPECT_EQ(oInfo.GetImageCalibMatrix(hKestrin, d), 0);
    EXPECT_EQ(d[0], 11.0);
    EXPECT_EQ(oInfo.GetImageCalibMatrixEx(hKestrin, d), 0);
    EXPECT_EQ(d[0], 22.0);
    // Falls back to the plain matrix, and d[0] goes from 22.0 back to 11.0 to prove it was
    // written.
    EXPECT_EQ(oInfo.GetImageCalibMatrixEx(hTrellon, d), 0);
    EXPECT_EQ(d[0], 11.0);
    EXPECT_EQ(oInfo.GetImageCalibMatrix(reinterpret_cast<void*>(0x99), d), -79995);

    // Without a lookup (the head device's own codec object) no handle resolves.
    CQxTrellonInfoInterface oCodecOnly;
    // hKestrin is still in the table, so the failure comes from the absent lookup and not from an
    // unknown handle.
    EXPECT_EQ(oCodecOnly.GetImageCalibMatrix(hKestrin, d), -79995);
}

}  // namespace
