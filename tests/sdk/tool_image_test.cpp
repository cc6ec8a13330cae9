// The image record a detection-tool export hands out: a copy of the surface's pixels, or no
// record at all when the pixels cannot be reached.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "sdk/exports/export_frame.h"

namespace tool_image_test {

// A surface whose pixels cannot be reached.
class LockRefusingSurface : public IQxSurface {
public:
    bool GetDesc(SQxSurfaceDesc* p) override
    {
        *p = SQxSurfaceDesc{8, 4, 8, keLdImage_Mono8, 0, 0};
        return true;
    }
    bool Lock(SQxSurfaceLock*) override { return false; }
    void Unlock() override {}
    void GetOffset(uint32_t* pnX, uint32_t* pnY) override { *pnX = *pnY = 0; }
    void SetTag(uint32_t, uint32_t) override {}
    uint32_t GetTag(uint32_t) override { return 0; }
    void SetFrameIndex(uint64_t) override {}
    uint64_t GetFrameIndex() override { return 0; }
    void SetTimeStamp(uint64_t) override {}
    uint64_t GetTimeStamp() override { return 0; }
    void SetEncoderCount(uint32_t) override {}
    uint32_t GetEncoderCount() override { return 0; }
};

TEST(ToolImageRecord, CopiesThePixelsAndGivesNoRecordForAnUnreadableSurface)
{
    QxRef<IQxMemBlock> block;
    QxRef<IQxSurface> surface;
    ASSERT_TRUE(QxCreateCustomMemBlock(32, block.Out()));
    ASSERT_TRUE(QxCreateBlockSurface(block.Get(), 0, SQxSurfaceDesc{8, 4, 0, keLdImage_Mono8, 0, 0}, surface.Out()));
    SQxSurfaceLock sLock{};
    ASSERT_TRUE(surface->Lock(&sLock));
    std::memset(sLock.pData, 0x3C, sLock.nDataSize);
    surface->Unlock();

    SQxLdImageData* pImage = qxexp::HostImage(surface.Get(), nullptr, nullptr);
    ASSERT_NE(pImage, nullptr);
    ASSERT_EQ(pImage->nDataSize, 32u);
    ASSERT_NE(pImage->pData, nullptr);
    EXPECT_EQ(pImage->pData[31], 0x3C);
    surface.Reset();
    block.Reset();
    EXPECT_EQ(pImage->pData[0], 0x3C) << "the copy outlives the surface";
    delete[] pImage->pData;
    delete pImage;

    QxRef<IQxSurface> refusing(new LockRefusingSurface());
    EXPECT_EQ(qxexp::HostImage(refusing.Get(), nullptr, nullptr), nullptr);
}

}  // namespace tool_image_test
