// A colour-mark module: scripted answers, or blobs of the searched hue found in the images.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "fakes/fake_color_mark_module.h"

// Answers mark searches in one of two ways: from a queue of prepared answers, or by really looking
// for coloured blobs in the image pair and computing their 3D positions. Each search first records
// its arguments, then waits for the scripted delay, then builds a linked list that the caller must
// give back through qxLD_freeQx3DObjectList. The hooks set the mode, queue, delay and error, and
// read back the calls and the counts of lists and resources still out. Queue, calls and settings
// are guarded by s_oLock; the two live counts are atomic.
#define QX_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex s_oLock;
std::deque<SQxFakeMarkAnswer> s_dqAnswers;
std::vector<SQxFakeMarkCall> s_vetCalls;
bool s_bScene = false;
int s_nDelayMs = 0;
int s_nInitError = 0;
// Counts whole lists, not marks. Neither this nor the resource count is cleared by fakeMarkReset,
// so anything not given back stays visible.
std::atomic<int> s_nLiveLists{0};
std::atomic<int> s_nLiveResources{0};

constexpr double kPi = 3.14159265358979323846;

// Running sums over the pixels of one blob; the centre is sum / n, so n must not be 0. The box
// edges l, r, t and b are inclusive.
struct SBlob {
    double dSumU = 0, dSumV = 0;
    // Hue is an angle, so its sine and cosine are summed instead of the degrees: 350 and 10 then
    // average to 0, not 180.
    double dSin = 0, dCos = 0;
    int n = 0;
    int l = 0, r = 0, t = 0, b = 0;
    double U() const { return dSumU / n; }
    double V() const { return dSumV / n; }
};

// Hue in degrees of a B, G, R pixel; -1 for a grey or dark one.
double HueOf(const uint8_t* p)
{
    const int b = p[0], g = p[1], r = p[2];
    const int nMax = std::max({r, g, b});
    const int nMin = std::min({r, g, b});
    const int nDelta = nMax - nMin;
    // Hue is unstable when the channels are close together or dark, so such pixels get none. This
    // also rules out a division by zero below.
    if (nDelta < 60 || nMax < 80) {
        return -1;
    }
    double h = 0;
    if (nMax == r) {
        // Negative when blue exceeds green: B 100, G 0, R 200 gives 60 * -100 / 200 = -30, which
        // the last line turns into 330.
        h = 60.0 * (g - b) / nDelta;
    } else if (nMax == g) {
        h = 60.0 * (b - r) / nDelta + 120;
    } else {
        h = 60.0 * (r - g) / nDelta + 240;
    }
    return h < 0 ? h + 360 : h;
}

bool InRange(double h, double lo, double hi)
{
    // Must come first: in a range that wraps past 360, the -1 of a grey pixel would pass the h <=
    // hi test.
    if (h < 0) {
        return false;
    }
    // A low limit above the high one means the range wraps: 350 to 10 accepts 355 and 5 but not
    // 180. Both limits are included.
    return lo <= hi ? (h >= lo && h <= hi) : (h >= lo || h <= hi);
}

