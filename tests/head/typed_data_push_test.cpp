// Typed data a logistics or infrared-mark head pushes, carried over the command channel and
// made into data blocks from the views the transport hands on.
#include <gtest/gtest.h>

#include "head/frames/logistics_addition_data.h"
#include "head/frames/logistics_laser_data_block.h"
#include "head/frames/logistics_obj_info_data_block.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_random_mem_pool.h"
#include "head_fixture.h"
#include "sim/sim_logistics.h"
#include "sim/sim_marks.h"

namespace {

// Keeps the view of every typed push, as the device's push path queues it.
class KeepingCallBack : public IQxXilinxDeviceTCPTransferCallBack {
public:
    // Gives back the references taken in OnRecvPacket, so pointers obtained from View are valid
    // only while this object lives.
    ~KeepingCallBack() { SafeReleaseAll(m_vetViews); }
    int OnRecvPacket(const SQxXilinxCmdPacket* pPacket, IQxMemBlock* pIView) override
    {
        if (pPacket->nCommand == keXilinxCmd_TypedPush) {
            // The view is kept beyond this call, so it needs a reference of its own. Packets of
            // other commands are not kept, which lets the test wait for an exact count.
            pIView->AddRef();
            std::lock_guard<std::mutex> g(m_oLock);
            m_vetViews.push_back(pIView);
        }
        return 0;
    }
    int OnStatusNotify(uint32_t) override { return 0; }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(m_oLock);
        return m_vetViews.size();
    }
    // Returns a borrowed pointer without adding a reference. An index not yet received makes at()
    // throw, so wait on Count first.
    IQxMemBlock* View(size_t i)
    {
        std::lock_guard<std::mutex> g(m_oLock);
        return m_vetViews.at(i);
    }

private:
    std::mutex m_oLock;
    std::vector<IQxMemBlock*> m_vetViews;
};

class TypedDataPush : public qxtest::SimHeadTest {};

TEST_F(TypedDataPush, LogisticsAndMarkMessagesBecomeBlocks)
{
    KeepingCallBack oCallBack;
    Connect(&oCallBack);
    // Set after connecting and before the first push, so all four messages are sent under it.
    m_pHead->Faults().SetChunking(7);

    const SQxSimBelt sBelt;
    const std::vector<SQxSimParcel> vetParcels = {{0, 60, -40, 20, 30, 0.9f}, {80, 100, 0, 20, 10, 0.5f}};
    SQxSimLogisticsLine sLine;
    sLine.vetPoints = QxSimProfileAt(90, vetParcels, sBelt);
    m_pHead->Push(keXilinxCmd_TypedPush, QxSimBoxRecordsMessage(5, vetParcels, sBelt));
    m_pHead->Push(keXilinxCmd_TypedPush, QxSimObjInfoMessage(vetParcels));
    m_pHead->Push(keXilinxCmd_TypedPush, QxSimLogisticsLaserFrame(sLine, {}));
    m_pHead->Push(keXilinxCmd_TypedPush, QxSimMarkMessage({{4, 1.5f, 2.5f, 700}}));
    // The indexes used below follow the push order: 0 box records, 1 object info, 2 the laser
    // frame, 3 the marks. All four must be there before the first View call.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return oCallBack.Count() == 4; }, std::chrono::milliseconds(2000)));

    QxRef<IQxLogisticsAdditionData> boxes;
    ASSERT_TRUE(QxCreateLogisticsAdditionData(false, oCallBack.View(0), boxes.Out()));
    int nCount = 0;
    const SQxLogisticsObjInfo* pBoxes = boxes->GetBoxRecords(&nCount);
    ASSERT_EQ(nCount, 2);
    // 10 is the fifth value of the second parcel above, so the records must keep the order of the
    // parcels.
    EXPECT_FLOAT_EQ(pBoxes[1].fBoxValue2, 10.0f);
    EXPECT_EQ(pBoxes[1].nPointCount, QxSimParcelTopPoints(vetParcels[1], sBelt, 20).size());

    QxRef<IQxLogisticsObjInfoDataBlock> info;
    ASSERT_TRUE(QxCreateLogisticsObjInfoDataBlock(oCallBack.View(1), info.Out()));
    EXPECT_EQ(info->GetObjCount(), 2u);

    // Point buffers come from the device's kind of pool: views carved at any offset.
    QxRef<IQxRandomMemBlockPool> pool;
    ASSERT_TRUE(QxCreateXilinxRandomMemPool(m_pPool.Get(), pool.Out()));
    QxRef<IQxMemBlock> odd;
    // Held until the test ends, so that the point buffer requested afterwards need not begin at an
    // aligned offset. Releasing it early could hide a fault that appears only at odd addresses.
    ASSERT_TRUE(pool->RequestBlock(3, odd.Out()));
    QxRef<IQxLogisticsLaserDataBlock> laser;
    ASSERT_TRUE(QxCreateLogisticsLaserDataBlock(pool.Get(), oCallBack.View(2), 0, 0, 0, 5, true, false, 256, 104,
                                                laser.Out()));
    const SQxLd3DPosition* pPoints = laser->Get3DPoints(&nCount);
    // Must be an ASSERT: the loop indexes the source points by this count and would run past them
    // if the block reported more.
    ASSERT_EQ(nCount, static_cast<int>(sLine.vetPoints.size()));
    for (int k = 0; k < nCount; ++k) {
        EXPECT_DOUBLE_EQ(pPoints[k].dZ, sLine.vetPoints[k].dZ);
        EXPECT_EQ(laser->GetPointValues(nullptr)[k], sLine.vetPoints[k].nValue);
    }

    SQxMemBlockInfo s{};
    IQxMemBlock* pIMarks = oCallBack.View(3);
    ASSERT_TRUE(pIMarks->Lock(&s));
    ASSERT_EQ(QxWire::GetU32LE(s.pData), kSimPushInfraredMark);
    QxRef<IQxXilinxInfraredMarkDataBlock> marks;
    // The first four bytes are the message type checked above, so the parser gets the data behind
    // them and a length shorter by 4. EXPECT lets a failed parse still reach the Unlock; the
    // ASSERT on marks after it then stops the test.
    EXPECT_TRUE(QxCreateXilinxInfraredMarkDataBlock(s.pData + 4, static_cast<int>(s.nLength - 4), marks.Out()));
    pIMarks->Unlock();
    ASSERT_TRUE(marks);
    // Read after the Unlock, so the parsed block must not depend on the lock still being held.
    const SQxCircleMarkPosInfo* pMark = marks->GetMarkObjects(&nCount);
    ASSERT_EQ(nCount, 1);
    // The pushed mark was {4, 1.5, 2.5, 700}: its first value returns as the sequence number and
    // its last as dZ. An exact comparison works because 700 has an exact floating-point form.
    EXPECT_EQ(pMark->nSequenceID, 4);
    EXPECT_EQ(pMark->dZ, 700.0);
    m_pExec.Reset();  // no callback after oCallBack is gone
}

}  // namespace
