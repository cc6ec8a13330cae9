// Flat byte buffers that devices deliver: laser point lists and object-information blocks
// (objects with data nodes and simple geometric objects made of edge values), read into
// records and heap-allocated linked lists. Plain functions; every fault is printed as one line
// on standard output and answered with a small code, never thrown.
//
// Every read is bounded by the remaining length: a block that ends inside an object record, a
// data node or a simple geometric object yields the whole entries before it and the error.
//
// Thread safety: the functions keep no state; separate buffers and lists may be used from
// several threads at once.
#pragma once

#include <cstdint>
#include <vector>

#include "qxld/qxld_types.h"

constexpr uint32_t kObjInfoBlockMagic = 0x11121314u;
constexpr uint32_t kObjInfoStartFlag = 0x21222324u;
constexpr int32_t kObjInfoRecordSize = 600;
constexpr int32_t kObjDataNodeSize = 104;
constexpr int32_t kSimpleGeoHeaderSize = 16;

struct SQxEdgeNode {
    uint32_t nValue;
    SQxEdgeNode* pNext;
    SQxEdgeNode* pPrev;
};

struct SQxSimpleGeoObj {
    uint32_t nValue;
    SQxEdgeNode* pEdges;
    SQxSimpleGeoObj* pNext;
};

struct SQxObjDataNode {
    uint8_t data[kObjDataNodeSize];
    SQxObjDataNode* pNext;
};

// The 600-byte object record; the three places the block leaves unused hold the lists here.
struct SQx3DObjInfo {
    uint32_t nWords[4];
    int32_t nSimpleGeoCount;       // G
    uint8_t group20[16];
    uint8_t group36[16];
    uint8_t group52[32];
    uint8_t group84[32];
    uint8_t unused116[4];
    uint8_t group120[456];
    SQxSimpleGeoObj* pSimpleGeo;   // 576
    union {
        int32_t nDataNodeCount;    // D as the block gives it
        SQxObjDataNode* pDataNodes;
    };                             // 584
    SQx3DObjInfo* pNext;           // 592
};
static_assert(sizeof(SQx3DObjInfo) == 600, "SQx3DObjInfo is 600 bytes");

// Codes of the object-information parser.
enum : int32_t {
    keObjInfo_Ok = 0,
    keObjInfo_BadHeader = 1,
    keObjInfo_FirstObject = 2,
    keObjInfo_Partial = 3,
};

// 0, or -79982 for a null pointer, a length under 4, a negative count or fewer than 4 + 32 x N
// bytes. *pnUsed = 4 + 32 x N on success; N > 0 resizes and fills the array, N = 0 leaves it.
int32_t ReadLaserPointList(const uint8_t* pData, int32_t nLength, std::vector<SQxLd3DPosition>* pvetPoints,
                           int32_t* pnUsed);
// Records {int32 index, float x, y, z}: 0, or -1 unless the length is exactly 4 + 16 x N.
int32_t ReadCompactPointList(const uint8_t* pData, int32_t nLength, std::vector<SQxLd3DPosition>* pvetPoints,
                             int32_t* pnUsed);

// Whole block: 0 (also for an empty block and a block under 12 bytes), 1 bad header (*ppList
// not written), 2 first object unreadable, 3 a later object unreadable: *ppList then holds the
// whole objects before it. The caller frees the list with FreeObjInfoList.
int32_t ObjDetectAndMeasure_MemBlockToObjInfoList(int32_t nLength, const uint8_t* pData, SQx3DObjInfo** ppList);
// One object from *ppData (at most *pnLength bytes), advancing both; null when none.
SQx3DObjInfo* ObjDetectAndMeasure_GetObjInfoFromMemBLock(int32_t* pnLength, const uint8_t** ppData);
// The record, data nodes and simple geometric objects of one object. 0; 3 when the record or a
// data node is cut short (the nodes read so far stay linked); else the geometric list's code.
int32_t GetQx3DObjectInfo(SQx3DObjInfo* pObj, int32_t* pnLength, const uint8_t** ppData);
// nCount simple geometric objects: 0; 1 when the first cannot be read (*ppList null); 2 when
// a later one cannot (*ppList holds those read).
int32_t ObjDetectAndMeasure_GetQxsimpleGeoObjListFromMem(int32_t nCount, int32_t* pnLength, const uint8_t** ppData,
                                                         SQxSimpleGeoObj** ppList);
// One simple geometric object with its edges; null when it is cut short or memory fails.
SQxSimpleGeoObj* ObjDetectAndMeasure_GetQxsimpleGeoObjInfoFromMem(int32_t* pnLength, const uint8_t** ppData);

int32_t FreeObjInfoList(SQx3DObjInfo** ppList);
void FreeObjInfo(SQx3DObjInfo** ppObj);
void FreeSimpleGeoObj(SQxSimpleGeoObj** ppObj);
