// The result sink end to end: laser results of a fake Dalbox head (decoded from its packets)
// and of the simulated head (through the capture engine) reach the host's C callbacks in the
// frame and batch paths, with the public record layouts; batches never write past their
// buffers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/capture_fixture.h"
#include "capture/data_capture_engine.h"
#include "capture/sibling_capture_fixture.h"
#include "detect/detect_factory.h"
#include "detect/laser_result.h"
#include "fakes/fake_laser_packet.h"
#include "kernel/mem_block.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_laser.h"
#include "sdk/trellon_device_sink.h"
#include "sim/sim_stream.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;

// What reached the host's callbacks, one entry per call.
struct SinkCall {
    // Stays -1 until a callback fills the entry. OnSinkLaser receives no type and stores 0, while
    // OnSinkLaserEx stores the type it is given.
    int32_t eDataType = -1;
    uint32_t nCount = 0;
    // Points are kept as raw bytes because the record size depends on the data type. Each test
    // casts them back to the type it asked the sink for.
    std::vector<uint8_t> vet3D;
    std::vector<uint8_t> vet2D;
    uint64_t nTimeStamp = 0;
    uint64_t nFrameIndex = 0;
    double dTotleStep = 0;
    double dStep = 0;
    bool bLeft = false;
    bool bRight = false;
    uint32_t nLeftWidth = 0;
    bool bResult = false;
    // Filled only when the recorder's bTear is set. Its pointers are copied as they stand, so a
    // test may compare them with null but must not follow them.
    SQxLdLaserTearDataEx sTear{};
};

// Shared by the callbacks, which append, and the test body, which polls and reads. The lock covers
// only vetCalls, so the record sizes and bTear have to be set before the sink gets its first
// result.
struct Recorder {
    std::mutex oLock;
    std::vector<SinkCall> vetCalls;
    // Bytes per 3D and 2D record of data type 0. A test that selects another type must change
    // both, since OnSinkLaserEx multiplies them by the point count to know how much to copy.
    uint32_t n3DSize = 32;
    uint32_t n2DSize = 20;
    bool bTear = false;

    // Returns a copy, so a test can walk the entries while a running capture may still append to
    // the original.
    std::vector<SinkCall> Calls()
    {
        std::lock_guard<std::mutex> guard(oLock);
        return vetCalls;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(oLock);
        return vetCalls.size();
    }
};

// The plain callback carries neither a data type nor a frame index, so eDataType is set to 0 here
// and nFrameIndex keeps its default 0. Tests that check frame indexes use the extended callback.
void OnSinkLaser(const SQxLd3DPosition* p3D, const SQxLd2DPosition* p2D, uint32_t nCount, uint64_t nTimeStamp,
             double dTotleStep, double dStep, const SQxLdImageData* pLeft, const SQxLdImageData* pRight, void* pUser)
{
    auto* r = static_cast<Recorder*>(pUser);
    SinkCall c;
    c.eDataType = 0;
    c.nCount = nCount;
    // An empty result or batch is still recorded as a call, but its point pointers are not
    // touched.
    if (nCount > 0) {
        // Type 0 records take 32 and 20 bytes, so a line of 6 points copies 192 and 120 bytes.
        c.vet3D.assign(reinterpret_cast<const uint8_t*>(p3D), reinterpret_cast<const uint8_t*>(p3D) + nCount * 32);
        c.vet2D.assign(reinterpret_cast<const uint8_t*>(p2D), reinterpret_cast<const uint8_t*>(p2D) + nCount * 20);
    }
    c.nTimeStamp = nTimeStamp;
    c.dTotleStep = dTotleStep;
    c.dStep = dStep;
    c.bLeft = pLeft != nullptr;
    c.bRight = pRight != nullptr;
    c.nLeftWidth = pLeft != nullptr ? pLeft->nWidth : 0;
    // The entry is complete before the lock is taken, so the copying of points does not hold up a
    // test that polls Count().
    std::lock_guard<std::mutex> guard(r->oLock);
    r->vetCalls.push_back(std::move(c));
}

