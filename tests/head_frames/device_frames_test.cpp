// A head device opened against the simulated head turns the head's laser frames into result
// blocks with its own layout values, counters and parameter versions.
#include <gtest/gtest.h>

#include "capture/test_factory.h"
#include "head/device_fixture.h"
#include "head/frames/logistics_laser_data_block.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "kernel/global_setting.h"
#include "sim/sim_frame_builder.h"
#include "sim/sim_marks.h"
#include "support/log_capture.h"

namespace {

// Opens a device with fixed matrices and turns simulated frames into memory blocks. FrameBlock and
// BytesBlock hand over a reference: a test releases it itself or gives it to a QxRef.
class DeviceFrames : public qxtest::DeviceTest {
protected:
    CQxXilinxTrellonDevice* OpenDevice()
    {
        CQxXilinxTrellonDevice* p = MakeDevice();
        SQxDeviceOpenParam sParam{};
        EXPECT_EQ(p->Open(&sParam), 0);
        // The calibration this scene is seen through.
        p->_FrameParam()->SetQMatrix(m_scene.dQ);
        double dId[16];
        // Identity for both matrices lets points through unchanged, so tests can compare results
        // with the scene's own coordinates.
        QxSetIdentityMatrix4(dId);
        p->_FrameParam()->SetPreMatrix(dId);
        p->_FrameParam()->SetConvertMatrix(dId);
        return p;
    }

    IQxMemBlock* FrameBlock(const SQxSimLaserFrame& f) { return BytesBlock(QxSimFrames::LaserFrame(f)); }

    IQxMemBlock* BytesBlock(const std::vector<uint8_t>& bytes)
    {
        IQxMemBlock* pI = nullptr;
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), &pI));
        SQxMemBlockInfo info{};
        pI->Lock(&info);
        std::memcpy(info.pData, bytes.data(), bytes.size());
        pI->Unlock();
        return pI;
    }

    // The head's frame layout values as the device read them.
    static SQxSimFrameLayout SimLayout(CQxXilinxTrellonDevice* p)
    {
        // The simulated frame is built from the values the device parses with, so both sides agree
        // on where each section starts.
        int32_t nHeader = 0;
        int32_t nSection = 0;
        p->_GetFrameLayout(&nHeader, &nSection);
        return {uint32_t(nHeader), uint32_t(nSection), p->_FrameLayout().nFrameHeaderVersion};
    }

    SQxSimScene m_scene;
};

TEST_F(DeviceFrames, LaserFrameOfTheHeadBecomesABlockOfTheScene)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    SQxSimLaserFrame f;
    f.sLeft = {16, 8, 100, 200, false, 1};
    f.sRight = {16, 8, 90, 200, false, 50};
    f.vetPoints = m_scene.LaserLine();
    // The two words differ, so a swap of frame index and encoder value would show below.
    f.nFrameWord = 9;
    f.nFlagWord = 33;
    f.bLongLayout = p->_FrameLayout().LongLayout();
    IQxMemBlock* pIFrame = FrameBlock(f);
    IQxTrellonResultBlock* pIBlock = nullptr;
    ASSERT_EQ(p->_CreateResultBlock(false, pIFrame, false, &pIBlock), 0);
    // The test gives up its frame reference before reading the block, so the block must keep
    // alive, or have copied, whatever it still needs.
    pIFrame->Release();
    EXPECT_EQ(pIBlock->GetRawFrameIndex(), 9u);
    EXPECT_EQ(pIBlock->GetEncoderValue(), 33u);
    EXPECT_EQ(pIBlock->GetRawTimeStamp(), f.nTimeStamp);
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    ASSERT_TRUE(pIBlock->GetLRSurface(&pILeft, &pIRight));
    // GetLRSurface hands out a reference to each surface, which the caller has to release.
    pILeft->Release();
    pIRight->Release();
    int n = 0;
    auto* pts = static_cast<const SQxLd3DPointDColor*>(pIBlock->Get3DPoints(keResultDataType_PointDColor, &n));
    ASSERT_EQ(n, int(m_scene.nPoints));
    for (int i = 0; i < n; ++i) {
        // Compared index by index: the block must keep the points in the order of the frame. The
        // tolerance covers the float coordinates the frame carries.
        EXPECT_NEAR(pts[i].dZ, m_scene.HeightAt(f.vetPoints[size_t(i)].fX), 1e-4);
        // The expected grey value is the point's index modulo 256, so point 256 would start again
        // at 0.
        EXPECT_EQ(pts[i].nColor, uint32_t(i) & 0xFFu);  // grey heads carry the grey value
    }

    // A frame cut short is refused with its code, and the device goes on.
    std::vector<uint8_t> cut = QxSimFrames::LaserFrame(f);
    // Half of the bytes can't hold all the sections, so parsing has to stop at the block's real
    // size instead of reading past it.
    cut.resize(cut.size() / 2);
    IQxMemBlock* pICut = nullptr;
    ASSERT_TRUE(QxCreateCustomMemBlock(static_cast<uint32_t>(cut.size()), &pICut));
    SQxMemBlockInfo info{};
    pICut->Lock(&info);
    std::memcpy(info.pData, cut.data(), cut.size());
    pICut->Unlock();
    IQxTrellonResultBlock* pINone = nullptr;
    EXPECT_EQ(p->_CreateResultBlock(false, pICut, false, &pINone), -79926);
    // On failure the output stays null, so the caller has nothing to release.
    EXPECT_EQ(pINone, nullptr);
    pICut->Release();
    pIBlock->Release();
}

