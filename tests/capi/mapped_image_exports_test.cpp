// Images of a simulated head mapped onto point lists through its Q matrix, through the C
// interface.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <qxld/qxld.h>

#include "capi/pointcloud_fixture.h"

namespace mapped_image_test {

class MappedImages : public qxpctest::PointCloudHeadTest {
protected:
    // A grey picture of the head's size whose pixel (c, r) is (c + 3 r) mod 251.
    void SetUp() override
    {
        qxpctest::PointCloudHeadTest::SetUp();
        m_vetPixels.resize(1280 * 1024);
        for (uint32_t r = 0; r < 1024; ++r) {
            for (uint32_t c = 0; c < 1280; ++c) {
                m_vetPixels[r * 1280 + c] = static_cast<uint8_t>((c + 3 * r) % 251);
            }
        }
        m_sImage = SQxLdImageData{m_vetPixels.data(), 1280 * 1024, 0, 0, 1280, 1024, keLdImage_Mono8, 8, 1, {}};
    }
    int Map(bool bRight, uint32_t eType, uint32_t nCount, const void* pList, bool bClip)
    {
        return QxLd_GetMappedLRImageAndPointCloud(m_hHead, bRight, &m_sImage, eType, nCount, pList, bClip, &m_pOut,
                                                  &m_nOutCount, &m_pOutList);
    }
    void TearDown() override
    {
        QxLd_ReleaseImageAndPointCloudMappedResult(&m_pOut, &m_pOutList);
        qxpctest::PointCloudHeadTest::TearDown();
    }