// Marks the pixels of the wanted hue inside the ROIs, then gathers touching ones into blobs.
// Pixels are read as three bytes each with no padding between rows. Blobs come out in the order in
// which a row-by-row scan meets their first pixel.
std::vector<SBlob> FindBlobs(const SQxColorMarkImage& img, const SQxColorMarkROIArray& rois, double lo, double hi)
{
    std::vector<SBlob> vet;
    const int w = static_cast<int>(img.nWidth);
    const int h = static_cast<int>(img.nHeight);
    if (img.pData == nullptr || w <= 0 || h <= 0 || rois.roiBuff == nullptr) {
        return vet;
    }
    // 0 outside the ROIs, 1 a candidate, 2 taken.
    std::vector<uint8_t> vetState(static_cast<size_t>(w) * h, 0);
    for (uint32_t i = 0; i < rois.nCount; ++i) {
        const SQxColorMarkROI& s = rois.roiBuff[i];
        // The right and bottom edges of an ROI are included, and its box is cut to the image, so
        // an ROI partly outside is harmless.
        for (int y = std::max(0, s.nTop); y <= std::min(h - 1, s.nBottom); ++y) {
            for (int x = std::max(0, s.nLeft); x <= std::min(w - 1, s.nRight); ++x) {
                const size_t k = static_cast<size_t>(y) * w + x;
                // Overlapping ROIs mark a pixel only once, so it is not counted twice in the
                // centre.
                if (vetState[k] == 0 && InRange(HueOf(img.pData + k * 3), lo, hi)) {
                    vetState[k] = 1;
                }
            }
        }
    }
    std::vector<size_t> vetStack;
    for (size_t k0 = 0; k0 < vetState.size(); ++k0) {
        if (vetState[k0] != 1) {
            continue;
        }
        SBlob blob;
        blob.l = blob.r = static_cast<int>(k0 % w);
        blob.t = blob.b = static_cast<int>(k0 / w);
        vetState[k0] = 2;
        // An explicit stack replaces recursion, so a large blob cannot exhaust the call stack.
        vetStack.assign(1, k0);
        while (!vetStack.empty()) {
            const size_t k = vetStack.back();
            vetStack.pop_back();
            const int x = static_cast<int>(k % w);
            const int y = static_cast<int>(k / w);
            blob.dSumU += x;
            blob.dSumV += y;
            const double dHue = HueOf(img.pData + k * 3) * kPi / 180.0;
            blob.dSin += std::sin(dHue);
            blob.dCos += std::cos(dHue);
            ++blob.n;
            blob.l = std::min(blob.l, x);
            blob.r = std::max(blob.r, x);
            blob.t = std::min(blob.t, y);
            blob.b = std::max(blob.b, y);
            // Four neighbours, no diagonals. At an image border the pixel's own index stands in
            // for the missing neighbour; its state is already 2, so it is skipped.
            const size_t arrNext[4] = {x > 0 ? k - 1 : k, x + 1 < w ? k + 1 : k, y > 0 ? k - w : k,
                                       y + 1 < h ? k + w : k};
            for (size_t n : arrNext) {
                if (vetState[n] == 1) {
                    // Marked as taken when pushed, not when popped; otherwise several neighbours
                    // could push the same pixel and it would be summed more than once.
                    vetState[n] = 2;
                    vetStack.push_back(n);
                }
            }
        }
        // Blobs under four pixels are dropped as specks.
        if (blob.n >= 4) {
            vet.push_back(blob);
        }
    }
    return vet;
}

// Pairs left blobs with right blobs and turns each pair into a mark. It works on its arguments
// alone, which is why it may run without s_oLock.
SQxColorMarkObject* SceneAnswer(const SQxColorMarkImage* pLeft, const SQxColorMarkImage* pRight,
                                const SQxColorMarkROIArray& sLeftROI, const SQxColorMarkROIArray& sRightROI,
                                const SQxColorMarkParam* pParam, const double* pdQ, double* pdHue)
{
    // Only the first range and its first component are used; further ranges in the list have no
    // effect here.
    const SQxColorRange& sRange = pParam->pRangeList->arrRanges[0];
    const std::vector<SBlob> vetLeft = FindBlobs(*pLeft, sLeftROI, sRange.dLow[0], sRange.dHigh[0]);
    const std::vector<SBlob> vetRight = FindBlobs(*pRight, sRightROI, sRange.dLow[0], sRange.dHigh[0]);
    std::vector<bool> vetUsed(vetRight.size(), false);
    SQxColorMarkObject* pHead = nullptr;
    SQxColorMarkObject** ppTail = &pHead;
    double dSin = 0, dCos = 0;
    int nId = 0;
    for (const SBlob& l : vetLeft) {
        int nBest = -1;
        for (size_t j = 0; j < vetRight.size(); ++j) {
            const double dDv = std::fabs(vetRight[j].V() - l.V());
            // A partner must be free, lie within 3 rows and have a smaller u than the left blob,
            // so the disparity used below is positive.
            if (vetUsed[j] || dDv > 3 || l.U() - vetRight[j].U() <= 0) {
                continue;
            }
            // The smallest row difference wins, and on a tie the earlier blob. Left blobs choose
            // in turn, so an earlier one can take the partner that a later one would have matched
            // better.
            if (nBest < 0 || dDv < std::fabs(vetRight[static_cast<size_t>(nBest)].V() - l.V())) {
                nBest = static_cast<int>(j);
            }
        }
        if (nBest < 0) {
            continue;
        }
        vetUsed[static_cast<size_t>(nBest)] = true;
        const SBlob& r = vetRight[static_cast<size_t>(nBest)];
        auto* p = new SQxColorMarkObject{};
        // Numbers are given to matched blobs only, so the ids run from 0 without gaps.
        p->nId = nId++;
        // Both rectangles are stored as left, right, top, bottom, not as two corner points.
        const int32_t arrL[4] = {l.l, l.r, l.t, l.b};
        const int32_t arrR[4] = {r.l, r.r, r.t, r.b};
        std::memcpy(p->nLeftRect, arrL, sizeof(arrL));
        std::memcpy(p->nRightRect, arrR, sizeof(arrR));
        p->dLeftU = l.U();
        p->dLeftV = l.V();
        p->dRightU = r.U();
        p->dRightV = r.V();
        // Multiplies the row-major 4 x 4 matrix by (u, v, disparity, 1) and divides by the fourth
        // result. A left u of 110 and a right u of 100 give a disparity of 10.
        const double in[4] = {l.U(), l.V(), l.U() - r.U(), 1};
        double out[4] = {};
        for (int i = 0; i < 4; ++i) {
            for (int c = 0; c < 4; ++c) {
                out[i] += pdQ[i * 4 + c] * in[c];
            }
        }
        p->dX = out[0] / out[3];
        p->dY = out[1] / out[3];
        p->dZ = out[2] / out[3];
        // Adding the sums weights each matched left blob by its pixel count; right blobs do not
        // enter the reported hue.
        dSin += l.dSin;
        dCos += l.dCos;
        *ppTail = p;
        // Keeping the address of the last pNext appends without a special case for the first mark
        // and preserves the order.
        ppTail = &p->pNext;
    }
    if (pHead == nullptr) {
        *pdHue = -1;
    } else {
        const double dHue = std::atan2(dSin, dCos) * 180.0 / kPi;
        *pdHue = dHue < 0 ? dHue + 360 : dHue;
    }
    return pHead;
}

