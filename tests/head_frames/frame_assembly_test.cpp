// Pushed laser frames from the simulated head's builder into result blocks and points.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "head/frames/frame_assembler.h"
#include "head/frames/xilinx_point_convertor.h"
#include "head_frames/frames_test_util.h"
#include "kernel/mem_block.h"
#include "kernel/pair_runner.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "sim/sim_frame_builder.h"

namespace {

// Simulated laser frames and colour pushes are written as bytes, put into a memory block, taken
// apart by QxAssembleLaserFrame or QxAssembleColorPush, and turned into result blocks by
// QxMakeResultBlock. What comes out is compared with the scene and image patterns the bytes were
// made from. The fixture carries the state between these steps: the layout describes the bytes,
// m_block holds them, m_assembled holds what was found in them. A frame therefore has to be
// assembled before a block is made from it. Layout settings and kept images last from one frame to
// the next within a test.
template <class T>
struct Ref {
    // Counts as one owned reference. Code that stores a pointer here by hand must call AddRef
    // itself, because the destructor gives one reference back.
    T* p = nullptr;
    Ref() = default;
    // A copy would hold the same pointer without a reference of its own, and the two destructors
    // would release it twice.
    Ref(const Ref&) = delete;
    ~Ref() { Reset(); }
    // Clearing p after the release lets Reset run again, for instance from the destructor, without
    // a second Release.
    void Reset()
    {
        if (p != nullptr) {
            p->Release();
            p = nullptr;
        }
    }
    // Hands out the address for a function that stores a new reference. What was held is released
    // first, so one Ref can serve call after call; Push relies on this to let go of the previous
    // frame.
    T** Out()
    {
        Reset();
        return &p;
    }
    T* operator->() const { return p; }
};

// Fixture with one pool, one layout and one frame description. googletest builds a new object for
// each test, so edits to m_layout, m_frame or m_scene do not leak into other tests, but they do
// carry over between the cases of a loop.
class FrameAssembly : public testing::Test {
protected:
    // The kept images are let go in the destructor body, which runs before the members are
    // destroyed, so the pool and the memory block are still there.
    ~FrameAssembly() override
    {
        QxDropKeptSideImage(m_lastLeft);
        QxDropKeptSideImage(m_lastRight);
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so tests can use m_pool
        // without checking it.
        ASSERT_TRUE(QxCreateRandomMemPool(60.0, m_pool.Out()));
        m_layout.nFrameHeight = 2048;
        m_param = MakeParam(m_scene);
        // Width, height, origin x, origin y, 16-bit flag, pattern seed. The two sides differ in
        // origin and seed, so an exchange of left and right shows up in ExpectImage.
        m_frame.sLeft = {16, 8, 100, 200, false, 1};
        m_frame.sRight = {16, 8, 90, 200, false, 50};
        // The points are a snapshot of the scene: a test that changes m_scene afterwards has to
        // fill vetPoints again.
        m_frame.vetPoints = m_scene.LaserLine();
    }

    // Pre, convert and post matrices are identities, so converted points come out in scene
    // coordinates and can be compared with the scene directly. The scene's Q matrix supplies the
    // projection to pixels. The result is shared as const because several blocks may hold the same
    // object.
    static std::shared_ptr<const SQxPointConvertParam> MakeParam(const SQxSimScene& scene)
    {
        auto sp = std::make_shared<SQxPointConvertParam>();
        sp->ResetPointConvertParam();
        sp->SetQMatrix(scene.dQ);
        double dId[16];
        QxSetIdentityMatrix4(dId);
        sp->SetPreMatrix(dId);
        sp->SetConvertMatrix(dId);
        sp->SetPostMatrix(dId);
        return sp;
    }

    // The pushed bytes in a memory block, as the device queues them.
    void Push(const std::vector<uint8_t>& bytes)
    {
        // The block is exactly as long as the bytes, so a vector cut short by a test gives a frame
        // that really ends there.
        ASSERT_TRUE(QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), m_block.Out()));
        SQxMemBlockInfo info{};
        ASSERT_TRUE(m_block->Lock(&info));
        std::memcpy(info.pData, bytes.data(), bytes.size());
        m_block->Unlock();
    }

    // Builds the bytes, pushes them and assembles them, returning the assembler's code, 0 for
    // success. The results go into m_assembled, and the images also replace the ones kept in
    // m_lastLeft and m_lastRight. A nonzero kind word is also announced to the assembler through
    // its flag argument.
    int Assemble(const SQxSimLaserFrame& f)
    {
        Push(QxSimFrames::LaserFrame(f));
        // The layout has to agree with the bytes just written: type 2 for the long layout, 0 for
        // the short one. Setting it on each call keeps a previous case's value from staying
        // behind.
        m_layout.nProjectType = f.bLongLayout ? 2 : 0;
        return QxAssembleLaserFrame(m_layout, m_block.p, f.nKindWord != 0, m_pool.p, &m_lastLeft, &m_lastRight,
                                    &m_assembled);
    }

    // The context of a frame whose images are worked on with surfaces of pISurfaces.
    SQxResultBlockContext ImageContext(IQxSurfacePool* pISurfaces) const
    {
        SQxResultBlockContext c;
        c.pIPool = m_pool.p;
        c.nCapacity = 4096;
        c.spParam = m_param;
        c.pISurfacePool = pISurfaces;
        return c;
    }

    // Makes a block from the current m_block and m_assembled, so it must follow a successful
    // Assemble and come before m_assembled.Reset(). The block gets the parameters m_param points
    // to at this moment; pointing m_param elsewhere later does not reach it.
    int MakeBlock(IQxTrellonResultBlock** ppIBlock)
    {
        SQxResultBlockContext c;
        c.pIPool = m_pool.p;
        c.nCapacity = 4096;
        c.spParam = m_param;
        return QxMakeResultBlock(m_layout, m_block.p, m_assembled, c, ppIBlock);
    }

    SQxSimScene m_scene;
    SQxSimLaserFrame m_frame;
    // Assemble sets just nProjectType. Capability bits, image types and header version stay as the
    // last case left them, so loops that vary them write them on each pass, zero included.
    SQxHeadFrameLayout m_layout;
    std::shared_ptr<const SQxPointConvertParam> m_param;
    Ref<IQxRandomMemBlockPool> m_pool;
    Ref<IQxMemBlock> m_block;
    // Holds references on the images and point data of the last frame. Tests that count references
    // or go on to another case call Reset on it.
    SQxAssembledFrame m_assembled;
    // These two records keep the last images beyond m_assembled.Reset(), and with them the frame's
    // bytes.
    SQxLastImageCopy m_lastLeft;
    SQxLastImageCopy m_lastRight;
};

// Checks size, origin and then each pixel against the pattern the builder wrote. It expects one
// byte per pixel, so 16-bit input has to be reduced before it gets here.
void ExpectImage(IQxSurface* pI, const SQxSimImage& im)
{
    ASSERT_NE(pI, nullptr);
    SQxSurfaceDesc d{};
    ASSERT_TRUE(pI->GetDesc(&d));
    EXPECT_EQ(d.nFrameWidth, im.nWidth);
    EXPECT_EQ(d.nFrameHeight, im.nHeight);
    EXPECT_EQ(d.nOriX, im.nOriX);
    EXPECT_EQ(d.nOriY, im.nOriY);
    SQxSurfaceLock l{};
    ASSERT_TRUE(pI->Lock(&l));
    for (uint32_t r = 0; r < im.nHeight; ++r) {
        for (uint32_t c = 0; c < im.nWidth; ++c) {
            // Rows start nPitch bytes apart, which need not equal the width: pixel (3, 2) is at 2
            // * nPitch + 3.
            ASSERT_EQ(l.pData[r * l.nPitch + c], QxSimFrames::SimPixel(im, c, r)) << c << "," << r;
        }
    }
    pI->Unlock();
}

