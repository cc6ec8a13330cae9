/*
 * Exercises surfaces from three sources: a surface pool, a request without a pool, and a view over
 * an existing memory block. The tests lock a surface to compare its geometry and bytes, and read
 * reference counts to see who keeps whom alive. Two fixtures supply the shared state, one a memory
 * pool with a surface pool on top, the other a block with known content. Later tests convert
 * surfaces to image records and back, and follow the references a collection takes and drops.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image_test_util.h"
#include "kernel/image_convert_utils.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_collection.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_errors.h"

namespace {

// Every test gets a fresh memory pool and surface pool, so reference counts and Query start from
// the same state. A failed ASSERT in SetUp keeps the test body from running.
class SurfacePoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QxCreateRandomMemPool(60.0, m_memPool.Out()));
        ASSERT_TRUE(QxCreateSurfacePool(m_memPool.Get(), m_pool.Out()));
    }

    QxRef<IQxRandomMemBlockPool> m_memPool;
    QxRef<IQxSurfacePool> m_pool;
};

TEST_F(SurfacePoolTest, LockGivesTheGeometryOfTheDescription)
{
    // A requested nPitch of 0 asks for packed rows: 7 BGR24 pixels give 7 * 3 = 21 bytes. A larger
    // pitch is kept as given, so 24 leaves 3 padding bytes per row.
    struct Case {
        uint32_t eType;
        uint32_t nWidth, nHeight, nPitch;
        uint32_t nExpectPitch;
        uint8_t nChannels;
    };
    const Case cases[] = {
        {keLdImage_Mono8, 7, 5, 0, 7, 1},      {keLdImage_BGR24, 7, 5, 0, 21, 3},
        {keLdImage_RGB24, 7, 5, 24, 24, 3},    {keLdImage_BGRA32, 3, 2, 0, 12, 4},
        {keLdImage_YUV422, 4, 3, 0, 8, 2},     {keLdImage_BayerGR8, 6, 4, 8, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eType);
        QxRef<IQxSurface> surface;
        const SQxSurfaceDesc desc{c.nWidth, c.nHeight, c.nPitch, c.eType, 10, 20};
        ASSERT_EQ(m_pool->RequestSurface(desc, surface.Out()), QXLD_OK);
        SQxSurfaceLock lock{};
        ASSERT_TRUE(surface->Lock(&lock));
        EXPECT_EQ(lock.nFrameWidth, c.nWidth);
        EXPECT_EQ(lock.nFrameHeight, c.nHeight);
        EXPECT_EQ(lock.nPitch, c.nExpectPitch);
        EXPECT_EQ(lock.eSurfaceFormat, c.eType);
        EXPECT_EQ(lock.nChannels, c.nChannels);
        EXPECT_EQ(lock.nBitsPerChannel, 8);
        // The size counts whole rows with their padding: the RGB24 case has 24 * 5 = 120 bytes,
        // not 105.
        EXPECT_EQ(lock.nDataSize, c.nExpectPitch * c.nHeight);
        // A new surface is zero-filled, padding included.
        EXPECT_EQ(std::vector<uint8_t>(lock.pData, lock.pData + lock.nDataSize), std::vector<uint8_t>(lock.nDataSize, 0));
        surface->Unlock();

        // The description reports the pitch in use, not the 0 that was asked for.
        const SQxSurfaceDesc got = qxtest::DescOf(surface.Get());
        EXPECT_EQ(got.nPitch, c.nExpectPitch);
        EXPECT_EQ(got.eSurfaceFormat, c.eType);
        uint32_t nX = 0, nY = 0;
        surface->GetOffset(&nX, &nY);
        EXPECT_EQ(nX, 10u);
        EXPECT_EQ(nY, 20u);
    }
}

TEST_F(SurfacePoolTest, BadDescriptionsAreRefused)
{
    // The row in the pitch case needs 5 * 3 = 15 bytes, so 14 is one short. 65536 * 4 * 65536 is
    // 2^34, which would wrap to 0 in 32 bits and pass as a small size. The last case needs 2^31
    // bytes, which still fits an unsigned 32-bit value and is refused all the same.
    const SQxSurfaceDesc bad[] = {
        {0, 5, 0, keLdImage_Mono8, 0, 0},           // no width
        {5, 0, 0, keLdImage_Mono8, 0, 0},           // no height
        {5, 5, 0, 0, 0, 0},                         // no format
        {5, 5, 0, 8, 0, 0},                         // unknown format
        {5, 5, 14, keLdImage_BGR24, 0, 0},          // pitch below the row
        {65536, 65536, 0, keLdImage_BGRA32, 0, 0},  // 16 GiB: does not fit
        {0x80000000u, 1, 0, keLdImage_Mono8, 0, 0},
    };
    for (const SQxSurfaceDesc& d : bad) {
        QxRef<IQxSurface> surface;
        EXPECT_EQ(m_pool->RequestSurface(d, surface.Out()), QXLD_E_INVALID_ARG) << d.nFrameWidth << "x" << d.nFrameHeight;
        EXPECT_FALSE(surface);
    }
    const SQxSurfaceDesc good{4, 4, 0, keLdImage_Mono8, 0, 0};
    EXPECT_EQ(m_pool->RequestSurface(good, nullptr), QXLD_E_INVALID_ARG);
}

TEST_F(SurfacePoolTest, PoolHoldsItsMemoryPoolAndSurfacesOutliveBoth)
{
    // The pool made in SetUp already counts here, so the later checks compare with this value and
    // not with a fixed number.
    const int32_t nBefore = m_memPool->RefCount();
    QxRef<IQxSurfacePool> second;
    ASSERT_TRUE(QxCreateSurfacePool(m_memPool.Get(), second.Out()));
    EXPECT_EQ(m_memPool->RefCount(), nBefore + 1);
    QxRef<IQxRandomMemBlockPool> given;
    ASSERT_TRUE(second->GetMemPool(given.Out()));
    EXPECT_EQ(given.Get(), m_memPool.Get());
    // The reference handed out by GetMemPool must go as well before the count can return to
    // nBefore.
    given.Reset();
    second.Reset();
    EXPECT_EQ(m_memPool->RefCount(), nBefore);
    EXPECT_FALSE(QxCreateSurfacePool(nullptr, second.Out()));

    QxRef<IQxSurface> surface = qxtest::MakeFlat(m_pool.Get(), keLdImage_BGR24, 16, 8, {1, 2, 3});
    ASSERT_TRUE(surface);
    // 384 bytes of pixels are the lower bound; the check leaves room for a larger block.
    EXPECT_GE(m_memPool->Query(), 16u * 8 * 3);
    m_pool.Reset();
    m_memPool.Reset();
    // The block (and its bytes) stay with the surface.
    const qxtest::Rgb c = qxtest::PixelOf(surface.Get(), 15, 7);
    // Pixel (15, 7) is the last of the 16 x 8 picture, so this reads the far end of the block.
    // Different red and blue values would also reveal a swapped channel order.
    EXPECT_EQ(c.r, 1);
    EXPECT_EQ(c.b, 3);
}

TEST_F(SurfacePoolTest, StampsAndTagsTravelWithTheSurface)
{
    QxRef<IQxSurface> surface = qxtest::MakeFlat(m_pool.Get(), keLdImage_Mono8, 2, 2, {0, 0, 0});
    EXPECT_EQ(surface->GetFrameIndex(), 0u);
    EXPECT_EQ(surface->GetTag(0), 0u);
    // These values need all their bits: cut to 32 bits, the frame index would read back as 1 and
    // the time stamp as 0xFFFFFFFE.
    surface->SetFrameIndex(0x1'0000'0001ull);
    surface->SetTimeStamp(0xFFFF'FFFF'FFFF'FFFEull);
    surface->SetEncoderCount(0xFFFFFFFFu);
    surface->SetTag(0, 7);
    surface->SetTag(IQxSurface::kTagCount - 1, 9);
    surface->SetTag(IQxSurface::kTagCount, 11);  // ignored
    EXPECT_EQ(surface->GetFrameIndex(), 0x1'0000'0001ull);
    EXPECT_EQ(surface->GetTimeStamp(), 0xFFFF'FFFF'FFFF'FFFEull);
    EXPECT_EQ(surface->GetEncoderValue(), 0xFFFFFFFFu);
    EXPECT_EQ(surface->GetTag(0), 7u);
    EXPECT_EQ(surface->GetTag(IQxSurface::kTagCount - 1), 9u);
    // Reading one past the last tag gives 0, not the 11 that was passed to SetTag.
    EXPECT_EQ(surface->GetTag(IQxSurface::kTagCount), 0u);

    // Locks are counted; a stray Unlock does not unbalance them.
    surface->Unlock();
    // Two locks are held at once and must see the same bytes. The three Unlock calls that follow
    // are again one more than the locks taken.
    SQxSurfaceLock a{}, b{};
    ASSERT_TRUE(surface->Lock(&a));
    ASSERT_TRUE(surface->Lock(&b));
    EXPECT_EQ(a.pData, b.pData);
    surface->Unlock();
    surface->Unlock();
    surface->Unlock();
    EXPECT_FALSE(surface->Lock(nullptr));
    EXPECT_FALSE(surface->GetDesc(nullptr));
}

TEST_F(SurfacePoolTest, NullPoolGivesSurfacesWithMemoryOfTheirOwn)
{
    QxRef<IQxSurface> surface;
    // No pitch is given, so the rows are packed: 3 * 3 pixels of 3 bytes make the 27 checked
    // below.
    ASSERT_EQ(QxRequestSurface(nullptr, SQxSurfaceDesc{3, 3, 0, keLdImage_RGB24, 0, 0}, surface.Out()), QXLD_OK);
    SQxSurfaceLock lock{};
    ASSERT_TRUE(surface->Lock(&lock));
    EXPECT_EQ(lock.nDataSize, 27u);
    surface->Unlock();
    // The fixture's memory pool was not passed in, so it must have handed out nothing.
    EXPECT_EQ(m_memPool->Query(), 0u);
}

// A custom surface over a block holds the block, and only accepts pixels inside it.
class CustomSurfaceTest : public ::testing::Test {
protected:
    // Each byte of the block holds its own offset, so a value read through a surface tells where
    // in the block it came from.
    void SetUp() override
    {
        ASSERT_TRUE(QxCreateCustomMemBlock(100, m_block.Out()));
        SQxMemBlockInfo info{};
        ASSERT_TRUE(m_block->Lock(&info));
        // The address is used after Unlock by all the tests of this fixture, so it relies on the
        // bytes staying in place while the block lives.
        m_pData = info.pData;
        for (uint32_t i = 0; i < info.nLength; ++i) {
            m_pData[i] = static_cast<uint8_t>(i);
        }
        m_block->Unlock();
    }

    // Describes a packed picture starting nOffset bytes into the block. Nothing is checked here,
    // so tests can build records that are wrong on purpose or change single fields afterwards.
    SQxLdImageData Record(uint32_t nOffset, uint32_t nWidth, uint32_t nHeight, uint32_t eType, uint8_t nChannels) const
    {
        SQxLdImageData image{};
        image.pData = m_pData + nOffset;
        image.nWidth = nWidth;
        image.nHeight = nHeight;
        image.eImageType = eType;
        image.nChannels = nChannels;
        image.nBitsPerChannel = 8;
        image.nDataSize = nWidth * nHeight * nChannels;
        image.nOffsetX = 5;
        image.nOffsetY = 6;
        return image;
    }

    QxRef<IQxMemBlock> m_block;
    // A plain pointer that keeps nothing alive: it is valid only as long as someone holds a
    // reference to the block.
    uint8_t* m_pData = nullptr;
};

TEST_F(CustomSurfaceTest, ViewsThePixelsAndKeepsTheBlock)
{
    QxRef<IQxSurface> surface;
    ASSERT_TRUE(QxCreateCustomSurface(Record(10, 6, 5, keLdImage_Mono8, 1), m_block.Get(), surface.Out()));
    // One reference is the fixture's, the other the new surface's.
    EXPECT_EQ(m_block->RefCount(), 2);
    SQxSurfaceLock lock{};
    ASSERT_TRUE(surface->Lock(&lock));
    EXPECT_EQ(lock.pData, m_pData + 10);
    EXPECT_EQ(lock.nPitch, 6u);
    EXPECT_EQ(lock.nDataSize, 30u);
    // Index 7 in the view is byte 10 + 7 = 17 of the block, which holds 17. With a pitch of 6 it
    // is the second pixel of the second row.
    EXPECT_EQ(lock.pData[7], 17);
    surface->Unlock();
    const SQxSurfaceDesc desc = qxtest::DescOf(surface.Get());
    EXPECT_EQ(desc.nOriX, 5u);
    EXPECT_EQ(desc.nOriY, 6u);

    // Kept to read the count once the fixture's reference is gone. It may be used only until
    // surface.Reset() below, which drops the last reference.
    IQxMemBlock* pRaw = m_block.Get();
    m_block.Reset();
    EXPECT_EQ(pRaw->RefCount(), 1);  // the surface's reference only
    ASSERT_TRUE(surface->Lock(&lock));
    EXPECT_EQ(lock.pData[0], 10);  // still there
    surface->Unlock();
    surface.Reset();  // frees the block; ASan reports it otherwise
}

TEST_F(CustomSurfaceTest, RefusesRecordsThatDoNotAgreeOrLieOutsideTheBlock)
{
    struct Case {
        const char* szWhat;
        SQxLdImageData image;
    };
    // The first record covers bytes 80 to 104 of a 100-byte block. The second and third are
    // completed by index below, so their places in this list matter.
    std::vector<Case> cases = {
        {"ends past the block", Record(80, 5, 5, keLdImage_Mono8, 1)},
        {"starts before the block", Record(0, 2, 2, keLdImage_Mono8, 1)},
        {"channels disagree with format", Record(0, 4, 4, keLdImage_BGR24, 1)},
        {"unknown format", Record(0, 4, 4, 8, 1)},
        {"zero width", Record(0, 0, 4, keLdImage_Mono8, 1)},
    };
    cases[1].image.pData = m_pData - 1;
    // A 4 x 4 BGR24 picture needs 48 bytes, but one channel gave 16. With the size corrected, only
    // the channel count still disagrees.
    cases[2].image.nDataSize = 48;
    Case shortSize{"byte size below the picture", Record(0, 4, 4, keLdImage_Mono8, 1)};
    // The picture needs 4 * 4 = 16 bytes, so this is one too few.
    shortSize.image.nDataSize = 15;
    cases.push_back(shortSize);
    Case noPixels{"no pixels", Record(0, 4, 4, keLdImage_Mono8, 1)};
    noPixels.image.pData = nullptr;
    cases.push_back(noPixels);
    Case bits{"16 bits", Record(0, 4, 4, keLdImage_Mono8, 1)};
    bits.image.nBitsPerChannel = 16;
    cases.push_back(bits);

    for (const Case& c : cases) {
        QxRef<IQxSurface> surface;
        EXPECT_FALSE(QxCreateCustomSurface(c.image, m_block.Get(), surface.Out())) << c.szWhat;
        EXPECT_FALSE(surface) << c.szWhat;
    }
    // A refused record must not leave a reference on the block behind.
    EXPECT_EQ(m_block->RefCount(), 1);

    // Exactly filling the block is fine.
    QxRef<IQxSurface> surface;
    // 10 * 10 bytes from offset 0 end at byte 100, the limit itself, which guards against a bound
    // that is one too strict.
    EXPECT_TRUE(QxCreateCustomSurface(Record(0, 10, 10, keLdImage_Mono8, 1), m_block.Get(), surface.Out()));
}

TEST_F(CustomSurfaceTest, Surface2LdImagePointsIntoTheSurface)
{
    QxRef<IQxSurface> surface;
    ASSERT_TRUE(QxCreateCustomSurface(Record(4, 4, 3, keLdImage_BGR24, 3), m_block.Get(), surface.Out()));
    SQxLdImageData image{};
    // The fill makes any field the conversion does not write stand out; reserved[0] reads 0 below
    // only because it was cleared.
    std::memset(&image, 0xCC, sizeof(image));
    ASSERT_EQ(QxImageConvertUtils::Surface2LdImage(surface.Get(), &image), QXLD_OK);
    EXPECT_EQ(image.pData, m_pData + 4);
    EXPECT_EQ(image.nDataSize, 36u);
    EXPECT_EQ(image.nWidth, 4u);
    EXPECT_EQ(image.nHeight, 3u);
    EXPECT_EQ(image.nOffsetX, 5u);
    EXPECT_EQ(image.nOffsetY, 6u);
    EXPECT_EQ(image.eImageType, static_cast<uint32_t>(keLdImage_BGR24));
    EXPECT_EQ(image.nBitsPerChannel, 8);
    EXPECT_EQ(image.nChannels, 3);
    EXPECT_EQ(image.reserved[0], 0);

    EXPECT_EQ(QxImageConvertUtils::Surface2LdImage(nullptr, &image), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxImageConvertUtils::Surface2LdImage(surface.Get(), nullptr), QXLD_E_INVALID_ARG);

    // The record has no pitch, so a padded surface cannot be described by it.
    QxRef<IQxSurface> padded;
    // A row of 3 pixels with a pitch of 4 has one padding byte.
    ASSERT_EQ(QxRequestSurface(nullptr, SQxSurfaceDesc{3, 3, 4, keLdImage_Mono8, 0, 0}, padded.Out()), QXLD_OK);
    EXPECT_EQ(QxImageConvertUtils::Surface2LdImage(padded.Get(), &image), QXLD_E_NOT_SUPPORTED);

    // And back: LdImage2Surface copies the record into a surface of its own.
    ASSERT_EQ(QxImageConvertUtils::Surface2LdImage(surface.Get(), &image), QXLD_OK);
    QxRef<IQxSurface> copy;
    ASSERT_EQ(QxImageConvertUtils::LdImage2Surface(&image, nullptr, copy.Out()), QXLD_OK);
    SQxSurfaceLock lock{};
    ASSERT_TRUE(copy->Lock(&lock));
    // Another address with equal bytes shows a real copy and not a second view of the block.
    EXPECT_NE(lock.pData, image.pData);
    EXPECT_EQ(std::memcmp(lock.pData, image.pData, 36), 0);
    copy->Unlock();
    EXPECT_EQ(qxtest::DescOf(copy.Get()).nOriX, 5u);
    // One byte below the 36 the picture needs. copy still holds the earlier surface at this point,
    // and the failed call must leave it empty.
    image.nDataSize = 35;
    EXPECT_EQ(QxImageConvertUtils::LdImage2Surface(&image, nullptr, copy.Out()), QXLD_E_INVALID_ARG);
    EXPECT_FALSE(copy);
}

TEST(SurfaceCollection, KeepsReferencesUntilReplacedOrReleased)
{
    QxRef<IQxSurface> left, right;
    ASSERT_EQ(QxRequestSurface(nullptr, SQxSurfaceDesc{2, 2, 0, keLdImage_Mono8, 0, 0}, left.Out()), QXLD_OK);
    ASSERT_EQ(QxRequestSurface(nullptr, SQxSurfaceDesc{2, 2, 0, keLdImage_Mono8, 0, 0}, right.Out()), QXLD_OK);

    QxRef<IQxSurfaceCollection> collection;
    ASSERT_TRUE(QxCreateSurfaceCollection(collection.Out()));
    EXPECT_EQ(collection->GetCount(), 0u);

    // A null entry is allowed and counts as a slot, so the collection has 3 entries but only two
    // surfaces gain a reference.
    IQxSurface* arr[3] = {left.Get(), right.Get(), nullptr};
    ASSERT_TRUE(collection->SetSurfaces(arr, 3));
    EXPECT_EQ(collection->GetCount(), 3u);
    EXPECT_EQ(left->RefCount(), 2);
    EXPECT_EQ(right->RefCount(), 2);

    QxRef<IQxSurface> got;
    ASSERT_TRUE(collection->GetSurface(1, got.Out()));
    EXPECT_EQ(got.Get(), right.Get());
    // The local variable, the collection and got each hold one; GetSurface hands out a reference
    // of its own.
    EXPECT_EQ(right->RefCount(), 3);
    got.Reset();
    EXPECT_FALSE(collection->GetSurface(2, got.Out()));  // empty colour slot
    EXPECT_FALSE(got);
    // Index 3 lies past the last slot, unlike index 2, which exists but is empty. Both fail in the
    // same way.
    EXPECT_FALSE(collection->GetSurface(3, got.Out()));
    EXPECT_FALSE(collection->GetSurface(0, nullptr));

    // Refused sets leave the old one.
    EXPECT_FALSE(collection->SetSurfaces(nullptr, 1));
    // Every entry is left, so a refused set that had already taken references would show in the
    // count of left below.
    std::vector<IQxSurface*> tooMany(IQxSurfaceCollection::kMaxSurfaces + 1, left.Get());
    EXPECT_FALSE(collection->SetSurfaces(tooMany.data(), static_cast<uint32_t>(tooMany.size())));
    EXPECT_EQ(collection->GetCount(), 3u);
    EXPECT_EQ(left->RefCount(), 2);

    // Replacing drops the old references and takes the new ones.
    IQxSurface* arrNew[1] = {right.Get()};
    // right is in both the old and the new set, so it loses one reference and gains one and stays
    // at 2, while left falls back to the local variable's.
    ASSERT_TRUE(collection->SetSurfaces(arrNew, 1));
    EXPECT_EQ(left->RefCount(), 1);
    EXPECT_EQ(right->RefCount(), 2);

    // Releasing the collection drops what it still holds, with no need to empty it first.
    collection.Reset();
    EXPECT_EQ(right->RefCount(), 1);
}

}  // namespace
