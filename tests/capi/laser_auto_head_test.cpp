// What an automatic-detection start tells the head: colour with the points when the host asks
// for a colour record type, and how the run's travel is measured.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "sim/sim_color_camera.h"
#include "sim/sim_frame_builder.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "support/test_env.h"
#include "support/sim_head_start.h"

namespace {

using namespace std::chrono_literals;
using qxtest::WaitUntil;

// Checks what the start of an automatic detection writes into the registers of a simulated head.
// The fixture builds a head with a point stream and a colour camera, opens it and begins the laser
// tool. Run then makes one complete start, wait and stop, after which a test either reads a
// register's present value or searches the log of writes. The value shows the final state, while
// the log shows whether a register was touched at all.
constexpr uint32_t kRegColorPoints = 0x100020;
constexpr uint32_t kRegStepSource = 0x100108;
constexpr uint32_t kRegStepValue = 0x10010C;
constexpr uint32_t kCapColorOutput = 0x1000000;

// The callbacks are registered without user data, so they count in a global; it is atomic because
// the test thread polls it while a run delivers.
std::atomic<int> g_nBatches{0};

void OnBatch(int32_t, const void*, void*) { ++g_nBatches; }
void OnPlain(const SQxLd3DPosition*, const SQxLd2DPosition*, uint32_t, uint64_t, double, double,
             const SQxLdImageData*, const SQxLdImageData*, void*)
{
    ++g_nBatches;
}

class LaserAutoHead : public qxtest::WorkDirTest {
protected:
    // SetUp asks for this value while configuring the head, so a derived fixture can change the
    // capability before the head starts.
    virtual uint32_t RegCapability() const { return kCapColorOutput; }

    void SetUp() override
    {
        ASSERT_TRUE(qxtest::StartSmallSimHead(
            &m_pHead, [&](SQxSimHeadConfig& cfg) { cfg.nRegCapability = RegCapability(); }));
        SQxSimStreamConfig sStream;
        sStream.dRate = 100.0;
        sStream.sFrame.vetPoints = SQxSimScene{}.LaserLine();
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
        SQxSimColorCameraConfig sColor;
        m_pColor = std::make_unique<CQxSimColorCamera>(*m_pHead, sColor, m_pStream.get());
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + m_pHead->Config().strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
        int nCount = 1;
        ASSERT_EQ(QxLd_GetDalboxDeviceInfo(&m_sInfo, &nCount), 0);
        int nError = 1;
        m_hDevice = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
        ASSERT_NE(m_hDevice, nullptr) << nError;
        ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
        g_nBatches = 0;
    }

    void TearDown() override
    {
        QxLd_Destroy();
        // The stream was built on the head and the camera on both, so they go in reverse order,
        // once the SDK no longer uses them.
        m_pColor.reset();
        m_pStream.reset();
        m_pHead->Stop();
    }

    // Starts a run of the given record type (-1: the plain start), lets a frame arrive, stops.
    void Run(int eType)
    {
        // A count left from the previous run would satisfy the wait below at once.
        g_nBatches = 0;
        if (eType < 0) {
            ASSERT_EQ(QxLd_StartAutoDetect(m_hDevice, 0, &OnPlain, nullptr), 0);
        } else {
            ASSERT_EQ(QxLd_StartAutoDetectEx(m_hDevice, eType, 0, &OnBatch, nullptr), 0);
        }
        // Not an ASSERT, so a run that delivered nothing is still stopped before the next start.
        EXPECT_TRUE(WaitUntil([] { return g_nBatches > 0; }, 10s));
        ASSERT_EQ(QxLd_StopAutoDetect(m_hDevice), 0);
    }

    // Copies the logged writes to one address, in log order. An empty result means no write since
    // the log was last cleared, which a register value of 0 could not tell.
    std::vector<SQxSimRegWrite> WritesOf(uint32_t nAddress)
    {
        std::vector<SQxSimRegWrite> vet;
        for (const SQxSimRegWrite& w : m_pHead->Registers().Writes()) {
            if (w.nAddress == nAddress) {
                vet.push_back(w);
            }
        }
        return vet;
    }

