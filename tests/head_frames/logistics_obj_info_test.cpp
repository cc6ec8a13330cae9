/*
 * Checks the block that passes on an object information message: a count of objects and the raw
 * body behind the first four bytes. A short body is handed out with zeros after it up to 1024
 * bytes, while a longer one is read in place, so the block has to keep the message alive. Messages
 * that end before the count is complete are refused at creation.
 */
#include <gtest/gtest.h>

#include "frames_test_util.h"
#include "head/frames/logistics_obj_info_data_block.h"
#include "head/wire_bytes.h"
#include "sim/sim_logistics.h"
#include "support/log_capture.h"

namespace {

using qxtest::BlockOf;

TEST(LogisticsObjInfoDataBlock, HandsOnTheBodyWithItsCount)
{
    const std::vector<SQxSimParcel> vetParcels = {{0, 10, 0, 10, 5, 1.0f}, {20, 30, 0, 10, 7, 1.0f}};
    const std::vector<uint8_t> vetMessage = QxSimObjInfoMessage(vetParcels);
    QxRef<IQxLogisticsObjInfoDataBlock> block;
    ASSERT_TRUE(QxCreateLogisticsObjInfoDataBlock(BlockOf(vetMessage).Get(), block.Out()));
    EXPECT_EQ(block->GetObjCount(), 2u);
    int nConstant = 0;
    const uint8_t* pBody = block->GetObjInfo(&nConstant);
    // The reported size is a fixed 1024 however short the body is, which is why the zeros behind a
    // short body matter: a reader may use all of it.
    EXPECT_EQ(nConstant, 1024);
    ASSERT_NE(pBody, nullptr);
    EXPECT_EQ(block->GetObjInfo(nullptr), pBody);
    // The body is the message from byte 4 on, count first; beyond it zeros up to 1024 bytes.
    EXPECT_TRUE(std::equal(vetMessage.begin() + 4, vetMessage.end(), pBody));
    for (size_t i = vetMessage.size() - 4; i < 1024; ++i) {
        ASSERT_EQ(pBody[i], 0) << i;
    }
}

TEST(LogisticsObjInfoDataBlock, LongBodyStaysInTheMessage)
{
    std::vector<SQxSimParcel> vetParcels(100);
    const std::vector<uint8_t> vetMessage = QxSimObjInfoMessage(vetParcels);
    // Guards the premise of the test: the body must exceed 1024 bytes to be handed out in place.
    ASSERT_GT(vetMessage.size(), 4u + 1024u);
    QxRef<IQxMemBlock> message = BlockOf(vetMessage);
    QxRef<IQxLogisticsObjInfoDataBlock> block;
    ASSERT_TRUE(QxCreateLogisticsObjInfoDataBlock(message.Get(), block.Out()));
    SQxMemBlockInfo s{};
    ASSERT_TRUE(message->Lock(&s));
    // Equal addresses prove that the long body was not copied.
    EXPECT_EQ(block->GetObjInfo(nullptr), s.pData + 4);
    message->Unlock();
    EXPECT_EQ(block->GetObjCount(), 100u);
    // The block holds the message: it outlives the caller's reference.
    message.Reset();
    EXPECT_EQ(QxWire::GetU16LE(block->GetObjInfo(nullptr)), 100);
}

TEST(LogisticsObjInfoDataBlock, RefusesMessagesWithoutACount)
{
    const std::vector<uint8_t> vetFull = QxSimObjInfoMessage({SQxSimParcel{}});
    // The count occupies bytes 4 and 5, so a length of 5 holds half of it and must be refused like
    // 0 and 4.
    for (size_t n : {size_t{0}, size_t{4}, size_t{5}}) {
        SCOPED_TRACE(n);
        qxtest::LogCapture log;
        QxRef<IQxLogisticsObjInfoDataBlock> block;
        EXPECT_FALSE(QxCreateLogisticsObjInfoDataBlock(
            BlockOf(std::vector<uint8_t>(vetFull.begin(), vetFull.begin() + n)).Get(), block.Out()));
        EXPECT_EQ(block.Get(), nullptr);
        EXPECT_EQ(log.Count("has no count"), 1);
    }
    QxRef<IQxLogisticsObjInfoDataBlock> block;
    EXPECT_FALSE(QxCreateLogisticsObjInfoDataBlock(nullptr, block.Out()));
    EXPECT_EQ(block.Get(), nullptr);

    // Six bytes are enough: a count of zero objects.
    std::vector<uint8_t> vetSix(vetFull.begin(), vetFull.begin() + 6);
    // The message was built with one parcel, so its count is overwritten with zero to match the
    // missing object data.
    QxWire::PutU16LE(vetSix.data() + 4, 0);
    ASSERT_TRUE(QxCreateLogisticsObjInfoDataBlock(BlockOf(vetSix).Get(), block.Out()));
    EXPECT_EQ(block->GetObjCount(), 0u);
}

}  // namespace
