// A head device opened against the simulated head turns the head's laser frames into result
// blocks with its own layout values, counters and parameter versions.
#include <gtest/gtest.h>

#include "head/device_fixture.h"
#include "sim/sim_frame_builder.h"

namespace {

class DeviceFrames : public qxtest::DeviceTest {
protected:
    CQxXilinxTrellonDevice* OpenDevice()
    {
        CQxXilinxTrellonDevice* p = MakeDevice();
        SQxDeviceOpenParam sParam{};
        EXPECT_EQ(p->Open(&sParam), 0);
        // The calibration this scene is seen through.
        p->_FrameParam()->SetQMatrix(m_scene.dQ);
        double dId[16];
        QxSetIdentityMatrix4(dId);
        p->_FrameParam()->SetPreMatrix(dId);
        p->_FrameParam()->SetConvertMatrix(dId);
        return p;
    }

    IQxMemBlock* FrameBlock(const SQxSimLaserFrame& f)
    {
        const std::vector<uint8_t> bytes = QxSimFrames::LaserFrame(f);
        IQxMemBlock* pI = nullptr;
        EXPECT_TRUE(QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), &pI));
        SQxMemBlockInfo info{};
        pI->Lock(&info);
        std::memcpy(info.pData, bytes.data(), bytes.size());
        pI->Unlock();
        return pI;
    }

    SQxSimScene m_scene;
};

TEST_F(DeviceFrames, LaserFrameOfTheHeadBecomesABlockOfTheScene)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    SQxSimLaserFrame f;
    f.sLeft = {16, 8, 100, 200, false, 1};
    f.sRight = {16, 8, 90, 200, false, 50};
    f.vetPoints = m_scene.LaserLine();
    f.nFrameWord = 9;
    f.nFlagWord = 33;
    f.bLongLayout = p->_FrameLayout().LongLayout();
    IQxMemBlock* pIFrame = FrameBlock(f);
    IQxTrellonResultBlock* pIBlock = nullptr;
    ASSERT_EQ(p->_CreateResultBlock(false, pIFrame, false, &pIBlock), 0);
    pIFrame->Release();
    EXPECT_EQ(pIBlock->GetRawFrameIndex(), 9u);
    EXPECT_EQ(pIBlock->GetEncoderValue(), 33u);
    EXPECT_EQ(pIBlock->GetRawTimeStamp(), f.nTimeStamp);
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    ASSERT_TRUE(pIBlock->GetLRSurface(&pILeft, &pIRight));
    pILeft->Release();
    pIRight->Release();
    int n = 0;
    auto* pts = static_cast<const SQxLd3DPointDColor*>(pIBlock->Get3DPoints(keResultDataType_PointDColor, &n));
    ASSERT_EQ(n, int(m_scene.nPoints));
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(pts[i].dZ, m_scene.HeightAt(f.vetPoints[size_t(i)].fX), 1e-4);
        EXPECT_EQ(pts[i].nColor, uint32_t(i) & 0xFFu);  // grey heads carry the grey value
    }

    // A frame cut short is refused with its code, and the device goes on.
    std::vector<uint8_t> cut = QxSimFrames::LaserFrame(f);
    cut.resize(cut.size() / 2);
    IQxMemBlock* pICut = nullptr;
    ASSERT_TRUE(QxCreateCustomMemBlock(static_cast<uint32_t>(cut.size()), &pICut));
    SQxMemBlockInfo info{};
    pICut->Lock(&info);
    std::memcpy(info.pData, cut.data(), cut.size());
    pICut->Unlock();
    IQxTrellonResultBlock* pINone = nullptr;
    EXPECT_EQ(p->_CreateResultBlock(false, pICut, false, &pINone), -79926);
    EXPECT_EQ(pINone, nullptr);
    pICut->Release();
    pIBlock->Release();
}

// A block made before a parameter change, or kept after the device is gone, converts with
// the parameters in force when it was made.
TEST_F(DeviceFrames, BlocksKeepTheirParameterVersion)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    SQxSimLaserFrame f;
    f.vetPoints = m_scene.LaserLine();
    f.bLongLayout = p->_FrameLayout().LongLayout();
    IQxMemBlock* pIFrame = FrameBlock(f);
    IQxTrellonResultBlock* pIOld = nullptr;
    ASSERT_EQ(p->_CreateResultBlock(false, pIFrame, false, &pIOld), 0);
    auto spFirst = p->_FrameParamVersion();
    EXPECT_EQ(p->_FrameParamVersion(), spFirst);  // unchanged: the same version

    double m[16];
    QxSetIdentityMatrix4(m);
    m[11] = 50.0;  // a restart brings another convert matrix
    p->_FrameParam()->SetConvertMatrix(m);
    IQxTrellonResultBlock* pINew = nullptr;
    ASSERT_EQ(p->_CreateResultBlock(false, pIFrame, false, &pINew), 0);
    EXPECT_NE(p->_FrameParamVersion(), spFirst);
    spFirst.reset();
    pIFrame->Release();
    m_pDevice.Reset();  // the device is closed and gone

    int n = 0;
    auto* a = static_cast<const SQxLd3DPointF*>(pIOld->Get3DPoints(keResultDataType_PointF, &n));
    ASSERT_EQ(n, int(m_scene.nPoints));
    EXPECT_FLOAT_EQ(a[0].fZ, m_scene.fPlaneZ);
    auto* b = static_cast<const SQxLd3DPointF*>(pINew->Get3DPoints(keResultDataType_PointF, &n));
    ASSERT_EQ(n, int(m_scene.nPoints));
    EXPECT_FLOAT_EQ(b[0].fZ, m_scene.fPlaneZ + 50.0f);
    pIOld->Release();
    pINew->Release();
}

}  // namespace
