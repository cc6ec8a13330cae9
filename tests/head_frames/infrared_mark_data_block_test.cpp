/*
 * Tests the infrared mark data block in its two forms: built from the mark section of a simulated
 * detection frame, where the marks come out sorted and side images go with them, and built from a
 * mark message, where the marks keep the order and numbers of the head. DetectionFrame finds the
 * section and both images in the simulated bytes, and its Make hands them to the creator. Refused
 * input, the debug text and the saved files have tests of their own. The debug text depends on
 * state outside the block, namely the published factory and the time of the last text, so the
 * order of steps matters there.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "frames_test_util.h"
#include "kernel/debug_profile.h"
#include "capture/test_factory.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "head/wire_bytes.h"
#include "kernel/files_utils.h"
#include "kernel/global_setting.h"
#include "kernel/surface.h"
#include "sim/sim_marks.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

using qxtest::BlockOf;

// What frame assembly does with a detection frame: the section, its count, the side images.
struct DetectionFrame {
    // sLayout has to be the layout the bytes were written with, since the tail is located from its
    // lengths. vetBytes is declared ahead of block, so it is filled by the time BlockOf copies it.
    explicit DetectionFrame(const SQxSimMarkFrame& sFrame, const SQxSimFrameLayout& sLayout = {})
        : vetBytes(QxSimMarkFrame(sFrame, sLayout)), block(BlockOf(vetBytes))
    {
        SQxMemBlockInfo s{};
        EXPECT_TRUE(block->Lock(&s));
        // The offset table at byte 4 of the frame counts from this tail, not from the start of the
        // frame: left image at table byte 0, right image at 4, mark section at 8.
        const uint8_t* pTail = s.pData + (sLayout.nHeaderLength - sLayout.nSectionLength - 20);
        nCount = QxWire::GetU16LE(pTail + 28);
        // Points into the heap copy owned by the block, so it stays valid after Unlock for as long
        // as this struct holds its reference.
        pSection = pTail + QxWire::GetU32LE(s.pData + 4 + 8);
        left = Side(s.pData, pTail, 0, 40);
        right = Side(s.pData, pTail, 4, 72);
        block->Unlock();
    }
    // nTableAt picks the image's entry in the offset table, nHeaderAt its header in the tail. The
    // constructor calls this while the block is locked and after block has been set.
    QxRef<IQxSurface> Side(const uint8_t* pData, const uint8_t* pTail, uint32_t nTableAt, uint32_t nHeaderAt)
    {
        SQxLdImageData sImage{};
        sImage.nHeight = QxWire::GetU16LE(pTail + nHeaderAt + 8);
        sImage.nWidth = QxWire::GetU16LE(pTail + nHeaderAt + 10);
        // The image description wants a writable pointer, hence the cast. The pixels are not
        // copied here; they lie in the block, which is why the block is passed to the surface
        // along with them.
        sImage.pData = const_cast<uint8_t*>(pTail) + QxWire::GetU32LE(pData + 4 + nTableAt);
        // One byte a pixel and no padding between rows, so the size is simply width times height.
        sImage.nDataSize = sImage.nWidth * sImage.nHeight;
        sImage.eImageType = keLdImage_Mono8;
        sImage.nBitsPerChannel = 8;
        sImage.nChannels = 1;
        QxRef<IQxSurface> surface;
        EXPECT_TRUE(QxCreateCustomSurface(sImage, block.Get(), surface.Out()));
        return surface;
    }
    // Builds a new data block from the same section on each call, with sParam as it stands at that
    // moment. A test that needs a projection matrix must fill it in before calling.
    QxRef<IQxXilinxInfraredMarkDataBlock> Make()
    {
        QxRef<IQxXilinxInfraredMarkDataBlock> marks;
        EXPECT_TRUE(QxCreateXilinxInfraredMarkDataBlock(pSection, nCount, &sParam, 0, left.Get(), right.Get(), nullptr,
                                                        marks.Out()));
        return marks;
    }
    std::vector<uint8_t> vetBytes;
    // Declared before the surfaces so that they are released first; BytesBlock checks its lock
    // count when it is destroyed.
    QxRef<IQxMemBlock> block;
    int nCount = 0;
    const uint8_t* pSection = nullptr;
    QxRef<IQxSurface> left, right;
    SQxPointConvertParam sParam{};
};

TEST(XilinxInfraredMarkDataBlock, DetectionFrameMarksComeSorted)
{
    SQxSimMarkFrame sFrame;
    // Each mark is number, x, y, z and the row it was found in. Three marks share y = 2, and two
    // of those also share x = 1, so ties have to be settled by the remaining coordinates.
    sFrame.vetMarks = {{1, 5, 2, 9, 10}, {2, 1, 2, 9, 11}, {3, 0, 1, 9, 12}, {4, 1, 2, 3, 13}, {1029, 7, 7, 7, 4}};
    DetectionFrame frame(sFrame);
    auto marks = frame.Make();
    int nCount = 0;
    const SQxCircleMarkPosInfo* p = marks->GetMarkObjects(&nCount);
    ASSERT_EQ(nCount, 5);
    const double expect[5][3] = {{0, 1, 9}, {1, 2, 3}, {1, 2, 9}, {5, 2, 9}, {7, 7, 7}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p[i].dX, expect[i][0]) << i;
        EXPECT_EQ(p[i].dY, expect[i][1]) << i;
        EXPECT_EQ(p[i].dZ, expect[i][2]) << i;
        // The section form gives no sequence number, and -1 says so; a mark message fills this
        // field with the number from the head.
        EXPECT_EQ(p[i].nSequenceID, -1);
    }
    // Number 1029 (4 x 256 + 5) found in row 4: word 4 x 1024 + 5.
    EXPECT_EQ(p[4].nMarkWord, 4u * 1024u + 5u);
    // The word splits back into its parts: 4101 / 1024 is row 4, and the remainder 5 is the number
    // within the row.
    EXPECT_EQ(p[4].nMarkID, 5);
    EXPECT_EQ(p[4].nMarkWord / 1024, 4u);
    EXPECT_EQ(p[0].nMarkWord, 12u * 1024u + 3u);
    EXPECT_EQ(p[0].nMarkID, 3);
    // Bytes not named in the record stay zero.
    const SQxCircleMarkPosInfo sZero{};
    EXPECT_EQ(0, std::memcmp(p[0].reserved1, sZero.reserved1, sizeof(sZero.reserved1)));

    EXPECT_EQ(marks->GetFrameIndex(), 0u);
    EXPECT_EQ(marks->GetTimeStamp(), 0u);
    QxRef<IQxSurface> l, r;
    EXPECT_TRUE(marks->GetLRSurface(l.Out(), r.Out()));
    EXPECT_EQ(l.Get(), frame.left.Get());
    EXPECT_EQ(r.Get(), frame.right.Get());
    // Both outputs are optional; the result still tells that the images are there.
    EXPECT_TRUE(marks->GetLRSurface(nullptr, nullptr));
    // A made-up address that is never followed. It shows that the call leaves the output alone
    // when there is no colour image, where a null start value could not tell this from a written
    // null.
    IQxSurface* pIColour = reinterpret_cast<IQxSurface*>(0x10);
    marks->GetColorSurface(&pIColour);
    EXPECT_EQ(pIColour, reinterpret_cast<IQxSurface*>(0x10));
}

// NaN compares false with everything, so a plain less-than is no valid ordering for a sort. The
// marks without a y must gather at the end and the rest must still be in order.
TEST(XilinxInfraredMarkDataBlock, NotANumberSortsLast)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    SQxSimMarkFrame sFrame;
    for (int i = 0; i < 40; ++i) {
        // Every third mark has a NaN coordinate; the others descend in y.
        const float fY = i % 3 == 0 ? fNaN : static_cast<float>(100 - i);
        // Marks 5, 10, 20, 25 and 35 have NaN in x but a number in y, and must still take their
        // place by y.
        sFrame.vetMarks.push_back({i, i % 5 == 0 ? fNaN : 1.0f, fY, 9.0f, 0});
    }
    DetectionFrame frame(sFrame);
    auto marks = frame.Make();
    int nCount = 0;
    const SQxCircleMarkPosInfo* p = marks->GetMarkObjects(&nCount);
    ASSERT_EQ(nCount, 40);
    int nNumbers = 0;
    while (nNumbers < nCount && !std::isnan(p[nNumbers].dY)) {
        ++nNumbers;
    }
    // Of the indices 0 to 39, the 14 multiples of three have no y, which leaves 26.
    EXPECT_EQ(nNumbers, 26);
    for (int i = 1; i < nNumbers; ++i) {
        EXPECT_LE(p[i - 1].dY, p[i].dY);
    }
    for (int i = nNumbers; i < nCount; ++i) {
        EXPECT_TRUE(std::isnan(p[i].dY)) << i;
    }
}

TEST(XilinxInfraredMarkDataBlock, MarkMessageKeepsHeadOrderAndNumbers)
{
    // Both marks have y = 2 and the larger x comes first, so a sort like that of the section form
    // would swap them.
    const std::vector<uint8_t> vetMessage = QxSimMarkMessage({{7, 5, 2, 9}, {-3, 1, 2, 9}});
    QxRef<IQxXilinxInfraredMarkDataBlock> marks;
    // The creator takes the message without its leading four-byte kind, and a length that leaves
    // those bytes out too.
    ASSERT_TRUE(QxCreateXilinxInfraredMarkDataBlock(vetMessage.data() + 4, static_cast<int>(vetMessage.size() - 4),
                                                    marks.Out()));
    int nCount = 0;
    const SQxCircleMarkPosInfo* p = marks->GetMarkObjects(&nCount);
    ASSERT_EQ(nCount, 2);
    EXPECT_EQ(p[0].nSequenceID, 7);
    EXPECT_EQ(p[0].nMarkID, 7);
    EXPECT_EQ(p[0].dX, 5);
    EXPECT_EQ(p[0].nMarkWord, 0u);
    EXPECT_EQ(p[1].nSequenceID, -3);
    EXPECT_EQ(p[1].dY, 2);

    IQxSurface* pIL = reinterpret_cast<IQxSurface*>(0x10);
    IQxSurface* pIR = reinterpret_cast<IQxSurface*>(0x10);
    // Unlike a missing colour image, missing side images set both outputs to null.
    EXPECT_FALSE(marks->GetLRSurface(&pIL, &pIR));
    EXPECT_EQ(pIL, nullptr);
    EXPECT_EQ(pIR, nullptr);
}

// A mark message must hold its 12-byte header and every entry it counts.
TEST(XilinxInfraredMarkDataBlock, MarkMessageLengthsChecked)
{
    // Strips the kind, cuts nDrop bytes off the end and then appends nExtra filler bytes. Two
    // marks give 12 + 2 x 16 = 44 bytes, so a drop of 33 leaves 11, one less than the header.
    auto body = [](const std::vector<uint8_t>& vetMessage, int nDrop = 0, size_t nExtra = 0) {
        std::vector<uint8_t> vet(vetMessage.begin() + 4, vetMessage.end() - nDrop);
        vet.resize(vet.size() + nExtra, 0xEE);
        return vet;
    };
    const std::vector<uint8_t> vetTwo = QxSimMarkMessage({{1, 1, 1, 1}, {2, 2, 2, 2}});  // 12 + 32 behind the kind
    SQxSimMarkMessageOptions sHuge;
    // The body really holds 12 + 16 = 28 bytes, so a length check done in 32 bits would find the
    // wrapped size fitting and accept the count.
    sHuge.nCountOverride = 0x10000001;  // 16 x N wraps to 16 in 32 bits
    const std::vector<uint8_t> vetHuge = QxSimMarkMessage({{1, 1, 1, 1}}, sHuge);
    const std::vector<uint8_t> vetNone = QxSimMarkMessage({});
    constexpr int kSize = INT32_MIN;  // the length is the size of the bytes
    struct Case {
        const char* szName;
        std::vector<uint8_t> vetBytes;
        int nLength;
        int nExpected;  // -1: refused
    };
    // Too many bytes are accepted and too few refused. The null case claims 44 bytes, the length
    // of a whole two-mark message, so the length alone gives no reason to refuse it.
    const Case cases[] = {
        {"whole", body(vetTwo), kSize, 2},
        {"longer than its entries", body(vetTwo, 0, 9), kSize, 2},
        {"one byte short", body(vetTwo, 1), kSize, -1},
        {"one entry short", body(vetTwo, 16), kSize, -1},
        {"header only with count 2", body(vetTwo, 32), kSize, -1},
        {"eleven bytes", body(vetTwo, 33), kSize, -1},
        {"one byte", body(vetTwo, 43), kSize, -1},
        {"zero length", body(vetTwo), 0, -1},
        {"negative length", body(vetTwo), -5, -1},
        {"null data", {}, 44, -1},
        {"count wrapping 32 bits", body(vetHuge), kSize, -1},
        {"no marks", body(vetNone), kSize, 0},
        {"no marks, trailing bytes", body(vetNone, 0, 3), kSize, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Exactly the bytes given, on the heap, so a read beyond them is caught.
        std::unique_ptr<uint8_t[]> pBytes;
        if (!c.vetBytes.empty()) {
            pBytes.reset(new uint8_t[c.vetBytes.size()]);
            std::memcpy(pBytes.get(), c.vetBytes.data(), c.vetBytes.size());
        }
        const int nLength = c.nLength == kSize ? static_cast<int>(c.vetBytes.size()) : c.nLength;
        // A new capture for each case, so the single refusal line counted below belongs to this
        // case.
        qxtest::LogCapture log;
        QxRef<IQxXilinxInfraredMarkDataBlock> marks;
        const bool bMade = QxCreateXilinxInfraredMarkDataBlock(pBytes.get(), nLength, marks.Out());
        EXPECT_EQ(bMade, c.nExpected >= 0);
        EXPECT_EQ(marks.Get() != nullptr, c.nExpected >= 0);
        if (c.nExpected >= 0) {
            int nCount = -1;
            // With no marks the array pointer is null although creation succeeded, so callers have
            // to go by the count.
            EXPECT_EQ(marks->GetMarkObjects(&nCount) == nullptr, c.nExpected == 0);
            EXPECT_EQ(nCount, c.nExpected);
            EXPECT_EQ(log.Count("CQxXilinxInfraredMarkDataBlock"), 0);
        } else {
            EXPECT_EQ(log.Count("CQxXilinxInfraredMarkDataBlock::InitFromMemory"), 1);
        }
    }
}

// A null section is accepted with a count of zero and refused with a positive one; a negative
// count is refused even with data.
TEST(XilinxInfraredMarkDataBlock, SectionWithoutDataRefused)
{
    QxRef<IQxXilinxInfraredMarkDataBlock> marks;
    EXPECT_FALSE(QxCreateXilinxInfraredMarkDataBlock(nullptr, 3, nullptr, 0, nullptr, nullptr, nullptr, marks.Out()));
    EXPECT_EQ(marks.Get(), nullptr);
    const uint8_t byEntry[16] = {};
    EXPECT_FALSE(QxCreateXilinxInfraredMarkDataBlock(byEntry, -1, nullptr, 0, nullptr, nullptr, nullptr, marks.Out()));
    ASSERT_TRUE(QxCreateXilinxInfraredMarkDataBlock(nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, marks.Out()));
    // Starts at -1 so that the zero below must have been written by the call.
    int nCount = -1;
    EXPECT_EQ(marks->GetMarkObjects(&nCount), nullptr);
    EXPECT_EQ(nCount, 0);
    QxRef<IQxSurface> l;
    EXPECT_FALSE(marks->GetLRSurface(l.Out(), nullptr));
}

// A test factory with a debug profile.
class ProfileFactory : public IQxTestFactory, public IQxDebugProfile {
public:
    bool GetTestEye(IQxTestEye**) override { return false; }
    bool GetTestDataSaver(IQxTestDataSaver**) override { return false; }
    bool GetTestDataNotify(IQxTestDataNotify**) override { return false; }
    void SetTestDataNotify(IQxTestDataNotify*) override {}
    bool GetDebugProfile(IQxDebugProfile** pp) override
    {
        *pp = this;
        return true;
    }
    void SetDebugInfo(bool) override {}
    bool IsDebugInfo() override { return false; }
    void SetDebugMode(bool) override {}
    bool IsDebugMode() override { return false; }
    void SetTransPic(bool) override {}
    bool IsTransPic() override { return false; }
    void SetMarkDebugMode(bool b) override { bMarkDebug = b; }
    bool IsMarkDebugMode() override { return bMarkDebug; }
    void SetSaveMarkInterval(int n) override { nInterval = n; }
    int GetSaveMarkInterval() override { return nInterval; }
    bool IsLogisticsImg() override { return false; }
    bool bMarkDebug = false;
    // Seconds between two debug texts; zero lifts the limit.
    int nInterval = 1;
};

// Publishes a factory in the global settings while it lives.
class PublishedFactory {
public:
    // The destructor publishes null rather than an earlier factory, so these objects must not be
    // nested. The factory has to be declared first, so that it outlives its publication.
    explicit PublishedFactory(IQxTestFactory* pIFactory) { QxPublishTestFactory(pIFactory); }
    ~PublishedFactory() { QxPublishTestFactory(nullptr); }
    // A copy would withdraw the factory as soon as it was destroyed, while the first object still
    // counted on it.
    PublishedFactory(const PublishedFactory&) = delete;
    PublishedFactory& operator=(const PublishedFactory&) = delete;
};

TEST(XilinxInfraredMarkDataBlock, MarkDebugTextOncePerInterval)
{
    QxRef<ProfileFactory> factory(new ProfileFactory());
    const PublishedFactory published(factory.Get());
    SQxSimMarkFrame sFrame;
    // Found in rows 200 and 10; sorted by y the second comes first.
    sFrame.vetMarks = {{1, 10, 20, 1000, 200}, {2, 0, 0, 500, 10}};
    DetectionFrame frame(sFrame);
    // Reprojection matrix with centre (320, 240). Depth is 500 / (0.01 x disparity), so z = 500
    // means a disparity of 100 and z = 1000 one of 50.
    double dQ[16] = {1, 0, 0, -320, 0, 1, 0, -240, 0, 0, 0, 500, 0, 0, 0.01, 0};
    std::memcpy(frame.sParam.dQMatrix, dQ, sizeof(dQ));
    qxtest::LogCapture log;

    frame.Make();
    EXPECT_EQ(log.Count("Obj"), 0);  // mark debug mode off

    factory->bMarkDebug = true;
    frame.Make();
    // (0, 0, 500): left (320, 240), right (220, 240); (10, 20, 1000): left (325, 250), right (275, 250).
    ASSERT_EQ(log.Count("Obj0 100 230 Obj1 50 50 "), 1);
    EXPECT_EQ(log.Lines().back().nLevel, 3);

    // This is a new data block, so the interval has to hold across blocks and not just within one.
    frame.Make();  // within the one-second interval
    EXPECT_EQ(log.Count("Obj0"), 1);

    factory->nInterval = 0;
    // Lets the clock move past the time of the last text before the zero interval is tried.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    frame.Make();
    EXPECT_EQ(log.Count("Obj0"), 2);

    // An undefined projection (z = 0) gives the pixels (-1, -1) in the text.
    SQxSimMarkFrame sZero;
    sZero.vetMarks = {{3, 1, 1, 0, 7}};
    DetectionFrame zero(sZero);
    std::memcpy(zero.sParam.dQMatrix, dQ, sizeof(dQ));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    zero.Make();
    // Both pixels are -1, so the disparity is 0 and the second value is -1 - 7 = -8.
    EXPECT_EQ(log.Count("Obj0 0 -8 "), 1);
}

// Binary mode keeps line ends as they were written. A file that cannot be opened gives an empty
// string, which then fails the comparison.
std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(XilinxInfraredMarkDataBlock, SavesImagesAndTestVectors)
{
    qxtest::ScopedWorkDir oDir;
    SQxSimMarkFrame sFrame;
    sFrame.nWidth = 2;
    sFrame.nHeight = 2;
    sFrame.vetMarks = {{1, 1, 1, 1, 0}};
    DetectionFrame frame(sFrame);
    auto marks = frame.Make();
    ASSERT_EQ(QxFilesUtils::CreateDir((oDir.Path() + "/out").c_str()), 0);
    // The argument is a path prefix, not a folder: _L.bmp and the other endings are appended to
    // frame7, so the folder out has to exist beforehand.
    marks->SaveToFolder((oDir.Path() + "/out/frame7").c_str());
    // Left pixels (x + 3y): 00 01 03 04; right their complements.
    EXPECT_EQ(ReadText(oDir.Path() + "/out/frame7_L_verilog.txt"), "00\n01\n03\n04");
    // Two lower-case hex digits a pixel, row by row, with a line break between pixels and none
    // after the last.
    EXPECT_EQ(ReadText(oDir.Path() + "/out/frame7_R_verilog.txt"), "ff\nfe\nfc\nfb");
    // IsFileExist returns 0 when the file is there, so EXPECT_EQ with 0 means present and
    // EXPECT_NE means absent.
    EXPECT_EQ(QxFilesUtils::IsFileExist((oDir.Path() + "/out/frame7_L.bmp").c_str()), 0);
    EXPECT_EQ(QxFilesUtils::IsFileExist((oDir.Path() + "/out/frame7_R.bmp").c_str()), 0);

    // Without the right image: only the left picture, no test vectors.
    QxRef<IQxXilinxInfraredMarkDataBlock> half;
    // Calls the creator directly, because Make passes both images.
    ASSERT_TRUE(QxCreateXilinxInfraredMarkDataBlock(frame.pSection, frame.nCount, &frame.sParam, 0, frame.left.Get(),
                                                    nullptr, nullptr, half.Out()));
    half->SaveToFolder((oDir.Path() + "/half").c_str());
    EXPECT_EQ(QxFilesUtils::IsFileExist((oDir.Path() + "/half_L.bmp").c_str()), 0);
    EXPECT_NE(QxFilesUtils::IsFileExist((oDir.Path() + "/half_R.bmp").c_str()), 0);
    EXPECT_NE(QxFilesUtils::IsFileExist((oDir.Path() + "/half_L_verilog.txt").c_str()), 0);
}

}  // namespace