// A block made before a parameter change, or kept after the device is gone, converts with
// the parameters in force when it was made.
TEST_F(DeviceFrames, BlocksKeepTheirParameterVersion)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    SQxSimLaserFrame f;
    f.vetPoints = m_scene.LaserLine();
    f.bLongLayout = p->_FrameLayout().LongLayout();
    IQxMemBlock* pIFrame = FrameBlock(f);
    IQxTrellonResultBlock* pIOld = nullptr;
    ASSERT_EQ(p->_CreateResultBlock(false, pIFrame, false, &pIOld), 0);
    // Holding the version keeps it alive, so the later comparison can't be fooled by a new object
    // at the same address.
    auto spFirst = p->_FrameParamVersion();
    EXPECT_EQ(p->_FrameParamVersion(), spFirst);  // unchanged: the same version

    double m[16];
    QxSetIdentityMatrix4(m);
    // Entry 11 is the z translation: points of blocks made from now on come out 50 higher, and x
    // and y stay as they are.
    m[11] = 50.0;  // a restart brings another convert matrix
    p->_FrameParam()->SetConvertMatrix(m);
    IQxTrellonResultBlock* pINew = nullptr;
    ASSERT_EQ(p->_CreateResultBlock(false, pIFrame, false, &pINew), 0);
    EXPECT_NE(p->_FrameParamVersion(), spFirst);
    // The test drops its own hold on the first version, which leaves the old block to keep its
    // parameters alive.
    spFirst.reset();
    pIFrame->Release();
    // Points are asked for after this, so neither block may reach back to the device when it
    // converts them.
    m_pDevice.Reset();  // the device is closed and gone

    int n = 0;
    auto* a = static_cast<const SQxLd3DPointF*>(pIOld->Get3DPoints(keResultDataType_PointF, &n));
    ASSERT_EQ(n, int(m_scene.nPoints));
    // Both blocks come from the same frame, so a difference in height can come from the parameters
    // alone: the old block must not show the 50.
    EXPECT_FLOAT_EQ(a[0].fZ, m_scene.fPlaneZ);
    auto* b = static_cast<const SQxLd3DPointF*>(pINew->Get3DPoints(keResultDataType_PointF, &n));
    ASSERT_EQ(n, int(m_scene.nPoints));
    EXPECT_FLOAT_EQ(b[0].fZ, m_scene.fPlaneZ + 50.0f);
    pIOld->Release();
    pINew->Release();
}