    // The register holds the bit pattern of a float; memcpy takes it over unchanged, where a cast
    // would convert the number.
    float PeekFloat(uint32_t nAddress)
    {
        const uint32_t nBits = m_pHead->Registers().PeekU32(nAddress);
        float f = 0;
        std::memcpy(&f, &nBits, sizeof(f));
        return f;
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
    std::unique_ptr<CQxSimColorCamera> m_pColor;
    SQxLdDalboxInfo m_sInfo{};
    QxLdDeviceHandle m_hDevice = nullptr;
};

TEST_F(LaserAutoHead, ColourRecordTypesTurnColourPointDataOnAtTheHead)
{
    // Each run after the one before: the head follows the record type of every start.
    const struct {
        int eType;  // -1: the plain start
        uint32_t nExpected;
    } kRuns[] = {{4, 1}, {0, 0}, {5, 1}, {-1, 0}, {3, 1}, {6, 1}, {1, 0}};
    // Types 3 to 6 expect 1; types 0, 1 and the plain start expect 0. The order switches back and
    // forth, so a value left from the run before fails in nearly every step.
    for (const auto& r : kRuns) {
        SCOPED_TRACE(r.eType);
        Run(r.eType);
        EXPECT_EQ(m_pHead->Registers().PeekU32(kRegColorPoints), r.nExpected);
    }
}

// Stricter than reading 0: as long as colour was never turned on, starts without colour must not
// write the register at all.
TEST_F(LaserAutoHead, PointRunsLeaveTheColourRegisterAlone)
{
    Run(0);
    Run(-1);
    Run(2);
    EXPECT_TRUE(WritesOf(kRegColorPoints).empty());
}

class LaserAutoHeadNoColourOutput : public LaserAutoHead {
protected:
    uint32_t RegCapability() const override { return 0; }
};

TEST_F(LaserAutoHeadNoColourOutput, ColourRecordTypeIsNotPassedToAHeadWithoutColourOutput)
{
    // Run also expects a batch, so the colour type must still deliver on such a head although the
    // register stays untouched.
    Run(4);
    EXPECT_TRUE(WritesOf(kRegColorPoints).empty());
}

TEST_F(LaserAutoHead, StartTellsTheHeadHowTravelIsMeasured)
{
    // Speed: source 0 with the speed.
    ASSERT_EQ(QxLd_SetPointCloudProcMode(m_hDevice, 1), 0);
    ASSERT_EQ(QxLd_ConfigLaserObjRunSpeedValue(m_hDevice, 250.0), 0);
    Run(0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(kRegStepSource), 0u);
    EXPECT_FLOAT_EQ(PeekFloat(kRegStepValue), 250.0f);

    // A reversed run direction reaches the head as a negative speed.
    ASSERT_EQ(QxLd_SetLaserObjRunDirection(m_hDevice, 1), 0);
    Run(0);
    EXPECT_FLOAT_EQ(PeekFloat(kRegStepValue), -250.0f);
    ASSERT_EQ(QxLd_SetLaserObjRunDirection(m_hDevice, 0), 0);

    // Encoder: source 1 with the travel of one count.
    ASSERT_EQ(QxLd_SetPointCloudProcMode(m_hDevice, 2), 0);
    ASSERT_EQ(QxLd_SetLaserEncoderParamType(m_hDevice, 1), 0);
    ASSERT_EQ(QxLd_SetLaserEncoderDistancePerPulse(m_hDevice, 0.125), 0);
    Run(0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(kRegStepSource), 1u);
    EXPECT_FLOAT_EQ(PeekFloat(kRegStepValue), 0.125f);

    // Fixed step: the head is not told.
    ASSERT_EQ(QxLd_SetPointCloudProcMode(m_hDevice, 3), 0);
    // Earlier runs wrote both registers, and they would still read 1 and 0.125, so only a freshly
    // cleared log can show that this start leaves them alone.
    m_pHead->Registers().ClearWrites();
    Run(0);
    EXPECT_TRUE(WritesOf(kRegStepSource).empty());
    EXPECT_TRUE(WritesOf(kRegStepValue).empty());
}

TEST_F(LaserAutoHead, StartSetsThePointTypeOfTheRunsCache)
{
    ASSERT_EQ(QxLd_EnablePointCloudCache(m_hDevice, 1), 0);
    SQxLd3DPoint sPoint{};
    // No run yet: no point type chosen.
    EXPECT_EQ(QxLd_GetCached3DPointBy2DPos(m_hDevice, SQxLd2DPoint{0, 0}, &sPoint), QXLD_E_NULL_INPUT);
    Run(1);
    // Position 0,0 need not hold a point, so success is not demanded; only the code for a missing
    // point type is ruled out.
    EXPECT_NE(QxLd_GetCached3DPointBy2DPos(m_hDevice, SQxLd2DPoint{0, 0}, &sPoint), QXLD_E_NULL_INPUT);
}

}  // namespace
