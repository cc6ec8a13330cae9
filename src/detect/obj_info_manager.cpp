/*
 * Turns flat little-endian byte buffers into point vectors or into linked lists of calloc'ed
 * nodes. An object block is read top down: its 12-byte header is checked, then one object at a
 * time is read as a start flag, a fixed record, data nodes and simple geometric objects. The
 * readers hand length and position on through pointers, so each read starts where the previous one
 * stopped. The Free functions take the same tree apart with std::free, children before their
 * owner.
 */
#include "detect/obj_info_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qxld/qxld_errors.h"
#include "head/wire_bytes.h"

namespace {

constexpr int32_t kObjInfo_Truncated = keObjInfo_Partial;

void Report(const char* szText)
{
    std::printf("%s\n", szText);
    std::fflush(stdout);
}

int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(QxWire::GetU32LE(p)); }

// A cursor over the caller's length and position, written back when asked.
struct SCursor {
    int32_t nLeft;
    const uint8_t* p;

    // Takes 64 bits so that a size worked out from a count in the data arrives here unwrapped.
    bool Has(int64_t nBytes) const { return nBytes >= 0 && nBytes <= nLeft; }
    // Does no check of its own: the bytes must have been confirmed before, by Has or by a length
    // test.
    void Skip(int32_t nBytes)
    {
        p += nBytes;
        nLeft -= nBytes;
    }
};

}  // namespace

int32_t ReadLaserPointList(const uint8_t* pData, int32_t nLength, std::vector<SQxLd3DPosition>* pvetPoints,
                           int32_t* pnUsed)
{
    if (pData == nullptr || pvetPoints == nullptr || nLength < 4) {
        return QXLD_E_SHORT_PACKET;
    }
    const int32_t n = LoadI32(pData);
    // The product is formed in 64 bits because n comes straight from the data: n = 134217728 times
    // 32 would wrap to 0 in 32 bits and pass the length test. For n = 3 the need is 100 bytes.
    const int64_t nNeed = 4 + 32 * static_cast<int64_t>(n);
    if (n < 0 || nLength < nNeed) {
        return QXLD_E_SHORT_PACKET;
    }
    if (n > 0) {
        pvetPoints->resize(static_cast<size_t>(n));
        const uint8_t* p = pData + 4;
        for (int32_t i = 0; i < n; ++i, p += 32) {
            SQxLd3DPosition& r = (*pvetPoints)[static_cast<size_t>(i)];
            r.nIndex = LoadI32(p);
            r.reserved = LoadI32(p + 4);
            r.dX = QxWire::GetF64LE(p + 8);
            r.dY = QxWire::GetF64LE(p + 16);
            r.dZ = QxWire::GetF64LE(p + 24);
        }
    }
    if (pnUsed != nullptr) {
        *pnUsed = static_cast<int32_t>(nNeed);
    }
    return 0;
}

int32_t ReadCompactPointList(const uint8_t* pData, int32_t nLength, std::vector<SQxLd3DPosition>* pvetPoints,
                             int32_t* pnUsed)
{
    if (pData == nullptr || pvetPoints == nullptr || nLength < 4) {
        return QXLD_E_FAILED;
    }
    const int32_t n = LoadI32(pData);
    const int64_t nNeed = 4 + 16 * static_cast<int64_t>(n);
    // The length must match exactly: three records need 4 + 48 = 52 bytes, and 51 or 53 are both
    // refused. ReadLaserPointList differs here, as it accepts bytes after the last record.
    if (n < 0 || nLength != nNeed) {
        return QXLD_E_FAILED;
    }
    if (n > 0) {
        pvetPoints->resize(static_cast<size_t>(n));
        const uint8_t* p = pData + 4;
        for (int32_t i = 0; i < n; ++i, p += 16) {
            SQxLd3DPosition& r = (*pvetPoints)[static_cast<size_t>(i)];
            r.nIndex = LoadI32(p);
            // The compact record carries no such field, and resize keeps elements the vector
            // already had, so an old value would survive without this.
            r.reserved = 0;
            r.dX = QxWire::GetF32LE(p + 4);
            r.dY = QxWire::GetF32LE(p + 8);
            r.dZ = QxWire::GetF32LE(p + 12);
        }
    }
    if (pnUsed != nullptr) {
        *pnUsed = static_cast<int32_t>(nNeed);
    }
    return 0;
}