// Infrared circle-mark frames of the head become mark blocks, their images turned on request.
TEST_F(DeviceFrames, InfraredMarkFrameBecomesAMarkBlock)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    SQxSimMarkFrame sFrame;
    sFrame.vetMarks = {{1, 5, 2, 9, 3}, {2, 1, 2, 9, 4}, {3, 0, 0, 9, 5}};
    QxRef<IQxMemBlock> frame(BytesBlock(QxSimMarkFrame(sFrame, SimLayout(p))));
    // The same frame is converted twice, so turning the images must leave the source bytes as they
    // were.
    for (bool bRotate : {false, true}) {
        QxRef<IQxXilinxInfraredMarkDataBlock> marks;
        ASSERT_EQ(p->_CreateInfraredMarkBlock(frame.Get(), bRotate, false, marks.Out()), 0);
        int n = 0;
        const SQxCircleMarkPosInfo* pMarks = marks->GetMarkObjects(&n);
        ASSERT_EQ(n, 3);
        EXPECT_EQ(pMarks[0].dY, 0.0);
        EXPECT_EQ(pMarks[2].dX, 5.0);
        QxRef<IQxSurface> left, right;
        ASSERT_TRUE(marks->GetLRSurface(left.Out(), right.Out()));
        SQxSurfaceDesc d{};
        ASSERT_TRUE(left->GetDesc(&d));
        // A quarter turn swaps the sides: 16 by 8 becomes 8 by 16. The marks are the same in both
        // rounds.
        EXPECT_EQ(d.nFrameWidth, bRotate ? 8u : 16u);
        EXPECT_EQ(d.nFrameHeight, bRotate ? 16u : 8u);
    }
    std::vector<uint8_t> bad = QxSimMarkFrame(sFrame, SimLayout(p));
    // One missing byte is enough: the frame is refused as a whole, not returned with the two
    // complete marks.
    bad.resize(bad.size() - 1);  // the last mark is cut
    QxRef<IQxMemBlock> cut(BytesBlock(bad));
    QxRef<IQxXilinxInfraredMarkDataBlock> none;
    EXPECT_EQ(p->_CreateInfraredMarkBlock(cut.Get(), false, false, none.Out()), -79926);
    EXPECT_FALSE(none);
}

// Logistics laser frames become laser blocks stamped through the device's laser suites.
TEST_F(DeviceFrames, LogisticsLaserFrameBecomesALaserBlock)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    SQxSimLogisticsLine line;
    line.nFrameIndex = 5;
    line.nScanNo = 12;
    line.nEncodeNo = 3;
    line.bLastLine = true;
    line.vetPoints = {{1.0, 2.0, 900.0, 100}, {2.0, 2.0, 880.0, 200}};
    QxRef<IQxMemBlock> first(BytesBlock(QxSimLogisticsLaserFrame(line, SimLayout(p))));
    // The first frame's bytes were already copied into their own block, so the line can be changed
    // and used again.
    line.nFrameIndex = 6;
    line.bLastLine = false;
    QxRef<IQxMemBlock> second(BytesBlock(QxSimLogisticsLaserFrame(line, SimLayout(p))));
    QxRef<IQxLogisticsLaserDataBlock> a, b;
    // The order of these two calls matters, because the device numbers the blocks as it makes
    // them.
    ASSERT_EQ(p->_CreateLogisticsLaserBlock(first.Get(), a.Out()), 0);
    ASSERT_EQ(p->_CreateLogisticsLaserBlock(second.Get(), b.Out()), 0);
    EXPECT_EQ(a->GetScanNo(), 12);
    EXPECT_TRUE(a->IsLastLine());
    EXPECT_FALSE(b->IsLastLine());
    // The difference is checked rather than the 5 and 6 written in the frames, as the total
    // depends on what the device counted before.
    EXPECT_EQ(b->GetFrameIndex(), a->GetFrameIndex() + 1);  // a running total
    int n = 0;
    const SQxLd3DPosition* pts = a->Get3DPoints(&n);
    ASSERT_EQ(n, 2);
    EXPECT_NEAR(pts[1].dZ, 880.0, 1e-3);

    std::vector<uint8_t> bytes = QxSimLogisticsLaserFrame(line, SimLayout(p));
    // A quarter of the frame is left; the code is the same -79926 that cut laser and mark frames
    // give.
    bytes.resize(bytes.size() / 4);
    QxRef<IQxMemBlock> cut(BytesBlock(bytes));
    QxRef<IQxLogisticsLaserDataBlock> none;
    EXPECT_EQ(p->_CreateLogisticsLaserBlock(cut.Get(), none.Out()), -79926);
    EXPECT_FALSE(none);
}