// The caller must hold s_oLock, since this reads and shortens the queue. With an empty queue the
// error code stays as the caller set it, and there are no marks and a hue of -1.
SQxColorMarkObject* ScriptedAnswer(int32_t* pnErrCode, double* pdHue)
{
    if (s_dqAnswers.empty()) {
        *pdHue = -1;
        return nullptr;
    }
    const SQxFakeMarkAnswer a = s_dqAnswers.front();
    s_dqAnswers.pop_front();
    *pnErrCode = a.nErrCode;
    *pdHue = a.dHue;
    SQxColorMarkObject* pHead = nullptr;
    SQxColorMarkObject** ppTail = &pHead;
    // The cap keeps a scripted count above the array size from reading past arrMarks. The error
    // code does not matter here: an answer may carry both an error and marks.
    for (int i = 0; i < std::min(a.nCount, kFakeMarkMax); ++i) {
        const SQxFakeMark& m = a.arrMarks[i];
        auto* p = new SQxColorMarkObject{};
        p->nId = m.nId;
        std::memcpy(p->nLeftRect, m.arrLeftRect, sizeof(m.arrLeftRect));
        std::memcpy(p->nRightRect, m.arrRightRect, sizeof(m.arrRightRect));
        p->dLeftU = m.dLeftU;
        p->dLeftV = m.dLeftV;
        p->dRightU = m.dRightU;
        p->dRightV = m.dRightV;
        p->dX = m.dX;
        p->dY = m.dY;
        p->dZ = m.dZ;
        *ppTail = p;
        ppTail = &p->pNext;
    }
    return pHead;
}

}  // namespace

// A resource is returned and counted even when an init error is scripted, so it has to be
// destroyed in that case too.
QX_FAKE_EXPORT void* qxInitializeSysReuseInfo(void*, int32_t* pnErr, int32_t)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    *pnErr = s_nInitError;
    ++s_nLiveResources;
    return new int(11);
}

QX_FAKE_EXPORT void qxDestroySysReuseInfo(void* p)
{
    if (p != nullptr) {
        --s_nLiveResources;
        delete static_cast<int*>(p);
    }
}

