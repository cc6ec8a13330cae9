// Local detection end to end: the software laser-scan data source over a simulated head, on
// its own and through its capture and the data-capture engine.
#include "capture/data_capture_engine.h"
#include "capture/eye_sw_scan_laser_data_source.h"
#include "capture/laser_scan_fixture.h"
#include "capture/source_data_capture.h"
#include "qxld/qxld_errors.h"
#include "support/fake_device.h"
#include "support/log_capture.h"

namespace qxtest {
namespace {

// MakeCapture builds the source first and then the capture over it; TearDown releases them in the
// reverse order, before the factory and the device go.
class LaserScanSourceTest : public LaserScanTest {
protected:
    void TearDown() override
    {
        m_pCapture.Reset();
        m_pSource.Reset();
        LaserScanTest::TearDown();
    }
    void MakeSource()
    {
        OpenDevice();
        // Creation also loads the laser-scan module through the factory, so the ScanHook calls in
        // the tests work from here on.
        ASSERT_TRUE(QxCreateSoftwareLaserScanDataSource(m_pFactory.Get(), m_pSurfacePool.Get(), Dev(),
                                                        m_pSource.Out()));
    }
    void MakeCapture()
    {
        MakeSource();
        ASSERT_TRUE(QxCreateSourceDataCapture(m_pSource.Get(), m_pCapture.Out()));
    }