TEST_F(FrameAssembly, EveryLayoutAndEncodingGivesTheSceneBack)
{
    // An encoding other than full records needs its capability bit: bit 22 together with flag 1 in
    // nFlags3D for the compressed stream, bit 21 for profiles.
    struct Case {
        const char* pszName;
        bool bLong;
        uint32_t nKind;
        ESimPointEncoding eEnc;
        uint32_t nCapability;
        uint16_t nFlags3D;
    } const cases[] = {
        {"short full", false, 0, ESimPointEncoding::Full, 0, 0},
        {"long full", true, 0, ESimPointEncoding::Full, 0, 0},
        {"divided rebar", true, 6, ESimPointEncoding::Full, 0, 0},
        {"short rebar", false, 6, ESimPointEncoding::Full, 0, 0},
        {"compressed", false, 0, ESimPointEncoding::Compressed, 1u << 22, 1},
        {"profile", true, 0, ESimPointEncoding::Profile, 1u << 21, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        // A fresh copy of the fixture's frame, so the settings of one case do not reach the next.
        SQxSimLaserFrame f = m_frame;
        f.bLongLayout = k.bLong;
        f.nKindWord = k.nKind;
        f.eEncoding = k.eEnc;
        f.nFlags3D = k.nFlags3D;
        m_layout.nCapability = k.nCapability;
        ASSERT_EQ(Assemble(f), 0);
        ExpectImage(m_assembled.pILeft, f.sLeft);
        ExpectImage(m_assembled.pIRight, f.sRight);
        EXPECT_EQ(m_assembled.nPointCount, m_scene.nPoints);
        EXPECT_EQ(m_assembled.nRawTimeStamp, f.nTimeStamp);
        EXPECT_EQ(m_assembled.n3DFrameIndex, f.nFrameWord);
        // The builder counts places from the first pushed byte, while a kind word moves the offset
        // table 4 bytes in. A tail 24 bytes behind the table is thus at place 28 with a kind word
        // and at 24 without.
        EXPECT_EQ(m_assembled.sFrame.pTail - m_assembled.sFrame.pOffsetTable + (k.nKind != 0 ? 4 : 0),
                  QxSimFrames::LaserFramePlaces(f).nTail);
        Ref<IQxTrellonResultBlock> block;
        ASSERT_EQ(MakeBlock(block.Out()), 0);
        // The same block is asked for three record types in turn, so it has to convert again on
        // each change of type.
        for (EQxResultDataType eType : {keResultDataType_Position, keResultDataType_PointFColor,
                                        keResultDataType_PointDColor}) {
            int n = 0;
            const void* p = block->Get3DPoints(eType, &n);
            ASSERT_EQ(n, int(m_scene.nPoints));
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < n; ++i) {
                double x;
                double z;
                // Each type has its own record size and field names, so the pointer must be cast
                // to the type that was requested; another cast would step through the array with a
                // wrong stride.
                if (eType == keResultDataType_PointFColor) {
                    x = static_cast<const SQxLd3DPointFColor*>(p)[i].fX;
                    z = static_cast<const SQxLd3DPointFColor*>(p)[i].fZ;
                } else if (eType == keResultDataType_PointDColor) {
                    x = static_cast<const SQxLd3DPointDColor*>(p)[i].dX;
                    z = static_cast<const SQxLd3DPointDColor*>(p)[i].dZ;
                } else {
                    x = static_cast<const SQxLd3DPosition*>(p)[i].dX;
                    z = static_cast<const SQxLd3DPosition*>(p)[i].dZ;
                }
                // The pushed x is the reference for both checks: the height is looked up in the
                // scene at that x, even for profiles, whose delivered x is something else.
                const float fX = f.vetPoints[size_t(i)].fX;
                EXPECT_NEAR(z, m_scene.HeightAt(fX), 1e-3);
                // A profile frame does not give back the pushed x. With no step set the delivered
                // x is 0; other encodings return the pushed value within 0.004.
                EXPECT_NEAR(x, k.eEnc == ESimPointEncoding::Profile ? 0.0 : fX, 4e-3);
            }
        }
    }
}

TEST_F(FrameAssembly, FrameWordVersionsGiveIndexAndScanNumber)
{
    // The high half is 18 and the low half 52, so the whole word is 1179700. Version 0 takes all
    // of it as the index, version 1 takes the low half, and version 2 also reads the high half as
    // the scan number.
    m_frame.nFrameWord = 18u * 65536u + 52u;
    struct Case {
        uint32_t nVersion;
        uint32_t nIndex;
        uint32_t nScan;
    } const cases[] = {{0, 18u * 65536u + 52u, 0}, {1, 52, 0}, {2, 52, 18}};
    for (const Case& k : cases) {
        m_layout.nFrameHeaderVersion = k.nVersion;
        ASSERT_EQ(Assemble(m_frame), 0);
        EXPECT_EQ(m_assembled.nLeftFrameIndex, k.nIndex);
        EXPECT_EQ(m_assembled.n3DFrameIndex, k.nIndex);
        EXPECT_EQ(m_assembled.nScanNumber, k.nScan);
    }
}

TEST_F(FrameAssembly, SixteenBitPixelsAreReducedAndTheLastImageCopyHoldsTheReducedImage)
{
    m_frame.sLeft.b16Bit = true;
    m_frame.sRight.b16Bit = true;
    m_layout.nImageBitDepth = 16;
    // Shifting right by 8 leaves the high byte of a 16-bit pixel, for example 0xAB00 becomes 0xAB.
    m_layout.nConvertShift = 8;
    ASSERT_EQ(Assemble(m_frame), 0);
    ExpectImage(m_assembled.pILeft, m_frame.sLeft);
    ExpectImage(m_assembled.pIRight, m_frame.sRight);
    // 128 pixels. At one byte each this is also the data size expected below; an unreduced copy
    // would report 256 bytes.
    const uint32_t nPixels = 16 * 8;
    const std::vector<uint8_t> kept = QxCopyKeptSideImage(m_lastLeft);
    ASSERT_GE(kept.size(), nPixels);
    for (uint32_t k = 0; k < nPixels; ++k) {
        // The index runs through rows of 16 without gaps: k = 37 is column 5, row 2.
        ASSERT_EQ(kept[k], QxSimFrames::SimPixel(m_frame.sLeft, k % 16, k / 16)) << k;
    }
    EXPECT_EQ(m_lastLeft.sImage.nWidth, 16u);
    EXPECT_EQ(m_lastLeft.sImage.nDataSize, nPixels);
}

// Reads the count without changing it: with 2 references, AddRef makes 3 and Release returns 2.
// The caller must hold a reference of its own, which is part of the result.
int32_t FrameAssemblyRefs(IQxUnknown* p)
{
    p->AddRef();
    return p->Release();
}

TEST_F(FrameAssembly, TheLastImageIsKeptByReferenceOnThePushedFrame)
{
    ASSERT_EQ(Assemble(m_frame), 0);
    // The same surface object, not an equal one: keeping an image costs a reference and no pixel
    // copy.
    EXPECT_EQ(m_lastLeft.pISurface, m_assembled.pILeft);
    EXPECT_EQ(m_lastRight.pISurface, m_assembled.pIRight);
    SQxMemBlockInfo info{};
    // The lock serves to learn where the frame's bytes begin and how long they are; the checks
    // below compare addresses and do not read through info.
    ASSERT_TRUE(m_block->Lock(&info));
    m_block->Unlock();
    // The record points into the pushed frame's own bytes: nothing was copied.
    EXPECT_GE(m_lastLeft.sImage.pData, info.pData);
    EXPECT_LE(m_lastLeft.sImage.pData + m_lastLeft.sImage.nDataSize, info.pData + info.nLength);
    const std::vector<uint8_t> kept = QxCopyKeptSideImage(m_lastRight);
    // 16 x 8 pixels at one byte each.
    ASSERT_EQ(kept.size(), 16u * 8u);
    for (uint32_t k = 0; k < kept.size(); ++k) {
        ASSERT_EQ(kept[k], QxSimFrames::SimPixel(m_frame.sRight, k % 16, k / 16)) << k;
    }

    // The frame stays alive while kept, and is let go once the next frame's images replace it.
    Ref<IQxMemBlock> first;
    // Ref cannot be copied, so the pointer is stored by hand and the reference that first will
    // release is added on the next line.
    first.p = m_block.p;
    first.p->AddRef();
    m_assembled.Reset();
    m_block.Reset();
    // With m_assembled and m_block let go, first accounts for one reference. Anything above 1
    // comes from the kept images.
    EXPECT_GT(FrameAssemblyRefs(first.p), 1);
    SQxSimLaserFrame next = m_frame;
    next.nFrameWord += 1;
    // The new frame goes into a block of its own, and its images take the place of the kept ones
    // on both sides. That releases the last references on the first frame other than the one in
    // first.
    ASSERT_EQ(Assemble(next), 0);
    m_assembled.Reset();
    EXPECT_EQ(FrameAssemblyRefs(first.p), 1);

    QxDropKeptSideImage(m_lastLeft);
    EXPECT_EQ(m_lastLeft.pISurface, nullptr);
    // The data pointer has to go together with the surface, because it points into bytes that the
    // surface's reference kept alive.
    EXPECT_EQ(m_lastLeft.sImage.pData, nullptr);
    EXPECT_TRUE(QxCopyKeptSideImage(m_lastLeft).empty());
}

