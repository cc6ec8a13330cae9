// End to end: image pairs of the fake Corvane device's disc scene through the capture engine,
// the colour-mark tool and the scene-mode module, to the host's colour-mark callback.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "color_mark_fixture.h"
#include "detect/detect_color_mark.h"
#include "kernel/global_setting.h"
#include "sdk/trellon_device_sink.h"

namespace qxcolormark {
namespace {

using namespace std::chrono_literals;

// Runs moving discs through the capture engine, the tool and the sink, then checks what reaches
// the host callback against the scene's own geometry. The callback copies its arguments into a
// recorder under a lock and wakes the test thread. Results arrive without a frame number, so the
// test infers one: the scene frame whose projected disc centres lie nearest to the marks. That
// frame then gives the expected pixels and positions, and ties each mark to a disc so that ids can
// be followed over the run. Detection must be stopped and the sink cleared before the recorder
// goes out of scope, because the sink is given its address.
struct SceneFrame {
    std::vector<SQxLdColorMarkResult> vetMarks;
    uint32_t nLeftWidth;
    uint32_t nRightHeight;
};

// oLock guards vetFrames, which the callback appends to while the test thread waits on oCond.
struct SceneRecorder {
    std::mutex oLock;
    std::condition_variable oCond;
    std::vector<SceneFrame> vetFrames;
};

void OnSceneMarks(const SQxLdColorMarkResult* pMarks, uint32_t nCount, const SQxLdImageData* pLeft,
                  const SQxLdImageData* pRight, void* pUser)
{
    auto* p = static_cast<SceneRecorder*>(pUser);
    // The marks are copied and only a width and a height are taken from the images, so the record
    // holds no pointer to the caller's data. A null image is recorded as 0 and fails the later
    // size checks.
    SceneFrame f{std::vector<SQxLdColorMarkResult>(pMarks, pMarks + nCount), pLeft != nullptr ? pLeft->nWidth : 0,
                 pRight != nullptr ? pRight->nHeight : 0};
    {
        std::lock_guard<std::mutex> guard(p->oLock);
        p->vetFrames.push_back(std::move(f));
    }
    p->oCond.notify_all();
}

// The frame of the scene the marks fit best, and the disc each mark is.
struct Fit {
    uint64_t nFrame = 0;
    std::vector<size_t> vetDisc;
    double dError = 1e300;
};

// Tries frames 0 to nLast inclusive and sums, over the marks, the left-image distance to the
// nearest disc. Each mark picks its disc independently, so two marks may end up on the same one.
Fit FitFrame(const qxscene::SDiscScene& s, const std::vector<SQxLdColorMarkResult>& vetMarks, uint64_t nLast)
{
    Fit best;
    for (uint64_t k = 0; k <= nLast; ++k) {
        Fit f;
        f.nFrame = k;
        f.dError = 0;
        for (const SQxLdColorMarkResult& m : vetMarks) {
            double dMin = 1e300;
            size_t nDisc = 0;
            for (size_t i = 0; i < s.vetDiscs.size(); ++i) {
                double u = 0, v = 0, ur = 0;
                qxscene::Center(s, i, k, &u, &v, &ur);
                const double d = std::hypot(m.nLeftU - u, m.nLeftV - v);
                if (d < dMin) {
                    dMin = d;
                    nDisc = i;
                }
            }
            f.dError += dMin;
            f.vetDisc.push_back(nDisc);
        }
        // Strictly less, so a tie keeps the earlier frame. With no marks the error is 0 at once
        // and frame 0 is returned, which can't satisfy the wait for the last frame.
        if (f.dError < best.dError) {
            best = f;
        }
    }
    return best;
}

using SceneTest = ColorMarkTest;

TEST_F(SceneTest, MovingDiscsKeepTheirIdsPixelsAndPositionsAtTheHostsCallback)
{
    constexpr int kFrames = 20;
    const qxscene::SDiscScene oScene = qxscene::DefaultScene(640, 480);
    ASSERT_EQ(Entry<decltype(&QxFakeSetDiscScene)>("QxFakeSetDiscScene")(m_oDevice.Get(), 640, 480), 0);
    SetScene(true);
    const SQxDetectCreateParam sParam{m_pFactory.Get(), m_oEngine.Get(), nullptr, nullptr};
    QxRef<IQxDetect> tool;
    ASSERT_TRUE(QxCreateCorvaneDetectColorMark(&sParam, m_oDevice.Get(), tool.Out()));
    auto* pColorMark = dynamic_cast<IQxDetectColorMark*>(tool.Get());
    ASSERT_NE(pColorMark, nullptr);
    ASSERT_EQ(pColorMark->SetTrackPointCount(static_cast<uint32_t>(qxscene::RedCount(oScene))), 0);

    SceneRecorder rec;
    const SQxVideoResolution sRes{640, 480};
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnSceneMarks, &rec, sRes, sRes, nullptr));
    tool->SetResultSink(sink.Get());
    QueuePairs(kFrames, 60, 1);
    ASSERT_EQ(tool->StartAutoDetect(true), 0);
    {
        std::unique_lock<std::mutex> lock(rec.oLock);
        // The result of the wait is ignored: after a timeout the checks below judge whatever
        // arrived.
        rec.oCond.wait_for(lock, 30s, [&] {
            return !rec.vetFrames.empty() && FitFrame(oScene, rec.vetFrames.back().vetMarks, kFrames).nFrame == kFrames;
        });
    }
    ASSERT_EQ(tool->StartAutoDetect(false), 0);
    tool->ClearResultSink();
    EXPECT_EQ(LiveLists(), 0);