// Serves both the line and the tear layout. Count, points, time stamp, frame index and steps are
// read through the line record in either case, which works only while both layouts keep these
// fields at the same offsets.
void OnSinkLaserEx(int32_t eDataType, const void* pLine, void* pUser)
{
    auto* r = static_cast<Recorder*>(pUser);
    const auto* l = static_cast<const SQxLdLaserLineDataEx*>(pLine);
    SinkCall c;
    c.eDataType = eDataType;
    c.nCount = l->nPointCnt;
    const auto* p3 = static_cast<const uint8_t*>(l->p3DPoints);
    const auto* p2 = static_cast<const uint8_t*>(l->p2DPoints);
    if (l->nPointCnt > 0) {
        // The record sizes come from the recorder, not from eDataType. If they did not match the
        // type set in the sink, this would copy too little or read beyond the points.
        c.vet3D.assign(p3, p3 + l->nPointCnt * r->n3DSize);
        c.vet2D.assign(p2, p2 + l->nPointCnt * r->n2DSize);
    }
    c.nTimeStamp = l->nTimeStamp;
    c.nFrameIndex = l->nFrameIndex;
    c.dTotleStep = l->dTotleStep;
    c.dStep = l->dStep;
    // The layouts part at offset 72. The line record has its image pointers there and the tear
    // record has numbers, so reading pLeftImage from a tear record would follow two counters as if
    // they were an address.
    if (r->bTear) {
        std::memcpy(&c.sTear, pLine, sizeof(c.sTear));
    } else {
        c.bLeft = l->pLeftImage != nullptr;
        c.bRight = l->pRightImage != nullptr;
        c.nLeftWidth = l->pLeftImage != nullptr ? l->pLeftImage->nWidth : 0;
        c.bResult = l->pIResult != nullptr;
    }
    std::lock_guard<std::mutex> guard(r->oLock);
    r->vetCalls.push_back(std::move(c));
}

// Stands in for a tool: hands each result of the capture to the sink, per frame or in batches
// of nBatch lines.
class Forwarder final : public IQxDataCaptureCallBack {
public:
    // The reference taken here is given back in the destructor, so the sink lives at least as long
    // as the forwarder that the capture calls.
    Forwarder(CQxTrellonDeviceSink* pSink, int nBatch) : m_pSink(pSink), m_nBatch(nBatch) { m_pSink->AddRef(); }
    ~Forwarder() override { m_pSink->Release(); }
    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection*, const SQxFrameProps*) override {}
    // A batch size of 0 selects the frame path, where each result goes out by itself. Any other
    // value selects the batch path.
    void OnCaptureData(IQxUnknown*, IQxDetectResult* pIResult) override
    {
        if (m_nBatch == 0) {
            m_pSink->OnDetectResult(pIResult);
        } else {
            m_pSink->OnLaserResult(dynamic_cast<IQxDetectLaserResult*>(pIResult), ++m_nLines % m_nBatch == 0);
        }
    }
    void OnCaptureLaserBlock(IQxDevice*, IQxDataBlock*) override {}

private:
    CQxTrellonDeviceSink* m_pSink;
    int m_nBatch;
    int m_nLines = 0;
};

const SQxVideoResolution kNoResize{0, 0};

