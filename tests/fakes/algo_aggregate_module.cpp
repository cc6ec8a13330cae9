// An aggregate module: objects made and given back by the two entry points, a Calc that
// records the chain of frame records it got and, unless a count is scripted, counts the
// loads in it (runs of frames with points). Hooks script the answers (fake_algo_modules.h).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_algo_modules.h"
#include "tools/aggregate/aggregate_api.h"

// Plays the part of a loadable aggregate library whose answers a test can set and whose calls it
// can inspect. One script and one set of records, guarded by s_oLock, serve all objects, while the
// count, the texts and the image buffer belong to each object. A test sets the script through the
// hooks, the code under test makes an object and runs Calc, and the getters then answer from the
// script and from what Calc stored. The macro gives the functions unmangled, visible names, so
// that they can be looked up by name at run time.
#define QX_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct SAggregateScript {
    // 0 is a valid scripted count, so only a negative value means unscripted.
    int nCount = -1;  // -1: count the loads
    int nCalcAnswer = 0;
    int nCalcDelayMs = 0;
    // 384 bytes must stay allocated here, because the feature getters and fakeAggregateSetFeature
    // copy exactly that many without checking the size.
    std::vector<uint8_t> vetFeature = std::vector<uint8_t>(384, 0);
    SQxAggregateModuleLevel sLevel{};
    float fMeans[4] = {};
    std::string strText1;
    std::string strText2;
    bool bTextsScripted = false;
    std::vector<uint8_t> vetImage;
    uint32_t nImageWidth = 0;
    uint32_t nImageHeight = 0;
    uint32_t nImageSize = 0;  // the byte size it reports
    bool bImageWithoutPixels = false;  // answers the image with its size but no pixels
};

std::mutex s_oLock;
SAggregateScript s_sScript;
std::vector<SQxFakeAggregateFrame> s_vetChain;
std::atomic<int> s_nCalcs{0};
// Live objects and images handed out are running balances that fakeAggregateReset leaves alone, so
// something not given back still shows after a reset.
std::atomic<int> s_nLive{0};
std::atomic<int> s_nImagesOut{0};
SQxFakeAggregateSave s_sLastSave{};