    std::vector<SceneFrame> vetFrames;
    {
        std::lock_guard<std::mutex> guard(rec.oLock);
        vetFrames = rec.vetFrames;
    }
    // The tool may skip frames under load, so only 5 of the 20 are demanded.
    ASSERT_GE(vetFrames.size(), 5u);
    double q[16];
    qxscene::QMatrix(oScene, q);
    std::map<int32_t, size_t> mapIdToDisc;
    uint64_t nPrevFrame = 0;
    bool bCrossed = false;
    for (const SceneFrame& f : vetFrames) {
        EXPECT_EQ(f.nLeftWidth, 640u);
        EXPECT_EQ(f.nRightHeight, 480u);
        ASSERT_EQ(f.vetMarks.size(), 3u) << "the green disc is no mark";
        const Fit fit = FitFrame(oScene, f.vetMarks, kFrames);
        SCOPED_TRACE(fit.nFrame);
        // Starting from 0, this demands that results come in rising frame order, with no frame
        // delivered twice.
        EXPECT_GT(fit.nFrame, nPrevFrame);
        nPrevFrame = fit.nFrame;
        bCrossed = bCrossed || fit.nFrame > 10;
        for (size_t j = 0; j < f.vetMarks.size(); ++j) {
            const SQxLdColorMarkResult& m = f.vetMarks[j];
            const size_t nDisc = fit.vetDisc[j];
            // emplace() leaves an existing entry alone, so the first disc seen for an id stays the
            // reference. If id 4 starts on disc 2 and later fits disc 1, the next check fails.
            auto it = mapIdToDisc.emplace(m.nId, nDisc).first;
            EXPECT_EQ(it->second, nDisc) << "mark " << m.nId << " changed its disc";
            double u = 0, v = 0, ur = 0;
            qxscene::Center(oScene, nDisc, fit.nFrame, &u, &v, &ur);
            EXPECT_LE(std::fabs(m.nLeftU - u), 1.0);
            EXPECT_LE(std::fabs(m.nLeftV - v), 1.0);
            EXPECT_LE(std::fabs(m.nRightU - ur), 1.0);
            double xyz[3];
            qxscene::Position(oScene, nDisc, fit.nFrame, xyz);
            const double dTol = qxscene::Tolerance(xyz[2]);
            EXPECT_NEAR(m.dX, xyz[0], dTol);
            EXPECT_NEAR(m.dY, xyz[1], dTol);
            EXPECT_NEAR(m.dZ, xyz[2], dTol);
        }
    }
    EXPECT_TRUE(bCrossed);
    // A disc that got a new id midway would add a fourth entry here.
    EXPECT_EQ(mapIdToDisc.size(), 3u);
}

}  // namespace
}  // namespace qxcolormark
