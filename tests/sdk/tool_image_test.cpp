// The image record a detection-tool export hands out: a copy of the surface's pixels, or no
// record at all when the pixels cannot be reached.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "support/unlockable_surface.h"
#include "sdk/exports/export_frame.h"

namespace tool_image_test {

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

    QxRef<IQxSurface> refusing(new qxtest::UnlockableSurface());
    EXPECT_EQ(qxexp::HostImage(refusing.Get(), nullptr, nullptr), nullptr);
}

}  // namespace tool_image_test
