// Object-information blocks and laser point lists of the detection library: any bytes give a
// list (whole entries only) or a code, never a read outside the buffer.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "detect/obj_info_manager.h"

volatile uint64_t g_nObjInfoFuzzSink = 0;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The parser reports every fault on standard output.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > 0x7FFFFFFF) {
        return 0;
    }
    const auto nLength = static_cast<int32_t>(nSize);
    // The block as it stands, and with its payload length made to fit, so the objects are
    // reached more often than the header check lets random bytes through.
    std::vector<uint8_t> vetFixed(pData, pData + nSize);
    if (nSize >= 12) {
        const uint32_t nPayload = static_cast<uint32_t>(nSize - 12);
        const uint32_t nMagic = 0x11121314u;
        for (int i = 0; i < 4; ++i) {
            vetFixed[static_cast<size_t>(i)] = static_cast<uint8_t>(nMagic >> (8 * i));
            vetFixed[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(nPayload >> (8 * i));
        }
    }
    uint64_t nSum = 0;
    for (const std::vector<uint8_t>* pBlock : {&vetFixed}) {
        SQx3DObjInfo* pList = nullptr;
        ObjDetectAndMeasure_MemBlockToObjInfoList(nLength, pBlock->data(), &pList);
        for (const SQx3DObjInfo* p = pList; p != nullptr; p = p->pNext) {
            nSum += p->nWords[0];
            for (const SQxObjDataNode* n = p->pDataNodes; n != nullptr; n = n->pNext) {
                nSum += n->data[103];
            }
            for (const SQxSimpleGeoObj* g = p->pSimpleGeo; g != nullptr; g = g->pNext) {
                for (const SQxEdgeNode* e = g->pEdges; e != nullptr; e = e->pNext) {
                    nSum += e->nValue;
                }
            }
        }
        FreeObjInfoList(&pList);
    }
    SQx3DObjInfo* pList = nullptr;
    ObjDetectAndMeasure_MemBlockToObjInfoList(nLength, pData, &pList);
    FreeObjInfoList(&pList);
    std::vector<SQxLd3DPosition> vetPoints;
    int32_t nUsed = 0;
    ReadLaserPointList(pData, nLength, &vetPoints, &nUsed);
    ReadCompactPointList(pData, nLength, &vetPoints, &nUsed);
    g_nObjInfoFuzzSink = nSum + vetPoints.size();
    return 0;
}
