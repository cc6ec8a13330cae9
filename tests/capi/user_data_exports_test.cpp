// User area, custom data, the multi-device record and the raw profile blocks through the C
// interface: the frames' check orders and miss codes, the bytes at the simulated head, and the
// limits that keep requests from reaching it.
#include "capi/row_table.h"
#include "head/mul_dev_product_record.h"
#include "sim/sim_head_group.h"
#include "sim/sim_profiles.h"

namespace user_data_test {

using qxrows::Scratch;

using FnArea = int (*)(void*, unsigned, void*, unsigned);
using FnBlock = int (*)(void*, int, void*, int);
using FnHeadBlock = int (*)(void*, void*, int);
using FnIntOut = int (*)(void*, int*);

// Data-area address, read with bDataArea set; the profile addresses below are head memory and are
// translated first.
constexpr uint32_t kUserArea = 0x40041C00;
constexpr uint32_t kUserAreaSize = 0x20000;
// Slot n starts at kProfileBase + n * kProfileStep, so slot 9 is at 0x400200 + 0x900000 =
// 0xD00200. The head block at 0xE00200 sits where a slot 10 would begin.
constexpr uint32_t kProfileBase = 0x400200;
constexpr uint32_t kProfileStep = 0x100000;
constexpr uint32_t kProfileHead = 0xE00200;
// Half of kProfileStep, so a full block ends well before the next slot starts.
constexpr int kBlockMax = 0x80000;

// A row's first three codes are the answers without an SDK, for a null handle and for a handle
// that finds no suitable device. For the user area the last two are the same, -79995, while the
// tables below use -80000 for a miss. The values after the function type are the arguments passed
// after the handle.
const std::vector<qxrows::SRow> kUserAreaRows = {
    QXROW(QxLd_WriteUserData, Result, -60000, -79995, -79995, 0, FnArea, 0u, Scratch(0), 4u),
    QXROW(QxLd_ReadUserData, Result, -60000, -79995, -79995, 0, FnArea, 0u, Scratch(0), 4u),
};
// Any device: only an unknown handle misses (-80000).
const std::vector<qxrows::SRow> kCustomRows = {
    QXROW(QxLd_WriteCustomData, Result, -60000, -79995, -80000, 0, int (*)(void*, const void*, unsigned), Scratch(0),
          4u),
    QXROW(QxLd_ReadCustomData, Result, -60000, -79995, -80000, 0, int (*)(void*, void*, unsigned*), Scratch(0),
          reinterpret_cast<unsigned*>(Scratch(1))),
};
// No SDK or null-handle test: -80000 for everything that names no device.
const std::vector<qxrows::SRow> kMultiDevRows = {
    QXROW(QxLd_WriteMultiDevData, Result, -80000, -80000, -80000, 0, int (*)(void*, int, const void*, const void*), 1,
          Scratch(0), Scratch(1)),
    QXROW(QxLd_WriteMultiDevOrder, Result, -80000, -80000, -80000, 0, int (*)(void*, int), 1),
    QXROW(QxLd_ReadMultiDevData, Result, -80000, -80000, -80000, 0, int (*)(void*, int*, void*, void*),
          reinterpret_cast<int*>(Scratch(2)), Scratch(0), Scratch(1)),
    QXROW(QxLd_ReadMultiDevOrder, Result, -80000, -80000, -80000, 0, FnIntOut, reinterpret_cast<int*>(Scratch(2))),
};
// The raw profile blocks: built-in heads only, the others miss with -80000.
const std::vector<qxrows::SRow> kProfileRows = {
    QXROW(QxLd_QueryUserProfileCount, Result, -60000, -79995, -80000, 0, FnIntOut, reinterpret_cast<int*>(Scratch(2))),
    QXROW(QxLd_QueryUserProfileMaxLength, Result, -60000, -79995, -80000, 0, FnIntOut,
          reinterpret_cast<int*>(Scratch(2))),
    QXROW(QxLd_ReadUserProfile, Result, -60000, -79995, -80000, 0, FnBlock, 0, Scratch(0), 16),
    QXROW(QxLd_WriteUserProfile, Result, -60000, -79995, -80000, 0, FnBlock, 0, Scratch(0), 16),
    QXROW(QxLd_ReadUseProfileHeadBlock, Result, -60000, -79995, -80000, 0, FnHeadBlock, Scratch(0), 16),
    QXROW(QxLd_WriteUseProfileHeadBlock, Result, -60000, -79995, -80000, 0, FnHeadBlock, Scratch(0), 16),
};

// Adds to the shared fixture a way to count transfers, a look at the simulator's stored bytes that
// bypasses the exports, and test data in which displaced pieces show up.
class UserDataExports : public qxadv::AdvancedExportTest {
protected:
    // Only commands 13 and 14 count, so other traffic to the head does not upset the tests that
    // demand zero transfers.
    size_t DataAreaRequests()
    {
        size_t n = 0;
        for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
            n += r.nCommand == 13 || r.nCommand == 14 ? 1 : 0;
        }
        return n;
    }
    // Bytes of head memory (the profiles' addresses) or, with bDataArea, of a data area.
    std::vector<uint8_t> Flash(uint32_t nAddress, uint32_t nLength, bool bDataArea = false)
    {
        std::vector<uint8_t> vet(nLength);
        // A data-area address is used as it is, while a head memory address goes through
        // QxSimHeadMemory first. Passing the wrong bDataArea would compare bytes from another
        // place.
        m_pHead->Flash().Read(bDataArea ? nAddress : QxSimHeadMemory(nAddress), vet.data(), nLength);
        return vet;
    }
    // i * 13 alone repeats every 256 bytes; the i >> 9 term adds one for each further 512 bytes,
    // so equal positions in different pieces differ. With seed 3, byte 0 is 3, byte 1 is 16, byte
    // 512 is 4 and byte 0x8000 is 67, which exposes swapped or repeated 0x8000 pieces.
    static std::vector<uint8_t> Pattern(size_t n, uint8_t bySeed)
    {
        std::vector<uint8_t> vet(n);
        for (size_t i = 0; i < n; ++i) {
            vet[i] = static_cast<uint8_t>(bySeed + i * 13 + (i >> 9));
        }
        return vet;
    }
};
// Unlike UserDataExports, these tests run their calls before any QxLd_Init.
class UserDataBeforeInit : public qxtest::WorkDirTest {};