int32_t ObjDetectAndMeasure_MemBlockToObjInfoList(int32_t nLength, const uint8_t* pData, SQx3DObjInfo** ppList)
{
    if (ppList == nullptr) {
        return keObjInfo_BadHeader;
    }
    if (nLength < 12 || pData == nullptr) {
        *ppList = nullptr;
        return keObjInfo_Ok;
    }
    const uint32_t nMagic = QxWire::GetU32LE(pData);
    const int32_t nCount = LoadI32(pData + 4);
    const int32_t nPayload = LoadI32(pData + 8);
    // The payload size must equal everything after the header. One object without nodes or
    // geometry takes 8 + 600 = 608 bytes, so its block is 620 long and states 608.
    if (nMagic != kObjInfoBlockMagic || nPayload != nLength - 12) {
        Report("ObjDetectAndMeasure_MemBlockToObjInfoList: Check Mem Hdr Error !!!");
        return keObjInfo_BadHeader;
    }
    if (nCount <= 0) {
        *ppList = nullptr;
        return keObjInfo_Ok;
    }
    int32_t nLeft = nPayload;
    const uint8_t* p = pData + 12;
    // The first object is read outside the loop so that its failure can give its own code and a
    // null list, while a later failure keeps what was read.
    SQx3DObjInfo* pFirst = ObjDetectAndMeasure_GetObjInfoFromMemBLock(&nLeft, &p);
    if (pFirst == nullptr) {
        *ppList = nullptr;
        return keObjInfo_FirstObject;
    }
    int32_t nCode = keObjInfo_Ok;
    SQx3DObjInfo* pLast = pFirst;
    // nCount reserves nothing in advance. Each object uses up at least 608 bytes, so a count
    // larger than the payload can hold ends at the first object that fails.
    for (int32_t i = 1; i < nCount; ++i) {
        SQx3DObjInfo* pObj = ObjDetectAndMeasure_GetObjInfoFromMemBLock(&nLeft, &p);
        if (pObj == nullptr) {
            Report("ObjDetectAndMeasure_MemBlockToObjInfoList: Can not get all Obj Info!!!");
            nCode = kObjInfo_Truncated;
            break;
        }
        pLast->pNext = pObj;
        pLast = pObj;
    }
    pLast->pNext = nullptr;
    *ppList = pFirst;
    return nCode;
}

SQx3DObjInfo* ObjDetectAndMeasure_GetObjInfoFromMemBLock(int32_t* pnLength, const uint8_t** ppData)
{
    if (pnLength == nullptr || ppData == nullptr || *ppData == nullptr || *pnLength < 8) {
        Report("ObjDetectAndMeasure_GetObjInfoFromMemBLock: Datalen is not correct!!!");
        return nullptr;
    }
    SCursor c{*pnLength, *ppData};
    if (QxWire::GetU32LE(c.p) != kObjInfoStartFlag) {
        Report("ObjDetectAndMeasure_GetObjInfoFromMemBLock: ObjINfo Mem StartFlag Error!!!");
    }
    // Zeroed memory matters for the error path: if the record is cut short, GetQx3DObjectInfo
    // returns before setting the list pointers, and FreeObjInfo must find them null.
    auto* pObj = static_cast<SQx3DObjInfo*>(std::calloc(1, sizeof(SQx3DObjInfo)));
    if (pObj == nullptr) {
        Report("ObjDetectAndMeasure_GetObjINfoFromMemBLock: Create Qx3D Obj Error!!!");
        return nullptr;
    }
    // Passes the start flag and the four bytes after it, which are not read; the length test at
    // the top covers all eight.
    c.Skip(8);
    const int32_t nCode = GetQx3DObjectInfo(pObj, &c.nLeft, &c.p);
    if (nCode != 0) {
        // An object that fails part way is dropped whole, with the nodes and geometry already
        // linked to it. FreeObjInfo also nulls pObj, so the return below gives null, while the
        // caller's length and position still move to where reading stopped.
        FreeObjInfo(&pObj);
        char szLine[96];
        std::snprintf(szLine, sizeof(szLine), "ObjDetectAndMeasure_GetObjInfoFromMemBLock: GetQx3DObjectInfo Error: %d",
                      nCode);
        Report(szLine);
    }
    *pnLength = c.nLeft;
    *ppData = c.p;
    return pObj;
}

