// Four heads of the simulated scene, each pushing a laser frame through the head's own frame
// assembly into a result block, fuse into one profile that matches the scene in the master
// head's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "fusion/mul_dev_laser_result.h"
#include "head/frames/frame_assembler.h"
#include "head/point_convert_param.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "qxld/qxld_points.h"
#include "sim/sim_frame_builder.h"

namespace fusion_scene_test {

// The object along the master's Y: a plane at z 1000 stepping down to 800 from Y 275 on.
constexpr float kStepY = 275.0f;
float SceneHeight(double dY)
{
    return dY >= kStepY ? 800.0f : 1000.0f;
}

// Heads 1..3 sit along the master's Y at these offsets and see the line along their own X at
// y 20; the master is turned, so it sees the line along its Y.
constexpr double kOffsets[4] = {0.0, 150.0, 300.0, 450.0};

class FusionScene : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QxCreateRandomMemPool(60.0, m_pool.Out()));
        m_layout.nFrameHeight = 2048;
        auto sp = std::make_shared<SQxPointConvertParam>();
        sp->ResetPointConvertParam();
        SQxSimScene scene;
        sp->SetQMatrix(scene.dQ);
        double dId[16];
        QxSetIdentityMatrix4(dId);
        sp->SetPreMatrix(dId);
        sp->SetConvertMatrix(dId);
        sp->SetPostMatrix(dId);
        m_param = sp;
    }

    // The result block of one head's frame of the scene.
    QxRef<IQxTrellonResultBlock> HeadBlock(int nHead)
    {
        SQxSimScene scene;
        scene.nPoints = 64;
        scene.fStepX = float(kStepY - kOffsets[nHead]);
        SQxSimLaserFrame f;
        f.nTimeStamp = 1000 + uint32_t(nHead);
        f.vetPoints = scene.LaserLine();
        if (nHead == 0) {
            for (SQxSimPoint& p : f.vetPoints) {
                std::swap(p.fX, p.fY);
                p.fX -= scene.fLineY;
            }
        }
        const std::vector<uint8_t> bytes = QxSimFrames::LaserFrame(f);
        QxRef<IQxMemBlock> frame;
        EXPECT_TRUE(QxCreateCustomMemBlock(uint32_t(bytes.size()), frame.Out()));
        SQxMemBlockInfo info{};
        EXPECT_TRUE(frame->Lock(&info));
        std::memcpy(info.pData, bytes.data(), bytes.size());
        frame->Unlock();
        SQxAssembledFrame assembled;
        EXPECT_EQ(QxAssembleLaserFrame(m_layout, frame.Get(), false, m_pool.Get(), nullptr, nullptr, &assembled), 0);
        SQxResultBlockContext c;
        c.pIPool = m_pool.Get();
        c.nCapacity = 4096;
        c.spParam = m_param;
        QxRef<IQxTrellonResultBlock> block;
        EXPECT_EQ(QxMakeResultBlock(m_layout, frame.Get(), assembled, c, block.Out()), 0);
        return block;
    }

    SQxHeadFrameLayout m_layout;
    std::shared_ptr<const SQxPointConvertParam> m_param;
    QxRef<IQxRandomMemBlockPool> m_pool;
};

TEST_F(FusionScene, FourHeadsFuseIntoTheSceneInTheMasterFrame)
{
    std::vector<QxRef<IQxTrellonResultBlock>> vetBlocks;
    std::vector<SQxBlockResultPair> vetPairs;
    // Listed out of Y order; the matrix offsets order them.
    for (int nHead : {2, 0, 3, 1}) {
        vetBlocks.push_back(HeadBlock(nHead));
        ASSERT_TRUE(vetBlocks.back());
        SQxBlockResultPair e;
        e.pIResultBlock = vetBlocks.back().Get();
        if (nHead != 0) {
            // Master x = head y - 20, master y = head x + offset, master z = head z.
            const double m[12] = {0, 1, 0, -20, 1, 0, 0, kOffsets[nHead], 0, 0, 1, 0};
            e.bUseConvertMatrix = true;
            std::memcpy(e.dConvertMatrix, m, sizeof(m));
        }
        vetPairs.push_back(e);
    }
    for (int nOverlay : {0, 1, 2}) {
        for (int t : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << "overlay " << nOverlay << ", type " << t);
            CQxTrellonDetectMulDevLaserResult* p = nullptr;
            ASSERT_TRUE(QxCreateTrellonDetectMulDevLaserResult(m_pool.Get(), vetPairs, true, false, nOverlay, &p));
            QxRef<CQxTrellonDetectMulDevLaserResult> result(p);
            int32_t n = 0;
            const void* p3 = result->Get3DResult(t, &n);
            ASSERT_GT(n, 64 * 3);
            ASSERT_LE(n, 64 * 4);
            double dLastY = -1e9;
            for (int i = 0; i < n; ++i) {
                double x;
                double y;
                double z;
                if (t == 0) {
                    const auto* r = static_cast<const SQxLd3DPosition*>(p3) + i;
                    x = r->dX, y = r->dY, z = r->dZ;
                } else {
                    const auto* r = reinterpret_cast<const uint8_t*>(p3) + size_t(i) * (t == 1 ? 12 : 16);
                    float f[3];
                    std::memcpy(f, r, sizeof(f));
                    x = f[0], y = f[1], z = f[2];
                }
                EXPECT_NEAR(x, 0.0, 5e-3) << i;
                EXPECT_NEAR(z, SceneHeight(y), 5e-3) << i << " y " << y;
                EXPECT_GE(y, dLastY - 5e-3) << i;
                dLastY = y;
            }
            const auto* pFirst = static_cast<const uint8_t*>(p3);
            double dFirstY = 0;
            if (t == 0) {
                dFirstY = static_cast<const SQxLd3DPosition*>(p3)->dY;
            } else {
                float f;
                std::memcpy(&f, pFirst + 4, sizeof(f));
                dFirstY = f;
            }
            EXPECT_NEAR(dFirstY, -100.0, 5e-3);
            EXPECT_NEAR(dLastY, 550.0, 5e-3);
            EXPECT_EQ(result->GetTimeStamp(), vetBlocks.back()->GetTimeStamp());
        }
    }
}

}  // namespace fusion_scene_test