TEST_F(FrameAssembly, SwingAngleAndCompressionNeedTheirCapabilityBits)
{
    // The low part, 100, is the angle in steps, and 100 x 0.05 gives 5.0. Bit 16 marks the last
    // line.
    m_frame.nFlagWord = 100u | (1u << 16);
    m_frame.nFlags3D = 3;  // compressed and swing position
    m_layout.fSwingAngleStep = 0.05f;
    // Bit 25 admits the swing angle. Bit 22 is left out, so the compression flag in the same frame
    // has to be ignored.
    m_layout.nCapability = 1u << 25;
    ASSERT_EQ(Assemble(m_frame), 0);
    EXPECT_TRUE(m_assembled.bSwingAngleValid);
    EXPECT_FLOAT_EQ(m_assembled.fSwingAngle, 5.0f);
    EXPECT_TRUE(m_assembled.bLastLine);
    EXPECT_EQ(m_assembled.eCompressType, 0);  // no bit 22: full records stay
    // 16 bytes per point is the full record size.
    EXPECT_EQ(m_assembled.nPointDataBytes, m_scene.nPoints * 16);
    // The same frame again without the bit. As m_assembled is reused, the flag and the 5.0 from
    // the first pass must be cleared.
    m_layout.nCapability = 0;
    ASSERT_EQ(Assemble(m_frame), 0);
    EXPECT_FALSE(m_assembled.bSwingAngleValid);
    EXPECT_EQ(m_assembled.fSwingAngle, 0.0f);
}

TEST_F(FrameAssembly, ProfileFrameViewsBothPartsAndItsTearLists)
{
    m_scene.nPoints = 320;
    // The point count has just changed, so the line is made anew; otherwise the frame would still
    // carry the old points.
    m_frame.vetPoints = m_scene.LaserLine();
    m_frame.eEncoding = ESimPointEncoding::Profile;
    // The last 20 of the 320 points form the second part, which leaves 300 for the first.
    m_frame.nProfileSecondPart = 20;
    m_frame.bTearBlock = true;
    // More than the 32 entries a list can deliver, to reach the cap; the second count stays below
    // it.
    m_frame.nTearCountA = 40;
    m_frame.nTearCountB = 2;
    m_layout.nCapability = 1u << 21;
    ASSERT_EQ(Assemble(m_frame), 0);
    // Both parts count together, 300 + 20, and a profile record takes 8 bytes, half of a full one.
    EXPECT_EQ(m_assembled.nPointCount, 320u);
    EXPECT_EQ(m_assembled.nPointDataBytes, 320u * 8);
    ASSERT_NE(m_assembled.pTearData, nullptr);
    Ref<IQxTrellonResultBlock> block;
    ASSERT_EQ(MakeBlock(block.Out()), 0);
    SQxLaserResultAfterProcParam ap;
    ap.dTotleStep = 2.5;
    block->SetAfterProcParam(&ap);
    int n = 0;
    ASSERT_NE(block->Get3DPoints(keResultDataType_PointF, &n), nullptr);
    EXPECT_EQ(n, 320);
    // The part counts and tear lists are on a second interface of the same object. The cast adds
    // no reference, so se may be used as long as block holds the object.
    auto* se = dynamic_cast<IQxSEResultIntreface*>(block.p);
    ASSERT_NE(se, nullptr);
    EXPECT_TRUE(se->GetProfileFlag());
    EXPECT_EQ(se->GetPartPointCount(true), 300);
    EXPECT_EQ(se->GetPartPointCount(false), 20);
    int nA = 0;
    auto* pA = static_cast<const SQxLd3DPointFPad*>(se->GetTearList(true, &nA));
    EXPECT_EQ(nA, 32);  // 40 is capped
    ASSERT_NE(pA, nullptr);
    // Entry 31 is the last one left after the cap. Its x is the total step of 2.5 set above.
    EXPECT_EQ(pA[31].fX, 2.5f);
    EXPECT_EQ(pA[31].fY, 131.0f);
    EXPECT_EQ(pA[31].fZ, 869.0f);
    int nB = 0;
    auto* pB = static_cast<const SQxLd3DPointFPad*>(se->GetTearList(false, &nB));
    EXPECT_EQ(nB, 2);
    EXPECT_EQ(pB[1].fY, -101.0f);
}

// Sections reaching past the frame, wrong labels and oversize images refuse the frame with a
// clear code; nothing is held afterwards.
TEST_F(FrameAssembly, BadFramesAreRefusedCleanly)
{
    // The places come from the same frame as the good bytes, so the edits hit real header fields.
    // From the tail on there are three headers of 32 bytes: 3D at 0, left image at 32, right image
    // at 64, each with its label at offset 4.
    const SQxSimFramePlaces places = QxSimFrames::LaserFramePlaces(m_frame);
    const std::vector<uint8_t> good = QxSimFrames::LaserFrame(m_frame);
    struct Case {
        const char* pszName;
        // Damages a copy of the good bytes. Values are little-endian: a point count with FF FF in
        // its low bytes asks for at least 65535 x 16 bytes, the 3D offset becomes 0x7FFFFFF0,
        // where adding a section size would overflow a signed 32-bit sum, the left image's width
        // becomes 0x0800 = 2048, and an origin of the right image becomes 0x07F8 = 2040.
        std::function<void(std::vector<uint8_t>&)> edit;
        int nCode;
    } const cases[] = {
        {"cut inside the points", [](std::vector<uint8_t>& v) { v.resize(v.size() - 1); }, QX_FRAME_E_BAD_SECTION},
        {"cut inside the right image",
         [&](std::vector<uint8_t>& v) { v.resize(places.nRightData + 5); }, QX_FRAME_E_BAD_SECTION},
        {"cut before the tail", [](std::vector<uint8_t>& v) { v.resize(20); }, QX_FRAME_E_BAD_SECTION},
        {"cut inside the offset table", [](std::vector<uint8_t>& v) { v.resize(10); }, QX_FRAME_E_BAD_SECTION},
        {"huge point count",
         [&](std::vector<uint8_t>& v) { v[places.nTail + 28] = 0xFF, v[places.nTail + 29] = 0xFF; },
         QX_FRAME_E_BAD_SECTION},
        {"3D offset past the end",
         [](std::vector<uint8_t>& v) { v[8] = 0xF0, v[9] = 0xFF, v[10] = 0xFF, v[11] = 0x7F; }, QX_FRAME_E_BAD_SECTION},
        {"left offset past the end", [](std::vector<uint8_t>& v) { v[3] = 0xFF; }, QX_FRAME_E_BAD_SECTION},
        {"image wider than the sensor",
         [&](std::vector<uint8_t>& v) { v[places.nTail + 32 + 10] = 0x00, v[places.nTail + 32 + 11] = 0x08; },
         QX_FRAME_E_BAD_SECTION},
        {"image off the sensor edge",
         [&](std::vector<uint8_t>& v) { v[places.nTail + 64 + 22] = 0xF8, v[places.nTail + 64 + 23] = 0x07; },
         QX_FRAME_E_BAD_SECTION},
        {"right label", [&](std::vector<uint8_t>& v) { v[places.nTail + 64 + 4] = 3; }, QX_FRAME_E_BAD_LABEL},
        {"3D label", [&](std::vector<uint8_t>& v) { v[places.nTail + 4] = 5; }, QX_FRAME_E_BAD_LABEL},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        // Starts from intact bytes again, so a case fails for its own edit alone.
        std::vector<uint8_t> v = good;
        k.edit(v);
        Push(v);
        // The null arguments stand for the kept-image records: nothing is to be kept in this test.
        EXPECT_EQ(QxAssembleLaserFrame(m_layout, m_block.p, false, m_pool.p, nullptr, nullptr, &m_assembled), k.nCode);
        // A fault in a later section must also take back what came from earlier ones: with a wrong
        // right label the left image is in order, yet it is not handed out.
        EXPECT_EQ(m_assembled.pILeft, nullptr);
        EXPECT_EQ(m_assembled.pIRight, nullptr);
        EXPECT_EQ(m_assembled.pIPointData, nullptr);
        // The block is unlocked again: another lock and unlock pair works.
        SQxMemBlockInfo info{};
        EXPECT_TRUE(m_block->Lock(&info));
        m_block->Unlock();
    }
}

