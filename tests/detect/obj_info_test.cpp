// Point-list readers and the object-information parser on good, truncated and hostile blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "detect/obj_info_manager.h"
#include "qxld/qxld_errors.h"

namespace {

// Writes the lowest byte first whatever the host's byte order, so 0x12345678 goes out as 78 56 34
// 12.
void PutU32(std::vector<uint8_t>& v, uint32_t n)
{
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
}

void PutF32(std::vector<uint8_t>& v, float f)
{
    uint32_t n = 0;
    std::memcpy(&n, &f, 4);
    PutU32(v, n);
}

struct GeoSpec {
    uint32_t nValue;
    std::vector<uint32_t> vetEdges;
};

struct ObjSpec {
    uint32_t nTag;  // first word of the record
    int32_t nNodes;
    std::vector<GeoSpec> vetGeo;
};

// Serialises one object: two leading words (8 bytes), a 600-byte record, 104 bytes for each node,
// then the geometry entries with a 16-byte header and 4 bytes an edge. kFull below comes to 8 +
// 600 + 208 + (28 + 16 + 20) = 880 bytes.
std::vector<uint8_t> Object(const ObjSpec& o)
{
    std::vector<uint8_t> v;
    PutU32(v, kObjInfoStartFlag);
    PutU32(v, 0xDEADBEEF);
    // Fills the record with a pattern that changes from byte to byte, so a field read from a wrong
    // offset shows up in a comparison.
    std::vector<uint8_t> rec(600, 0);
    for (int i = 0; i < 600; ++i) {
        rec[i] = static_cast<uint8_t>(i * 7 + o.nTag);
    }
    auto put = [&](int off, uint32_t n) {
        for (int i = 0; i < 4; ++i) {
            rec[off + i] = static_cast<uint8_t>(n >> (8 * i));
        }
    };
    // The tag and both counts must be written after the pattern fill, which would otherwise
    // overwrite them. Offsets count from the start of the record, after the two leading words.
    put(0, o.nTag);
    put(16, static_cast<uint32_t>(o.vetGeo.size()));
    put(584, static_cast<uint32_t>(o.nNodes));
    v.insert(v.end(), rec.begin(), rec.end());
    for (int n = 0; n < o.nNodes; ++n) {
        for (int i = 0; i < 104; ++i) {
            // Byte i of node n is n + i, so byte 3 of the second node is 4, the value the first
            // test looks for.
            v.push_back(static_cast<uint8_t>(n + i));
        }
    }
    for (const GeoSpec& g : o.vetGeo) {
        PutU32(v, g.nValue);
        PutU32(v, static_cast<uint32_t>(g.vetEdges.size()));
        PutU32(v, 0);
        PutU32(v, 0);
        for (uint32_t e : g.vetEdges) {
            PutU32(v, e);
        }
    }
    return v;
}

// Prepends the 12-byte block header: magic, object count, payload length. A negative nCount stands
// for the real number of specs; any other value is written as given, even when it disagrees with
// the body.
std::vector<uint8_t> ObjBlock(const std::vector<ObjSpec>& vetObjs, int32_t nCount = -1)
{
    std::vector<uint8_t> body;
    for (const ObjSpec& o : vetObjs) {
        const std::vector<uint8_t> b = Object(o);
        body.insert(body.end(), b.begin(), b.end());
    }
    std::vector<uint8_t> v;
    PutU32(v, kObjInfoBlockMagic);
    PutU32(v, static_cast<uint32_t>(nCount < 0 ? static_cast<int32_t>(vetObjs.size()) : nCount));
    PutU32(v, static_cast<uint32_t>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

// Sets the payload length to fit the block again after it was changed.
void FixPayload(std::vector<uint8_t>& v)
{
    const uint32_t n = static_cast<uint32_t>(v.size() - 12);
    std::memcpy(&v[8], &n, 4);
}

int CountObjs(const SQx3DObjInfo* p)
{
    int n = 0;
    for (; p != nullptr; p = p->pNext) {
        ++n;
    }
    return n;
}

const ObjSpec kFull{1, 2, {{0x10, {5, 6, 7}}, {0x20, {}}, {0x30, {9}}}};

TEST(ObjInfoParser, GoodBlockBuildsObjectsNodesGeometryAndEdges)
{
    const ObjSpec second{2, 0, {}};
    std::vector<uint8_t> b = ObjBlock({kFull, second});
    SQx3DObjInfo* pList = nullptr;
    ASSERT_EQ(ObjDetectAndMeasure_MemBlockToObjInfoList(static_cast<int32_t>(b.size()), b.data(), &pList), 0);
    ASSERT_EQ(CountObjs(pList), 2);
    EXPECT_EQ(pList->nWords[0], 1u);
    EXPECT_EQ(pList->nSimpleGeoCount, 3);
    EXPECT_EQ(pList->group120[0], static_cast<uint8_t>(120 * 7 + 1));
    ASSERT_NE(pList->pDataNodes, nullptr);
    ASSERT_NE(pList->pDataNodes->pNext, nullptr);
    EXPECT_EQ(pList->pDataNodes->pNext->data[3], 4);
    EXPECT_EQ(pList->pDataNodes->pNext->pNext, nullptr);
    const SQxSimpleGeoObj* g = pList->pSimpleGeo;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->nValue, 0x10u);
    ASSERT_NE(g->pEdges, nullptr);
    EXPECT_EQ(g->pEdges->nValue, 5u);
    EXPECT_EQ(g->pEdges->pNext->pNext->nValue, 7u);
    EXPECT_EQ(g->pEdges->pNext->pNext->pPrev, g->pEdges->pNext);
    ASSERT_NE(g->pNext, nullptr);
    EXPECT_EQ(g->pNext->pEdges, nullptr) << "no edges, header consumed";
    EXPECT_EQ(g->pNext->pNext->pEdges->nValue, 9u);
    EXPECT_EQ(pList->pNext->pDataNodes, nullptr);
    EXPECT_EQ(FreeObjInfoList(&pList), 0);
    EXPECT_EQ(pList, nullptr);
}

TEST(ObjInfoParser, HeaderCases)
{
    std::vector<uint8_t> empty = ObjBlock({});
    // The address 1 is a marker that is never dereferenced. It tells a list pointer set to null
    // apart from one left untouched.
    SQx3DObjInfo* pList = reinterpret_cast<SQx3DObjInfo*>(0x1);
    EXPECT_EQ(ObjDetectAndMeasure_MemBlockToObjInfoList(12, empty.data(), &pList), 0);
    EXPECT_EQ(pList, nullptr);

    pList = reinterpret_cast<SQx3DObjInfo*>(0x1);
    // One byte less than the header counts as an empty list, not as an error: code 0 and a null
    // list.
    EXPECT_EQ(ObjDetectAndMeasure_MemBlockToObjInfoList(11, empty.data(), &pList), 0);
    EXPECT_EQ(pList, nullptr);

    std::vector<uint8_t> off = ObjBlock({kFull});
    off[8] += 1;  // payload one more than the block holds
    pList = reinterpret_cast<SQx3DObjInfo*>(0x1);
    EXPECT_EQ(ObjDetectAndMeasure_MemBlockToObjInfoList(static_cast<int32_t>(off.size()), off.data(), &pList), 1);
    EXPECT_EQ(pList, reinterpret_cast<SQx3DObjInfo*>(0x1)) << "not written";

    std::vector<uint8_t> magic = ObjBlock({kFull});
    magic[0] ^= 1;
    EXPECT_EQ(ObjDetectAndMeasure_MemBlockToObjInfoList(static_cast<int32_t>(magic.size()), magic.data(), &pList), 1);

    // A wrong start flag is reported and the object still read.
    std::vector<uint8_t> flag = ObjBlock({kFull});
    flag[12] ^= 1;
    pList = nullptr;
    EXPECT_EQ(ObjDetectAndMeasure_MemBlockToObjInfoList(static_cast<int32_t>(flag.size()), flag.data(), &pList), 0);
    EXPECT_EQ(CountObjs(pList), 1);
    FreeObjInfoList(&pList);
}

// Every cut of a three-object block: never a read past the end (the sanitizers watch), the
// whole objects before the cut, and a code saying the list is not complete.
TEST(ObjInfoParser, TruncatedBlocksYieldTheWholeObjectsBeforeTheCut)
{
    const ObjSpec small{3, 1, {{0x40, {1, 2}}}};
    const std::vector<uint8_t> whole = ObjBlock({kFull, small, small});
    const size_t nFirst = Object(kFull).size();
    const size_t nSecond = Object(small).size();
    // Starts at the bare header and stops one byte short of the full block, so each cut loses at
    // least part of the third object.
    for (size_t nLen = 12; nLen < whole.size(); ++nLen) {
        std::vector<uint8_t> b(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(nLen));
        // Without this the length mismatch would be refused up front and no object would be read.
        FixPayload(b);
        SQx3DObjInfo* pList = nullptr;
        const int32_t nCode = ObjDetectAndMeasure_MemBlockToObjInfoList(static_cast<int32_t>(b.size()), b.data(), &pList);
        const size_t nBody = nLen - 12;
        // kFull takes 880 bytes and the small object 736: a body of 879 bytes holds no whole
        // object, 880 holds one and 1616 holds two.
        const int nWhole = nBody >= nFirst + nSecond ? 2 : nBody >= nFirst ? 1 : 0;
        if (nWhole == 0) {
            EXPECT_EQ(nCode, keObjInfo_FirstObject) << nLen;
            EXPECT_EQ(pList, nullptr) << nLen;
        } else {
            EXPECT_EQ(nCode, keObjInfo_Partial) << nLen;
            EXPECT_EQ(CountObjs(pList), nWhole) << nLen;
        }
        FreeObjInfoList(&pList);
    }
}

TEST(ObjInfoParser, HostileCountsAllocateNothingHugeAndStop)
{
    struct Case {
        const char* szName;
        int nOffset;  // into the first object's record
        uint32_t nValue;
    } cases[] = {
        {"node count 2^31-1", 584, 0x7FFFFFFF},
        {"geometry count 2^31-1", 16, 0x7FFFFFFF},
        {"negative node count: the nodes are taken for geometry", 584, 0x80000000},
    };
    // Each case spoils one count in an otherwise good block. With a negative node count the node
    // bytes are read as geometry: the first node starts 0, 1, 2, 3, 4, 5, 6, 7, so its second word
    // gives an edge count of 0x07060504, far more than the block can hold.
    for (const Case& c : cases) {
        std::vector<uint8_t> b = ObjBlock({kFull});
        std::memcpy(&b[12 + 8 + c.nOffset], &c.nValue, 4);
        SQx3DObjInfo* pList = nullptr;
        const int32_t nCode = ObjDetectAndMeasure_MemBlockToObjInfoList(static_cast<int32_t>(b.size()), b.data(), &pList);
        EXPECT_EQ(nCode, keObjInfo_FirstObject) << c.szName;
        EXPECT_EQ(pList, nullptr) << c.szName;
        FreeObjInfoList(&pList);
    }
    // An edge count far beyond the block.
    std::vector<uint8_t> b = ObjBlock({kFull});
    const size_t nGeo = 12 + 8 + 600 + 2 * 104;
    // At 4 bytes an edge this count needs 2^32 bytes, which is zero in 32-bit arithmetic, so a
    // size check done in 32 bits would let it through.
    const uint32_t nHuge = 0x40000000;
    std::memcpy(&b[nGeo + 4], &nHuge, 4);
    SQx3DObjInfo* pList = nullptr;
    EXPECT_EQ(ObjDetectAndMeasure_MemBlockToObjInfoList(static_cast<int32_t>(b.size()), b.data(), &pList),
              keObjInfo_FirstObject);
    EXPECT_EQ(pList, nullptr);
}

TEST(ObjInfoParser, GeometryListCodesAndCursorAdvance)
{
    std::vector<uint8_t> v;
    for (uint32_t nValue : {1u, 2u}) {
        PutU32(v, nValue);
        PutU32(v, 0);
        PutU32(v, 0);
        PutU32(v, 0);
    }
    int32_t nLeft = static_cast<int32_t>(v.size());
    const uint8_t* p = v.data();
    SQxSimpleGeoObj* pList = nullptr;
    // Three entries are asked for and two are present: the code is 2, the two stay in the list,
    // and the cursor and the remaining length move by the 32 bytes used.
    EXPECT_EQ(ObjDetectAndMeasure_GetQxsimpleGeoObjListFromMem(3, &nLeft, &p, &pList), 2);
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->pNext->nValue, 2u);
    EXPECT_EQ(nLeft, 0);
    EXPECT_EQ(p, v.data() + v.size());
    while (pList != nullptr) {
        SQxSimpleGeoObj* pNext = pList->pNext;
        FreeSimpleGeoObj(&pList);
        pList = pNext;
    }
    nLeft = 15;
    p = v.data();
    EXPECT_EQ(ObjDetectAndMeasure_GetQxsimpleGeoObjListFromMem(1, &nLeft, &p, &pList), 1);
    EXPECT_EQ(pList, nullptr);
    EXPECT_EQ(nLeft, 15);
    SQx3DObjInfo* pObj = nullptr;
    FreeObjInfo(&pObj);  // null-safe
}

TEST(PointListReaders, LaserAndCompactLists)
{
    std::vector<uint8_t> v;
    PutU32(v, 2);
    // Each laser record is 32 bytes: index, a zero word and three doubles. With the leading count
    // the list takes 4 + 2 * 32 = 68 bytes.
    for (int i = 0; i < 2; ++i) {
        PutU32(v, static_cast<uint32_t>(10 + i));
        PutU32(v, 0);
        for (double d : {1.5 + i, 2.5, 3.5}) {
            uint64_t n = 0;
            std::memcpy(&n, &d, 8);
            PutU32(v, static_cast<uint32_t>(n));
            PutU32(v, static_cast<uint32_t>(n >> 32));
        }
    }
    std::vector<SQxLd3DPosition> pts;
    int32_t nUsed = 0;
    ASSERT_EQ(ReadLaserPointList(v.data(), static_cast<int32_t>(v.size()), &pts, &nUsed), 0);
    EXPECT_EQ(nUsed, 68);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[1].nIndex, 11);
    EXPECT_DOUBLE_EQ(pts[1].dX, 2.5);
    // The failed reads here must leave the array alone too, since its two points are still
    // expected further down.
    EXPECT_EQ(ReadLaserPointList(v.data(), 67, &pts, &nUsed), QXLD_E_SHORT_PACKET);
    EXPECT_EQ(ReadLaserPointList(v.data(), 3, &pts, &nUsed), QXLD_E_SHORT_PACKET);
    EXPECT_EQ(ReadLaserPointList(nullptr, 68, &pts, &nUsed), QXLD_E_SHORT_PACKET);
    const std::vector<uint8_t> zero = {0, 0, 0, 0};
    ASSERT_EQ(ReadLaserPointList(zero.data(), 4, &pts, &nUsed), 0);
    EXPECT_EQ(pts.size(), 2u) << "N = 0 leaves the array";

    std::vector<uint8_t> c;
    PutU32(c, 1);
    PutU32(c, 7);
    // Compact records hold floats, 16 bytes with the index. The chosen values are exact in binary,
    // so widening them to double loses nothing.
    PutF32(c, 1.25f);
    PutF32(c, -2.0f);
    PutF32(c, 8.5f);
    ASSERT_EQ(ReadCompactPointList(c.data(), static_cast<int32_t>(c.size()), &pts, &nUsed), 0);
    EXPECT_EQ(nUsed, 20);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].nIndex, 7);
    EXPECT_DOUBLE_EQ(pts[0].dZ, 8.5);
    // One byte too many is refused as well, with another code than a short list: this format has
    // to fit its length exactly.
    c.push_back(0);
    EXPECT_EQ(ReadCompactPointList(c.data(), static_cast<int32_t>(c.size()), &pts, &nUsed), QXLD_E_FAILED);
}

}  // namespace
