// A laser-scan module: finds a fixed set of points whose values follow from the images.
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "fakes/fake_algo_modules.h"

// Plays a laser-scan library whose results can be predicted. A scan records its arguments, then
// builds a linked list of objects, each with a linked list of points computed from a running point
// number and the mean brightness of both images. The caller gives the list back through
// qxDestroyQx3DObjList and the start-up resource through qxDestroySysReuseInfo, and atomic
// counters show what is still out. The scripted behaviour and the last call are guarded by
// s_oLock.
#define QX_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct SQxScanImage {
    int32_t nChannels;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nUnused;
    const uint8_t* pData;
};
// Four 4-byte integers and an 8-byte pointer make 24, so this builds for 64-bit targets only.
static_assert(sizeof(SQxScanImage) == 24);

struct SQxSdkVersion {
    uint32_t a, b, c;
    uint8_t unused[4];
    int64_t d;
};
// The four filler bytes take the place of the padding before the 8-byte field: 12 + 4 + 8 = 24.
static_assert(sizeof(SQxSdkVersion) == 24);

std::mutex s_oLock;
// One entry per object, holding its number of points: the default gives two objects, of 3 and 2
// points.
std::vector<int> s_vetNodes{3, 2};
int s_nInitError = 0;
bool s_bNullList = false;
std::atomic<int> s_nCalls{0};
std::atomic<int> s_nLiveLists{0};
std::atomic<int> s_nLiveResources{0};
SQxFakeScanCall s_sLast{};

// Averages bytes, not pixels: a 2 x 1 image of 3 channels averages 6 bytes. Channel counts other
// than 3 are read as 1, and rows are taken to follow each other without gaps.
double Mean(const SQxScanImage* p)
{
    if (p == nullptr || p->pData == nullptr || p->nWidth <= 0 || p->nHeight <= 0) {
        return 0.0;
    }
    const int nBytes = p->nChannels == 3 ? 3 : 1;
    const size_t n = static_cast<size_t>(p->nWidth) * p->nHeight * nBytes;
    uint64_t nSum = 0;
    for (size_t i = 0; i < n; ++i) {
        nSum += p->pData[i];
    }
    return static_cast<double>(nSum) / static_cast<double>(n);
}

}  // namespace

QX_FAKE_EXPORT void* qxInitializeSysReuseInfo(int, int* pnErr)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    *pnErr = s_nInitError;
    // The resource is made and counted even when an error is scripted, so the caller has to
    // destroy it in that case too.
    ++s_nLiveResources;
    return new int(7);
}

QX_FAKE_EXPORT void qxDestroySysReuseInfo(void* p)
{
    if (p != nullptr) {
        --s_nLiveResources;
        delete static_cast<int*>(p);
    }
}

QX_FAKE_EXPORT void* qxLaserScanAG5(const SQxScanImage* pLeft, const SQxScanImage* pRight, const uint8_t* pParam,
                                    int nA, int nB, void*, int* pnRet, int nConst, const double* pdQ, int nCount)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    ++s_nCalls;
    SQxFakeScanCall& s = s_sLast;
    // s refers to s_sLast itself, so clearing it first keeps values of an earlier scan out of this
    // record.
    s = {};
    s.nLeftChannels = pLeft->nChannels;
    s.nLeftWidth = pLeft->nWidth;
    s.nLeftHeight = pLeft->nHeight;
    s.nRightChannels = pRight->nChannels;
    s.nRightWidth = pRight->nWidth;
    s.nRightHeight = pRight->nHeight;
    s.nParamA = nA;
    s.nParamB = nB;
    s.nConst = nConst;
    s.nScanCount = nCount;
    // The fields are picked out by byte offset up to offset 72, so pParam must hold at least 73
    // bytes; pdQ below must hold 16 doubles.
    std::memcpy(&s.nWord32, pParam + 32, 4);
    std::memcpy(&s.nWord36, pParam + 36, 4);
    std::memcpy(s.arrLeftROI, pParam + 40, 16);
    std::memcpy(s.arrRightROI, pParam + 56, 16);
    s.byFlag = pParam[72];
    s.dQ0 = pdQ[0];
    s.dQ15 = pdQ[15];
    s.dLeftMean = Mean(pLeft);
    s.dRightMean = Mean(pRight);
    *pnRet = 0;
    // The null list comes with return code 0, after the call was recorded.
    if (s_bNullList) {
        return nullptr;
    }
    SQxFakeScanObject* pHead = nullptr;
    // The tail points at the link to fill next, first pHead and then the pNext of the latest
    // object, so the first element needs no special case.
    SQxFakeScanObject** ppObjTail = &pHead;
    int g = 0;
    for (int nNodes : s_vetNodes) {
        auto* pObj = new SQxFakeScanObject{};
        SQxFakeScanNode** ppNodeTail = &pObj->pFirstNode;
        // g runs on across the objects: with counts 3 and 2 the second object starts at g = 3, and
        // its first left column is 30.9.
        for (int k = 0; k < nNodes; ++k, ++g) {
            auto* pNode = new SQxFakeScanNode{};
            pNode->dLeftCol = 10 * g + 0.9;
            pNode->dLeftRow = 20 * g + 0.4;
            pNode->dRightCol = 30 * g + 0.6;
            pNode->dRightRow = 40 * g + 0.1;
            pNode->dX = 1.5 * g + s.dLeftMean;
            pNode->dY = 2.0 * g + 1.0 + s.dRightMean;
            pNode->dZ = 100.0 + g;
            *ppNodeTail = pNode;
            ppNodeTail = &pNode->pNext;
        }
        *ppObjTail = pObj;
        ppObjTail = &pObj->pNext;
    }
    ++s_nLiveLists;
    return pHead;
}

QX_FAKE_EXPORT void qxDestroyQx3DObjList(void* pList)
{
    auto* pObj = static_cast<SQxFakeScanObject*>(pList);
    if (pObj != nullptr) {
        --s_nLiveLists;
    }
    while (pObj != nullptr) {
        SQxFakeScanNode* pNode = pObj->pFirstNode;
        while (pNode != nullptr) {
            // The link is read before its node is deleted.
            SQxFakeScanNode* pNextNode = pNode->pNext;
            delete pNode;
            pNode = pNextNode;
        }
        SQxFakeScanObject* pNextObj = pObj->pNext;
        delete pObj;
        pObj = pNextObj;
    }
}

QX_FAKE_EXPORT SQxSdkVersion qxGetSdkVer()
{
    return SQxSdkVersion{1, 2, 3, {0xEE, 0xEE, 0xEE, 0xEE}, 45};
}

QX_FAKE_EXPORT void fakeScanSetObjects(int nObjects, const int* pnNodes)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_vetNodes.assign(pnNodes, pnNodes + nObjects);
}
QX_FAKE_EXPORT void fakeScanSetInitError(int n)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_nInitError = n;
}
QX_FAKE_EXPORT void fakeScanSetNullList(int n)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_bNullList = n != 0;
}
QX_FAKE_EXPORT int fakeScanCalls() { return s_nCalls.load(); }
QX_FAKE_EXPORT int fakeScanLiveLists() { return s_nLiveLists.load(); }
QX_FAKE_EXPORT int fakeScanLiveResources() { return s_nLiveResources.load(); }
QX_FAKE_EXPORT SQxFakeScanCall fakeScanLastCall()
{
    std::lock_guard<std::mutex> guard(s_oLock);
    return s_sLast;
}