    std::vector<uint8_t> m_vetPixels;
    SQxLdImageData m_sImage{};
    SQxLdImageData* m_pOut = nullptr;
    uint32_t m_nOutCount = 0;
    void* m_pOutList = nullptr;
};

// (0, 0, 1000) is seen at left (640, 512), right (540, 512); (-100, -100, 1000) at left
// (540, 412), right (440, 412); (1000, 0, 1000) at left column 1640, right 1540: outside.
const SQxLd3DPointFColor kPoints[3] = {{0, 0, 1000, 11}, {1000, 0, 1000, 22}, {-100, -100, 1000, 33}};

TEST_F(MappedImages, PointsInsideTheLeftImageInTheirOrder)
{
    ASSERT_EQ(Map(false, 3, 3, kPoints, false), 0);
    ASSERT_EQ(m_nOutCount, 2u);
    const auto* pSel = static_cast<const SQxLd3DPointFColor*>(m_pOutList);
    EXPECT_EQ(pSel[0].nColor, 11u);
    EXPECT_EQ(pSel[1].nColor, 33u);
    ASSERT_NE(m_pOut, nullptr);
    EXPECT_EQ(m_pOut->nWidth, 1280u);
    EXPECT_EQ(m_pOut->nHeight, 1024u);
    ASSERT_EQ(m_pOut->nDataSize, 1280u * 1024);
    EXPECT_EQ(std::memcmp(m_pOut->pData, m_vetPixels.data(), m_vetPixels.size()), 0);
}

TEST_F(MappedImages, OutputFlagClipsToThePointsBox)
{
    ASSERT_EQ(Map(false, 3, 3, kPoints, true), 0);
    ASSERT_NE(m_pOut, nullptr);
    EXPECT_EQ(m_pOut->nWidth, 101u);   // columns 540..640
    EXPECT_EQ(m_pOut->nHeight, 101u);  // rows 412..512
    EXPECT_EQ(m_pOut->nOffsetX, 540u);
    EXPECT_EQ(m_pOut->nOffsetY, 412u);
    EXPECT_EQ(m_pOut->pData[0], m_vetPixels[412 * 1280 + 540]);
    EXPECT_EQ(m_pOut->pData[100 * 101 + 100], m_vetPixels[512 * 1280 + 640]);
    QxLd_ReleaseImageAndPointCloudMappedResult(&m_pOut, &m_pOutList);
    // The right image: the same two points, 100 columns further left.
    ASSERT_EQ(Map(true, 3, 3, kPoints, true), 0);
    EXPECT_EQ(m_nOutCount, 2u);
    EXPECT_EQ(m_pOut->nOffsetX, 440u);
}

TEST_F(MappedImages, OddWidthImageIsNotSheared)
{
    // Three RGB pixels a row (9 bytes, padded to 12 inside the surface), no point inside.
    std::vector<uint8_t> vet(9 * 4);
    for (size_t i = 0; i < vet.size(); ++i) {
        vet[i] = static_cast<uint8_t>(i + 1);
    }
    m_sImage = SQxLdImageData{vet.data(), 36, 0, 0, 3, 4, keLdImage_RGB24, 8, 3, {}};
    ASSERT_EQ(Map(false, 1, 1, kPoints, false), 0);
    EXPECT_EQ(m_nOutCount, 0u);
    EXPECT_EQ(m_pOutList, nullptr);
    ASSERT_NE(m_pOut, nullptr);
    ASSERT_EQ(m_pOut->nDataSize, 36u);
    EXPECT_EQ(std::memcmp(m_pOut->pData, vet.data(), 36), 0);
    // Either release frees a mapped image.
    EXPECT_EQ(QxLd_ReleaseImage(&m_pOut), 0);
}

TEST_F(MappedImages, ShortHostBufferIsReadOnlyAsFarAsItGoes)
{
    // The record claims 1280 x 1024 but holds two rows: the rest of the surface stays zero.
    m_sImage.nDataSize = 2 * 1280;
    ASSERT_EQ(Map(false, 3, 3, kPoints, false), 0);
    ASSERT_NE(m_pOut, nullptr);
    EXPECT_EQ(m_pOut->pData[1281], m_vetPixels[1281]);
    EXPECT_EQ(m_pOut->pData[2 * 1280 + 5], 0);
}

TEST_F(MappedImages, RefusalsAndWhatTheyWrite)
{
    m_pOut = reinterpret_cast<SQxLdImageData*>(0x10);
    m_nOutCount = 5;
    m_pOutList = reinterpret_cast<void*>(0x20);
    EXPECT_EQ(QxLd_GetMappedLRImageAndPointCloud(nullptr, false, &m_sImage, 1, 3, kPoints, false, &m_pOut,
                                                 &m_nOutCount, &m_pOutList),
              -79995);
    EXPECT_EQ(m_nOutCount, 5u);  // nothing written
    EXPECT_EQ(Map(false, 7, 3, kPoints, false), -99994);
    EXPECT_EQ(m_pOut, nullptr);
    EXPECT_EQ(m_nOutCount, 0u);
    EXPECT_EQ(m_pOutList, nullptr);
    EXPECT_EQ(Map(false, 1, 3, kPoints, false), 0);
    // Releasing with a null image pointer frees the list.
    ASSERT_NE(m_pOutList, nullptr);
    EXPECT_EQ(QxLd_ReleaseImageAndPointCloudMappedResult(nullptr, &m_pOutList), 0);
    EXPECT_EQ(m_pOutList, nullptr);
    EXPECT_EQ(QxLd_ReleaseImageAndPointCloudMappedResult(&m_pOut, nullptr), 0);
    EXPECT_EQ(m_pOut, nullptr);
    EXPECT_EQ(QxLd_GetMappedLRImageAndPointCloud(reinterpret_cast<void*>(0x99), false, &m_sImage, 1, 3, kPoints, false,
                                                 &m_pOut, &m_nOutCount, &m_pOutList),
              -79962);
    QxLd_ReleaseImageAndPointCloudMappedResult(&m_pOut, &m_pOutList);
    QxLd_Destroy();
    m_nOutCount = 5;
    EXPECT_EQ(Map(false, 1, 3, kPoints, false), -60000);
    EXPECT_EQ(m_nOutCount, 0u);
    EXPECT_EQ(QxLd_ReleaseImageAndPointCloudMappedResult(&m_pOut, &m_pOutList), -60000);
}

}  // namespace mapped_image_test
