/*
 * Drives the test-data saver through its interface and compares the files it leaves in a work
 * directory with exact text. A batch runs from Begin through AddResult to EndSave; EndSave and
 * SaveResult queue work for the saver's own thread, so a test has to wait, usually with Drain,
 * before it reads files. Reference counts are the signal: the saver holds one on a result it has
 * accepted and drops it when the work is written or discarded. LaserResult makes the input and
 * LaserLines the matching text, so the two must change together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/test_data_saver.h"
#include "saver_fakes.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using qxtest::FakeLaserResult;
using qxtest::FakeLogistics;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Result i: two type-3 points and time stamp 1000 + i.
QxRef<FakeLaserResult> LaserResult(int i)
{
    QxRef<FakeLaserResult> r(new FakeLaserResult(1000 + static_cast<uint64_t>(i)));
    // The coordinates are halves and quarters, which a float holds exactly, so the text has no
    // rounding digits. The fourth colour byte (40 and 9) is not expected in the file: LaserLines
    // has a 5 in that place for both points.
    r->m_vet3D = {{i + 0.5f, 2.25f, -3.0f, {10, 20, 30, 40}}, {i + 1.5f, 0.0f, 100.0f, {255, 0, 1, 9}}};
    r->m_vet2D = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    return r;
}

// The two lines expected for LaserResult(i), as point, left pixel, right pixel and colour. Valid
// for i from 0 to 2; a larger i would get the texts of 2.
std::string LaserLines(int i)
{
    const std::string strX0 = i == 0 ? "0.5" : i == 1 ? "1.5" : "2.5";
    const std::string strX1 = i == 0 ? "1.5" : i == 1 ? "2.5" : "3.5";
    return "{" + strX0 + ",2.25,-3}-{1,2}-{3,4}-{10,20,30, 5}\n{" + strX1 + ",0,100}-{5,6}-{7,8}-{255,0,1, 5}\n";
}

class SaverTest : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QxCreateTestDataSaver(m_oSaver.Out()));
        for (int i = 0; i < 16; ++i) {
            // Gives 1.0 first, then -0.75 for i = 1, 0 for i = 4 and 2.75 for i = 15, so signs and
            // fractions are both covered.
            m_dQ[i] = i == 0 ? 1.0 : i * 0.25 - 1.0;
        }
    }

    // The rectangles are locals, so ROI.txt can only come out right if the saver copies them
    // during the call. 4294967295 is the largest 32-bit unsigned value and would print as -1 if it
    // were treated as signed.
    int Begin(const char* szFolder, double dSpeed = 12.5)
    {
        const SQxLdROIRect sLeft{1, 2, 3, 4};
        const SQxLdROIRect sRight{5, 6, 7, 8};
        return m_oSaver->BeginSave(szFolder, dSpeed, m_dQ, &sLeft, &sRight, 4294967295u, 8.5);
    }

    // Every task handed over before is written once a single result behind it is.
    void Drain()
    {
        // A counter makes the name new for each call: drain0.txt, drain1.txt and so on.
        const std::string strName = "drain" + std::to_string(m_nDrains++) + ".txt";
        QxRef<FakeLaserResult> r(new FakeLaserResult(1));
        ASSERT_EQ(m_oSaver->SaveResult(strName.c_str(), r.Get()), 0);
        // The count is 2 while the saver holds the result and returns to 1 when it is done. This
        // relies on the saver working through its tasks in order.
        ASSERT_TRUE(qxtest::WaitUntil([&] { return r->RefCount() == 1; }, std::chrono::seconds(10)));
        // Removed so that the marker file does not stay among the files under test.
        fs::remove(strName);
    }

    QxRef<IQxTestDataSaver> m_oSaver;
    double m_dQ[16];
    int m_nDrains = 0;
};

// Follows from the arguments in Begin, so it must change with them. For a batch without results it
// is all of TimeStamp.txt.
const char kHeader[] = "ScanSpeed:12.5\nMaxTimeStamp:4294967295_8.5\n";

TEST_F(SaverTest, BatchOfThreeWritesItsFourFiles)
{
    fs::create_directory("set");
    std::vector<QxRef<FakeLaserResult>> vet;
    ASSERT_EQ(Begin("set"), 0);
    for (int i = 0; i < 3; ++i) {
        vet.push_back(LaserResult(i));
        ASSERT_EQ(m_oSaver->AddResult(vet.back().Get()), 0);
        // One reference in vet and one in the open batch.
        EXPECT_EQ(vet.back()->RefCount(), 2);
    }
    m_oSaver->EndSave();
    Drain();
    for (auto& r : vet) {
        EXPECT_EQ(r->RefCount(), 1);
    }
    EXPECT_EQ(ReadText("set/ROI.txt"), "LeftROI: [1,2,3,4]\nRightROI: [5,6,7,8]\n");
    EXPECT_EQ(ReadText("set/TimeStamp.txt"), std::string(kHeader) + "0 1000\n1 1001\n2 1002\n");
    // A line's heading is its index, time stamp and point count: Line_1_1001_2 is the second
    // result, stamped 1001, with two points.
    EXPECT_EQ(ReadText("set/LaserData.txt"), "LineNum:3\nScanSpeed:12.5\nPointAdjust:1\nMaxTimeStamp:4294967295_8.5\n"
                                             "Line_0_1000_2\n" + LaserLines(0) + "Line_1_1001_2\n" + LaserLines(1) +
                                             "Line_2_1002_2\n" + LaserLines(2));
    std::string strQ;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            char sz[80];
            // The matrix is stored row by row: q12 is m_dQ[6], which is 0.5 and prints as
            // 0.500000000000.
            std::snprintf(sz, sizeof(sz), "\t\t\t<q%d%d>%.12f</q%d%d>\n", i, j, m_dQ[4 * i + j], i, j);
            strQ += sz;
        }
    }
    EXPECT_EQ(ReadText("set/QMatrix.xml"),
              "<?xml version='1.0' encoding='utf-8' ?>\n<annotation>\n\t<source>\n"
              "\t\t<database>QxLdSDK Test Data</database>\n\t\t<annotation>Quilm</annotation>\n"
              "\t\t<data>2019.01.25</data>\n\t\t<TH>\n\t\t\t<thres1>20</thres1>\n\t\t\t<thres2>20</thres2>\n\t\t</TH>\n"
              "\t\t<ROI>\n\t\t\t<roiL_left>1</roiL_left>\n\t\t\t<roiL_right>2</roiL_right>\n\t\t\t<roiL_top>3</roiL_top>\n"
              "\t\t\t<roiL_bottom>4</roiL_bottom>\n\t\t\t<roiR_left>5</roiR_left>\n\t\t\t<roiR_right>6</roiR_right>\n"
              "\t\t\t<roiR_top>7</roiR_top>\n\t\t\t<roiR_bottom>8</roiR_bottom>\n\t\t</ROI>\n\t\t<Qmatrix>\n" +
                  strQ + "\t\t</Qmatrix>\n\t</source>\n</annotation>\n");
    // The expected text above is built from the same array and format, so two literal values pin
    // down the order and the twelve decimals independently.
    EXPECT_NE(strQ.find("<q00>1.000000000000</q00>"), std::string::npos);
    EXPECT_NE(strQ.find("<q01>-0.750000000000</q01>"), std::string::npos);
}

TEST_F(SaverTest, BatchRules)
{
    fs::create_directory("first");
    fs::create_directory("second");
    QxRef<FakeLaserResult> r = LaserResult(0);
    // Without a batch nothing is taken.
    EXPECT_EQ(m_oSaver->AddResult(r.Get()), 0);
    // AddResult answers 0 even without a batch; the unchanged count is what shows that the result
    // was not taken.
    EXPECT_EQ(r->RefCount(), 1);
    m_oSaver->EndSave();

    // A second begin keeps the first folder and parameters.
    ASSERT_EQ(Begin("first"), 0);
    // Also answers 0, although its arguments are ignored: the header checked below still has speed
    // 12.5 and not 99, and the folder "second" stays empty.
    ASSERT_EQ(Begin("second", 99.0), 0);
    ASSERT_EQ(m_oSaver->AddResult(r.Get()), 0);
    m_oSaver->EndSave();
    // A second end queues nothing: an empty batch would rewrite the files with no lines.
    m_oSaver->EndSave();
    Drain();
    EXPECT_EQ(r->RefCount(), 1);
    EXPECT_EQ(ReadText("first/TimeStamp.txt"), std::string(kHeader) + "0 1000\n");
    EXPECT_EQ(ReadText("first/LaserData.txt").substr(0, 10), "LineNum:1\n");
    EXPECT_TRUE(fs::is_empty("second"));

    // A begin drops results a batch still holds (none here) and starts empty.
    ASSERT_EQ(Begin("second"), 0);
    m_oSaver->EndSave();
    Drain();
    EXPECT_EQ(ReadText("second/TimeStamp.txt"), kHeader);
}

TEST_F(SaverTest, LogisticsBlockCountsItsBoxPoints)
{
    fs::create_directory("parcel");
    std::vector<QxRef<FakeLaserResult>> vet;
    for (int i = 0; i < 3; ++i) {
        vet.push_back(LaserResult(i));
    }
    // Three boxes with two, no and one point: three points in all, which become one extra line
    // block. The raw pointer stays valid because vet[1] adopts the object, and it is needed below
    // to check that the saver returned its reference.
    auto* pBoxes = new FakeLogistics(3, {{{1.5, 2, 3}, {4, 5, 6.25}}, {}, {{-7, 8, 9}}});
    vet[1]->SetAdditionData(pBoxes);
    // With state 2 the boxes are not written, so this result adds its own block alone.
    vet[2]->SetAdditionData(new FakeLogistics(2, {{{1, 1, 1}}}));
    ASSERT_EQ(Begin("parcel"), 0);
    for (auto& r : vet) {
        m_oSaver->AddResult(r.Get());
    }
    m_oSaver->EndSave();
    Drain();
    EXPECT_EQ(pBoxes->RefCount(), 1);
    // Three results and one box block make four lines. The box block takes the next index, 2, with
    // its result's time stamp 1001, and so pushes the last result to index 3. Its points have no
    // pixels and carry zeros instead.
    EXPECT_EQ(ReadText("parcel/LaserData.txt"),
              "LineNum:4\nScanSpeed:12.5\nPointAdjust:1\nMaxTimeStamp:4294967295_8.5\n"
              "Line_0_1000_2\n" + LaserLines(0) + "Line_1_1001_2\n" + LaserLines(1) +
                  "Line_2_1001_3\n{1.5,2,3}-{0,0}-{0,0}\n{4,5,6.25}-{0,0}-{0,0}\n{-7,8,9}-{0,0}-{0,0}\n"
                  "Line_3_1002_2\n" + LaserLines(2));
}

TEST_F(SaverTest, SingleResultBesideItsImages)
{
    fs::create_directory("open");
    QxRef<FakeLaserResult> r(new FakeLaserResult(77));
    // There are no type-3 points, so the file is written from these positions. The first two
    // fields of a 3D record and the first of a 2D record do not appear in the text.
    r->m_vetPos = {{0, 0, 1.5, -2, 3}, {1, 0, 4, 5, 6.125}};
    r->m_vetPos2D = {{0, 10, 11, 12, 13}, {1, 20, 21, 22, 23}};
    r->SetImages(qxtest::GreySurface(50), qxtest::GreySurface(90));
    QxRef<FakeLaserResult> oBatch = LaserResult(0);
    ASSERT_EQ(Begin("open"), 0);
    // The name has no folder, so the images are expected in the current directory.
    ASSERT_EQ(m_oSaver->SaveResult("single.txt", r.Get()), 0);
    EXPECT_EQ(r->RefCount(), 2);
    // Waits on this result directly while the batch stays open; a single save does not need the
    // batch to end.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return r->RefCount() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(ReadText("single.txt"), "TimeStamp:77\nPointCnt:2\n{1.5,-2,3}-{10,11}-{12,13}\n{4,5,6.125}-{20,21}-{22,23}\n");
    for (const char* szImage : {"0_LeftImage.png", "0_RightImage.png"}) {
        EXPECT_TRUE(fs::exists(szImage)) << szImage;
    }
    EXPECT_FALSE(fs::exists("single.txt/ROI.txt"));
    // The open batch is untouched.
    m_oSaver->AddResult(oBatch.Get());
    m_oSaver->EndSave();
    Drain();
    EXPECT_EQ(ReadText("open/TimeStamp.txt"), std::string(kHeader) + "0 1000\n");

    // A path with a folder is taken as it stands; results of another kind write nothing.
    fs::create_directory("sub");
    // Type 12 instead of 0: the saver accepts the result and releases it later, but creates no
    // file.
    QxRef<FakeLaserResult> oOtherKind(new FakeLaserResult(5, 12));
    ASSERT_EQ(m_oSaver->SaveResult("sub/one.txt", r.Get()), 0);
    ASSERT_EQ(m_oSaver->SaveResult("sub/two.txt", oOtherKind.Get()), 0);
    Drain();
    EXPECT_EQ(ReadText("sub/one.txt").substr(0, 13), "TimeStamp:77\n");
    EXPECT_TRUE(fs::exists("sub/0_LeftImage.png"));
    EXPECT_FALSE(fs::exists("sub/two.txt"));
    EXPECT_EQ(oOtherKind->RefCount(), 1);
}

TEST_F(SaverTest, RefusedInputAndUnopenableFilesAreLogged)
{
    qxtest::LogCapture log;
    QxRef<FakeLaserResult> r = LaserResult(0);
    // A missing name and a missing result give the same error code.
    EXPECT_EQ(m_oSaver->SaveResult(nullptr, r.Get()), -79993);
    EXPECT_EQ(m_oSaver->SaveResult("x.txt", nullptr), -79993);
    const std::string strLong(256, 'a');
    // 256 characters is one more than the limit. This call and the Begin after it are the two log
    // entries counted below.
    EXPECT_NE(m_oSaver->SaveResult(strLong.c_str(), r.Get()), 0);
    EXPECT_NE(Begin(strLong.c_str()), 0);
    EXPECT_EQ(m_oSaver->AddResult(r.Get()), 0);  // no batch was opened
    EXPECT_EQ(r->RefCount(), 1);
    EXPECT_EQ(log.Count("longer than 255"), 2);
    EXPECT_EQ(Begin(std::string(255, 'b').c_str()), 0);  // 255 still fits
    // The batch has to be closed here; otherwise Begin("missing") would be ignored and the old
    // folder kept.
    m_oSaver->EndSave();

    // This folder is never created, so all four files fail to open. Each must be logged once,
    // which shows that the first failure does not stop the others, and the result must still be
    // released.
    ASSERT_EQ(Begin("missing"), 0);
    m_oSaver->AddResult(r.Get());
    m_oSaver->EndSave();
    Drain();
    EXPECT_EQ(r->RefCount(), 1);
    for (const char* szFile : {"missing/ROI.txt", "missing/QMatrix.xml", "missing/TimeStamp.txt",
                               "missing/LaserData.txt"}) {
        EXPECT_EQ(log.Count(std::string(szFile) + " cannot be opened"), 1) << szFile;
    }
}

TEST_F(SaverTest, DestructionReleasesQueuedTasksUnwritten)
{
    qxtest::Gate oGate;
    QxRef<FakeLaserResult> oHeld = LaserResult(0);
    // Set before the result is handed over, since the save thread reads the pointer without a
    // lock.
    oHeld->m_pGate = &oGate;
    fs::create_directory("held");
    ASSERT_EQ(Begin("held"), 0);
    m_oSaver->AddResult(oHeld.Get());
    m_oSaver->EndSave();
    // Without this wait the first task might still be in the queue, and the saver would report 11
    // unwritten tasks instead of 10.
    oGate.WaitEntered();  // the save thread is inside the first task now

    std::vector<QxRef<FakeLaserResult>> vetQueued;
    // Each round queues one batch and one single result, so five rounds make the ten tasks named
    // in the log line.
    for (int i = 0; i < 5; ++i) {
        const std::string strFolder = "queued" + std::to_string(i);
        fs::create_directory(strFolder);
        ASSERT_EQ(Begin(strFolder.c_str()), 0);
        vetQueued.push_back(LaserResult(i));
        m_oSaver->AddResult(vetQueued.back().Get());
        m_oSaver->EndSave();
        vetQueued.push_back(LaserResult(i));
        ASSERT_EQ(m_oSaver->SaveResult((strFolder + "/single.txt").c_str(), vetQueued.back().Get()), 0);
    }
    // An open batch goes with the saver as well.
    ASSERT_EQ(Begin("open"), 0);
    vetQueued.push_back(LaserResult(9));
    m_oSaver->AddResult(vetQueued.back().Get());

    qxtest::LogCapture log;
    // Runs on a second thread so that this one is free to watch the log and open the gate while
    // the save thread is still held.
    std::thread oDestroy([&] { m_oSaver.Reset(); });
    // The saver has stopped taking tasks once it says how many it drops.
    EXPECT_TRUE(qxtest::WaitUntil([&] { return log.Count("Test data saver ends with 10 tasks unwritten") == 1; },
                                  std::chrono::seconds(10)));
    // Opened only after the message: with the gate open earlier, the save thread could go on to
    // write some of the queued tasks.
    oGate.Open();
    oDestroy.join();
    EXPECT_EQ(oHeld->RefCount(), 1);
    for (auto& r : vetQueued) {
        EXPECT_EQ(r->RefCount(), 1);
    }
    for (int i = 0; i < 5; ++i) {
        // Neither the batch files nor single.txt may have been created.
        EXPECT_TRUE(fs::is_empty("queued" + std::to_string(i))) << i;
    }
}

// Checks that no reference is lost or kept when batches begin and end while four threads add. The
// file contents are not compared, because how many results reach a batch depends on timing.
TEST_F(SaverTest, BatchesCloseWhileOtherThreadsAdd)
{
    fs::create_directory("race");
    std::vector<QxRef<FakeLaserResult>> vet;
    for (int i = 0; i < 8; ++i) {
        vet.emplace_back(new FakeLaserResult(static_cast<uint64_t>(i)));
    }
    std::atomic<bool> bStop{false};
    std::vector<std::thread> vetAdders;
    for (int t = 0; t < 4; ++t) {
        vetAdders.emplace_back([&, t] {
            for (int n = 0; !bStop; ++n) {
                // The threads start at different results and go round all eight: thread 3 takes 3
                // to 7, then 0. A call that falls between two batches takes nothing.
                m_oSaver->AddResult(vet[static_cast<size_t>((t + n) % 8)].Get());
            }
        });
    }
    for (int n = 0; n < 300; ++n) {
        Begin("race");
        std::this_thread::yield();
        m_oSaver->EndSave();
    }
    bStop = true;
    for (auto& t : vetAdders) {
        // The adders use m_oSaver, so they must have finished before it is reset.
        t.join();
    }
    // Destroying the saver ends its work, written or not, so after this the test's own reference
    // must be the only one left on every result.
    m_oSaver.Reset();
    for (auto& r : vet) {
        EXPECT_EQ(r->RefCount(), 1);
    }
}

}  // namespace
