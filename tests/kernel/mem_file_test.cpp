#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/mem_file.h"

namespace {

TEST(MemFile, ReadsWithinTheBufferAndFailsPastItsEnd)
{
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    CQxMemFile file(static_cast<const void*>(bytes), sizeof(bytes));
    uint8_t out[8] = {};
    uint32_t nCount = 4;
    EXPECT_FALSE(file.Read(out, nCount));  // not open yet
    EXPECT_EQ(nCount, 0u);

    ASSERT_TRUE(file.Open(CQxMemFile::keModeRead));
    EXPECT_EQ(file.GetFileSize(), 10u);
    nCount = 4;
    ASSERT_TRUE(file.Read(out, nCount));
    EXPECT_EQ(nCount, 4u);
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(file.GetPos(), 4u);

    // Asking for more than is left moves nothing and keeps the caller's value.
    std::memset(out, 0xEE, sizeof(out));
    nCount = 7;
    EXPECT_FALSE(file.Read(out, nCount));
    EXPECT_EQ(nCount, 0u);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(file.GetPos(), 4u);

    nCount = 6;
    ASSERT_TRUE(file.Read(out, nCount));
    EXPECT_EQ(out[5], 9);
    nCount = 1;
    EXPECT_FALSE(file.Read(out, nCount));
    nCount = 0;
    EXPECT_TRUE(file.Read(out, nCount));  // nothing asked, nothing missing
    nCount = 1;
    EXPECT_FALSE(file.Read(nullptr, nCount));

    EXPECT_TRUE(file.Seek(10));
    EXPECT_FALSE(file.Seek(11));
    EXPECT_EQ(file.GetPos(), 10u);
    ASSERT_TRUE(file.Seek(8));
    nCount = 2;
    ASSERT_TRUE(file.Read(out, nCount));
    EXPECT_EQ(out[0], 8);

    // A const buffer is never written.
    EXPECT_FALSE(file.Write(bytes, 1));
    EXPECT_FALSE(file.Open(CQxMemFile::keModeWrite));
    EXPECT_FALSE(file.Open(CQxMemFile::keModeWriteGrow));
    EXPECT_FALSE(file.Open(3));
    file.Close();
    nCount = 1;
    EXPECT_FALSE(file.Read(out, nCount));
}

TEST(MemFile, WritesInPlaceUntilTheBufferIsFull)
{
    uint8_t buffer[8] = {};
    CQxMemFile file(buffer, sizeof(buffer));
    EXPECT_FALSE(file.Write("ab", 2));  // not open
    ASSERT_TRUE(file.Open(CQxMemFile::keModeWrite));
    EXPECT_EQ(file.GetFileSize(), 0u);
    ASSERT_TRUE(file.Write("abcde", 5));
    EXPECT_EQ(file.GetPos(), 5u);
    EXPECT_EQ(file.GetFileSize(), 5u);
    EXPECT_FALSE(file.Write("wxyz", 4));  // 9 > 8: nothing written
    EXPECT_EQ(file.GetPos(), 5u);
    EXPECT_EQ(buffer[5], 0);
    ASSERT_TRUE(file.Write("xyz", 3));
    EXPECT_EQ(std::memcmp(buffer, "abcdexyz", 8), 0);
    EXPECT_FALSE(file.Write("!", 1));

    // Seeking back overwrites; the file size stays the highest position written.
    ASSERT_TRUE(file.Seek(1));
    ASSERT_TRUE(file.Write("B", 1));
    EXPECT_EQ(file.GetFileSize(), 8u);
    EXPECT_EQ(file.GetPos(), 2u);
    EXPECT_FALSE(file.Seek(9));
    EXPECT_EQ(file.GetBuffer(0), buffer);
    EXPECT_EQ(file.GetBuffer(7), buffer + 7);
    EXPECT_EQ(file.GetBuffer(8), nullptr);

    // Growing cannot move a caller's buffer.
    ASSERT_TRUE(file.Open(CQxMemFile::keModeWriteGrow));
    EXPECT_EQ(file.GetFileSize(), 0u);
    EXPECT_FALSE(file.Write("123456789", 9));
    EXPECT_TRUE(file.Write("12345678", 8));

    // Reading the caller's buffer sees all of it.
    ASSERT_TRUE(file.Open(CQxMemFile::keModeRead));
    EXPECT_EQ(file.GetFileSize(), 8u);
}

TEST(MemFile, OwnBufferGrowsAndReadsBackWhatWasWritten)
{
    CQxMemFile file(4);
    ASSERT_TRUE(file.Open(CQxMemFile::keModeWrite));
    EXPECT_TRUE(file.Write("abcd", 4));
    EXPECT_FALSE(file.Write("e", 1));  // in place: the capacity is the limit

    ASSERT_TRUE(file.Open(CQxMemFile::keModeWriteGrow));
    std::vector<uint8_t> vetData(10000);
    for (size_t i = 0; i < vetData.size(); ++i) {
        vetData[i] = static_cast<uint8_t>(i * 7);
    }
    for (size_t i = 0; i < vetData.size(); i += 100) {
        ASSERT_TRUE(file.Write(vetData.data() + i, 100));
    }
    EXPECT_EQ(file.GetFileSize(), 10000u);
    ASSERT_NE(file.GetBuffer(), nullptr);
    EXPECT_EQ(std::memcmp(file.GetBuffer(), vetData.data(), vetData.size()), 0);

    // Seeking past the end while growing leaves a gap the next write fills after.
    ASSERT_TRUE(file.Seek(20000));
    ASSERT_TRUE(file.Write("z", 1));
    EXPECT_EQ(file.GetFileSize(), 20001u);
    EXPECT_EQ(*file.GetBuffer(12000), 0);
    EXPECT_FALSE(file.Seek(CQxMemFile::kMaxSize + 1));

    ASSERT_TRUE(file.Open(CQxMemFile::keModeRead));
    EXPECT_EQ(file.GetFileSize(), 20001u);
    std::vector<uint8_t> vetBack(10000);
    uint32_t nCount = 10000;
    ASSERT_TRUE(file.Read(vetBack.data(), nCount));
    EXPECT_EQ(vetBack, vetData);
    ASSERT_TRUE(file.Seek(20000));
    uint8_t nLast = 0;
    nCount = 1;
    ASSERT_TRUE(file.Read(&nLast, nCount));
    EXPECT_EQ(nLast, 'z');
    nCount = 1;
    EXPECT_FALSE(file.Read(&nLast, nCount));
    EXPECT_FALSE(file.Write("x", 1));  // read mode

    // Clear empties the file for the next block; the buffer is kept.
    ASSERT_TRUE(file.Open(CQxMemFile::keModeWriteGrow));
    ASSERT_TRUE(file.Write("abc", 3));
    file.Clear();
    EXPECT_EQ(file.GetPos(), 0u);
    EXPECT_EQ(file.GetFileSize(), 0u);
    ASSERT_TRUE(file.Write("xy", 2));
    EXPECT_EQ(file.GetFileSize(), 2u);
    EXPECT_EQ(std::memcmp(file.GetBuffer(), "xyc", 3), 0);
}

// Typed reads hand back their status, so a decoder stops at a short packet instead of going
// on with the value it preset.
TEST(MemFile, TypedReadsAnswerWhetherTheValueWasThere)
{
    const uint8_t byPacket[] = {0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0xAA};
    CQxMemFile file(byPacket, sizeof(byPacket));
    ASSERT_TRUE(file.Open(CQxMemFile::keModeRead));
    int32_t nValue = -1;
    ASSERT_TRUE(MemFileRead(&file, &nValue));
    EXPECT_EQ(nValue, 0x04030201);
    double dValue = 0.0;
    ASSERT_TRUE(MemFileRead(&file, &dValue));
    EXPECT_EQ(dValue, 1.5);
    // One byte left: the read fails, keeps the preset value and the position.
    nValue = 77;
    EXPECT_FALSE(MemFileRead(&file, &nValue));
    EXPECT_EQ(nValue, 77);
    EXPECT_EQ(file.GetPos(), 12u);
    EXPECT_FALSE(MemFileRead(static_cast<CQxMemFile*>(nullptr), &nValue));
}

}  // namespace