// Hosts read these records by offset, so a moved or resized field would break them without any
// compile error here. The numbers assume 8-byte pointers, as p2DPoints at offset 8 shows.
TEST(ResultRecords, LaserLineAndTearLayouts)
{
    EXPECT_EQ(sizeof(SQxLdLaserLineDataEx), 104u);
    EXPECT_EQ(offsetof(SQxLdLaserLineDataEx, p2DPoints), 8u);
    EXPECT_EQ(offsetof(SQxLdLaserLineDataEx, nPointCnt), 16u);
    EXPECT_EQ(offsetof(SQxLdLaserLineDataEx, dTotleStep), 24u);
    EXPECT_EQ(offsetof(SQxLdLaserLineDataEx, dStep), 32u);
    EXPECT_EQ(offsetof(SQxLdLaserLineDataEx, nFrameIndex), 40u);
    EXPECT_EQ(offsetof(SQxLdLaserLineDataEx, nTimeStamp), 48u);
    EXPECT_EQ(offsetof(SQxLdLaserLineDataEx, nEncoderValue), 56u);
    EXPECT_EQ(offsetof(SQxLdLaserLineDataEx, fSwingAngle), 60u);
    EXPECT_EQ(offsetof(SQxLdLaserLineDataEx, bSwingTurn), 64u);
    // The pointer needs 8-byte alignment, so padding follows bSwingTurn at 64 and the images start
    // at 72.
    EXPECT_EQ(offsetof(SQxLdLaserLineDataEx, pLeftImage), 72u);
    EXPECT_EQ(offsetof(SQxLdLaserLineDataEx, pRightImage), 80u);
    EXPECT_EQ(offsetof(SQxLdLaserLineDataEx, pCenterImage), 88u);
    EXPECT_EQ(offsetof(SQxLdLaserLineDataEx, pIResult), 96u);
    EXPECT_EQ(sizeof(SQxLdLaserTearDataEx), 104u);
    EXPECT_EQ(offsetof(SQxLdLaserTearDataEx, bSwingTurn), 64u);
    // The two 4-byte values at 72 and 76 fill the space of pLeftImage in the line record, which
    // keeps the total at 104 bytes for both layouts.
    EXPECT_EQ(offsetof(SQxLdLaserTearDataEx, nFirstValue), 72u);
    EXPECT_EQ(offsetof(SQxLdLaserTearDataEx, nSecondValue), 76u);
    EXPECT_EQ(offsetof(SQxLdLaserTearDataEx, pFirstData), 80u);
    EXPECT_EQ(offsetof(SQxLdLaserTearDataEx, pSecondData), 88u);
    EXPECT_EQ(offsetof(SQxLdLaserTearDataEx, nFirstCount), 96u);
    EXPECT_EQ(offsetof(SQxLdLaserTearDataEx, nSecondCount), 100u);
}

// Laser results of a fake Dalbox head through its capture, as a tool receives them.
class DalboxSinkTest : public qxtest::SiblingCaptureTest {
protected:
    void SetUp() override { MakeDalbox(); }
    // Detection is stopped and the capture removed before the base class takes its own parts down.
    // This also covers a test that left Run early on a failed assertion. Without a device there is
    // nothing to stop.
    void TearDown() override
    {
        if (m_oDevice) {
            m_oEngine->StopAutoDetect(m_oDevice.Get());
            m_oEngine->RemoveCapture(m_oDevice.Get());
        }
        SiblingCaptureTest::TearDown();
    }
    // Looks the setter up by name and takes its signature from the declaration, so a changed
    // signature shows at compile time. A failed assertion leaves only this helper, not the calling
    // test.
    void UsePackets(int nHeader, int nPoints, bool bImages)
    {
        auto fn = Entry<decltype(&QxFakeSetDalboxLaserPackets)>("QxFakeSetDalboxLaserPackets");
        ASSERT_EQ(fn(m_oDevice.Get(), nHeader, nPoints, bImages ? 1 : 0), 0);
    }
    // Runs the result stream of frames 1..nFrames into the sink.
    void Run(CQxTrellonDeviceSink* pSink, int nBatch, int nFrames, Recorder& r, size_t nCalls)
    {
        // Frame numbers start at 1, and the expected time stamps and scenes in the tests are
        // derived from them. The results are queued before detection starts.
        std::vector<uint64_t> vet;
        for (int i = 1; i <= nFrames; ++i) {
            vet.push_back(static_cast<uint64_t>(i));
        }
        QueueResults(vet);
        QxRef<Forwarder> fwd(new Forwarder(pSink, nBatch));
        ASSERT_EQ(m_oEngine->StartAutoDetect(m_oDevice.Get(), 0, fwd.Get(), nullptr), 0);
        // Results arrive asynchronously, so the recorder is polled for up to 5 seconds. On a
        // timeout the message shows how many calls did arrive.
        ASSERT_TRUE(qxtest::WaitUntil([&] { return r.Count() >= nCalls; }, 5s)) << r.Count();
        ASSERT_EQ(m_oEngine->StopAutoDetect(m_oDevice.Get()), 0);
    }
};