TEST_F(FrameAssembly, TearBlockAndTruncatedStreamStayInsideTheFrame)
{
    // Bit 21 lets the profile records through, so the refusal comes from the cut and not from the
    // encoding.
    m_layout.nCapability = (1u << 21);
    m_frame.eEncoding = ESimPointEncoding::Profile;
    m_frame.bTearBlock = true;
    std::vector<uint8_t> v = QxSimFrames::LaserFrame(m_frame);
    v.resize(v.size() - 100);  // the tear block is cut
    Push(v);
    EXPECT_EQ(QxAssembleLaserFrame(m_layout, m_block.p, false, m_pool.p, nullptr, nullptr, &m_assembled),
              QX_FRAME_E_BAD_SECTION);

    // A compressed stream is shorter than N full records: its view ends with the frame and
    // the decoder with the view.
    m_layout.nCapability = 1u << 22;
    SQxSimLaserFrame f = m_frame;
    f.eEncoding = ESimPointEncoding::Compressed;
    // The copy still has the profile settings from above, so tear block and encoding are set back
    // for the compressed frame.
    f.bTearBlock = false;
    f.nFlags3D = 1;
    ASSERT_EQ(Assemble(f), 0);
    const std::vector<uint8_t> stream = QxSimFrames::CompressedStream(f.vetPoints);
    // The size is that of the stream itself and not 16 bytes per point.
    EXPECT_EQ(m_assembled.nPointDataBytes, stream.size());
    Ref<IQxTrellonResultBlock> block;
    ASSERT_EQ(MakeBlock(block.Out()), 0);
    int n = 0;
    block->Get3DPoints(keResultDataType_PointF, &n);
    // The decoder still finds all the points, although the view is shorter than full records would
    // be.
    EXPECT_EQ(n, int(m_scene.nPoints));
}

// The block reads the frame's headers through addresses into it: it keeps the frame alive
// even when no view does (no images, no points).
TEST_F(FrameAssembly, BlockKeepsItsFrameAlive)
{
    // With zero widths and no points there is neither an image nor point data that could hold the
    // frame in place of the block.
    m_frame.sLeft.nWidth = 0;
    m_frame.sRight.nWidth = 0;
    m_frame.vetPoints.clear();
    m_frame.nFlagWord = 1u << 16;  // scan end
    ASSERT_EQ(Assemble(m_frame), 0);
    Ref<IQxTrellonResultBlock> block;
    ASSERT_EQ(MakeBlock(block.Out()), 0);
    // From here on the block's own reference is the one that keeps the headers readable; without
    // it the next calls would read freed memory.
    m_assembled.Reset();
    m_block.Reset();  // the frame's last outside reference
    EXPECT_TRUE(block->IsScanEnd());
    // With no points and no pixels just the two fixed parts remain, 140 bytes in all.
    EXPECT_EQ(block->GetDataSize(), 24u + 116u);
    // Starts at -1 so that the 0 below is known to have been written by the call.
    int n = -1;
    EXPECT_EQ(block->Get3DPoints(keResultDataType_PointF, &n), nullptr);
    EXPECT_EQ(n, 0);
}

// Header values come from the frame's real tail, whatever its layout or kind word.
TEST_F(FrameAssembly, HeaderValuesFollowTheRealTail)
{
    // Short and long layout, each with and without a kind word, put the tail at different places;
    // the values read from it must not change.
    struct Case {
        bool bLong;
        uint32_t nKind;
    } const cases[] = {{false, 0}, {true, 0}, {true, 6}, {false, 6}};
    for (const Case& k : cases) {
        SQxSimLaserFrame f = m_frame;
        f.bLongLayout = k.bLong;
        f.nKindWord = k.nKind;
        f.nFlagWord = 1u << 16;
        f.eEncoding = ESimPointEncoding::Profile;
        // Divides the points into nPoints - 5 and 5, so a count taken from the wrong header field
        // would stand out.
        f.nProfileSecondPart = 5;
        m_layout.nCapability = 1u << 21;
        ASSERT_EQ(Assemble(f), 0);
        Ref<IQxTrellonResultBlock> block;
        ASSERT_EQ(MakeBlock(block.Out()), 0);
        EXPECT_TRUE(block->IsScanEnd()) << k.bLong << " " << k.nKind;
        int n = 0;
        block->Get3DPoints(keResultDataType_PointF, &n);
        auto* se = dynamic_cast<IQxSEResultIntreface*>(block.p);
        EXPECT_EQ(se->GetPartPointCount(true), m_scene.nPoints - 5);
        // The second part is left out of the sum. With 320 points it would be 24 + 315 * 16 + 512
        // + 116 = 5692.
        EXPECT_EQ(se->GetPartPointCount(false), 5);
        // 24, the point count at offset 28 of the header x 16, both images twice, 116.
        EXPECT_EQ(block->GetDataSize(), 24u + (m_scene.nPoints - 5) * 16 + 2 * 2 * 16 * 8 + 116);
    }
}

TEST_F(FrameAssembly, BlocksConvertWithTheParametersOfTheirTime)
{
    ASSERT_EQ(Assemble(m_frame), 0);
    Ref<IQxTrellonResultBlock> older;
    ASSERT_EQ(MakeBlock(older.Out()), 0);
    // The device restarts with another convert matrix; only new blocks see it.
    auto changed = std::make_shared<SQxPointConvertParam>(*m_param);
    double m[16];
    QxSetIdentityMatrix4(m);
    // Element 11 is row 2, column 3 of the row-major matrix, the shift added to z. Each height
    // therefore drops by 500.
    m[11] = -500.0;
    changed->SetConvertMatrix(m);
    // m_param is pointed at a new object rather than changed in place: the older block shares the
    // first one and would otherwise see the new matrix.
    m_param = changed;
    Ref<IQxTrellonResultBlock> newer;
    ASSERT_EQ(MakeBlock(newer.Out()), 0);
    m_param.reset();  // the device is gone: only the blocks hold their versions
    changed.reset();
    int n = 0;
    // The older block is first asked for points after the change, so its conversion runs late and
    // must still use the parameters it was made with.
    auto* a = static_cast<const SQxLd3DPointF*>(older->Get3DPoints(keResultDataType_PointF, &n));
    ASSERT_EQ(n, int(m_scene.nPoints));
    EXPECT_FLOAT_EQ(a[0].fZ, m_scene.HeightAt(m_scene.fMinX));
    auto* b = static_cast<const SQxLd3DPointF*>(newer->Get3DPoints(keResultDataType_PointF, &n));
    EXPECT_FLOAT_EQ(b[0].fZ, m_scene.HeightAt(m_scene.fMinX) - 500.0f);
}

TEST_F(FrameAssembly, ConversionIsKeptUntilTypeOrParametersChange)
{
    ASSERT_EQ(Assemble(m_frame), 0);
    Ref<IQxTrellonResultBlock> block;
    ASSERT_EQ(MakeBlock(block.Out()), 0);
    int n = 0;
    // The cast allows a write into the block's own array. The odd value serves as a marker that a
    // new conversion would overwrite.
    auto* p = static_cast<SQxLd3DPointF*>(const_cast<void*>(block->Get3DPoints(keResultDataType_PointF, &n)));
    ASSERT_NE(p, nullptr);
    p[0].fX = 12345.0f;  // a second request of the same type must not convert again
    EXPECT_EQ(static_cast<const SQxLd3DPointF*>(block->Get3DPoints(keResultDataType_PointF, &n))[0].fX, 12345.0f);
    SQxLaserResultAfterProcParam same;
    block->SetAfterProcParam(&same);  // equal: nothing changes
    EXPECT_EQ(static_cast<const SQxLd3DPointF*>(block->Get3DPoints(keResultDataType_PointF, &n))[0].fX, 12345.0f);
    SQxLaserResultAfterProcParam other;
    other.dTotleStep = 1.0;
    block->SetAfterProcParam(&other);
    // The marker is gone and x is the scene's first x plus the new total step of 1.0.
    EXPECT_FLOAT_EQ(static_cast<const SQxLd3DPointF*>(block->Get3DPoints(keResultDataType_PointF, &n))[0].fX,
                    m_scene.fMinX + 1.0f);
    double dTotal = 0;
    double dStep = 0;
    // GetStep reports the parameters set last, not those the block began with.
    EXPECT_EQ(block->GetStep(&dTotal, &dStep), 0);
    EXPECT_EQ(dTotal, 1.0);

    // Caller arrays: converted there, and the own arrays convert again afterwards.
    std::vector<SQxLd3DPosition> p3(m_scene.nPoints);
    // The pixel array needs as many records as the point array, since both are filled by the same
    // call.
    std::vector<SQxLd2DPosition> p2(m_scene.nPoints);
    int nCaller = 0;
    EXPECT_EQ(block->ConvertPoints(keResultDataType_Position, p3.data(), p2.data(), &nCaller), 0);
    EXPECT_EQ(nCaller, int(m_scene.nPoints));
    // The conversion into the caller's arrays applies the total step as well, hence the added 1.0.
    EXPECT_DOUBLE_EQ(p3[1].dX, m_scene.LaserLine()[1].fX + 1.0);
    // Type 8 gives nothing.
    EXPECT_EQ(block->Get3DPoints(static_cast<EQxResultDataType>(8), &n), nullptr);
    // A refused type also sets the count to 0, so the value from the earlier call does not survive
    // next to a null pointer.
    EXPECT_EQ(n, 0);
}

}  // namespace

