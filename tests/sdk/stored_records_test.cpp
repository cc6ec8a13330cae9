// The bytes of stored records: typed values as written, and readers that stay inside what
// they are given whatever the stored bytes say.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/mem_file.h"
#include "profile/config_index.h"
#include "profile/config_record.h"
#include "profile/framed_record.h"
#include "profile/profile_name_directory.h"
#include "profile/user_setting_record.h"
#include "profile/record_values.h"
#include "qxld/qxld_errors.h"
#include "support/log_capture.h"

namespace stored_records_test {

using Bytes = std::vector<uint8_t>;

// Writes one value through the MemFileWrite overload that its static type selects and returns the
// bytes that reached the file. The callers therefore spell the type out: int32_t{1000} gives four
// bytes, uint16_t{0x1234} two. The result is a copy, because f and its buffer end with the call.
template <typename T>
Bytes Written(T value)
{
    CQxMemFile f(64);
    f.Open(CQxMemFile::keModeWrite);
    EXPECT_TRUE(MemFileWrite(&f, value));
    return Bytes(f.GetBuffer(0), f.GetBuffer(0) + f.GetFileSize());
}

// Stored numbers are little-endian whatever writes them: 1000 is 0x3E8 and is stored as E8 03 00
// 00, 1.0f is 0x3F800000 and ends in 80 3F. These bytes are a storage format, so a change here
// makes records already saved unreadable.
TEST(StoredValues, BytesOfEachKind)
{
    EXPECT_EQ(Written(true), (Bytes{0x01}));
    EXPECT_EQ(Written(false), (Bytes{0x00}));
    EXPECT_EQ(Written(int32_t{-1}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Written(int32_t{1000}), (Bytes{0xE8, 0x03, 0x00, 0x00}));
    EXPECT_EQ(Written(uint16_t{0x1234}), (Bytes{0x34, 0x12}));
    EXPECT_EQ(Written(1.0f), (Bytes{0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(Written(1.0), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    // A rectangle is its four 32-bit numbers in order, with no padding and no length in front.
    EXPECT_EQ(Written(SQxLdROIRect{1, 2, 3, 4}), (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
    // Two doubles of eight bytes each, so nothing is added between or around them.
    EXPECT_EQ(Written(SQxLaserFilterRange{1.0, 0.0}).size(), 16u);
}

// The first read takes four of the six bytes and leaves two, too few for a float. A short read
// must change neither the target nor the position, which is why the position is still 4 and not 6.
TEST(StoredValues, ReadsTakeFourBytesAndKeepThePresetAtTheEnd)
{
    const uint8_t by[6] = {0xE8, 0x03, 0, 0, 7, 7};
    CQxMemFile f(static_cast<const void*>(by), sizeof(by));
    ASSERT_TRUE(f.Open(CQxMemFile::keModeRead));
    int32_t n = 0;
    MemFileRead(&f, &n);
    EXPECT_EQ(n, 1000);
    float fValue = -3.0f;
    MemFileRead(&f, &fValue);
    EXPECT_EQ(fValue, -3.0f) << "two bytes left: the preset stays";
    EXPECT_EQ(f.GetPos(), 4u);
}

// The file lies over the caller's three bytes and cannot grow. The refused four-byte write must
// not use up the space: the two-byte write after it fits only if at most one byte was consumed.
TEST(StoredValues, AWriteThatDoesNotFitReportsIt)
{
    uint8_t by[3] = {};
    CQxMemFile f(static_cast<void*>(by), sizeof(by));
    ASSERT_TRUE(f.Open(CQxMemFile::keModeWrite));
    EXPECT_FALSE(MemFileWrite(&f, uint32_t{5}));
    EXPECT_TRUE(MemFileWrite(&f, uint16_t{5}));
}

// ---- malformed stored records ------------------------------------------------------------

Bytes Le32(uint32_t n) { return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}; }

void Append(Bytes& v, const Bytes& a) { v.insert(v.end(), a.begin(), a.end()); }

// The text goes in without its closing zero byte, so a marker takes exactly 38 bytes in a frame.
void AppendText(Bytes& v, const char* sz) { v.insert(v.end(), sz, sz + std::strlen(sz)); }

// marker, version, body length, body, trailer, marker: each part as the case wants it.
Bytes Frame(const char* szMarker, uint32_t nVersion, uint32_t nBodyLength, const Bytes& vetBody,
            const Bytes& vetTrailer, const char* szSecondMarker)
{
    // nBodyLength is written as given and never checked against vetBody, so that a case can state
    // a false length. Readers without a trailer get an empty one, which puts the second marker
    // directly behind the body.
    Bytes v;
    AppendText(v, szMarker);
    Append(v, Le32(nVersion));
    Append(v, Le32(nBodyLength));
    Append(v, vetBody);
    Append(v, vetTrailer);
    AppendText(v, szSecondMarker);
    return v;
}

// The stated length and the number of value bytes are separate so that they can disagree: Item(2,
// 0x7FFFFFFF, 4) claims 2 GB and carries four bytes of 0xAB. An item takes eight bytes plus its
// value.
Bytes Item(uint32_t nTag, uint32_t nLength, size_t nValueBytes)
{
    Bytes v = Le32(nTag);
    Append(v, Le32(nLength));
    v.resize(v.size() + nValueBytes, 0xAB);
    return v;
}

// The trailer of a configuration record: a count and then nWords zero words, which need not match.
// Offsets(9, 9) is sound and takes 40 bytes.
Bytes Offsets(uint32_t nCount, size_t nWords)
{
    Bytes v = Le32(nCount);
    v.resize(v.size() + 4 * nWords, 0);
    return v;
}

// One input for a reader and the code it must answer: 0 when the frame is accepted,
// QXLD_E_STORED_DATA when it is refused.
struct SMalformed {
    const char* szWhat;
    Bytes vetData;
    int nExpected;
};

// Damage to the frame (markers, version, body length, trailer) refuses the record, while a bad
// item inside a sound frame still gives 0.
TEST(MalformedRecords, ReadersStayInsideTheBytes)
{
    const char* M = QxConfigRecord::kMarker;
    Bytes vetBody;
    for (uint32_t nTag : {1u, 1000u, 1001u, 2000u, 2001u, 3000u, 3001u, 4000u, 4001u, 5000u, 5001u, 6000u, 6001u,
                          7000u, 7001u, 8000u, 8001u}) {
        Append(vetBody, Item(nTag, 0, 0));
    }
    // 17 empty items of eight bytes make 136 bytes. The whole record below adds a 13-byte custom
    // block and one more empty item, 157 bytes of body and 281 in all.
    const uint32_t nBody = static_cast<uint32_t>(vetBody.size());
    Bytes vetCustom = vetBody;
    Append(vetCustom, Item(8002, 5, 5));
    Append(vetCustom, Item(9000, 0, 0));
    const Bytes vetGood = Frame(M, 1, static_cast<uint32_t>(vetCustom.size()), vetCustom, Offsets(9, 9), M);
    // The false numbers sit where careless arithmetic would pass them. Adding the 46 bytes of
    // marker, version and length to 0xFFFFFFF0 wraps to 30 in 32 bits, and 0x40000000 offsets of
    // four bytes wrap to 0. A count of 19 needs 76 bytes where 74 remain (36 of offsets and 38 of
    // marker), so it is the first count to leave the data. The cut at 60 keeps 14 body bytes, and
    // the cut of 45 takes the second marker and seven trailer bytes.
    const SMalformed cases[] = {
        {"a whole record", vetGood, 0},
        {"empty", {}, QXLD_E_STORED_DATA},
        {"marker only", Bytes(M, M + 38), QXLD_E_STORED_DATA},
        {"cut in the body", Bytes(vetGood.begin(), vetGood.begin() + 60), QXLD_E_STORED_DATA},
        {"cut in the trailer", Bytes(vetGood.begin(), vetGood.end() - 45), QXLD_E_STORED_DATA},
        {"body length past the data", Frame(M, 1, 0xFFFFFFF0, vetBody, Offsets(9, 9), M), QXLD_E_STORED_DATA},
        {"huge offset count", Frame(M, 1, nBody, vetBody, Offsets(0x40000000, 9), M), QXLD_E_STORED_DATA},
        {"offset count one too many", Frame(M, 1, nBody, vetBody, Offsets(19, 9), M), QXLD_E_STORED_DATA},
        {"bad first marker", Frame("{8864A0D8-E6ED-4110-9BCF-CD3E6EC0C07X}", 1, nBody, vetBody, Offsets(9, 9), M),
         QXLD_E_STORED_DATA},
        {"bad second marker", Frame(M, 1, nBody, vetBody, Offsets(9, 9), "{8864A0D8-E6ED-4110-9BCF-CD3E6EC0C07X}"),
         QXLD_E_STORED_DATA},
        {"version 0", Frame(M, 0, nBody, vetBody, Offsets(9, 9), M), QXLD_E_STORED_DATA},
        {"version 2", Frame(M, 2, nBody, vetBody, Offsets(9, 9), M), QXLD_E_STORED_DATA},
        {"no end items at all", Frame(M, 1, 8, Item(5, 0, 0), Offsets(9, 9), M), 0},
        {"a zero tag without end", Frame(M, 1, 8, Item(0, 0, 0), Offsets(0, 0), M), 0},
        {"an item length past the body", Frame(M, 1, 12, Item(2, 0x7FFFFFFF, 4), Offsets(9, 9), M), 0},
        {"an item longer than any value", Frame(M, 1, 2008, Item(2, 2000, 2000), Offsets(9, 9), M), 0},
        {"a custom block past the body", Frame(M, 1, 16, Item(8002, 100, 8), Offsets(9, 9), M), 0},
    };
    for (const SMalformed& c : cases) {
        // An exact copy, so a read past the end is one past the allocation.
        const Bytes v = c.vetData;
        // Set before each call, since a refused record need not hand out a block. delete[] on a
        // null pointer does nothing, so the same release serves both outcomes.
        char* pExt = nullptr;
        int32_t nExt = -1;
        EXPECT_EQ(QxConfigRecord::Parse(nullptr, nullptr, v.data(), static_cast<uint32_t>(v.size()), &pExt, &nExt),
                  c.nExpected)
            << c.szWhat;
        delete[] pExt;
    }
    char* pExt = nullptr;
    int32_t nExt = 0;
    ASSERT_EQ(QxConfigRecord::Parse(nullptr, nullptr, vetGood.data(), static_cast<uint32_t>(vetGood.size()), &pExt,
                                    &nExt),
              0);
    // The block is item 8002 alone: its length comes from the item, so the empty item 9000 behind
    // it is not part of it. The caller owns the block and frees it with delete[].
    EXPECT_EQ(nExt, 5);
    EXPECT_EQ(std::string(pExt, 5), std::string(5, '\xAB'));
    delete[] pExt;
    // A block past the body is not handed out.
    const Bytes vetCut = Frame(M, 1, 16, Item(8002, 100, 8), Offsets(9, 9), M);
    // Presets that a reader handing out nothing must leave as they are. The item claims 100 bytes
    // and eight follow, yet the record itself is accepted.
    pExt = nullptr;
    nExt = -1;
    ASSERT_EQ(QxConfigRecord::Parse(nullptr, nullptr, vetCut.data(), static_cast<uint32_t>(vetCut.size()), &pExt,
                                    &nExt),
              0);
    EXPECT_EQ(pExt, nullptr);
    EXPECT_EQ(nExt, -1);
}

// An entry takes 328 bytes, so a body with one entry is 332 bytes. A count of 2 would need 660 and
// refuses the whole index instead of keeping the entry that fits.
TEST(MalformedRecords, IndexReaderBoundsCountsAndFields)
{
    const char* M = QxConfigIndex::kMarker;
    SQxUserConfigData s{};
    std::memset(&s, 'z', sizeof(s));  // name and remark without NUL
    s.nID = 0;
    s.nProfileIdx = 4;
    Bytes vetEntry(sizeof(s));
    std::memcpy(vetEntry.data(), &s, sizeof(s));
    Bytes vetFar = vetEntry;
    // The low byte of nID, which makes the id 250, beyond the limit of 200 checked below.
    vetFar[0] = 250;  // id 250
    vetFar[4] = 5;

    auto Body = [](uint32_t nCount, const std::vector<Bytes>& vetEntries) {
        Bytes v = Le32(nCount);
        for (const Bytes& e : vetEntries) {
            Append(v, e);
        }
        return v;
    };
    struct SCase {
        const char* szWhat;
        Bytes vetData;
        int nExpected;
        size_t nEntries;
    };
    // Both entries carry the same name, so the size of the map alone does not tell which one
    // stayed; the check of nID does.
    const Bytes vetTwo = Body(2, {vetEntry, vetFar});
    const SCase cases[] = {
        {"fields without NUL, an id past the list", Frame(M, 1, static_cast<uint32_t>(vetTwo.size()), vetTwo, {}, M), 0,
         1},
        {"count past the body", Frame(M, 1, 4 + 328, Body(0x10000000, {vetEntry}), {}, M), QXLD_E_STORED_DATA, 0},
        {"count one too many", Frame(M, 1, 4 + 328, Body(2, {vetEntry}), {}, M), QXLD_E_STORED_DATA, 0},
        {"body shorter than the count", Frame(M, 1, 2, Bytes{1, 0}, {}, M), QXLD_E_STORED_DATA, 0},
        {"body length past the data", Frame(M, 1, 0x20000, Body(0, {}), {}, M), QXLD_E_STORED_DATA, 0},
        {"erased flash: never written, empty", Bytes(600, 0xFF), 0, 0},
        {"version 2", Frame(M, 2, 4, Body(0, {}), {}, M), QXLD_E_STORED_DATA, 0},
    };
    for (const SCase& c : cases) {
        QxConfigIndex::SQxIndex o;
        EXPECT_EQ(QxConfigIndex::Parse(c.vetData.data(), static_cast<uint32_t>(c.vetData.size()), o), c.nExpected)
            << c.szWhat;
        EXPECT_EQ(o.mapConfigData.size(), c.nEntries) << c.szWhat;
        for (const auto& [strName, e] : o.mapConfigData) {
            // The name field holds 64 bytes filled with 'z'. The reader keeps 63 and ends the text
            // itself instead of running on into the next field.
            EXPECT_EQ(strName.size(), 63u) << "cut at its field";
            EXPECT_EQ(e.szRemark[255], '\0');
            EXPECT_LT(e.nID, 200u);
        }
    }
}

// A head that never saved a configuration has an erased (or zeroed) index area: an empty list,
// read quietly at every name-list read. An area with anything else in it is still refused aloud.
TEST(MalformedRecords, AnIndexNeverWrittenIsEmptyWithoutALogLine)
{
    const Bytes vetTorn = [] {
        Bytes v(600, 0xFF);
        v[0] = 0;  // a write in place cut after its first step: the first byte cleared
        return v;
    }();
    struct SCase {
        const char* szWhat;
        Bytes vetData;
        int nExpected;
        int nLines;
    };
    // The junk byte is the last of 600, so an area counts as never written only after all of it
    // was looked at, not just its start.
    const SCase cases[] = {
        {"erased", Bytes(0x20000, 0xFF), 0, 0},
        {"zeroed", Bytes(0x20000, 0x00), 0, 0},
        {"torn", vetTorn, QXLD_E_STORED_DATA, 1},
        {"one byte of junk", [] { Bytes v(600, 0); v[599] = 7; return v; }(), QXLD_E_STORED_DATA, 1},
    };
    for (const SCase& c : cases) {
        qxtest::LogCapture oLog;
        QxConfigIndex::SQxIndex o;
        EXPECT_EQ(QxConfigIndex::Parse(c.vetData.data(), static_cast<uint32_t>(c.vetData.size()), o), c.nExpected)
            << c.szWhat;
        EXPECT_TRUE(o.mapConfigData.empty()) << c.szWhat;
        // A refused index leaves the same state as an empty one, with no entries and -1 as the
        // last id. Only the return code and the log line tell them apart.
        EXPECT_EQ(o.nLastID, -1) << c.szWhat;
        EXPECT_EQ(oLog.Count("configuration index: stored record refused"), c.nLines) << c.szWhat;
    }
}

TEST(MalformedRecords, SettingRecordReaderStaysInsideTheBytes)
{
    const char* M = QxUserSettingRecord::kMarker;
    // As long as the real marker, so the lengths still add up and only comparing the text can
    // refuse it. The X is no hexadecimal digit.
    const char* X = "{C2DC2A2B-4D41-43B8-9F47-3C1E09B3C42X}";
    // nCount is signed here so that a case can pass -5; it is stored as the same 32 bits.
    auto Body = [](int32_t nCount, std::initializer_list<Bytes> items) {
        Bytes v = Le32(static_cast<uint32_t>(nCount));
        for (const Bytes& b : items) {
            Append(v, b);
        }
        return v;
    };
    const Bytes vetTwo = Body(2, {Item(4, 4, 4), Item(5, 2, 2)});
    const uint32_t nTwo = static_cast<uint32_t>(vetTwo.size());
    // Unlike the index, an erased area is refused here. The two items and the count take 26 bytes,
    // and a stated 27 moves the second marker one byte off. A wrong count is no reason to refuse:
    // with 0x7FFFFFFF the reader has to stop at the end of the body, and with -5 or no count the
    // answer is still 0. Ids outside the catalogue do not fail the record either.
    const SMalformed cases[] = {
        {"a whole record", Frame(M, 1, nTwo, vetTwo, {}, M), 0},
        {"empty", {}, QXLD_E_STORED_DATA},
        {"marker only", Bytes(M, M + 38), QXLD_E_STORED_DATA},
        {"erased flash", Bytes(1024, 0xFF), QXLD_E_STORED_DATA},
        {"version 0", Frame(M, 0, nTwo, vetTwo, {}, M), QXLD_E_STORED_DATA},
        {"version 2", Frame(M, 2, nTwo, vetTwo, {}, M), QXLD_E_STORED_DATA},
        {"body length past the data", Frame(M, 1, 0xFFFFFFF0, vetTwo, {}, M), QXLD_E_STORED_DATA},
        {"body length one too many", Frame(M, 1, nTwo + 1, vetTwo, {}, M), QXLD_E_STORED_DATA},
        {"bad first marker", Frame(X, 1, nTwo, vetTwo, {}, M), QXLD_E_STORED_DATA},
        {"bad second marker", Frame(M, 1, nTwo, vetTwo, {}, X), QXLD_E_STORED_DATA},
        {"cut in the second marker", Bytes(M, M + 20), QXLD_E_STORED_DATA},
        {"no count", Frame(M, 1, 2, Bytes{1, 0}, {}, M), 0},
        {"huge count", Frame(M, 1, nTwo, Body(0x7FFFFFFF, {Item(4, 4, 4), Item(5, 2, 2)}), {}, M), 0},
        {"negative count", Frame(M, 1, nTwo, Body(-5, {Item(4, 4, 4), Item(5, 2, 2)}), {}, M), 0},
        {"an item length past the body", Frame(M, 1, 16, Body(1, {Item(4, 0x7FFFFFFF, 4)}), {}, M), 0},
        {"an item longer than any value", Frame(M, 1, 2012, Body(1, {Item(77, 2000, 2000)}), {}, M), 0},
        {"ids outside the catalogue", Frame(M, 1, 36, Body(3, {Item(0, 0, 0), Item(94, 4, 4), Item(0xFFFFFFFF, 4, 4)}), {}, M), 0},
    };
    for (const SMalformed& c : cases) {
        const Bytes v = c.vetData;
        // Both leading arguments are null, so the case checks the return code and that the bytes
        // are walked without a target.
        EXPECT_EQ(QxUserSettingRecord::Apply(nullptr, nullptr, v.data(), static_cast<uint32_t>(v.size())), c.nExpected)
            << c.szWhat;
    }
}

TEST(MalformedRecords, NameDirectoryReaderBoundsItsCount)
{
    const char* M = QxProfileNameDirectory::kMarker;
    Bytes vetEntry = Le32(3);
    // Four bytes of number and 64 of name make an entry of 68, so a body with one entry is 72
    // bytes.
    vetEntry.resize(4 + 64, 'n');  // a name without its zero byte
    auto Body = [&vetEntry](uint32_t nCount, size_t nEntries) {
        Bytes v = Le32(nCount);
        for (size_t i = 0; i < nEntries; ++i) {
            Append(v, vetEntry);
        }
        return v;
    };
    struct SCase {
        const char* szWhat;
        Bytes vetData;
        size_t nNames;
    };
    // A count that does not fit the body yields no names at all, not the one entry that is there.
    // 0xFFFFFFFF is -1 when read as signed and must not pass a check for "too many" that way.
    const SCase cases[] = {
        {"one entry", Frame(M, 1, 72, Body(1, 1), {}, M), 1},
        {"count one too many", Frame(M, 1, 72, Body(2, 1), {}, M), 0},
        {"huge count", Frame(M, 1, 72, Body(0x7FFFFFFF, 1), {}, M), 0},
        {"negative count", Frame(M, 1, 72, Body(0xFFFFFFFF, 1), {}, M), 0},
        {"list past the data", Frame(M, 1, 0x80000, Body(1, 1), {}, M), 0},
        {"no count", Frame(M, 1, 0, {}, {}, M), 0},
        {"version 2", Frame(M, 2, 72, Body(1, 1), {}, M), 0},
        {"erased flash", Bytes(512, 0xFF), 0},
    };
    for (const SCase& c : cases) {
        std::map<std::string, uint32_t> m;
        QxProfileNameDirectory::Parse(c.vetData.data(), static_cast<uint32_t>(c.vetData.size()), m);
        EXPECT_EQ(m.size(), c.nNames) << c.szWhat;
        for (const auto& [strName, nNumber] : m) {
            // The unterminated name is cut to 63 characters, which leaves room for the zero byte
            // in its field.
            EXPECT_EQ(strName, std::string(63, 'n'));
            EXPECT_EQ(nNumber, 3u);
        }
    }
    // What is built reads back.
    const std::map<std::string, uint32_t> mapNames = {{"b", 4}, {"a", 1}};
    const Bytes vet = QxProfileNameDirectory::Build(mapNames);
    // Laid out as in the cases above, two names take 224 bytes, so the built area is filled up to
    // 512 and Parse must accept what follows the second marker.
    EXPECT_EQ(vet.size(), 512u);
    std::map<std::string, uint32_t> m;
    EXPECT_EQ(QxProfileNameDirectory::Parse(vet.data(), static_cast<uint32_t>(vet.size()), m), 0);
    EXPECT_EQ(m, mapNames);
}

}  // namespace stored_records_test