TEST_F(DalboxSinkTest, FramePathDeliversEachLineWithItsPointsAndImages)
{
    // The same expectations must hold for each of the three header kinds. Each pass uses a new
    // recorder and sink, so calls of one kind cannot count for the next.
    for (int nHeader : {0, 1, 2}) {
        SCOPED_TRACE(nHeader);
        UsePackets(nHeader, 6, true);
        Recorder r;
        QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnSinkLaser, &r, kNoResize, kNoResize, nullptr));
        Run(sink.Get(), 0, 3, r, 3);
        const std::vector<SinkCall> calls = r.Calls();
        ASSERT_EQ(calls.size(), 3u);
        for (size_t i = 0; i < calls.size(); ++i) {
            // Call i belongs to frame i + 1, so the third call must carry time stamp 3000.
            const uint64_t nFrame = i + 1;
            EXPECT_EQ(calls[i].nCount, 6u);
            EXPECT_EQ(calls[i].nTimeStamp, nFrame * 1000);
            EXPECT_TRUE(calls[i].bLeft);
            EXPECT_TRUE(calls[i].bRight);
            EXPECT_EQ(calls[i].nLeftWidth, 16u);
            // The expected points come straight from the fake scene, without passing through the
            // packet, so a decoding error shows up as a difference.
            const std::vector<SQxLd3DPosition> scene = QxFakeLaserScene(6, nFrame);
            // Checked before the cast below, as the loop reads six whole records from these bytes.
            ASSERT_EQ(calls[i].vet3D.size(), 6 * sizeof(SQxLd3DPosition));
            const auto* p = reinterpret_cast<const SQxLd3DPosition*>(calls[i].vet3D.data());
            for (int k = 0; k < 6; ++k) {
                EXPECT_DOUBLE_EQ(p[k].dX, scene[k].dX);
                EXPECT_DOUBLE_EQ(p[k].dY, scene[k].dY);
                EXPECT_DOUBLE_EQ(p[k].dZ, scene[k].dZ);
            }
        }
    }
}

TEST_F(DalboxSinkTest, ExtendedFramePathFillsTheLineRecordAndTearRecordsOfLinesWithoutTearData)
{
    UsePackets(1, 4, false);
    Recorder r;
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnSinkLaserEx, &r, kNoResize, kNoResize, nullptr));
    Run(sink.Get(), 0, 2, r, 2);
    std::vector<SinkCall> calls = r.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].eDataType, 0);
    EXPECT_EQ(calls[0].nCount, 4u);
    EXPECT_EQ(calls[0].nFrameIndex, 1u);
    EXPECT_EQ(calls[1].nFrameIndex, 2u);
    EXPECT_EQ(calls[1].nTimeStamp, 2000u);
    EXPECT_TRUE(calls[0].bResult);
    // The packets were set up without images, so the record has to hold a null image pointer while
    // pIResult is still filled.
    EXPECT_FALSE(calls[0].bLeft);

    Recorder tear;
    // bTear and SetResultFormat(true) belong together: one tells the callback how to read the
    // record, the other tells the sink which record to write. Both are set before the run.
    tear.bTear = true;
    QxRef<CQxTrellonDeviceSink> tearSink(new CQxTrellonDeviceSink(&OnSinkLaserEx, &tear, kNoResize, kNoResize, nullptr));
    tearSink->SetResultFormat(true);
    // A second run on the same device is possible because Run stops detection before it returns.
    // The frames are queued anew, starting again at 1.
    Run(tearSink.Get(), 0, 1, tear, 1);
    calls = tear.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sTear.nPointCnt, 4u);
    // These lines have no tear data, so the tear-only fields must read as zero and null while the
    // point count is still delivered.
    EXPECT_EQ(calls[0].sTear.nFirstValue, 0u);
    EXPECT_EQ(calls[0].sTear.pFirstData, nullptr);
    EXPECT_EQ(calls[0].sTear.nSecondCount, 0u);
}