class CFakeAggregate final : public IQxAggregateAPI {
public:
    // Walks the linked frames until a null pNext and ignores the second argument. A load starts at
    // a frame with points that follows one without, or at the head of the chain: point counts 0,
    // 5, 3, 0, 2 make two loads.
    int32_t Calc(SQxAggregateFrameRecord* pFirst, int32_t) override
    {
        std::vector<SQxFakeAggregateFrame> vetChain;
        int nLoads = 0;
        bool bInLoad = false;
        for (SQxAggregateFrameRecord* p = pFirst; p != nullptr; p = p->pNext) {
            SQxFakeAggregateFrame s{p->nIndex, p->nPointCount, p->nTimeStamp, 0.0};
            // Frames without points, or with a null point array, keep 0.0 as their first x.
            if (p->nPointCount > 0 && p->pPoints != nullptr) {
                s.dFirstX = p->pPoints[0].dX;
            }
            vetChain.push_back(s);
            // Only the count decides here, so a frame with a positive count and a null array still
            // belongs to a load.
            const bool bPoints = p->nPointCount > 0;
            if (bPoints && !bInLoad) {
                ++nLoads;
            }
            bInLoad = bPoints;
        }
        int nAnswer = 0;
        int nDelay = 0;
        {
            // The lock covers just the exchange with the shared state. Sleeping while holding it
            // would block the hooks and the other objects for the whole delay.
            std::lock_guard<std::mutex> guard(s_oLock);
            s_vetChain = std::move(vetChain);
            // The count is stored even when the scripted answer is an error code.
            m_nCount = s_sScript.nCount >= 0 ? s_sScript.nCount : nLoads;
            nAnswer = s_sScript.nCalcAnswer;
            nDelay = s_sScript.nCalcDelayMs;
        }
        // Counted before the delay, so a test can see that a Calc has begun while it is still
        // running.
        ++s_nCalcs;
        if (nDelay > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(nDelay));
        }
        return nAnswer;
    }
    int32_t GetCount() override { return m_nCount; }
    int32_t GetInfoFromIndex(int32_t nIndex, SQxAggregateModuleFeature* pFeature) override
    {
        // Valid indexes come from this object's last Calc; before the first one the count is 0 and
        // each index gives -2.
        if (nIndex < 0 || nIndex >= m_nCount) {
            return -2;
        }
        std::lock_guard<std::mutex> guard(s_oLock);
        std::memcpy(pFeature->bytes, s_sScript.vetFeature.data(), 384);
        return 0;
    }
    void Placeholder4() override {}
    int32_t GetInfoFromPosition(int32_t nX, int32_t nY, SQxAggregateModuleFeature* pFeature) override
    {
        // Only negative positions are refused. There is no upper bound, and no Calc is needed
        // first.
        if (nX < 0 || nY < 0) {
            return -3;
        }
        std::lock_guard<std::mutex> guard(s_oLock);
        std::memcpy(pFeature->bytes, s_sScript.vetFeature.data(), 384);
        return 0;
    }
    int32_t SaveImage(int32_t nValue, void* pParam, float fA, float fB, float fC) override
    {
        std::lock_guard<std::mutex> guard(s_oLock);
        // The parameter pointer is kept as a bare value and not followed, so it is good for
        // comparison only.
        s_sLastSave = {nValue, pParam, fA, fB, fC};
        return 7;
    }
    void SetBaseInfo1(const char* szText) override { m_strText1 = szText; }
    const char* GetBaseInfo1() override { return _Text(1); }
    void SetBaseInfo2(const char* szText) override { m_strText2 = szText; }
    const char* GetBaseInfo2() override { return _Text(2); }
    float GetMeanValue1() override { return _Mean(0); }
    float GetMeanValue2() override { return _Mean(1); }
    float GetMeanValue3() override { return _Mean(2); }
    float GetMeanValue4() override { return _Mean(3); }
    void Placeholder15() override {}
    int32_t GetResultImage(SQxLdImageData* pImage) override
    {
        std::lock_guard<std::mutex> guard(s_oLock);
        if (s_sScript.nImageWidth == 0) {
            return -1;
        }
        m_vetImage = s_sScript.vetImage;
        // Makes the buffer at least as large as the reported size, so that a reader who trusts
        // nDataSize stays inside it.
        m_vetImage.resize(std::max<size_t>(m_vetImage.size(), s_sScript.nImageSize));
        // The pixels stay owned by this object and are valid until its next GetResultImage or its
        // deletion.
        pImage->pData = s_sScript.bImageWithoutPixels ? nullptr : m_vetImage.data();
        pImage->nDataSize = s_sScript.nImageSize;
        pImage->nWidth = s_sScript.nImageWidth;
        pImage->nHeight = s_sScript.nImageHeight;
        // Adds 1 only when pixels were handed out. ReleaseResultImage applies the same test, so an
        // image without pixels leaves the balance unchanged on both sides.
        s_nImagesOut += pImage->pData != nullptr;
        return 0;
    }
    void ReleaseResultImage(SQxLdImageData* pImage) override
    {
        if (pImage->pData != nullptr) {
            --s_nImagesOut;
        }
        // Clearing the pointer keeps a second release of the same descriptor from being counted.
        // Nothing is freed here.
        pImage->pData = nullptr;
    }
    void GetLevel(SQxAggregateModuleLevel* pLevel, int32_t nIndex) override
    {
        std::lock_guard<std::mutex> guard(s_oLock);
        *pLevel = s_sScript.sLevel;
        // Makes the levels distinguishable: with a scripted first value of 10, index 2 answers 12.
        pLevel->nValue1 += nIndex;
    }
    void GetVersion(int32_t* pnMajor, int32_t* pnMinor, int32_t* pnSubMinor) override
    {
        *pnMajor = 3;
        *pnMinor = 1;
        *pnSubMinor = 4;
    }