int32_t GetQx3DObjectInfo(SQx3DObjInfo* pObj, int32_t* pnLength, const uint8_t** ppData)
{
    if (pObj == nullptr || pnLength == nullptr || ppData == nullptr || *ppData == nullptr) {
        return kObjInfo_Truncated;
    }
    SCursor c{*pnLength, *ppData};
    if (!c.Has(kObjInfoRecordSize)) {
        Report("GetQx3DObjectInfo: object record cut short");
        return kObjInfo_Truncated;
    }
    const uint8_t* r = c.p;
    // The record is copied group by group instead of as one 600-byte block, since the struct keeps
    // live pointers at 576, 584 and 592 and the bytes found there must not end up in them.
    std::memcpy(pObj->nWords, r, 16);
    pObj->nSimpleGeoCount = LoadI32(r + 16);
    std::memcpy(pObj->group20, r + 20, 16);
    std::memcpy(pObj->group36, r + 36, 16);
    std::memcpy(pObj->group52, r + 52, 32);
    std::memcpy(pObj->group84, r + 84, 32);
    std::memcpy(pObj->group120, r + 120, 456);
    // Kept in a local because in the struct this count shares its storage with pDataNodes, which
    // is about to become the head of the node list.
    const int32_t nNodes = LoadI32(r + 584);
    pObj->pSimpleGeo = nullptr;
    pObj->pDataNodes = nullptr;
    pObj->pNext = nullptr;
    c.Skip(kObjInfoRecordSize);

    int32_t nCode = 0;
    SQxObjDataNode* pLastNode = nullptr;
    // Each node is checked and allocated on its own, so a count too large for the data stops at
    // the first missing node. With two nodes the geometry starts 600 + 208 = 808 bytes after the
    // record's start. A zero or negative count reads none.
    for (int32_t i = 0; i < nNodes; ++i) {
        if (!c.Has(kObjDataNodeSize)) {
            Report("GetQx3DObjectInfo: data node cut short");
            nCode = kObjInfo_Truncated;
            break;
        }
        auto* pNode = static_cast<SQxObjDataNode*>(std::calloc(1, sizeof(SQxObjDataNode)));
        if (pNode == nullptr) {
            Report("GetQx3DObjectInfo: create data node Error!!!");
            nCode = kObjInfo_Truncated;
            break;
        }
        std::memcpy(pNode->data, c.p, kObjDataNodeSize);
        c.Skip(kObjDataNodeSize);
        if (pLastNode == nullptr) {
            pObj->pDataNodes = pNode;
        } else {
            pLastNode->pNext = pNode;
        }
        pLastNode = pNode;
    }
    // Geometry lies directly behind the last data node, so its start is only known when every node
    // was read.
    if (nCode == 0 && pObj->nSimpleGeoCount > 0) {
        nCode = ObjDetectAndMeasure_GetQxsimpleGeoObjListFromMem(pObj->nSimpleGeoCount, &c.nLeft, &c.p,
                                                                 &pObj->pSimpleGeo);
    }
    *pnLength = c.nLeft;
    *ppData = c.p;
    return nCode;
}

int32_t ObjDetectAndMeasure_GetQxsimpleGeoObjListFromMem(int32_t nCount, int32_t* pnLength, const uint8_t** ppData,
                                                         SQxSimpleGeoObj** ppList)
{
    if (ppList == nullptr) {
        return 1;
    }
    // One entry is read before nCount is looked at, so the caller must ask only for a positive
    // count, as GetQx3DObjectInfo does.
    SQxSimpleGeoObj* pFirst = ObjDetectAndMeasure_GetQxsimpleGeoObjInfoFromMem(pnLength, ppData);
    if (pFirst == nullptr) {
        Report("ObjDetectAndMeasure_GetQxsimpleGeoObjListFromMem: memory SimpleGeoBuf Error!");
        *ppList = nullptr;
        return 1;
    }
    int32_t nCode = 0;
    SQxSimpleGeoObj* pLast = pFirst;
    for (int32_t i = 1; i < nCount; ++i) {
        SQxSimpleGeoObj* pObj = ObjDetectAndMeasure_GetQxsimpleGeoObjInfoFromMem(pnLength, ppData);
        if (pObj == nullptr) {
            Report("ObjDetectAndMeasure_GetSimpleGeoObj Error!!");
            nCode = 2;
            break;
        }
        pLast->pNext = pObj;
        pLast = pObj;
    }
    pLast->pNext = nullptr;
    *ppList = pFirst;
    return nCode;
}

