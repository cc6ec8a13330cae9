// The capture adapter between the capture engine and the host's callback, and the copy of a
// surface into a record the host owns.
#include <gtest/gtest.h>

#include <vector>

#include "capture/device_data_capture_cb.h"
#include "kernel/global_setting.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "support/unlockable_surface.h"
#include "kernel/surface_collection.h"

namespace {

// One recorded callback. Copying an image record copies its pixel pointer and not the pixels, so
// after the callback the tests look at sizes and formats alone. Of the right image just its
// presence is kept.
struct Call {
    bool bLeft, bRight, bCenter;
    SQxLdImageData sLeft, sCenter;
    SQxLdFrameInfo sInfo;
};

// Serves both as the record and as the user pointer, which lets OnFrame check that the pointer
// came through unchanged.
std::vector<Call> g_vetCalls;

void OnFrame(const SQxLdImageData* pLeft, const SQxLdImageData* pRight, const SQxLdImageData* pCenter,
             const SQxLdFrameInfo* pInfo, void* pUser)
{
    EXPECT_EQ(pUser, &g_vetCalls);
    Call c{pLeft != nullptr, pRight != nullptr, pCenter != nullptr, {}, {}, *pInfo};
    if (pLeft != nullptr) {
        c.sLeft = *pLeft;
    }
    if (pCenter != nullptr) {
        c.sCenter = *pCenter;
    }
    g_vetCalls.push_back(c);
}

// A grey (or colour) image of w x h over its own pixels.
struct Image {
    // The surface is made over these pixels, so they have to live as long as it does. Being
    // declared first, they are destroyed after the reference to the surface.
    std::vector<uint8_t> vetPixels;
    QxRef<IQxSurface> surface;
    Image(uint32_t w, uint32_t h, uint32_t eType = keLdImage_Mono8)
    {
        const uint32_t nChannels = QxImageTypeChannels(eType);
        vetPixels.assign(size_t(w) * h * nChannels, 0);
        for (size_t i = 0; i < vetPixels.size(); ++i) {
            // A pattern that wraps at 256, for example index 37 gives 259 and is stored as 3, so
            // shifted or blank copies differ from the original.
            vetPixels[i] = static_cast<uint8_t>(i * 7);
        }
        SQxLdImageData s{};
        s.pData = vetPixels.data();
        s.nDataSize = static_cast<uint32_t>(vetPixels.size());
        s.nWidth = w;
        s.nHeight = h;
        s.eImageType = eType;
        s.nBitsPerChannel = 8;
        s.nChannels = static_cast<uint8_t>(nChannels);
        EXPECT_TRUE(QxCreateCustomSurface(s, nullptr, surface.Out()));
    }
};

QxRef<IQxSurfaceCollection> Collection(std::vector<IQxSurface*> vet)
{
    QxRef<IQxSurfaceCollection> c;
    EXPECT_TRUE(QxCreateSurfaceCollection(c.Out()));
    // The position gives the role: left, right, then centre. Null entries keep their slot, which
    // is how a case leaves an image out.
    c->SetSurfaces(vet.data(), static_cast<uint32_t>(vet.size()));
    return c;
}

class CaptureAdapter : public ::testing::Test {
protected:
    void SetUp() override { g_vetCalls.clear(); }
    void TearDown() override
    {
        // These settings are process-wide, so they go back to their defaults or later tests would
        // get converted images.
        QxGlobalSetting::SetOutputImageFormat(0);
        QxGlobalSetting::SetOutputROIPicMode(false);
    }
    // The default device sizes, 32 x 16 for left and right and 40 x 30 for centre, differ from the
    // test images, so scaling can't go unnoticed.
    void Deliver(std::vector<IQxSurface*> vet, SQxVideoResolution sRes = {32, 16}, SQxVideoResolution sRGB = {40, 30})
    {
        QxRef<CQxDeviceDataCaptureCB> adapter(new CQxDeviceDataCaptureCB(sRes, sRGB, &OnFrame, &g_vetCalls, nullptr));
        const SQxFrameProps sProps{77, 123456};
        // The temporary collection lives until the call returns, which is enough because OnFrame
        // is expected to run within it.
        adapter->OnCaptureImage(nullptr, Collection(vet).Get(), &sProps);
    }
};

TEST_F(CaptureAdapter, WhichImagesTheCallbackGets)
{
    Image left(8, 4), right(8, 4), center(6, 6, keLdImage_BGR24);
    struct Case {
        const char* szName;
        std::vector<IQxSurface*> vetSurfaces;
        bool bCall, bLeft, bCenter;
    };
    const Case cases[] = {
        {"one slot: dropped", {left.surface.Get()}, false, false, false},
        {"left and right", {left.surface.Get(), right.surface.Get()}, true, true, false},
        {"left, right and centre", {left.surface.Get(), right.surface.Get(), center.surface.Get()}, true, true, true},
        {"centre alone", {nullptr, nullptr, center.surface.Get()}, true, false, true},
        {"left without right: nothing", {left.surface.Get(), nullptr}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        g_vetCalls.clear();
        Deliver(c.vetSurfaces);
        ASSERT_EQ(g_vetCalls.size(), c.bCall ? 1u : 0u);
        if (c.bCall) {
            EXPECT_EQ(g_vetCalls[0].bLeft, c.bLeft);
            // Compared with bLeft on purpose: left and right arrive as a pair or not at all.
            EXPECT_EQ(g_vetCalls[0].bRight, c.bLeft);
            EXPECT_EQ(g_vetCalls[0].bCenter, c.bCenter);
            EXPECT_EQ(g_vetCalls[0].sInfo.nFrameIndex, 77u);
            EXPECT_EQ(g_vetCalls[0].sInfo.nTimeStamp, 123456u);
        }
    }
}

TEST_F(CaptureAdapter, OutputFormatAndSize)
{
    Image left(8, 4), right(8, 4), center(6, 6, keLdImage_BGR24);
    struct Case {
        const char* szName;
        uint32_t eFormat;
        bool bROIPic;
        uint32_t nWidth, nHeight, eType;      // left image
        uint32_t nCWidth, nCHeight, eCType;  // centre image
    };
    // Format 0 passes images through and ignores the device's sizes. A set format converts and
    // scales to them, unless ROI pictures are on, in which case it converts and keeps the size.
    const Case cases[] = {
        {"format 0 keeps format and size", 0, false, 8, 4, keLdImage_Mono8, 6, 6, keLdImage_BGR24},
        {"BGR at the device's sizes", keLdImage_BGR24, false, 32, 16, keLdImage_BGR24, 40, 30, keLdImage_BGR24},
        {"ROI pictures keep their own size", keLdImage_RGB24, true, 8, 4, keLdImage_RGB24, 6, 6, keLdImage_RGB24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        g_vetCalls.clear();
        // Set before Deliver, which builds the adapter and sends the frame in one go.
        QxGlobalSetting::SetOutputImageFormat(c.eFormat);
        QxGlobalSetting::SetOutputROIPicMode(c.bROIPic);
        Deliver({left.surface.Get(), right.surface.Get(), center.surface.Get()});
        ASSERT_EQ(g_vetCalls.size(), 1u);
        const SQxLdImageData& l = g_vetCalls[0].sLeft;
        EXPECT_EQ(l.nWidth, c.nWidth);
        EXPECT_EQ(l.nHeight, c.nHeight);
        EXPECT_EQ(l.eImageType, c.eType);
        // Rows carry no padding: the BGR left image takes 32 * 16 * 3 = 1536 bytes, the untouched
        // grey one 8 * 4 = 32.
        EXPECT_EQ(l.nDataSize, l.nWidth * l.nHeight * l.nChannels);
        const SQxLdImageData& m = g_vetCalls[0].sCenter;
        EXPECT_EQ(m.nWidth, c.nCWidth);
        EXPECT_EQ(m.nHeight, c.nCHeight);
        EXPECT_EQ(m.eImageType, c.eCType);
    }
}

TEST(CreateLdImageFromSurface, CopyOutlivesTheSurfaceAndAnUnlockableOneGivesNoBuffer)
{
    SQxLdImageData* pImage = nullptr;
    std::vector<uint8_t> vetExpected;
    {
        Image image(8, 4);
        // Copied now, because the image and its pixels end with this block while pImage has to
        // stay readable after it.
        vetExpected = image.vetPixels;
        ASSERT_TRUE(CreateLdImageFromSurface(image.surface.Get(), &pImage));
    }
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->nWidth, 8u);
    EXPECT_EQ(pImage->nHeight, 4u);
    ASSERT_EQ(pImage->nDataSize, vetExpected.size());
    EXPECT_EQ(std::vector<uint8_t>(pImage->pData, pImage->pData + pImage->nDataSize), vetExpected);
    // The caller owns two allocations, the pixel array and the record, and frees the pixels first,
    // while the record still holds their pointer.
    delete[] pImage->pData;
    delete pImage;

    QxRef<IQxSurface> unlockable(new qxtest::UnlockableSurface());
    pImage = nullptr;
    // A surface that can't be locked still counts as success, so callers have to check pData
    // before reading pixels.
    ASSERT_TRUE(CreateLdImageFromSurface(unlockable.Get(), &pImage));
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->pData, nullptr);
    EXPECT_EQ(pImage->nDataSize, 0u);
    delete pImage;

    // A null surface, unlike an unlockable one, is answered with false.
    EXPECT_FALSE(CreateLdImageFromSurface(nullptr, &pImage));
}

}  // namespace
