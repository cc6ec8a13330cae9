// A map result's records as the host receives them: counted by whole records of the type.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "pointcloud/point_map_selection.h"
#include "pointcloud/point_records.h"

namespace mapped_records_test {

TEST(MappedRecords, CountIsTheBlockLengthInWholeRecordsOfTheType)
{
    QxRef<IQxMemBlock> block;
    ASSERT_TRUE(QxCreateCustomMemBlock(120, block.Out()));
    SQxMemBlockInfo sInfo{};
    ASSERT_TRUE(block->Lock(&sInfo));
    for (uint32_t i = 0; i < 120; ++i) {
        sInfo.pData[i] = static_cast<uint8_t>(i);
    }
    block->Unlock();
    const struct {
        uint32_t eType;
        uint32_t nCount;
    } kCases[] = {{1, 10}, {2, 7}, {3, 7}, {0, 3}, {6, 3}};
    for (const auto& c : kCases) {
        uint8_t* pList = nullptr;
        uint32_t nCount = 99;
        ASSERT_TRUE(QxCopyMappedRecords(block.Get(), QxPointCloud::RecordSize(c.eType), &pList, &nCount));
        EXPECT_EQ(nCount, c.nCount) << "type " << c.eType;
        ASSERT_NE(pList, nullptr);
        EXPECT_EQ(pList[119], 119);  // the whole block is copied, its tail included
        delete[] pList;
    }
    // No block (nothing selected): no list and no point.
    uint8_t* pList = reinterpret_cast<uint8_t*>(0x10);
    uint32_t nCount = 99;
    ASSERT_TRUE(QxCopyMappedRecords(nullptr, 12, &pList, &nCount));
    EXPECT_EQ(pList, nullptr);
    EXPECT_EQ(nCount, 0u);
}

}  // namespace mapped_records_test