TEST_F(UserDataBeforeInit, EachRowReportsItsNoSdkCode)
{
    // The list holds pointers, so the tables are not copied. The multi-device rows expect -80000
    // here, the others -60000.
    for (const auto* pRows : {&kUserAreaRows, &kCustomRows, &kMultiDevRows, &kProfileRows}) {
        qxrows::CheckRowsBeforeInit(*pRows);
    }
}

TEST_F(UserDataExports, FramesOnEveryKindOfHandle)
{
    // The last argument lists the open devices that must miss. It is empty for custom data and the
    // multi-device record, because those frames accept every kind of device.
    qxrows::CheckRowFrames(kUserAreaRows, *m_pHead, {m_hDalbox, m_hTrellon, m_hCorvane});
    qxrows::CheckRowFrames(kCustomRows, *m_pHead, {});
    qxrows::CheckRowFrames(kMultiDevRows, *m_pHead, {});
    qxrows::CheckRowFrames(kProfileRows, *m_pHead, {m_hDalbox, m_hTrellon, m_hCorvane});
    // The argument checks come after the handle checks, before the lookup.
    EXPECT_EQ(QxLd_QueryUserProfileCount(nullptr, nullptr), -79995);
    // With a valid pointer the box would get -80000, as ProfileBlocksAndTheirLimits shows; -59998
    // therefore proves that the null output is noticed before the device is looked up.
    EXPECT_EQ(QxLd_QueryUserProfileCount(m_hDalbox, nullptr), -59998);
    EXPECT_EQ(QxLd_QueryUserProfileMaxLength(m_hKestrin, nullptr), -59998);
    EXPECT_EQ(QxLd_ReadCustomData(m_hKestrin, Scratch(0), nullptr), -59998);
    // Both the handle and the length pointer are null, and the handle's code wins.
    EXPECT_EQ(QxLd_ReadCustomData(nullptr, Scratch(0), nullptr), -79995);
    EXPECT_TRUE(m_pHead->Requests().empty());
}