TEST_F(DalboxSinkTest, TypeOneRecordsReachTheExtendedCallback)
{
    UsePackets(0, 5, false);
    Recorder r;
    // Type 1 uses smaller records of 12 and 16 bytes, so 5 points give 60 and 80 bytes. With the
    // default sizes the callback would read past them.
    r.n3DSize = sizeof(SQxLd3DPointF);
    r.n2DSize = sizeof(SQxLd2DPointPair);
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnSinkLaserEx, &r, kNoResize, kNoResize, nullptr));
    sink->SetResultDataType(keResultDataType_PointF);
    Run(sink.Get(), 0, 1, r, 1);
    const std::vector<SinkCall> calls = r.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].eDataType, 1);
    ASSERT_EQ(calls[0].nCount, 5u);
    const auto* p = reinterpret_cast<const SQxLd3DPointF*>(calls[0].vet3D.data());
    const std::vector<SQxLd3DPosition> scene = QxFakeLaserScene(5, 1);
    for (int k = 0; k < 5; ++k) {
        // The scene is in double precision, so it is narrowed to float before the comparison.
        EXPECT_FLOAT_EQ(p[k].fY, static_cast<float>(scene[k].dY));
        EXPECT_FLOAT_EQ(p[k].fZ, static_cast<float>(scene[k].dZ));
    }
}

TEST_F(DalboxSinkTest, BatchPathGathersLinesWithTheValuesAndImagesOfTheFirst)
{
    UsePackets(2, 4, true);
    Recorder r;
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnSinkLaser, &r, kNoResize, kNoResize, nullptr));
    ASSERT_EQ(sink->InitResultBuffer(3, 4, 0), 0);
    Run(sink.Get(), 3, 6, r, 2);
    const std::vector<SinkCall> calls = r.Calls();
    ASSERT_EQ(calls.size(), 2u);
    for (size_t b = 0; b < 2; ++b) {
        EXPECT_EQ(calls[b].nCount, 12u);
        // Batch 0 starts with frame 1 and batch 1 with frame 4, so the time stamps are 1000 and
        // 4000.
        EXPECT_EQ(calls[b].nTimeStamp, (3 * b + 1) * 1000) << "the first line's time stamp";
        EXPECT_TRUE(calls[b].bLeft);
        const auto* p = reinterpret_cast<const SQxLd3DPosition*>(calls[b].vet3D.data());
        for (int line = 0; line < 3; ++line) {
            // The first point of a fake line has dX at twice its frame number. For b = 1 and line
            // = 2 that is frame 6, so record 8 must hold 12.0, which proves the order of the lines
            // within the batch.
            EXPECT_DOUBLE_EQ(p[line * 4].dX, static_cast<double>(3 * b + 1 + line) * 2.0);
        }
    }
}

// Lines made directly by the factory for the batch bounds.
class SinkBatchBounds : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CreateDetectFactory(m_factory.Out())); }
    // Builds a packet and has the factory decode it, without any capture. The caller takes over
    // the returned reference. EXPECT is used because the ASSERT macros cannot leave a function
    // that returns a value; a failed creation gives null.
    IQxDetectLaserResult* Line(int nPoints, uint64_t nFrame)
    {
        SQxFakeLaserFrame f;
        f.nPoints = nPoints;
        f.nFrameIndex = nFrame;
        QxRef<IQxMemBlock> packet(QxFakePacketBlock(QxFakeLaserPacket(f)));
        SQxDetectFrameInfo sFrame{};
        sFrame.nTimeStamp = nFrame * 1000;
        sFrame.nFrameIndex = nFrame;
        IQxDetectResult* p = nullptr;
        EXPECT_TRUE(m_factory->CreateResult(0, packet.Get(), nullptr, &sFrame, &p));
        return dynamic_cast<IQxDetectLaserResult*>(p);
    }
    // The local reference to the line ends with this call, although its points may go out only
    // with a later one when bLast is false.
    void Feed(CQxTrellonDeviceSink* pSink, int nPoints, uint64_t nFrame, bool bLast)
    {
        QxRef<IQxDetectLaserResult> line(Line(nPoints, nFrame));
        pSink->OnLaserResult(line.Get(), bLast);
    }

    QxRef<IQxDetectFactory> m_factory;
    Recorder m_r;
};