    QxRef<IQxSoftwareLaserScanDataSource> m_pSource;
    QxRef<IQxDataCapture> m_pCapture;
};

TEST_F(LaserScanSourceTest, DetectScansOneFrameOfTheHead)
{
    MakeSource();
    const SQxLdROIRect left{10, 20, 30, 40};
    const SQxLdROIRect right{11, 21, 31, 41};
    EXPECT_EQ(m_pSource->SetScanROI(&left, &right), 0);
    EXPECT_EQ(m_pSource->SetScanParams(3, 4), 0);
    EXPECT_EQ(m_pSource->EnableScanOption(true), 0);
    EXPECT_EQ(m_pSource->SetScanCount(0), -1);
    EXPECT_EQ(m_pSource->SetScanCount(2), 0);

    QxRef<IQxDetectResult> result;
    ASSERT_EQ(m_pSource->Detect(0, result.Out()), 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->RefCount(), 1);
    // Detect hands out the general result interface, so the laser records need a cast, which gives
    // null on another type.
    auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(result.Get());
    ASSERT_NE(pILaser, nullptr);
    ExpectNodes(pILaser, {0, 1, 2, 3, 4}, 0.0, 1.0);
    EXPECT_EQ(Seen(9).size(), 1u) << "one single frame of the head";

    const SQxFakeScanCall s = LastScan();
    EXPECT_EQ(s.arrLeftROI[0], 10);
    EXPECT_EQ(s.arrRightROI[3], 41);
    EXPECT_EQ(s.nParamA, 3);
    EXPECT_EQ(s.nScanCount, 2);
    double dQ[16] = {};
    // The source takes the matrix from the head itself, so the expected values are read from the
    // same device.
    ASSERT_EQ(Dev()->GetImageCalibMatrix(dQ), 0);
    EXPECT_EQ(s.dQ0, dQ[0]);
    EXPECT_EQ(s.dQ15, dQ[15]);

    QxRef<IQxDetectResult> other;
    // Detect type 0 is accepted above and 18 is refused, with a code other than that for a missing
    // output pointer.
    EXPECT_EQ(m_pSource->Detect(18, other.Out()), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_pSource->Detect(0, nullptr), QXLD_E_NULL_INPUT);
}

TEST_F(LaserScanSourceTest, GetImageAndOperationsTheSourceDoesNotOffer)
{
    MakeSource();
    QxRef<IQxSurfaceCollection> images;
    ASSERT_EQ(m_pSource->GetImage(images.Out()), 0);
    ASSERT_TRUE(images);
    EXPECT_EQ(images->GetCount(), 2u);
    QxRef<IQxSurface> left;
    EXPECT_TRUE(images->GetSurface(0, left.Out()));
    EXPECT_TRUE(left);

    SQxVideoResolution r{};
    EXPECT_EQ(m_pSource->StartCapture(), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_pSource->StopCapture(), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_pSource->GetCaptureImage(images.Out()), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_pSource->SetThres(1), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_pSource->GetThres(), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_pSource->GetResolution(&r), QXLD_E_NOT_SUPPORTED);
    // A null argument still gives "not supported", so the refusal comes before a look at the
    // argument.
    EXPECT_EQ(m_pSource->GetStandard(nullptr), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_pSource->SetStandard(1, {}, {}), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(m_pSource->ClearStandard(), QXLD_E_NOT_SUPPORTED);
    EXPECT_FALSE(m_pSource->IsCapturing());
    EXPECT_FALSE(m_pSource->IsMasterDev(nullptr));
    EXPECT_EQ(m_pSource->StartAutoDetect(5), QXLD_E_NOT_SUPPORTED);
}

TEST_F(LaserScanSourceTest, CreationNeedsFactoryHeadAndModule)
{
    OpenDevice();
    QxRef<IQxSoftwareLaserScanDataSource> source;
    EXPECT_FALSE(QxCreateSoftwareLaserScanDataSource(m_pFactory.Get(), m_pSurfacePool.Get(), Dev(), nullptr));
    EXPECT_FALSE(QxCreateSoftwareLaserScanDataSource(nullptr, m_pSurfacePool.Get(), Dev(), source.Out()));
    // A device that exists but is not a head of the needed kind is refused like a missing factory.
    FakeDevice* pPlain = new FakeDevice(4);
    EXPECT_FALSE(QxCreateSoftwareLaserScanDataSource(m_pFactory.Get(), m_pSurfacePool.Get(), pPlain, source.Out()));
    pPlain->Release();
    EXPECT_FALSE(source);
    // With a module directory that holds no laser-scan module.
    setenv("QXLD_ALGO_DIR", m_oDir.Path().c_str(), 1);
    LogCapture oLog;
    // The directory is looked up when the module is loaded, so the change reaches the factory made
    // in SetUp. The next test's SetUp sets the variable back.
    EXPECT_FALSE(QxCreateSoftwareLaserScanDataSource(m_pFactory.Get(), m_pSurfacePool.Get(), Dev(), source.Out()));
    EXPECT_EQ(oLog.Count("no laser-scan module"), 1);
}

TEST_F(LaserScanSourceTest, NoBlockMeansNoResult)
{
    m_dRate = 0.0;  // the head streams nothing
    MakeSource();
    QxRef<IQxDetectResult> result;
    // Asking before a start gives the same code as asking while no block has come, so a caller
    // cannot tell the two apart by it.
    EXPECT_EQ(m_pSource->GetAutoDetectResult(result.Out(), nullptr), QXLD_E_NO_RESULT);
    ASSERT_EQ(m_pSource->StartAutoDetect(0), 0);
    EXPECT_EQ(m_pSource->GetAutoDetectResult(result.Out(), nullptr), QXLD_E_NO_RESULT);
    EXPECT_FALSE(result);
    EXPECT_EQ(ScanCalls(), 0);
    EXPECT_EQ(m_pSource->StopAutoDetect(), 0);
}

TEST_F(LaserScanSourceTest, AutoDetectSwitchesPictureTransferAndRestoresIt)
{
    MakeSource();
    // The flag starts as false, so that the switch to true and the return to false can both be
    // seen.
    ASSERT_EQ(Dev()->EnableTransPicMode(false), 0);
    ASSERT_EQ(m_pSource->StartAutoDetect(0), 0);
    EXPECT_TRUE(Dev()->IsCapturing());
    EXPECT_TRUE(Dev()->IsEnableTransPicMode());
    EXPECT_EQ(m_pStream->StartMode(), -1) << "detect type 0 starts without a payload";
    // Already capturing: 0 at once, the saved value (false) stays.
    ASSERT_EQ(Dev()->EnableTransPicMode(true), 0);
    // Saving the flag again here would store true, and the later stop would then leave picture
    // transfer on.
    EXPECT_EQ(m_pSource->StartAutoDetect(0), 0);
    EXPECT_EQ(m_pStream->Starts(), 1u);
    QxRef<IQxDetectResult> result;
    // Blocks arrive in their own time, so the call is repeated until it returns 0 or five seconds
    // have passed.
    ASSERT_TRUE(WaitUntil([&] { return m_pSource->GetAutoDetectResult(result.Out(), nullptr) == 0; },
                          std::chrono::seconds(5)));
    ExpectNodes(dynamic_cast<IQxDetectLaserResult*>(result.Get()), {0, 1, 2, 3, 4}, 0.0, 1.0);
    EXPECT_EQ(m_pSource->StopAutoDetect(), 0);
    EXPECT_FALSE(Dev()->IsCapturing());
    EXPECT_FALSE(Dev()->IsEnableTransPicMode());
    // Not capturing: 0, picture transfer untouched.
    ASSERT_EQ(Dev()->EnableTransPicMode(true), 0);
    EXPECT_EQ(m_pSource->StopAutoDetect(), 0);
    EXPECT_TRUE(Dev()->IsEnableTransPicMode());
}

TEST_F(LaserScanSourceTest, EngineDeliversResultsThenImages)
{
    MakeSource();
    QxRef<IQxDataCaptureEngine> engine;
    ASSERT_TRUE(QxCreateDataCaptureEngine(engine.Out()));
    auto* pReceiver = new LaserReceiver();
    // A marker address that is compared and not dereferenced; it tells an untouched output pointer
    // from one set to null.
    IQxSignal* pISignal = reinterpret_cast<IQxSignal*>(0x1234);
    ASSERT_EQ(engine->StartAutoDetect(m_pSource.Get(), 0, pReceiver, &pISignal), 0);
    EXPECT_EQ(pISignal, reinterpret_cast<IQxSignal*>(0x1234)) << "no signal is handed out";
    // Six calls are three results with their images.
    ASSERT_TRUE(pReceiver->WaitCalls(6));
    EXPECT_EQ(engine->StopAutoDetect(m_pSource.Get()), 0);
    EXPECT_FALSE(Dev()->IsCapturing());
    const std::vector<std::string> vetCalls = pReceiver->Calls();
    // Each result is followed by its two images, so the calls are read in pairs; the bound i + 1
    // also skips an unpaired last call and copes with an empty list.
    for (size_t i = 0; i + 1 < vetCalls.size(); i += 2) {
        EXPECT_EQ(vetCalls[i], "D5") << i;
        EXPECT_EQ(vetCalls[i + 1], "I2") << i;
    }
    EXPECT_EQ(pReceiver->Source(), static_cast<IQxUnknown*>(m_pSource.Get()));
    EXPECT_EQ(pReceiver->PropsSum(), 0u) << "frame information of two zeros";
    // Must be 1 after the stop: the reference from new, which the Release at the end gives up.
    EXPECT_EQ(pReceiver->RefCount(), 1) << "the capture dropped the receiver";
    // Nothing more after the stop.
    const size_t nCalls = pReceiver->Calls().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(pReceiver->Calls().size(), nCalls);
    engine->RemoveCapture(m_pSource.Get());
    pReceiver->Release();
}

TEST_F(LaserScanSourceTest, ResultsWithoutImagesReachOnlyOnCaptureData)
{
    MakeCapture();
    ASSERT_EQ(m_pFactory->LoadAlgoModule(kQxAlgoSlotLaserScan, Dev()), 0);
    // Set before the start, so the first result is already without a list. Such a result has no
    // images, which is why no "I" call may follow.
    ScanHook<FnFakeScanSetInt>("fakeScanSetNullList")(1);
    auto* pReceiver = new LaserReceiver();
    ASSERT_EQ(m_pCapture->StartAutoDetect(0, pReceiver, nullptr), 0);
    ASSERT_TRUE(pReceiver->WaitCalls(3));
    EXPECT_EQ(m_pCapture->StopAutoDetect(), 0);
    for (const std::string& str : pReceiver->Calls()) {
        EXPECT_EQ(str, "D0");
    }
    pReceiver->Release();
}

TEST_F(LaserScanSourceTest, CaptureStopsAndFailedStarts)
{
    MakeCapture();
    // A stop before any start calls nothing (the source would refuse a capture stop).
    EXPECT_EQ(m_pCapture->StopCapture(), 0);
    EXPECT_EQ(m_pCapture->StopAutoDetect(), 0);

    auto* pReceiver = new LaserReceiver();
    EXPECT_EQ(m_pCapture->StartCapture(nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(m_pCapture->StartAutoDetect(0, nullptr, nullptr), QXLD_E_NULL_INPUT);
    // The source offers no image stream: the start fails, the receiver stays until the stop,
    // which asks the source and drops it.
    EXPECT_EQ(m_pCapture->StartCapture(pReceiver), QXLD_E_NOT_SUPPORTED);
    // One reference is the test's and the other the capture's. A failed start therefore has to be
    // followed by a stop, or the receiver stays held.
    EXPECT_EQ(pReceiver->RefCount(), 2);
    // The source's refusal is passed on, yet the reference is dropped all the same.
    EXPECT_EQ(m_pCapture->StopCapture(), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(pReceiver->RefCount(), 1);
    EXPECT_TRUE(pReceiver->Calls().empty());

    QxRef<IQxDetectResult> result;
    EXPECT_EQ(m_pCapture->Detect(0, nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(m_pCapture->Detect(1, result.Out()), QXLD_E_NOT_SUPPORTED);
    ASSERT_EQ(m_pCapture->Detect(0, result.Out()), 0);
    EXPECT_TRUE(result);
    QxRef<IQxSurfaceCollection> images;
    EXPECT_EQ(m_pCapture->GetImage(nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(m_pCapture->GetImage(images.Out()), 0);
    EXPECT_TRUE(images);
    pReceiver->Release();
}

TEST_F(LaserScanSourceTest, NoResultsWhileTheHeadSendsNothing)
{
    m_dRate = 0.0;
    MakeCapture();
    auto* pReceiver = new LaserReceiver();
    ASSERT_EQ(m_pCapture->StartAutoDetect(0, pReceiver, nullptr), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The source answers "no result" in this time and the capture must not turn that into a
    // callback.
    EXPECT_TRUE(pReceiver->Calls().empty()) << "no null result is handed on";
    m_pStream->PushIndex(3);
    // A single frame pushed by hand gives two calls, "D5" for the points and "I2" for the images,
    // so the capture was still asking after the empty time.
    ASSERT_TRUE(pReceiver->WaitCalls(2));
    EXPECT_EQ(m_pCapture->StopAutoDetect(), 0);
    EXPECT_EQ(pReceiver->Calls()[0], "D5");
    pReceiver->Release();
}

}  // namespace
}  // namespace qxtest