// The area ends at 0x20000: a transfer that ends there passes, one byte more (or an offset
// that wraps 32 bits) is refused before anything is sent.
TEST_F(UserDataExports, UserAreaLimitAndBytes)
{
    const std::vector<uint8_t> vetData = Pattern(0x9000, 3);  // more than one 0x8000 piece
    // 0x20000 - 0x9000 = 0x17000, so the transfer ends exactly at the limit and is split into
    // pieces of 0x8000 and 0x1000.
    const unsigned nOffset = kUserAreaSize - static_cast<unsigned>(vetData.size());
    ASSERT_EQ(QxLd_WriteUserData(m_hKestrin, nOffset, vetData.data(), static_cast<unsigned>(vetData.size())), 0);
    // Compared in the simulator's storage first, because a write and a read that shared the same
    // wrong offset would still agree with each other.
    EXPECT_EQ(Flash(kUserArea + nOffset, static_cast<uint32_t>(vetData.size()), true), vetData);
    std::vector<uint8_t> vetBack(vetData.size());
    ASSERT_EQ(QxLd_ReadUserData(m_hKestrin, nOffset, vetBack.data(), static_cast<unsigned>(vetBack.size())), 0);
    EXPECT_EQ(vetBack, vetData);

    // The valid transfers above used the counted commands, so they are removed before the refusals
    // are tried.
    m_pHead->ClearRequests();
    // The first case ends at 0x17001 + 0x9000 = 0x20001. In the other two the 32-bit sum wraps,
    // 0xFFFFFFFF + 2 to 1 and 1 + 0xFFFFFFFF to 0, so a check of the plain sum would let them
    // through. The last length is far larger than the buffers, so the refusal must come before
    // they are touched.
    const struct {
        unsigned nOffset;
        unsigned nLength;
    } kOver[] = {{nOffset + 1, static_cast<unsigned>(vetData.size())}, {0xFFFFFFFFu, 2}, {1, 0xFFFFFFFFu}};
    for (const auto& c : kOver) {
        SCOPED_TRACE(c.nOffset);
        EXPECT_EQ(QxLd_WriteUserData(m_hKestrin, c.nOffset, vetData.data(), c.nLength), -79945);
        EXPECT_EQ(QxLd_ReadUserData(m_hKestrin, c.nOffset, vetBack.data(), c.nLength), -79945);
    }
    EXPECT_EQ(DataAreaRequests(), 0u);
}

TEST_F(UserDataExports, CustomDataIsTheSiblingHeadsOnly)
{
    // The length is passed by pointer, and a refused read must leave it at 32.
    unsigned nLength = 32;
    // Handle and arguments are all valid here, so -80000 comes from the kind of head. With a null
    // length the same head answers -59998, since arguments are checked earlier.
    EXPECT_EQ(QxLd_ReadCustomData(m_hKestrin, Scratch(0), &nLength), -80000);
    EXPECT_EQ(nLength, 32u);
    EXPECT_EQ(QxLd_WriteCustomData(m_hKestrin, Scratch(0), 4), -80000);
    EXPECT_TRUE(m_pHead->Requests().empty());
}