namespace {

TEST_F(FrameAssembly, ColourPushBecomesAStampedSurfaceAndColoursPoints)
{
    QxSimFrames::SQxSimColorPush push;
    // The image covers columns 300 to 339 and rows 240 to 259 of the colour camera's frame.
    push.nWidth = 40;
    push.nHeight = 20;
    push.nOriX = 300;
    push.nOriY = 240;
    Push(QxSimFrames::ColorPush(push));
    const SQxVideoResolution sRes{1920, 1080};
    Ref<IQxSurface> color;
    SQxColorPushInfo info;
    ASSERT_EQ(QxAssembleColorPush(m_layout, m_block.p, sRes, keLdImage_BGR24, nullptr, color.Out(), &info), 0);
    EXPECT_EQ(info.nFrameIndex, 0x00012345u);  // all 32 bits, whatever the frame-header version
    EXPECT_EQ(color->GetTimeStamp(), 4242u);
    EXPECT_EQ(color->GetEncoderCount(), 17u);
    SQxSurfaceDesc d{};
    ASSERT_TRUE(color->GetDesc(&d));
    EXPECT_EQ(d.nFrameWidth, 40u);
    EXPECT_EQ(d.nOriX, 300u);
    EXPECT_EQ(d.nOriY, 240u);

    // Points of a laser frame take their colour from this image: (10, 20, 1000) lies at
    // pixel (325, 250), that is column 25, row 10 of the colour image.
    m_frame.vetPoints = {{10.0f, 20.0f, 1000.0f, 0x33u}};
    // This pushes the laser frame into a new m_block, so the colour surface has to live on without
    // the fixture's reference to the push.
    ASSERT_EQ(Assemble(m_frame), 0);
    // Filled by hand because MakeBlock passes no colour image.
    SQxResultBlockContext c;
    c.pIPool = m_pool.p;
    c.nCapacity = 16;
    c.spParam = m_param;
    c.pIColor = color.p;
    // Without this switch the point would keep the head's own colour, here 0x33.
    c.bColorFromImage = true;
    Ref<IQxTrellonResultBlock> block;
    ASSERT_EQ(QxMakeResultBlock(m_layout, m_block.p, m_assembled, c, block.Out()), 0);
    int n = 0;
    auto* p = static_cast<const SQxLd3DPointFColor*>(block->Get3DPoints(keResultDataType_PointFColor, &n));
    ASSERT_EQ(n, 1);
    // The push's test pattern: 5 + 75 + 70 = 150 for the first byte at column 25, row 10, and one
    // more for each following byte.
    const uint8_t b0 = static_cast<uint8_t>(5 + 3 * 25 + 7 * 10);
    // The first pixel byte goes to bits 16 to 23, the third to the lowest: 150, 151, 152 give
    // 0x969798.
    EXPECT_EQ(p[0].nColor, (uint32_t(b0) << 16) | (uint32_t(uint8_t(b0 + 1)) << 8) | uint8_t(b0 + 2));
}

TEST_F(FrameAssembly, BadColourPushesAreRefused)
{
    using Push_ = QxSimFrames::SQxSimColorPush;
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* pszName;
        // Two places to spoil a push: editPush changes the description before the bytes are built,
        // so the bytes agree with themselves, while editBytes changes finished bytes so that
        // header and length disagree.
        std::function<void(Push_&)> editPush;
        std::function<void(Bytes&)> editBytes;
        // The colour camera's frame size; 0 x 0 stands for a head without one and gives -1.
        SQxVideoResolution sRes;
        int nCode;
    } const cases[] = {
        {"no colour camera", [](Push_&) {}, [](Bytes&) {}, {0, 0}, -1},
        {"wider than the colour frame height", [](Push_& p) { p.nWidth = 30; }, [](Bytes&) {}, {64, 20},
         QX_FRAME_E_BAD_SECTION},
        {"higher than the colour frame height", [](Push_& p) { p.nHeight = 30; }, [](Bytes&) {}, {64, 20},
         QX_FRAME_E_BAD_SECTION},
        {"data offset 0", [](Push_&) {}, [](Bytes& v) { std::memset(v.data() + 4, 0, 4); }, {64, 64},
         QX_FRAME_E_BAD_SECTION},
        {"label", [](Push_&) {}, [](Bytes& v) { v[132 + 4] = 9; }, {64, 64}, QX_FRAME_E_BAD_LABEL},
        {"cut pixels", [](Push_&) {}, [](Bytes& v) { v.resize(v.size() - 1); }, {64, 64}, QX_FRAME_E_BAD_SECTION},
        {"cut header", [](Push_&) {}, [](Bytes& v) { v.resize(140); }, {64, 64}, QX_FRAME_E_BAD_SECTION},
        // 65535 x 21846 x 3 bytes wrap to 65534 in 32 bits: what the push holds.
        {"pixel bytes past 32 bits",
         [](Push_&) {},
         [](Bytes& v) {
             // The image header begins at byte 132 and takes 32 bytes, with height and width as
             // little-endian 16-bit values at offsets 8 and 10: 56 55 is 0x5556 = 21846.
             v[132 + 8] = 0x56;  // height 21846
             v[132 + 9] = 0x55;
             v[132 + 10] = 0xFF;  // width 65535
             v[132 + 11] = 0xFF;
             // The length is made to match the wrapped size exactly, so a check in 32-bit
             // arithmetic would let the push pass. The camera size of 70000 keeps the dimension
             // check from refusing it first.
             v.resize(132 + 32 + 65534);
         },
         {70000, 70000},
         QX_FRAME_E_BAD_SECTION},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        Push_ push;
        k.editPush(push);
        Bytes v = QxSimFrames::ColorPush(push);
        k.editBytes(v);
        Push(v);
        Ref<IQxSurface> color;
        EXPECT_EQ(QxAssembleColorPush(m_layout, m_block.p, k.sRes, keLdImage_BGR24, nullptr, color.Out(), nullptr),
                  k.nCode);
        // A refused push leaves no surface behind.
        EXPECT_EQ(color.p, nullptr);
    }
}

}  // namespace

