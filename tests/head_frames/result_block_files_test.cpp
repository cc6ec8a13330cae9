// Debug files of a result block: exact texts, raw sections, test vectors and progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "head/frames/frame_assembler.h"
#include "kernel/mem_block.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "sim/sim_frame_builder.h"
#include "support/test_env.h"

namespace {

// Reads in binary mode so that line ends and raw bytes reach the comparisons unchanged. A file
// that cannot be opened yields an empty string, so an absent file shows up as a text mismatch and
// not as an error of its own.
std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Counts the reports and keeps the values of the latest one. bEnable is what IsEnable answers, so
// a test can switch reporting off and then check that nCalls stayed 0.
struct CountingProgress : IQxProgressCallBack {
    bool bEnable = true;
    int nCalls = 0;
    uint32_t nLastDone = 0;
    uint32_t nLastTotal = 0;
    void OnProgress(uint32_t nDone, uint32_t nTotal) override
    {
        ++nCalls;
        nLastDone = nDone;
        nLastTotal = nTotal;
    }
    bool IsEnable() override { return bEnable; }
};

class ResultBlockFiles : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QxCreateRandomMemPool(60.0, &m_pIPool));
        ASSERT_TRUE(QxCreateSurfacePool(m_pIPool, &m_pISurfacePool));
        auto sp = std::make_shared<SQxPointConvertParam>();
        sp->ResetPointConvertParam();
        // The entries -320 and -240 turn up in the parameter text as the float bits c3a00000 and
        // c3700000, so a change here also changes the expected start of that text.
        double q[16] = {1, 0, 0, -320, 0, 1, 0, -240, 0, 0, 0, 500, 0, 0, 0.01, 0};
        sp->SetQMatrix(q);
        m_spParam = sp;
        m_layout.nFrameHeight = 2048;
        // The last number is the first pixel; values rise by 3 per column and 7 per row. The left
        // image is therefore 1, 4 / 8, 11 and the right one 9, 12 / 16, 19. The offsets (4, 3, 6,
        // 6) and the size (2, 2) open the parameter text.
        m_frame.sLeft = {2, 2, 4, 6, false, 1};
        m_frame.sRight = {2, 2, 3, 6, false, 9};
        m_frame.nWord24 = 77;
        m_frame.nFrameWord = 31;
        // x = 1.5, y = -2, z = 300; colour 5 in bits 0-14, 3 in bits 15-29, top bits set.
        m_frame.vetPoints = {{1.5f, -2.0f, 300.0f, 5u | (3u << 15) | 0xC0000000u}, {0.25f, 1.0f, 900.0f, 0xFFu}};
        // The last two numbers are the origin of the colour region and come back as minU=10 and
        // minV=20.
        SQxSurfaceDesc d{640, 480, 0, keLdImage_BGR24, 10, 20};
        ASSERT_EQ(m_pISurfacePool->RequestSurface(d, &m_pIColor), 0);
    }
    void TearDown() override
    {
        // The pointer is still null when a test stopped before its block existed. Block and
        // surface are released before the pools that served them.
        if (m_pIBlock != nullptr) {
            m_pIBlock->Release();
        }
        m_pIColor->Release();
        m_pISurfacePool->Release();
        m_pIPool->Release();
    }

    // Packs f into a memory block, assembles it and leaves the result in m_pIBlock, overwriting
    // the pointer without releasing an older block. m_layout must already match the encoding of f.
    // A failed ASSERT returns from this helper and does not end the calling test.
    void Make(const SQxSimLaserFrame& f, IQxSurface* pIColor)
    {
        const std::vector<uint8_t> bytes = QxSimFrames::LaserFrame(f);
        IQxMemBlock* pIFrame = nullptr;
        ASSERT_TRUE(QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), &pIFrame));
        SQxMemBlockInfo info{};
        ASSERT_TRUE(pIFrame->Lock(&info));
        std::memcpy(info.pData, bytes.data(), bytes.size());
        pIFrame->Unlock();
        SQxAssembledFrame a;
        ASSERT_EQ(QxAssembleLaserFrame(m_layout, pIFrame, false, m_pIPool, nullptr, nullptr, &a), 0);
        SQxResultBlockContext c;
        c.pIColor = pIColor;
        c.pIPool = m_pIPool;
        c.nCapacity = 64;
        c.spParam = m_spParam;
        ASSERT_EQ(QxMakeResultBlock(m_layout, pIFrame, a, c, &m_pIBlock), 0);
        // The frame reference is given up before a test saves anything, so SaveToFolder has to
        // work from what the block itself holds.
        pIFrame->Release();
    }

    // The "/frame" part must equal the end of the path passed to SaveToFolder, which puts its
    // suffixes directly after that path.
    std::string File(const char* szSuffix) const { return m_oDir.Path() + "/frame" + szSuffix; }

    IQxRandomMemBlockPool* m_pIPool = nullptr;
    IQxSurfacePool* m_pISurfacePool = nullptr;
    IQxSurface* m_pIColor = nullptr;
    std::shared_ptr<const SQxPointConvertParam> m_spParam;
    SQxHeadFrameLayout m_layout;
    SQxSimLaserFrame m_frame;
    IQxTrellonResultBlock* m_pIBlock = nullptr;
};