TEST_F(UserDataExports, ProfileBlocksAndTheirLimits)
{
    int nCount = 0;
    int nMax = 0;
    ASSERT_EQ(QxLd_QueryUserProfileCount(m_hKestrin, &nCount), 0);
    ASSERT_EQ(QxLd_QueryUserProfileMaxLength(m_hKestrin, &nMax), 0);
    // Ten slots means 0 to 9 are valid, which is why slot 10 is the first one refused below.
    EXPECT_EQ(nCount, 10);
    EXPECT_EQ(nMax, kBlockMax);
    // The output pointer is valid this time, so it is the kind of device that decides.
    EXPECT_EQ(QxLd_QueryUserProfileCount(m_hDalbox, &nCount), -80000);

    // Slot 9 holds a whole block: written, at its place in head memory, and read back.
    const std::vector<uint8_t> vetBlock = Pattern(kBlockMax, 9);
    // The extreme that must still pass: the last slot with the greatest length.
    ASSERT_EQ(QxLd_WriteUserProfile(m_hKestrin, 9, vetBlock.data(), kBlockMax), 0);
    EXPECT_EQ(Flash(kProfileBase + 9 * kProfileStep, kBlockMax), vetBlock);
    std::vector<uint8_t> vetBack(kBlockMax);
    ASSERT_EQ(QxLd_ReadUserProfile(m_hKestrin, 9, vetBack.data(), kBlockMax), 0);
    EXPECT_EQ(vetBack, vetBlock);
    // The head block takes no slot number and may be shorter than the maximum; 300 bytes must
    // arrive at its own address.
    const std::vector<uint8_t> vetHead = Pattern(300, 1);
    ASSERT_EQ(QxLd_WriteUseProfileHeadBlock(m_hKestrin, vetHead.data(), 300), 0);
    EXPECT_EQ(Flash(kProfileHead, 300), vetHead);
    std::vector<uint8_t> vetHeadBack(300);
    ASSERT_EQ(QxLd_ReadUseProfileHeadBlock(m_hKestrin, vetHeadBack.data(), 300), 0);
    EXPECT_EQ(vetHeadBack, vetHead);

    // Out of range: nothing moves (a negative length no longer slips past the limit).
    m_pHead->ClearRequests();
    // The buffer is exactly kBlockMax bytes long, so the cases that ask for one byte more must be
    // refused before it is used.
    uint8_t* p = vetBack.data();
    // Limits answer -79945 and null buffers -79931. The null cases use a valid slot and length, so
    // the pointer is the only thing that can be refused.
    const struct {
        const char* szCase;
        int nExpected;
        std::function<int()> fn;
    } kCases[] = {
        {"slot 10", -79945, [&] { return QxLd_ReadUserProfile(m_hKestrin, 10, p, 16); }},
        {"slot -1", -79945, [&] { return QxLd_WriteUserProfile(m_hKestrin, -1, p, 16); }},
        {"null buffer", -79931, [&] { return QxLd_ReadUserProfile(m_hKestrin, 0, nullptr, 16); }},
        {"null data", -79931, [&] { return QxLd_WriteUserProfile(m_hKestrin, 0, nullptr, 16); }},
        {"one byte over", -79945, [&] { return QxLd_ReadUserProfile(m_hKestrin, 0, p, kBlockMax + 1); }},
        {"negative read", -79945, [&] { return QxLd_ReadUserProfile(m_hKestrin, 0, p, -1); }},
        {"negative write", -79945, [&] { return QxLd_WriteUserProfile(m_hKestrin, 0, p, -0x7FFFFFFF); }},
        {"head block over", -79945, [&] { return QxLd_WriteUseProfileHeadBlock(m_hKestrin, p, kBlockMax + 1); }},
        {"head block negative", -79945, [&] { return QxLd_ReadUseProfileHeadBlock(m_hKestrin, p, -5); }},
        {"head block null", -79931, [&] { return QxLd_ReadUseProfileHeadBlock(m_hKestrin, nullptr, 5); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szCase);
        EXPECT_EQ(c.fn(), c.nExpected);
    }
    // One check for all the cases: none of them may have started a transfer.
    EXPECT_EQ(DataAreaRequests(), 0u);
}

TEST_F(UserDataExports, MultiDeviceRecordRoundTrips)
{
    // No record on the head: 0, index -1, zeros, order -1.
    QxSimGroup::RemoveProductData(*m_pHead);
    // The 7 and the 0xEE bytes below differ from each expected default, so the read has to fill in
    // every output itself.
    int nIndex = 7;
    // 96 bytes are the 12 doubles of the matrix and 16 bytes the 2 doubles of the range.
    uint8_t byGroup[96];
    uint8_t byExtra[16];
    std::memset(byGroup, 0xEE, sizeof(byGroup));
    std::memset(byExtra, 0xEE, sizeof(byExtra));
    // A head without a record is no error: the call succeeds and the index of -1 tells the caller.
    ASSERT_EQ(QxLd_ReadMultiDevData(m_hKestrin, &nIndex, byGroup, byExtra), 0);
    EXPECT_EQ(nIndex, -1);
    EXPECT_EQ(std::vector<uint8_t>(byGroup, byGroup + 96), std::vector<uint8_t>(96, 0));
    EXPECT_EQ(std::vector<uint8_t>(byExtra, byExtra + 16), std::vector<uint8_t>(16, 0));
    int nOrder = 7;
    ASSERT_EQ(QxLd_ReadMultiDevOrder(m_hKestrin, &nOrder), 0);
    EXPECT_EQ(nOrder, -1);

    // Written, the record is on the head where the group's reader finds it; the order is
    // kept beside it and the data beside the order.
    double dMatrix[12];
    // Twelve different values, from -3 at index 0 to 10.75 at index 11, so misplaced elements are
    // noticed.
    for (int i = 0; i < 12; ++i) {
        dMatrix[i] = i * 1.25 - 3;
    }
    const double dRange[2] = {-40.5, 60.25};
    ASSERT_EQ(QxLd_WriteMultiDevData(m_hKestrin, 2, dMatrix, dRange), 0);
    // Written after the data, so the decoded record below must hold both: a write of the order
    // that dropped the matrix or the index would fail there.
    ASSERT_EQ(QxLd_WriteMultiDevOrder(m_hKestrin, 5), 0);
    std::vector<uint8_t> vetStored(kQxMulDevProductSize);
    // Read straight from the simulator's memory and decoded with the record's own decoder, which
    // tests the stored layout apart from the read exports.
    m_pHead->Flash().Read(QxSimHeadMemory(kQxMulDevProductAddress), vetStored.data(), kQxMulDevProductSize);
    SQxMulDevProductData sStored;
    ASSERT_TRUE(QxMulDevProduct::Decode(vetStored.data(), kQxMulDevProductSize, &sStored));
    EXPECT_EQ(sStored.nGroupIndex, 2);
    EXPECT_EQ(sStored.nOrder, 5);
    EXPECT_EQ(std::memcmp(sStored.dConvertMatrix, dMatrix, sizeof(dMatrix)), 0);
    EXPECT_EQ(sStored.dYRange[1], 60.25);

    ASSERT_EQ(QxLd_ReadMultiDevData(m_hKestrin, &nIndex, byGroup, byExtra), 0);
    EXPECT_EQ(nIndex, 2);
    EXPECT_EQ(std::memcmp(byGroup, dMatrix, 96), 0);
    EXPECT_EQ(std::memcmp(byExtra, dRange, 16), 0);
    ASSERT_EQ(QxLd_ReadMultiDevOrder(m_hKestrin, &nOrder), 0);
    EXPECT_EQ(nOrder, 5);
    // The opposite order to the one above: new data with index 3 must leave the stored order of 5
    // in place.
    ASSERT_EQ(QxLd_WriteMultiDevData(m_hKestrin, 3, dMatrix, dRange), 0);
    ASSERT_EQ(QxLd_ReadMultiDevOrder(m_hKestrin, &nOrder), 0);
    EXPECT_EQ(nOrder, 5) << "writing the data keeps the order";
    // Null outputs are skipped; null inputs never reach the head.
    EXPECT_EQ(QxLd_ReadMultiDevData(m_hKestrin, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(QxLd_ReadMultiDevOrder(m_hKestrin, nullptr), 0);
    // The reads and writes above reached the head, so their requests are dropped before the null
    // inputs are tried.
    m_pHead->ClearRequests();
    EXPECT_EQ(QxLd_WriteMultiDevData(m_hKestrin, 1, nullptr, dRange), -59998);
    EXPECT_EQ(QxLd_WriteMultiDevData(m_hKestrin, 1, dMatrix, nullptr), -59998);
    EXPECT_TRUE(m_pHead->Requests().empty());

    // A damaged record reads as none.
    vetStored[20] ^= 0xFF;
    QxSimGroup::SetProductBytes(*m_pHead, vetStored);
    ASSERT_EQ(QxLd_ReadMultiDevData(m_hKestrin, &nIndex, byGroup, byExtra), 0);
    EXPECT_EQ(nIndex, -1);
    EXPECT_EQ(byGroup[0], 0);
}

// A box keeps the record in its extend data.
TEST_F(UserDataExports, MultiDeviceRecordOnABox)
{
    const double dMatrix[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const double dRange[2] = {1, 2};
    ASSERT_EQ(QxLd_WriteMultiDevData(m_hDalbox, 4, dMatrix, dRange), 0);
    int nIndex = -7;
    double dBack[12] = {};
    // The range output is null and is skipped, while the index and the matrix are still delivered.
    ASSERT_EQ(QxLd_ReadMultiDevData(m_hDalbox, &nIndex, dBack, nullptr), 0);
    EXPECT_EQ(nIndex, 4);
    // The last element is checked because a copy that stopped early would leave it at 0.
    EXPECT_EQ(dBack[11], 12.0);
    // nIndex still holds 4 from the box, so the head's call has to overwrite it with its own
    // answer.
    ASSERT_EQ(QxLd_ReadMultiDevData(m_hKestrin, &nIndex, nullptr, nullptr), 0);
    EXPECT_NE(nIndex, 4) << "the head's own record is apart from the box's";
}

}  // namespace user_data_test