// Works on a local cursor and writes it back only on success, so after a null return the caller's
// length and position are unchanged.
SQxSimpleGeoObj* ObjDetectAndMeasure_GetQxsimpleGeoObjInfoFromMem(int32_t* pnLength, const uint8_t** ppData)
{
    if (pnLength == nullptr || ppData == nullptr || *ppData == nullptr) {
        return nullptr;
    }
    SCursor c{*pnLength, *ppData};
    if (!c.Has(kSimpleGeoHeaderSize)) {
        Report("ObjDetectAndMeasure_GetQxsimpleGeoObjInfoFromMem: header cut short");
        return nullptr;
    }
    const uint32_t nValue = QxWire::GetU32LE(c.p);
    const int32_t nEdges = LoadI32(c.p + 4);
    // The full size is checked before anything is allocated, which is why the edge loop reads
    // without further tests: five edges need 16 + 20 = 36 bytes. A negative count skips this and
    // gives an object without edges.
    if (nEdges > 0 && !c.Has(kSimpleGeoHeaderSize + 4 * static_cast<int64_t>(nEdges))) {
        Report("ObjDetectAndMeasure_GetQxsimpleGeoObjInfoFromMem: edge values cut short");
        return nullptr;
    }
    auto* pObj = static_cast<SQxSimpleGeoObj*>(std::calloc(1, sizeof(SQxSimpleGeoObj)));
    if (pObj == nullptr) {
        Report("ObjDetectAndMeasure_GetQxsimpleGeoObjInfoFromMem: create QxSimpleGeoObj Error!!!");
        return nullptr;
    }
    pObj->nValue = nValue;
    c.Skip(kSimpleGeoHeaderSize);
    SQxEdgeNode* pLast = nullptr;
    for (int32_t i = 0; i < nEdges; ++i) {
        auto* pNode = static_cast<SQxEdgeNode*>(std::calloc(1, sizeof(SQxEdgeNode)));
        if (pNode == nullptr) {
            Report("ObjDetectAndMeasure_GetQxsimpleGeoObjInfoFromMem: create NodeList Error!!!");
            FreeSimpleGeoObj(&pObj);
            return nullptr;
        }
        pNode->nValue = QxWire::GetU32LE(c.p);
        c.Skip(4);
        // Edges are linked both ways, with pPrev null on the first and pNext null on the last
        // through calloc.
        pNode->pPrev = pLast;
        if (pLast == nullptr) {
            pObj->pEdges = pNode;
        } else {
            pLast->pNext = pNode;
        }
        pLast = pNode;
    }
    *pnLength = c.nLeft;
    *ppData = c.p;
    return pObj;
}

void FreeSimpleGeoObj(SQxSimpleGeoObj** ppObj)
{
    if (ppObj == nullptr || *ppObj == nullptr) {
        return;
    }
    SQxEdgeNode* pEdge = (*ppObj)->pEdges;
    while (pEdge != nullptr) {
        SQxEdgeNode* pNext = pEdge->pNext;
        std::free(pEdge);
        pEdge = pNext;
    }
    std::free(*ppObj);
    *ppObj = nullptr;
}

// Frees one object with its two lists and does not follow its pNext; an object inside a list must
// be unlinked first, or freed through FreeObjInfoList.
void FreeObjInfo(SQx3DObjInfo** ppObj)
{
    if (ppObj == nullptr || *ppObj == nullptr) {
        return;
    }
    SQx3DObjInfo* pObj = *ppObj;
    SQxObjDataNode* pNode = pObj->pDataNodes;
    while (pNode != nullptr) {
        SQxObjDataNode* pNext = pNode->pNext;
        std::free(pNode);
        pNode = pNext;
    }
    SQxSimpleGeoObj* pGeo = pObj->pSimpleGeo;
    while (pGeo != nullptr) {
        // Must be read before the call below, which frees the node and sets pGeo to null.
        SQxSimpleGeoObj* pNext = pGeo->pNext;
        FreeSimpleGeoObj(&pGeo);
        pGeo = pNext;
    }
    std::free(pObj);
    *ppObj = nullptr;
}

// Leaves *ppList null, so a second call on the same pointer finds an empty list and does nothing.
int32_t FreeObjInfoList(SQx3DObjInfo** ppList)
{
    if (ppList == nullptr) {
        return 0;
    }
    SQx3DObjInfo* pObj = *ppList;
    while (pObj != nullptr) {
        SQx3DObjInfo* pNext = pObj->pNext;
        FreeObjInfo(&pObj);
        pObj = pNext;
    }
    *ppList = nullptr;
    return 0;
}