QX_FAKE_EXPORT SQxColorMarkObject* qxLD_extractColorMark(const SQxColorMarkImage* pLeft,
                                                         const SQxColorMarkImage* pRight,
                                                         SQxColorMarkROIArray sLeftROI, SQxColorMarkROIArray sRightROI,
                                                         const SQxColorMarkParam* pParam, const double* pdQ,
                                                         void* pReuse, int32_t* pnErrCode, double* pdHue, bool bFlag,
                                                         uint32_t nExpected)
{
    int nDelay = 0;
    bool bScene = false;
    {
        std::lock_guard<std::mutex> guard(s_oLock);
        SQxFakeMarkCall c{};
        // The full ROI counts are kept, though at most kFakeMarkRoiMax rectangles of each side are
        // copied.
        c.nLeftCount = sLeftROI.nCount;
        c.nRightCount = sRightROI.nCount;
        for (uint32_t i = 0; i < std::min<uint32_t>(sLeftROI.nCount, kFakeMarkRoiMax); ++i) {
            c.arrLeft[i] = sLeftROI.roiBuff[i];
        }
        for (uint32_t i = 0; i < std::min<uint32_t>(sRightROI.nCount, kFakeMarkRoiMax); ++i) {
            c.arrRight[i] = sRightROI.roiBuff[i];
        }
        c.dHueLow = pParam->pRangeList->arrRanges[0].dLow[0];
        c.dHueHigh = pParam->pRangeList->arrRanges[0].dHigh[0];
        c.nExpected = nExpected;
        c.nTag = pParam->nTag;
        c.nRangeCount = pParam->pRangeList->nCount;
        c.nLeftKind = pLeft->nKind;
        c.nRightKind = pRight->nKind;
        c.nWidth = pLeft->nWidth;
        c.nHeight = pLeft->nHeight;
        c.dQ0 = pdQ[0];
        c.dQ3 = pdQ[3];
        c.bFlag = bFlag;
        c.bReuseSet = pReuse != nullptr;
        // The first byte of the left image, or 0 without pixels, lets a test tell which image a
        // call received.
        c.nLeftIndex = pLeft->pData != nullptr ? pLeft->pData[0] : 0;
        s_vetCalls.push_back(c);
        // Delay and mode are taken once at the start, so changing them during the wait does not
        // affect this call. The queue is read only after the wait, so overlapping calls take
        // answers in the order they finish waiting.
        nDelay = s_nDelayMs;
        bScene = s_bScene;
    }
    if (nDelay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(nDelay));
    }
    *pnErrCode = 0;
    SQxColorMarkObject* pList = nullptr;
    if (bScene) {
        pList = SceneAnswer(pLeft, pRight, sLeftROI, sRightROI, pParam, pdQ, pdHue);
    } else {
        std::lock_guard<std::mutex> guard(s_oLock);
        pList = ScriptedAnswer(pnErrCode, pdHue);
    }
    // An empty result is a null pointer and is not counted, matching the null check in
    // qxLD_freeQx3DObjectList.
    if (pList != nullptr) {
        ++s_nLiveLists;
    }
    return pList;
}

QX_FAKE_EXPORT void qxLD_freeQx3DObjectList(SQxColorMarkObject* pList)
{
    if (pList != nullptr) {
        --s_nLiveLists;
    }
    while (pList != nullptr) {
        // The next pointer must be read before the node is deleted.
        SQxColorMarkObject* pNext = pList->pNext;
        delete pList;
        pList = pNext;
    }
}

QX_FAKE_EXPORT SQxColorMarkVersion qxGetSdkVer() { return SQxColorMarkVersion{2, 7, 1, 0, 9000000001LL}; }

QX_FAKE_EXPORT void fakeMarkQueueAnswer(const SQxFakeMarkAnswer* pAnswer)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_dqAnswers.push_back(*pAnswer);
}
QX_FAKE_EXPORT void fakeMarkSetScene(int n)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_bScene = n != 0;
}
QX_FAKE_EXPORT void fakeMarkSetDelayMs(int n)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_nDelayMs = n;
}
QX_FAKE_EXPORT void fakeMarkSetInitError(int n)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_nInitError = n;
}
QX_FAKE_EXPORT int fakeMarkCalls()
{
    std::lock_guard<std::mutex> guard(s_oLock);
    return static_cast<int>(s_vetCalls.size());
}
// Returns -1 and leaves the output untouched when there is no such call.
QX_FAKE_EXPORT int fakeMarkCallAt(int nIndex, SQxFakeMarkCall* pCall)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= s_vetCalls.size()) {
        return -1;
    }
    *pCall = s_vetCalls[static_cast<size_t>(nIndex)];
    return 0;
}
QX_FAKE_EXPORT int fakeMarkLiveLists() { return s_nLiveLists.load(); }
QX_FAKE_EXPORT int fakeMarkLiveResources() { return s_nLiveResources.load(); }
QX_FAKE_EXPORT void fakeMarkReset()
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_dqAnswers.clear();
    s_vetCalls.clear();
    s_bScene = false;
    s_nDelayMs = 0;
    s_nInitError = 0;
}