// A test host registered with the test factory sees each laser frame's colour region.
class RecordingNotify : public IQxTestDataNotify {
public:
    void OnTestResult(IQxDevice*, IQxDetectResult*) override {}
    void OnIntValue(IQxDevice*, int64_t) override {}
    void OnDoubleValue(IQxDevice*, double) override {}
    void OnDoublePair(IQxDevice*, double, double) override {}
    void OnSecondDoubleValue(IQxDevice*, double) override {}
    void OnBlockQueue(IQxDevice*, void*) override {}
    // Every kind is noted, but the region holds the last call's data. The four 16-bit values are
    // copied because the pointer need not stay valid after the call, so pData must offer at least
    // 8 bytes.
    void OnData(IQxDevice* pIDevice, int nKind, const void* pData) override
    {
        pLastDevice = pIDevice;
        vetKinds.push_back(nKind);
        std::memcpy(nRegion, pData, sizeof(nRegion));
    }
    IQxDevice* pLastDevice = nullptr;
    std::vector<int> vetKinds;
    uint16_t nRegion[4] = {};
};

// Publishes itself when built and withdraws when destroyed, so a scope decides how long the device
// can find it. Two at once would clash, since the destructor publishes null whichever factory is
// current.
class NotifyFactory : public IQxTestFactory {
public:
    explicit NotifyFactory(IQxTestDataNotify* pINotify) : m_pINotify(pINotify) { QxPublishTestFactory(this); }
    ~NotifyFactory() override { QxPublishTestFactory(nullptr); }
    bool GetTestEye(IQxTestEye**) override { return false; }
    bool GetTestDataSaver(IQxTestDataSaver**) override { return false; }
    bool GetTestDataNotify(IQxTestDataNotify** pp) override
    {
        if (m_pINotify == nullptr) {
            return false;
        }
        // The caller receives its own reference and must release it; the reference count at the
        // end of the test below checks that the device does.
        m_pINotify->AddRef();
        *pp = m_pINotify;
        return true;
    }
    void SetTestDataNotify(IQxTestDataNotify* pINotify) override { m_pINotify = pINotify; }
    bool GetDebugProfile(IQxDebugProfile**) override { return false; }

private:
    // Held without a reference, so the notify has to outlive this factory or be taken out with
    // SetTestDataNotify(nullptr).
    IQxTestDataNotify* m_pINotify;
};

TEST_F(DeviceFrames, TestHostSeesTheColourRegionOfEachFrame)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    SQxSimLaserFrame f;
    f.vetPoints = m_scene.LaserLine();
    f.bLongLayout = p->_FrameLayout().LongLayout();
    // Four different values, so a changed order or a shift in the region's fields would show.
    f.nColorRegion[0] = 11;
    f.nColorRegion[1] = 300;
    f.nColorRegion[2] = 22;
    f.nColorRegion[3] = 200;
    QxRef<IQxMemBlock> frame(FrameBlock(f));
    QxRef<RecordingNotify> notify(new RecordingNotify());
    {
        QxRef<IQxTrellonResultBlock> block;
        ASSERT_EQ(p->_CreateResultBlock(false, frame.Get(), false, block.Out()), 0);  // no factory yet
        NotifyFactory factory(notify.Get());
        ASSERT_EQ(p->_CreateResultBlock(false, frame.Get(), false, block.Out()), 0);
        factory.SetTestDataNotify(nullptr);  // a factory without a notify
        ASSERT_EQ(p->_CreateResultBlock(false, frame.Get(), false, block.Out()), 0);
    }
    // Three blocks were made, but the one made while both factory and notify were present is the
    // one reported.
    ASSERT_EQ(notify->vetKinds, std::vector<int>{2});
    EXPECT_EQ(notify->pLastDevice, static_cast<IQxDevice*>(p));
    EXPECT_EQ(notify->nRegion[0], 11);
    EXPECT_EQ(notify->nRegion[1], 300);
    EXPECT_EQ(notify->nRegion[2], 22);
    EXPECT_EQ(notify->nRegion[3], 200);
    EXPECT_EQ(notify->RefCount(), 1);  // the device gave its reference back
}