TEST_F(SinkBatchBounds, ALineThatDoesNotFitFlushesTheBatchFirst)
{
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnSinkLaser, &m_r, kNoResize, kNoResize, nullptr));
    ASSERT_EQ(sink->InitResultBuffer(2, 2, 0), 0);  // 2 lines x 6 rows = 12 records
    // Created before the lines are fed, so that it sees the sink's messages.
    qxtest::LogCapture log;
    Feed(sink.Get(), 8, 1, false);
    Feed(sink.Get(), 8, 2, false);  // does not fit behind the first: the first goes out alone
    Feed(sink.Get(), 4, 3, true);
    const std::vector<SinkCall> calls = m_r.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].nCount, 8u);
    EXPECT_EQ(calls[0].nTimeStamp, 1000u);
    EXPECT_EQ(calls[1].nCount, 12u);
    // After the early flush a new batch begins, and it takes its time stamp from frame 2, the line
    // that caused the flush.
    EXPECT_EQ(calls[1].nTimeStamp, 2000u);
    const auto* p = reinterpret_cast<const SQxLd3DPosition*>(calls[1].vet3D.data());
    // Records 0 to 7 belong to frame 2, so record 8 is the first point of frame 3 with dX = 3 * 2.
    EXPECT_DOUBLE_EQ(p[8].dX, 6.0) << "frame 3 behind frame 2";
    EXPECT_TRUE((log.Count("handed over early") > 0));
}

TEST_F(SinkBatchBounds, ALineLargerThanTheBuffersIsCutWithALogLine)
{
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnSinkLaser, &m_r, kNoResize, kNoResize, nullptr));
    ASSERT_EQ(sink->InitResultBuffer(2, 2, 0), 0);
    qxtest::LogCapture log;
    // The line has 20 points for 12 records. No flush can make room for it, so 12 are delivered
    // and the log names the other 8.
    Feed(sink.Get(), 20, 1, true);
    const std::vector<SinkCall> calls = m_r.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].nCount, 12u);
    EXPECT_TRUE((log.Count("8 dropped") > 0));
}

TEST_F(SinkBatchBounds, WithoutBuffersNoPointIsCopied)
{
    struct Case {
        const char* szName;
        uint32_t nLines;
        int32_t eInitType;
        // Compared only with -3. The value -2 merely marks the rows where InitResultBuffer is
        // called and is passed to nothing.
        int32_t eLaterType;  // -3: InitResultBuffer not called
        bool bDropLogged;    // the line had points to drop
    } cases[] = {
        {"one line", 1, 0, -2, true},
        {"no lines", 0, 0, -2, true},
        {"type above 6, whose lines give no points", 4, 7, -2, false},
        {"never initialised", 0, 0, -3, true},
    };
    for (const Case& c : cases) {
        Recorder r;
        QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnSinkLaser, &r, kNoResize, kNoResize, nullptr));
        if (c.eLaterType != -3) {
            // The call succeeds even for settings that yield no buffers, so a caller learns of it
            // only from the empty batch and the log.
            ASSERT_EQ(sink->InitResultBuffer(c.nLines, 10, c.eInitType), 0) << c.szName;
        }
        // Made anew for each row, so a message of an earlier row cannot satisfy a later one.
        qxtest::LogCapture log;
        QxRef<IQxDetectLaserResult> line(Line(6, 1));
        sink->OnLaserResult(line.Get(), true);
        const std::vector<SinkCall> calls = r.Calls();
        ASSERT_EQ(calls.size(), 1u) << c.szName << ": the empty batch still goes out";
        EXPECT_EQ(calls[0].nCount, 0u) << c.szName;
        EXPECT_EQ(calls[0].nTimeStamp, 1000u) << c.szName;
        // Checks both directions: rows with points to drop must log it, and the type 7 row must
        // stay silent.
        EXPECT_EQ(log.Count("no batch buffers") > 0, c.bDropLogged) << c.szName;
    }
}