TEST_F(ResultBlockFiles, TwoPointFrameWritesTheExactTexts)
{
    Make(m_frame, m_pIColor);
    CountingProgress progress;
    m_pIBlock->SaveToFolder((m_oDir.Path() + "/frame").c_str(), 600000.0, &progress);

    // Frm_ID comes from nWord24 (77), while nFrameWord (31) appears as the raw frame index at the
    // end of the parameter text.
    EXPECT_EQ(ReadText(File("_compute3D_colorROI.txt")),
              "minU=10\ncolorW=640\nminV=20\ncolorH=480\nFrm_ID=77\nPointCount=2\n"
              "ClrX=10\nClrY=20\nClrW=640\nClrH=480\n");
    // The brackets repeat x, y and z as float bits, 1.5 being 3fc00000. The colour word is split
    // into two 15-bit values without its top two bits, giving 0005 and 0003; 0xFF fits in the
    // lower one, giving 00ff and 0000.
    EXPECT_EQ(ReadText(File("_compute3D_pt3d_user_rgb.txt")),
              "1.500000_-2.000000_300.000000_0005_0003_(3fc00000_c0000000_43960000)\n"
              "0.250000_1.000000_900.000000_00ff_0000_(3e800000_3f800000_44610000)\n");
    // Left pixels 1, 4 / 8, 11 in rows, one hex value a line, no line end after the last.
    EXPECT_EQ(ReadText(File("_L_verilog.txt")), "01\n04\n08\n0b");
    EXPECT_EQ(ReadText(File("_LeftOrg.dat")), std::string("\x01\x04\x08\x0b", 4));
    EXPECT_EQ(ReadText(File("_RightOrg.dat")), std::string("\x09\x0c\x10\x13", 4));
    EXPECT_EQ(ReadText(File("_LeftImageData.dat")), std::string("\x01\x04\x08\x0b", 4));
    EXPECT_TRUE(std::filesystem::exists(File("_L.bmp")));
    EXPECT_TRUE(std::filesystem::exists(File("_R.bmp")));
    EXPECT_TRUE(std::filesystem::exists(File("_C.bmp")));
    const std::string strColor = ReadText(File("_C_verilog.txt"));
    EXPECT_EQ(strColor.substr(0, 9), "00_00_00\n");
    EXPECT_EQ(std::count(strColor.begin(), strColor.end(), '\n'), 640 * 480);
    // Offsets, sizes, Q values as float bits, ints, two rectangles, right offset, right row
    // offset, raw time stamp, seven colour values, raw frame index.
    const std::string strPara = ReadText(File("_para_verilog.txt"));
    EXPECT_EQ(strPara.substr(0, 30), "4\n3\n6\n6\n2\n2\nc3a00000\nc3700000\n");
    EXPECT_EQ(std::count(strPara.begin(), strPara.end(), '\n'), 6 + 4 + 3 + 8 + 1 + 1 + 1 + 7 + 1);
    // 1000 is the time stamp a simulated frame carries when the test sets none. The seven colour
    // values follow, ending in the rectangle 10, 20, 640, 480, and then the frame index 31.
    EXPECT_NE(strPara.find("\n1000\n0\n0\n0\n10\n20\n640\n480\n31\n"), std::string::npos) << strPara;
    // Written within the interval: one forced report with done = total.
    EXPECT_EQ(progress.nCalls, 1);
    EXPECT_EQ(progress.nLastDone, m_pIBlock->GetDataSize());
    EXPECT_EQ(progress.nLastTotal, m_pIBlock->GetDataSize());
}