// The rotation flag of the caller turns both side images of a laser frame.
TEST_F(DeviceFrames, SideImagesAreTurnedOnRequest)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    SQxSimLaserFrame f;
    f.sLeft = {16, 8, 100, 200, false, 1};
    f.sRight = {16, 8, 90, 200, false, 50};
    f.bLongLayout = p->_FrameLayout().LongLayout();
    QxRef<IQxMemBlock> frame(FrameBlock(f));
    for (bool bRotate : {false, true}) {
        QxRef<IQxTrellonResultBlock> block;
        ASSERT_EQ(p->_CreateResultBlock(false, frame.Get(), false, block.Out(), bRotate), 0);
        QxRef<IQxSurface> left, right;
        ASSERT_TRUE(block->GetLRSurface(left.Out(), right.Out()));
        // Both sides are checked, since the single flag has to reach the left and the right image
        // alike.
        for (IQxSurface* pI : {left.Get(), right.Get()}) {
            SQxSurfaceDesc d{};
            ASSERT_TRUE(pI->GetDesc(&d));
            EXPECT_EQ(d.nFrameWidth, bRotate ? 8u : 16u);
            EXPECT_EQ(d.nFrameHeight, bRotate ? 16u : 8u);
        }
    }
}

// Grey sensors' side images reach the blocks in 3-byte colour (turned and spread in one pass
// when a turn is asked), or stay grey when the host takes grey images: the same pixels either way.
TEST_F(DeviceFrames, GreySideImagesBecomeColourUnlessTheHostTakesGrey)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    const SQxHeadFrameLayout l = p->_FrameLayout();
    // The expected formats below hold for grey sensors, so the test stops here if the head reports
    // anything else.
    ASSERT_EQ(l.eLeftImageType, uint32_t(keLdImage_Mono8));
    ASSERT_EQ(l.eRightImageType, uint32_t(keLdImage_Mono8));
    SQxSimLaserFrame f;
    f.sLeft = {16, 8, 100, 200, false, 1};
    f.sRight = {16, 8, 90, 200, false, 50};
    f.bLongLayout = l.LongLayout();
    QxRef<IQxMemBlock> frame(FrameBlock(f));
    // Neither 0 nor BGR24 asks for grey, so both give 3-byte colour; Mono8 keeps one byte per
    // pixel. The turn must not change the format.
    struct Case {
        uint32_t eHostFormat;
        bool bRotate;
        uint32_t eExpected;
    } const cases[] = {
        {0, false, keLdImage_BGR24},
        {0, true, keLdImage_BGR24},
        {keLdImage_BGR24, true, keLdImage_BGR24},
        {keLdImage_Mono8, false, keLdImage_Mono8},
        {keLdImage_Mono8, true, keLdImage_Mono8},
    };
    // The format is a global setting, and a failed ASSERT leaves the test early. The destructor
    // puts 0 back on every way out, so later tests don't inherit the last row's format.
    struct FormatBack {
        ~FormatBack() { QxGlobalSetting::SetOutputImageFormat(0); }
    } back;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "host format " << c.eHostFormat << " turn " << c.bRotate);
        // Set before the block is made, so that the images are produced in this row's format.
        QxGlobalSetting::SetOutputImageFormat(c.eHostFormat);
        QxRef<IQxTrellonResultBlock> block;
        ASSERT_EQ(p->_CreateResultBlock(false, frame.Get(), false, block.Out(), c.bRotate), 0);
        QxRef<IQxSurface> left, right;
        ASSERT_TRUE(block->GetLRSurface(left.Out(), right.Out()));
        const SQxSimImage* pims[2] = {&f.sLeft, &f.sRight};
        IQxSurface* surfaces[2] = {left.Get(), right.Get()};
        for (int nSide = 0; nSide < 2; ++nSide) {
            const SQxSimImage& im = *pims[nSide];
            SQxSurfaceLock lock{};
            ASSERT_TRUE(surfaces[nSide]->Lock(&lock));
            EXPECT_EQ(lock.eSurfaceFormat, c.eExpected);
            ASSERT_EQ(lock.nFrameWidth, c.bRotate ? im.nHeight : im.nWidth);
            ASSERT_EQ(lock.nFrameHeight, c.bRotate ? im.nWidth : im.nHeight);
            for (uint32_t y = 0; y < lock.nFrameHeight; ++y) {
                for (uint32_t x = 0; x < lock.nFrameWidth; ++x) {
                    // Works backwards from an output pixel to the source pixel it must show;
                    // without a turn they are the same.
                    uint32_t sx = x;
                    uint32_t sy = y;
                    if (c.bRotate && l.SideTurn() == keRotate_90) {
                        // Clockwise turn: for the 16 by 8 image, output (0, 0) comes from source
                        // (0, 7) and output (7, 0) from source (0, 0).
                        sx = y, sy = im.nHeight - 1 - x;
                    } else if (c.bRotate) {
                        // The other direction: output (0, 0) comes from source (15, 0), the top
                        // right corner.
                        sx = im.nWidth - 1 - y, sy = x;
                    }
                    const uint8_t v = QxSimFrames::SimPixel(im, sx, sy);
                    // A grey pixel spread to colour has the same value in each channel. Rows are
                    // stepped by nPitch, which may be larger than width times channels.
                    for (uint32_t k = 0; k < lock.nChannels; ++k) {
                        ASSERT_EQ(lock.pData[y * lock.nPitch + x * lock.nChannels + k], v) << nSide << ": " << x << "," << y;
                    }
                }
            }
            surfaces[nSide]->Unlock();
        }
    }
}