TEST_F(SinkBatchBounds, ATypeChangedAfterTheBuffersWereMadeStaysInsideThem)
{
    Recorder r;
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnSinkLaserEx, &r, kNoResize, kNoResize, nullptr));
    ASSERT_EQ(sink->InitResultBuffer(2, 2, 1), 0);  // 12 records of 12 and 16 bytes
    sink->SetResultDataType(0);                    // now 32 and 20 bytes per record
    Feed(sink.Get(), 8, 1, true);
    const std::vector<SinkCall> calls = r.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The buffers were sized for type 1: 12 * 12 = 144 bytes for 3D and 12 * 16 = 192 for 2D. At
    // type 0 sizes these hold 4 and 9 whole records, and the smaller number limits the batch, so 4
    // of the 8 points remain.
    EXPECT_EQ(calls[0].nCount, 4u) << "144 bytes hold 4 records of 32 bytes";
}

TEST_F(SinkBatchBounds, EmptyLinesFollowTheEmptyResultFlag)
{
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnSinkLaser, &m_r, kNoResize, kNoResize, nullptr));
    ASSERT_EQ(sink->InitResultBuffer(3, 4, 0), 0);
    // With the flag off, an empty line must produce no call in either path. The batch path is
    // tried first, then the frame path.
    sink->EnableEmptyResult(false);
    Feed(sink.Get(), 0, 1, true);
    EXPECT_EQ(m_r.Count(), 0u) << "ignored, its flush included";
    QxRef<IQxDetectLaserResult> empty(Line(0, 2));
    sink->OnDetectResult(empty.Get());
    EXPECT_EQ(m_r.Count(), 0u);
    // The flag can be changed on a live sink. Each path now delivers one call with no points,
    // which gives the two calls checked below.
    sink->EnableEmptyResult(true);
    Feed(sink.Get(), 0, 3, true);
    sink->OnDetectResult(empty.Get());
    const std::vector<SinkCall> calls = m_r.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].nCount, 0u);
    EXPECT_EQ(calls[1].nCount, 0u);
    // A null line adds no points, but the flush flag still counts, so the number of calls rises
    // from 2 to 3.
    sink->OnLaserResult(nullptr, true);  // hands over an empty batch
    EXPECT_EQ(m_r.Count(), 3u);
}