TEST_F(ResultBlockFiles, ProfileAndCompressedFramesWriteTheirDecodedPoints)
{
    struct Case {
        ESimPointEncoding eEnc;
        uint32_t nCapability;
        uint16_t nFlags;
        const char* pszFirst;
    } const cases[] = {
        {ESimPointEncoding::Profile, 1u << 21, 0,
         "0.000000_-2.000000_300.000000_0000_0000_(00000000_c0000000_43960000)\n"},
        {ESimPointEncoding::Compressed, 1u << 22, 1,
         "1.500000_-2.000000_300.000000_0000_0000_(3fc00000_c0000000_43960000)\n"},
    };
    for (const Case& k : cases) {
        // Make overwrites m_pIBlock, so the block of the previous case has to be released first;
        // TearDown takes care of the last one.
        if (m_pIBlock != nullptr) {
            m_pIBlock->Release();
            m_pIBlock = nullptr;
        }
        SQxSimLaserFrame f = m_frame;
        f.eEncoding = k.eEnc;
        f.nFlags3D = k.nFlags;
        m_layout.nCapability = k.nCapability;
        Make(f, nullptr);
        m_pIBlock->SaveToFolder((m_oDir.Path() + "/frame").c_str(), 500.0, nullptr);
        const std::string strPoints = ReadText(File("_compute3D_pt3d_user_rgb.txt"));
        EXPECT_EQ(strPoints.substr(0, std::strlen(k.pszFirst)), k.pszFirst);
        // Both cases save under the same names. Two lines after the second save show that the file
        // was replaced and not appended to.
        EXPECT_EQ(std::count(strPoints.begin(), strPoints.end(), '\n'), 2);
    }
}

TEST_F(ResultBlockFiles, WithoutOffsetTableOnlyImagesAreWritten)
{
    SQxTrellonResultBlockInit s;
    IQxSurface* pILeft = nullptr;
    SQxSurfaceDesc d{2, 2, 0, keLdImage_Mono8, 0, 0};
    ASSERT_EQ(m_pISurfacePool->RequestSurface(d, &pILeft), 0);
    s.pILeft = pILeft;
    s.spParam = m_spParam;
    ASSERT_TRUE(QxCreateXilinxTrellonResultBlock(s, &m_pIBlock));
    // The block keeps its own reference to the left image, so the local one can go before the
    // save.
    pILeft->Release();
    CountingProgress progress;
    progress.bEnable = false;
    // With an interval of 0 no waiting time holds reports back, which leaves the disabled callback
    // as the reason for zero calls.
    m_pIBlock->SaveToFolder((m_oDir.Path() + "/frame").c_str(), 0.0, &progress);
    EXPECT_FALSE(std::filesystem::exists(File("_compute3D_colorROI.txt")));
    EXPECT_TRUE(std::filesystem::exists(File("_L.bmp")));
    EXPECT_TRUE(std::filesystem::exists(File("_LeftImageData.dat")));
    EXPECT_FALSE(std::filesystem::exists(File("_L_verilog.txt")));  // needs both side images
    EXPECT_FALSE(std::filesystem::exists(File("_para_verilog.txt")));
    EXPECT_EQ(progress.nCalls, 0);  // a disabled callback is never asked
}

}  // namespace