// Frames whose sections carry other indexes are kept, and the run says so once with the
// count; a frame without a right image has no right index to compare.
TEST_F(DeviceFrames, DisagreeingSectionsAreReportedOncePerRunWithTheirCount)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    SQxSimLaserFrame f;
    f.sLeft = {16, 8, 100, 200, false, 1};
    f.vetPoints = m_scene.LaserLine();
    f.bLongLayout = p->_FrameLayout().LongLayout();
    // Gives the byte offsets of the sections in the built frame, so one field can be altered
    // without rebuilding the rest.
    const SQxSimFramePlaces places = QxSimFrames::LaserFramePlaces(f);
    struct Case {
        const char* pszName;
        bool bDisagree;
        const char* pszLine;  // expected once at the run's end, or null
    } const cases[] = {
        {"left image only, 3D alike", false, nullptr},
        {"3D index off by one", true, "frame sections disagree in 5 frames of this run (first: left 7, right 0, 3D 6)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        std::vector<uint8_t> bytes = QxSimFrames::LaserFrame(f);
        if (k.bDisagree) {
            // Flips the lowest bit of the 3D section's index, turning 7 into 6 as the expected
            // line says. The bytes are rebuilt for each row, so the flip never adds up.
            bytes[places.nTail] ^= 1;
        }
        qxtest::LogCapture log;
        for (int i = 0; i < 5; ++i) {
            IQxMemBlock* pIFrame = BytesBlock(bytes);
            IQxTrellonResultBlock* pIBlock = nullptr;
            ASSERT_EQ(p->_CreateResultBlock(false, pIFrame, false, &pIBlock), 0);
            pIFrame->Release();
            // A disagreement must not cost data: the block still has all its points.
            EXPECT_EQ(pIBlock->GetPointCount(), m_scene.nPoints);
            pIBlock->Release();
        }
        // Nothing is logged while frames arrive; StopCapture ends the run and writes the one line
        // with the count of 5.
        EXPECT_EQ(log.Count("frame sections disagree"), 0);
        EXPECT_EQ(p->StopCapture(), 0);
        EXPECT_EQ(log.Count("frame sections disagree"), k.pszLine != nullptr ? 1 : 0);
        if (k.pszLine != nullptr) {
            EXPECT_EQ(log.Count(k.pszLine), 1);
        }
        // No frames came since the last stop, so the total stays at 1; a count that wasn't reset
        // would add a second line here.
        EXPECT_EQ(p->StopCapture(), 0);  // a new run starts from 0
        EXPECT_EQ(log.Count("frame sections disagree"), k.pszLine != nullptr ? 1 : 0);
    }
}

}  // namespace