// Laser results of the simulated head through the capture engine.
class HeadSinkTest : public qxtest::HeadCaptureTest {
protected:
    // Takes things down from the user to the source: the capture leaves the engine, the engine
    // goes, the device stops, and then device and stream are released. The stream was built on the
    // head, so it must go before the base class cleans up. Dev() is checked because a test may
    // fail before the device is opened.
    void TearDown() override
    {
        if (m_pEngine && Dev() != nullptr) {
            m_pEngine->RemoveCapture(Dev());
        }
        m_pEngine.Reset();
        if (Dev() != nullptr) {
            Dev()->Stop();
        }
        m_pDevice.Reset();
        m_pStream.reset();
        // The setting is static and outlasts the fixture, so it is set here for the tests that
        // follow.
        QxGlobalSetting::SetStopStreamOnRelease(true);
        HeadCaptureTest::TearDown();
    }
    void OpenStreaming()
    {
        SQxSimStreamConfig c;
        c.dRate = 200.0;
        c.sFrame.sLeft = {16, 8, 100, 200, false, 1};
        c.sFrame.sRight = {16, 8, 90, 200, false, 50};
        // The frames carry the same scene that ExpectScenePoints checks against.
        c.sFrame.vetPoints = m_scene.LaserLine();
        c.sFrame.bLongLayout = false;
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, c);
        m_pHead->Registers().Poke(0x710004, 0, {0x00, 0x10, 0, 0});
        OpenDevice();
        ASSERT_TRUE(QxCreateDataCaptureEngine(m_pEngine.Out()));
    }
    // The head keeps streaming while the test waits, so more than nCalls entries may arrive before
    // the stop. Tests therefore check for at least that many.
    void Run(CQxTrellonDeviceSink* pSink, int nBatch, Recorder& r, size_t nCalls)
    {
        QxRef<Forwarder> fwd(new Forwarder(pSink, nBatch));
        ASSERT_EQ(m_pEngine->StartAutoDetect(Dev(), 0, fwd.Get(), nullptr), 0);
        ASSERT_TRUE(qxtest::WaitUntil([&] { return r.Count() >= nCalls; }, 5s));
        ASSERT_EQ(m_pEngine->StopAutoDetect(Dev()), 0);
    }
    // Takes the x of each received point and asks the scene for the height there, so it depends on
    // no point order and also works for a batch of repeated lines. The count is asserted first
    // because the loop reads that many records.
    void ExpectScenePoints(const SinkCall& c, uint32_t nPoints)
    {
        ASSERT_EQ(c.nCount, nPoints);
        const auto* p = reinterpret_cast<const SQxLd3DPosition*>(c.vet3D.data());
        for (uint32_t k = 0; k < nPoints; ++k) {
            const float z = m_scene.HeightAt(static_cast<float>(p[k].dX));
            EXPECT_NEAR(p[k].dZ, z, 1e-3) << k;
            EXPECT_NEAR(p[k].dY, m_scene.fLineY, 1e-3) << k;
        }
    }

    std::unique_ptr<CQxSimStream> m_pStream;
    QxRef<IQxDataCaptureEngine> m_pEngine;
};

TEST_F(HeadSinkTest, HeadLaserLinesReachTheCallbackPerFrameAndInBatches)
{
    OpenStreaming();
    Recorder frames;
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnSinkLaserEx, &frames, kNoResize, kNoResize, nullptr));
    Run(sink.Get(), 0, frames, 3);
    std::vector<SinkCall> calls = frames.Calls();
    ASSERT_GE(calls.size(), 3u);
    for (const SinkCall& c : calls) {
        ExpectScenePoints(c, m_scene.nPoints);
        EXPECT_TRUE(c.bResult);
    }
    // Only rising indexes are required, not consecutive ones, so a skipped frame does not fail the
    // test.
    EXPECT_LT(calls[0].nFrameIndex, calls[1].nFrameIndex);

    Recorder batches;
    QxRef<CQxTrellonDeviceSink> batchSink(new CQxTrellonDeviceSink(&OnSinkLaserEx, &batches, kNoResize, kNoResize, nullptr));
    ASSERT_EQ(batchSink->InitResultBuffer(4, m_scene.nPoints, 0), 0);
    Run(batchSink.Get(), 4, batches, 2);
    calls = batches.Calls();
    ASSERT_GE(calls.size(), 2u);
    ExpectScenePoints(calls[0], 4 * m_scene.nPoints);
    EXPECT_FALSE(calls[0].bResult) << "a batch carries no result object";
    // If the first batch starts at frame 10 it holds at least frames 10 to 13, so the next cannot
    // start before 14. Skipped frames can only make the gap larger.
    EXPECT_GE(calls[1].nFrameIndex, calls[0].nFrameIndex + 4) << "each batch starts with its own first line";
}

TEST_F(HeadSinkTest, TearRecordsOfHeadLinesComeFromTheLine)
{
    OpenStreaming();
    Recorder r;
    r.bTear = true;
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnSinkLaserEx, &r, kNoResize, kNoResize, nullptr));
    // Must agree with r.bTear above, since the callback copies the record as a tear record.
    sink->SetResultFormat(true);
    Run(sink.Get(), 0, r, 1);
    const std::vector<SinkCall> calls = r.Calls();
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0].sTear.nPointCnt, m_scene.nPoints);
    // The simulated frames carry no tear block: the line answers empty parts.
    EXPECT_EQ(calls[0].sTear.nFirstCount, 0u);
}

}  // namespace