private:
    // Scripted texts win over those set on the object. Both getters share m_strOut, so the
    // returned pointer holds only until the next call of either one.
    const char* _Text(int n)
    {
        std::lock_guard<std::mutex> guard(s_oLock);
        if (s_sScript.bTextsScripted) {
            m_strOut = n == 1 ? s_sScript.strText1 : s_sScript.strText2;
        } else {
            m_strOut = n == 1 ? m_strText1 : m_strText2;
        }
        return m_strOut.c_str();
    }
    float _Mean(int i)
    {
        std::lock_guard<std::mutex> guard(s_oLock);
        return s_sScript.fMeans[i];
    }

    int32_t m_nCount = 0;
    std::string m_strText1;
    std::string m_strText2;
    std::string m_strOut;
    std::vector<uint8_t> m_vetImage;
};

}  // namespace

QX_FAKE_EXPORT IQxAggregateAPI* getQxAggregateAPIHandle()
{
    ++s_nLive;
    return new CFakeAggregate();
}

QX_FAKE_EXPORT void delQxAggregateAPIHandle(IQxAggregateAPI* p)
{
    if (p != nullptr) {
        --s_nLive;
        // Deleting through the concrete type destroys its strings and buffers without relying on a
        // virtual destructor in the interface.
        delete static_cast<CFakeAggregate*>(p);
    }
}

QX_FAKE_EXPORT void fakeAggregateReset()
{
    std::lock_guard<std::mutex> guard(s_oLock);
    // A fresh script also brings back the 384 zero bytes and switches scripted texts off, which no
    // other hook does.
    s_sScript = SAggregateScript{};
    s_vetChain.clear();
    s_nCalcs = 0;
    s_sLastSave = {};
}
QX_FAKE_EXPORT void fakeAggregateSetCount(int n)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_sScript.nCount = n;
}
QX_FAKE_EXPORT void fakeAggregateSetCalc(int nAnswer, int nDelayMs)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_sScript.nCalcAnswer = nAnswer;
    s_sScript.nCalcDelayMs = nDelayMs;
}
QX_FAKE_EXPORT void fakeAggregateSetFeature(const uint8_t* pBytes)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    std::memcpy(s_sScript.vetFeature.data(), pBytes, 384);
}
QX_FAKE_EXPORT void fakeAggregateSetLevel(int32_t n1, int32_t n2, float f1, float f2, float f3)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_sScript.sLevel = {n1, n2, {f1, f2, f3}};
}
QX_FAKE_EXPORT void fakeAggregateSetMeans(float f1, float f2, float f3, float f4)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_sScript.fMeans[0] = f1;
    s_sScript.fMeans[1] = f2;
    s_sScript.fMeans[2] = f3;
    s_sScript.fMeans[3] = f4;
}
QX_FAKE_EXPORT void fakeAggregateSetTexts(const char* sz1, const char* sz2)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_sScript.strText1 = sz1;
    s_sScript.strText2 = sz2;
    s_sScript.bTextsScripted = true;
}
// The reported size is independent of width and height, so a test can script an image whose size
// does not match its dimensions.
QX_FAKE_EXPORT void fakeAggregateSetImage(uint32_t nWidth, uint32_t nHeight, uint32_t nReportedSize, uint8_t nValue)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_sScript.nImageWidth = nWidth;
    s_sScript.nImageHeight = nHeight;
    s_sScript.nImageSize = nReportedSize;
    s_sScript.vetImage.assign(nReportedSize, nValue);
}
QX_FAKE_EXPORT void fakeAggregateSetImageWithoutPixels(int bOn)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_sScript.bImageWithoutPixels = bOn != 0;
}
QX_FAKE_EXPORT int fakeAggregateCalcs() { return s_nCalcs.load(); }
QX_FAKE_EXPORT int fakeAggregateLive() { return s_nLive.load(); }
QX_FAKE_EXPORT int fakeAggregateImagesOut() { return s_nImagesOut.load(); }
// Copies at most nCapacity frames but returns the full length, so a capacity of 0 asks for the
// length alone.
QX_FAKE_EXPORT int fakeAggregateChain(SQxFakeAggregateFrame* pOut, int nCapacity)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    const int n = static_cast<int>(s_vetChain.size());
    for (int i = 0; i < std::min(n, nCapacity); ++i) {
        pOut[i] = s_vetChain[static_cast<size_t>(i)];
    }
    return n;
}
QX_FAKE_EXPORT SQxFakeAggregateSave fakeAggregateLastSave()
{
    std::lock_guard<std::mutex> guard(s_oLock);
    return s_sLastSave;
}