// Side images of a colour sensor: a flat RGGB mosaic tinted (R 60, G 120, B 200) goes through
// the conversion and then the colour steps that are switched on.
TEST_F(FrameAssembly, ColourSideImagesGoThroughTheColourSteps)
{
    Ref<IQxSurfacePool> surfaces;
    ASSERT_TRUE(QxCreateSurfacePool(m_pool.p, surfaces.Out()));
    // Balance brings the tint (60, 120, 200) to the green level, so all channels become 120, and
    // colour correction leaves that grey alone. On the unbalanced tint the correction pushes the
    // channels apart to 14, 116 and 246. The beautifier's brightness of 10 adds 10 to each
    // channel. The zeros in the grey row are not used.
    struct Case {
        const char* pszName;
        uint32_t eSensorType;
        bool bAWB, bCCM, bBeautify;
        int32_t nBrightness;
        uint8_t nB, nG, nR;  // an inner pixel of the delivered image (BGR)
    } const cases[] = {
        {"balanced by default", keLdImage_BayerRG8, true, true, false, 0, 120, 120, 120},
        {"no steps", keLdImage_BayerRG8, false, false, false, 0, 200, 120, 60},
        {"colour correction only", keLdImage_BayerRG8, false, true, false, 0, 246, 116, 14},
        {"beautifier only", keLdImage_BayerRG8, false, false, true, 10, 210, 130, 70},
        {"grey sensor untouched", keLdImage_Mono8, true, true, true, 10, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        SQxSimLaserFrame f = m_frame;
        for (SQxSimImage* pIm : {&f.sLeft, &f.sRight}) {
            pIm->nOriX = 100;
            // The tint is given as R, G, B, whereas the expected pixel values are in B, G, R
            // order.
            pIm->nTint[0] = 60;
            pIm->nTint[1] = 120;
            pIm->nTint[2] = 200;
        }
        // The sensor type decides how the same pushed bytes are read, as a mosaic or as grey
        // values.
        m_layout.eLeftImageType = k.eSensorType;
        m_layout.eRightImageType = k.eSensorType;
        ASSERT_EQ(Assemble(f), 0);
        SQxResultBlockContext c = ImageContext(surfaces.p);
        c.bConvertSideImages = true;
        c.sSideSteps.bAWB = k.bAWB;
        c.sSideSteps.bColorCorrection = k.bCCM;
        c.sSideSteps.bBeautify = k.bBeautify;
        c.sSideSteps.sISPParams.nBrightness = k.nBrightness;
        Ref<IQxTrellonResultBlock> block;
        ASSERT_EQ(QxMakeResultBlock(m_layout, m_block.p, m_assembled, c, block.Out()), 0);
        Ref<IQxSurface> left, right;
        // Each side comes with a reference for the caller, which left and right release at the end
        // of the pass.
        ASSERT_TRUE(block->GetLRSurface(left.Out(), right.Out()));
        for (IQxSurface* pI : {left.p, right.p}) {
            ASSERT_NE(pI, nullptr);
            SQxSurfaceDesc d{};
            ASSERT_TRUE(pI->GetDesc(&d));
            // Grey input is delivered as BGR24 too, since conversion is switched on for all cases.
            EXPECT_EQ(d.eSurfaceFormat, uint32_t(keLdImage_BGR24));
            EXPECT_EQ(d.nOriX, 100u);
            SQxSurfaceLock l{};
            ASSERT_TRUE(pI->Lock(&l));
            // Two pixels are left out on each side, where a mosaic pixel lacks neighbours to
            // interpolate from. Rows 2 to 5 and columns 2 to 13 are checked.
            for (uint32_t r = 2; r + 2 < 8; ++r) {
                for (uint32_t col = 2; col + 2 < 16; ++col) {
                    const uint8_t* px = l.pData + r * l.nPitch + col * 3;
                    if (k.eSensorType == keLdImage_Mono8) {
                        // A grey sensor's mosaic bytes are grey values: no colour step applies.
                        const uint8_t v = QxSimFrames::SimPixel(f.sLeft, col, r);
                        ASSERT_TRUE(px[0] == v && px[1] == v && px[2] == v) << col << "," << r;
                    } else {
                        // A tolerance of 2 allows for rounding in the colour steps.
                        ASSERT_NEAR(px[0], k.nB, 2) << col << "," << r;
                        ASSERT_NEAR(px[1], k.nG, 2) << col << "," << r;
                        ASSERT_NEAR(px[2], k.nR, 2) << col << "," << r;
                    }
                }
            }
            pI->Unlock();
        }
        m_assembled.Reset();
    }
}

namespace {

// Pixel (x, y) of an 8-bit surface.
uint8_t PixelAt(IQxSurface* pI, uint32_t x, uint32_t y)
{
    SQxSurfaceLock l{};
    // EXPECT and not ASSERT, because a googletest ASSERT returns without a value and so needs a
    // void function.
    EXPECT_TRUE(pI->Lock(&l));
    const uint8_t v = l.pData[y * l.nPitch + x];
    pI->Unlock();
    return v;
}

}  // namespace

TEST_F(FrameAssembly, SideImagesAreTurnedRectifiedOrScaled)
{
    Ref<IQxSurfacePool> surfaces;
    ASSERT_TRUE(QxCreateSurfacePool(m_pool.p, surfaces.Out()));
    // The identity map moves no pixel, so rectifying comes down to cutting out the target
    // rectangle, and the expected pixels can be written as a plain shift.
    QxRef<IQxMapData> map = qxtest::IdentityMap(64);
    ASSERT_TRUE(map);
    SQxSimLaserFrame f = m_frame;
    f.sLeft = {16, 8, 10, 20, false, 1};
    f.sRight = {16, 8, 12, 20, false, 50};
    using Source = std::function<uint8_t(const SQxSimImage&, uint32_t, uint32_t)>;
    const Source plain = [](const SQxSimImage& im, uint32_t x, uint32_t y) { return QxSimFrames::SimPixel(im, x, y); };
    struct Case {
        const char* pszName;
        uint32_t nCapability;
        SQxImageGeometry g;
        uint32_t nWidth, nHeight;
        // Left empty for the scaled cases, where just the size is checked.
        Source pixel;  // of the delivered image at (x, y), from the pushed one
    };
    SQxImageGeometry none;
    SQxImageGeometry turn;
    // A turn swaps 16 x 8 to 8 x 16. Clockwise, the new top left pixel is the old (0, 7), the
    // bottom left; counter-clockwise it is the old (15, 0), the top right.
    turn.bRotate = true;
    SQxImageGeometry rectify;
    rectify.pIMap = map.Get();
    // The numbers are left, right, top, bottom, with the ends excluded: x 12 to 20 and y 21 to 25
    // give 8 x 4 pixels.
    rectify.sTarget[0] = {12, 20, 21, 25};  // left image at (10, 20): its pixels from (2, 1)
    rectify.sTarget[1] = {14, 22, 21, 25};  // right image at (12, 20): the same
    rectify.sFull = {64, 64};
    SQxImageGeometry scale;
    scale.bScale = true;
    scale.fScaleX = 0.5f;
    scale.fScaleY = 0.5f;
    SQxImageGeometry scaleTo = scale;
    // A target size wins over the factors, which would have given 8 x 4.
    scaleTo.sScaleTarget = {4, 2};
    const Case cases[] = {
        {"untouched", 0, none, 16, 8, plain},
        {"clockwise quarter turn", 0, turn, 8, 16,
         [](const SQxSimImage& im, uint32_t x, uint32_t y) { return QxSimFrames::SimPixel(im, y, 7 - x); }},
        {"counter-clockwise with capability bit 2", 4, turn, 8, 16,
         [](const SQxSimImage& im, uint32_t x, uint32_t y) { return QxSimFrames::SimPixel(im, 15 - y, x); }},
        {"rectified to the calibrated rectangles", 0, rectify, 8, 4,
         [](const SQxSimImage& im, uint32_t x, uint32_t y) { return QxSimFrames::SimPixel(im, x + 2, y + 1); }},
        {"scaled by the factors", 0, scale, 8, 4, nullptr},
        {"scaled to the target size", 0, scaleTo, 4, 2, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        // Bit 2, the value 4, decides the direction of the turn, so it is written again for each
        // case.
        m_layout.nCapability = k.nCapability;
        ASSERT_EQ(Assemble(f), 0);
        SQxResultBlockContext c = ImageContext(surfaces.p);
        c.sGeometry = k.g;
        Ref<IQxTrellonResultBlock> block;
        ASSERT_EQ(QxMakeResultBlock(m_layout, m_block.p, m_assembled, c, block.Out()), 0);
        Ref<IQxSurface> left, right;
        ASSERT_TRUE(block->GetLRSurface(left.Out(), right.Out()));
        for (int nSide = 0; nSide < 2; ++nSide) {
            IQxSurface* pI = nSide == 0 ? left.p : right.p;
            const SQxSimImage& im = nSide == 0 ? f.sLeft : f.sRight;
            SQxSurfaceDesc d{};
            ASSERT_TRUE(pI->GetDesc(&d));
            EXPECT_EQ(d.nFrameWidth, k.nWidth);
            EXPECT_EQ(d.nFrameHeight, k.nHeight);
            // An empty pixel function ends the loop at once.
            for (uint32_t y = 0; k.pixel && y < k.nHeight; ++y) {
                for (uint32_t x = 0; x < k.nWidth; ++x) {
                    ASSERT_EQ(PixelAt(pI, x, y), k.pixel(im, x, y)) << nSide << ": " << x << "," << y;
                }
            }
        }
        // The points do not depend on the images.
        int n = 0;
        ASSERT_NE(block->Get3DPoints(keResultDataType_PointF, &n), nullptr);
        EXPECT_EQ(n, int(m_scene.nPoints));
        m_assembled.Reset();
    }

    // Rectification and scaling need both images; a turn does not.
    f.sRight.nWidth = 0;
    ASSERT_EQ(Assemble(f), 0);
    for (const SQxImageGeometry* pG : {&rectify, &scale, &turn}) {
        IQxSurface* pILeft = m_assembled.pILeft;
        IQxSurface* pIRight = nullptr;
        // The call replaces the pointer by that of the new image, and the local one is released at
        // the end of the pass. The extra reference keeps this from using up the one m_assembled
        // holds for the next pass.
        pILeft->AddRef();
        QxApplyImageGeometry(m_layout, *pG, surfaces.p, true, &pILeft, &pIRight);
        SQxSurfaceDesc d{};
        ASSERT_TRUE(pILeft->GetDesc(&d));
        // A turn of the single image gives 8 columns; the other two leave it at 16.
        EXPECT_EQ(d.nFrameWidth, pG == &turn ? 8u : 16u);
        EXPECT_EQ(pIRight, nullptr);
        pILeft->Release();
    }
}

namespace {

// The test's own colour camera: column 320 + x, row 245; points right of x = 25 have no pixel.
void TestColorPixel(void* pContext, const float* pXYZ, SQxLd2DPoint& sPixel)
{
    // The context is the test's call counter, which shows whether the mapper was used at all.
    ++*static_cast<int*>(pContext);
    // (-1, -1) is the mark for no pixel. x = 10 gives (330, 245), x = 30 gives the mark.
    sPixel = pXYZ[0] > 25.0f ? SQxLd2DPoint{-1, -1} : SQxLd2DPoint{320 + int32_t(pXYZ[0]), 245};
}

// Reads colour and left pixel out of differing record types, so a single loop can check all of
// them. An empty color function means the type has no colour word.
struct TypeAccess {
    int32_t nType;
    std::function<uint32_t(const void*, int)> color;          // colour word of record i, or the intensity marker
    std::function<SQxLd2DPoint(const void*, int)> leftPixel;  // left pixel of record i
};

template <class R3>
std::function<uint32_t(const void*, int)> ColorOf()
{
    // One template suffices because the record types it is used with all name the colour word
    // nColor.
    return [](const void* p, int i) { return static_cast<const R3*>(p)[i].nColor; };
}

SQxLd2DPoint PairLeft(const void* p, int i)
{
    return static_cast<const SQxLd2DPointPair*>(p)[i].sLeft;
}

}  // namespace

TEST_F(FrameAssembly, PointsTakeTheirColourThroughTheColourPixelMapper)
{
    QxSimFrames::SQxSimColorPush push;
    push.nWidth = 40;
    push.nHeight = 20;
    push.nOriX = 300;
    push.nOriY = 240;
    Push(QxSimFrames::ColorPush(push));
    Ref<IQxSurface> color;
    ASSERT_EQ(QxAssembleColorPush(m_layout, m_block.p, {1920, 1080}, keLdImage_BGR24, nullptr, color.Out(), nullptr), 0);
    // Colour word of image pixel (column, row) of the push.
    const auto ColorAt = [](int c, int r) {
        // The pattern wraps at 8 bits. Mapped pixel (330, 245) is image (30, 5) and gives 5 + 90 +
        // 35 = 130, so the word is 0x828384; (35, 10) gives 180 and 0xB4B5B6.
        const uint8_t b = static_cast<uint8_t>(5 + 3 * c + 7 * r);
        return (uint32_t(b) << 16) | (uint32_t(uint8_t(b + 1)) << 8) | uint8_t(b + 2);
    };
    // Mapped: (10, .) -> column 330 (image 30); (-50, .) -> 270, left of the image; (30, .) none.
    // Projected: (x, 20, 1000) -> (320 + x / 2, 250): image columns 25, -5 and 35 of row 10.
    m_frame.vetPoints = {{10.0f, 20.0f, 1000.0f, 0x33u}, {-50.0f, 20.0f, 1000.0f, 0x44u}, {30.0f, 20.0f, 1000.0f, 0x55u}};
    const TypeAccess t3{3, ColorOf<SQxLd3DPointFColor>(), PairLeft};
    const TypeAccess t5{5, ColorOf<SQxLd3DPointFColorIntensity>(), PairLeft};
    const TypeAccess t6{6, ColorOf<SQxLd3DPointDColor>(), PairLeft};
    const TypeAccess t1{1, nullptr, PairLeft};
    // Type 0 has its pixel fields directly in the record instead of in a pair, so it needs a
    // reader of its own; so does type 7, whose float pixels are cut to whole numbers.
    const TypeAccess t0{0, nullptr,
                        [](const void* p, int i) {
                            const SQxLd2DPosition& r = static_cast<const SQxLd2DPosition*>(p)[i];
                            return SQxLd2DPoint{r.nLeftX, r.nLeftY};
                        }};
    const TypeAccess t7{7, nullptr, [](const void* p, int i) {
                            const SQxLd2DPositionF& r = static_cast<const SQxLd2DPositionF*>(p)[i];
                            return SQxLd2DPoint{int32_t(r.fLeftX), int32_t(r.fLeftY)};
                        }};
    struct Case {
        const char* pszName;
        TypeAccess type;
        bool bColorFromImage;
        bool bMapper;
        // A 0 is expected where a point has no pixel and also where its pixel lies outside the
        // colour image.
        uint32_t nColor[3];          // expected colour words (types with colour)
        SQxLd2DPoint sLeft0;         // left pixel of the first point
        bool bMapperCalled;
    } const cases[] = {
        {"float colour", t3, true, true, {ColorAt(30, 5), 0, 0}, {330, 245}, true},
        {"colour and intensity", t5, true, true, {ColorAt(30, 5), 0, 0}, {330, 245}, true},
        {"double colour", t6, true, true, {ColorAt(30, 5), 0, 0}, {330, 245}, true},
        {"pixel only", t1, true, true, {}, {330, 245}, true},
        {"pixel after the index", t0, true, true, {}, {330, 245}, true},
        {"float pixels never use the mapper", t7, true, true, {}, {325, 250}, false},
        {"switch off keeps the head's colour", t3, false, true, {0x33u, 0x44u, 0x55u}, {325, 250}, false},
        {"no mapper: the left pixel of the projection", t3, true, false, {ColorAt(25, 10), 0, ColorAt(35, 10)}, {325, 250},
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        ASSERT_EQ(Assemble(m_frame), 0);
        // A new counter for each case. It is declared before block and so outlives it, which
        // matters because the context points to it.
        int nCalls = 0;
        SQxResultBlockContext c;
        c.pIPool = m_pool.p;
        c.nCapacity = 16;
        c.spParam = m_param;
        c.pIColor = color.p;
        c.bGreyColor = false;
        c.bColorFromImage = k.bColorFromImage;
        if (k.bMapper) {
            c.sMapper.pfnColorPixel = TestColorPixel;
            // The counter is on the stack, so the shared pointer gets a deleter that does nothing.
            c.sMapper.spContext = std::shared_ptr<void>(&nCalls, [](void*) {});
        }
        Ref<IQxTrellonResultBlock> block;
        ASSERT_EQ(QxMakeResultBlock(m_layout, m_block.p, m_assembled, c, block.Out()), 0);
        int n = 0;
        const void* p3 = block->Get3DPoints(EQxResultDataType(k.type.nType), &n);
        // Points and pixels are requested with the same type, so the conversion done for p3 is
        // kept and p3 can still be read below.
        const void* p2 = block->Get2DPoints(EQxResultDataType(k.type.nType), &n);
        ASSERT_EQ(n, 3);
        for (int i = 0; k.type.color && i < 3; ++i) {
            EXPECT_EQ(k.type.color(p3, i), k.nColor[i]) << i;
        }
        const SQxLd2DPoint l0 = k.type.leftPixel(p2, 0);
        EXPECT_EQ(l0.nX, k.sLeft0.nX);
        EXPECT_EQ(l0.nY, k.sLeft0.nY);
        if (k.bMapper && k.bMapperCalled) {
            // Point 2 has x = 30, beyond the 25 up to which the test mapper gives a pixel.
            const SQxLd2DPoint l2 = k.type.leftPixel(p2, 2);
            EXPECT_EQ(l2.nX, -1);  // no pixel for this point; the point is kept
        }
        // Catches both directions: a mapper skipped where it is needed and one called for a type
        // or setting that must not use it.
        EXPECT_EQ(nCalls != 0, k.bMapperCalled);
        m_assembled.Reset();
    }
}

// The device's point convertor serves as the mapper; without its remap table no point has a
// pixel, so colour words become 0, and the mapper keeps the convertor alive.
TEST_F(FrameAssembly, PointConvertorAsMapper)
{
    EXPECT_EQ(QxColorPixelMapperOf(nullptr).pfnColorPixel, nullptr);
    QxRef<CQxXilinxPointConvertor> convertor(new CQxXilinxPointConvertor());
    SQxColorPixelMapper m = QxColorPixelMapperOf(convertor.Get());
    // One reference belongs to convertor, the second to the mapper's context.
    EXPECT_EQ(convertor->RefCount(), 2);
    // After this the context alone keeps the convertor alive for the call below.
    convertor.Reset();
    ASSERT_NE(m.pfnColorPixel, nullptr);
    const float xyz[3] = {1.0f, 2.0f, 1000.0f};
    // Starts at (5, 5) so that the -1 values are known to come from the call.
    SQxLd2DPoint px{5, 5};
    m.pfnColorPixel(m.spContext.get(), xyz, px);
    EXPECT_EQ(px.nX, -1);
    EXPECT_EQ(px.nY, -1);
}

// Large side images are worked on side by side, the right one on the runner's thread: every
// delivered byte is what working on them one after the other gives, for each chain of steps.
TEST_F(FrameAssembly, SideImagesWorkedOnSideBySideMatchOneAfterTheOther)
{
    Ref<IQxSurfacePool> surfaces;
    ASSERT_TRUE(QxCreateSurfacePool(m_pool.p, surfaces.Out()));
    // Declared before the blocks that are made with it, so it is destroyed after them.
    CQxPairRunner runner;
    SQxSimLaserFrame f = m_frame;
    f.sLeft = {300, 261, 10, 20, false, 1};  // large enough for the runner, sides off the turn's tiles
    f.sRight = {300, 261, 12, 20, false, 50};
    struct Case {
        const char* pszName;
        uint32_t eSensorType;
        bool bConvert;
        bool bRotate;
        bool bScale;
        uint32_t eDelivered;
    } const cases[] = {
        {"grey turned and spread in one pass", keLdImage_Mono8, true, true, false, keLdImage_BGR24},
        {"grey turned, host takes grey", keLdImage_Mono8, false, true, false, keLdImage_Mono8},
        {"grey spread, then scaled", keLdImage_Mono8, true, false, true, keLdImage_BGR24},
        {"colour mosaic converted, colour steps, turned", keLdImage_BayerRG8, true, true, false, keLdImage_BGR24},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pszName);
        m_layout.eLeftImageType = k.eSensorType;
        m_layout.eRightImageType = k.eSensorType;
        // One assembled frame feeds both blocks, so making the first must leave the assembled
        // images unchanged for the second.
        ASSERT_EQ(Assemble(f), 0);
        SQxResultBlockContext c = ImageContext(surfaces.p);
        c.bConvertSideImages = k.bConvert;
        c.sGeometry.bRotate = k.bRotate;
        c.sGeometry.bScale = k.bScale;
        // The factors are set in all cases and take effect just where bScale is on.
        c.sGeometry.fScaleX = 0.5f;
        c.sGeometry.fScaleY = 0.75f;
        Ref<IQxTrellonResultBlock> serial;
        ASSERT_EQ(QxMakeResultBlock(m_layout, m_block.p, m_assembled, c, serial.Out()), 0);
        // The sole difference between the two contexts; everything before it made the
        // one-after-the-other reference.
        c.pSideRunner = &runner;
        Ref<IQxTrellonResultBlock> sideBySide;
        ASSERT_EQ(QxMakeResultBlock(m_layout, m_block.p, m_assembled, c, sideBySide.Out()), 0);
        Ref<IQxSurface> sl, sr, pl, pr;
        ASSERT_TRUE(serial->GetLRSurface(sl.Out(), sr.Out()));
        ASSERT_TRUE(sideBySide->GetLRSurface(pl.Out(), pr.Out()));
        for (auto [pIOne, pITwo] : {std::pair{sl.p, pl.p}, std::pair{sr.p, pr.p}}) {
            ASSERT_NE(pIOne, nullptr);
            ASSERT_NE(pITwo, nullptr);
            // With one shared surface the byte comparison below would compare a buffer with itself
            // and prove nothing.
            ASSERT_NE(pIOne, pITwo);
            SQxSurfaceDesc d1{}, d2{};
            ASSERT_TRUE(pIOne->GetDesc(&d1));
            ASSERT_TRUE(pITwo->GetDesc(&d2));
            EXPECT_EQ(std::memcmp(&d1, &d2, sizeof(d1)), 0);
            EXPECT_EQ(d1.eSurfaceFormat, k.eDelivered);
            // The turn makes the height of 261 the new width, and scaling gives 300 x 0.5 = 150.
            EXPECT_EQ(d1.nFrameWidth, k.bRotate ? 261u : k.bScale ? 150u : 300u);
            SQxSurfaceLock l1{}, l2{};
            ASSERT_TRUE(pIOne->Lock(&l1));
            ASSERT_TRUE(pITwo->Lock(&l2));
            ASSERT_EQ(l1.nDataSize, l2.nDataSize);
            EXPECT_EQ(std::memcmp(l1.pData, l2.pData, l1.nDataSize), 0);
            pIOne->Unlock();
            pITwo->Unlock();
        }
        m_assembled.Reset();
    }
}

// A kept image is a reference on its frame's bytes: a holder's image stays as it was while later
// frames arrive in buffers the pool lends again, the one given back last first.
TEST_F(FrameAssembly, AKeptImageStaysUnchangedWhileLaterFramesReuseThePoolsBuffers)
{
    SQxSimLaserFrame f = m_frame;
    f.sLeft = {64, 48, 0, 0, false, 1};
    f.sRight = {64, 48, 0, 0, false, 50};
    // Works like Push and Assemble, but takes its block from the pool, because reuse of buffers is
    // what is tested. The seed marks the left image, so each frame's pixels can be told apart.
    auto pushFromPool = [&](uint8_t nSeed) {
        SQxSimLaserFrame g = f;
        g.sLeft.nSeed = nSeed;
        g.nFrameWord += nSeed;
        const std::vector<uint8_t> bytes = QxSimFrames::LaserFrame(g);
        ASSERT_TRUE(m_pool->RequestBlock(static_cast<uint32_t>(bytes.size()), m_block.Out()));
        SQxMemBlockInfo info{};
        ASSERT_TRUE(m_block->Lock(&info));
        std::memcpy(info.pData, bytes.data(), bytes.size());
        m_block->Unlock();
        ASSERT_EQ(QxAssembleLaserFrame(m_layout, m_block.p, false, m_pool.p, &m_lastLeft, &m_lastRight, &m_assembled), 0);
        // Both references are dropped in here, so that the buffer's return to the pool depends on
        // the kept images and on held.
        m_assembled.Reset();
        m_block.Reset();  // the kept images hold the frame now
    };
    // Compares a surface with the left pattern of the frame pushed with that seed.
    auto expectLeft = [&](IQxSurface* pI, uint8_t nSeed) {
        SQxSimImage im = f.sLeft;
        im.nSeed = nSeed;
        ExpectImage(pI, im);
    };
    pushFromPool(3);
    // What a host holds after asking for the last image: a reference on the kept surface.
    Ref<IQxSurface> held;
    {
        // The record's lock covers reading the pointer and adding the reference, so no other
        // thread can replace and release the surface in between.
        std::lock_guard<std::mutex> guard(m_lastLeft.oLock);
        held.p = m_lastLeft.pISurface;
        held.p->AddRef();
    }
    pushFromPool(7);  // its buffer is another: the first frame is still held
    // Had the second frame been written into the held buffer, seed 7 would show here.
    expectLeft(held.p, 3);
    expectLeft(m_lastLeft.pISurface, 7);
    held.Reset();     // the first frame's buffer goes back to the pool ...
    pushFromPool(9);  // ... and the next frame arrives in it
    expectLeft(m_lastLeft.pISurface, 9);
    const std::vector<uint8_t> kept = QxCopyKeptSideImage(m_lastLeft);
    // 3072 bytes, one per pixel with no gaps between rows, which is what the column and row
    // arithmetic below assumes.
    ASSERT_EQ(kept.size(), 64u * 48u);
    SQxSimImage im = f.sLeft;
    im.nSeed = 9;
    for (uint32_t k = 0; k < kept.size(); ++k) {
        ASSERT_EQ(kept[k], QxSimFrames::SimPixel(im, k % 64, k / 64)) << k;
    }
}
