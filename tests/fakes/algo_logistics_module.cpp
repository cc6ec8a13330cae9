// A logistics module: handles, the parcel processor and the code reader, counted so tests see
// what was given back.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_algo_modules.h"
#include "kernel/unknown.h"
#include "tools/logistics/logistics_records.h"

// Stands in for a logistics library with three kinds of things to hand out: plain handles, parcel
// processors and code readers. Processors only count what they are given, while readers answer
// from scripted texts, a scripted image size and a scripted load answer. The objects hold no state
// of their own; records and scripts belong to the module and are shared under s_oLock, while the
// live counts and failure switches are atomics. A test scripts first, lets the code under test
// run, then reads the counts.
#define QX_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> s_nLiveHandles{0};
// One count for processors and readers together, kept by their constructors and destructors.
std::atomic<int> s_nLiveObjects{0};
std::atomic<bool> s_bNullHandle{false};

// The parcel processor: counts every call and the blocks it was handed.
std::mutex s_oLock;
SQxFakeSWProcCalls s_sProcCalls{};

class CFakeSWProc final : public IQxLogisticsSWProc {
public:
    CFakeSWProc() { ++s_nLiveObjects; }
    ~CFakeSWProc() override { --s_nLiveObjects; }
    int ReservedA() override { return 0; }
    int ReservedB() override { return 0; }
    int ReservedC() override { return 0; }
    int SetScanMaxLine(int32_t nLines) override { return Note([&](SQxFakeSWProcCalls& c) { ++c.nSetScanMaxLine, c.nScanMaxLine = nLines; }); }
    int SetBasePlaneHeight(double d) override { return Note([&](SQxFakeSWProcCalls& c) { ++c.nSetBasePlane, c.dBasePlane = d; }); }
    int SetDataCallBack(IQxDataCaptureCallBack* p) override
    {
        // Only the presence of a receiver is noted; the pointer is not kept, so this processor
        // does not call back.
        return Note([&](SQxFakeSWProcCalls& c) { ++c.nSetCallBack, c.bCallBack = p != nullptr; });
    }
    int Start() override { return Note([](SQxFakeSWProcCalls& c) { ++c.nStart; }); }
    // The block is neither read nor released here, just counted.
    int AddLaserDataBlock(IQxLogisticsLaserDataBlock*) override { return Note([](SQxFakeSWProcCalls& c) { ++c.nLaserBlocks; }); }
    int AddObjInfoDataBlock(IQxLogisticsObjInfoDataBlock*) override { return Note([](SQxFakeSWProcCalls& c) { ++c.nObjInfoBlocks; }); }
    int Stop() override { return Note([](SQxFakeSWProcCalls& c) { ++c.nStop; }); }

private:
    // Applies one update to the shared record under the lock and answers success. Since the record
    // belongs to the module, calls on two processors add up in the same counters.
    template <class Fn>
    static int Note(Fn fn)
    {
        std::lock_guard<std::mutex> guard(s_oLock);
        fn(s_sProcCalls);
        return 0;
    }
};

// The code reader: answers the scripted texts and a code image of the scripted size.
struct SScript {
    // The three vectors run in step by index. A null text is stored as an empty string with its
    // vetNull flag set, because a std::string cannot hold null.
    std::vector<std::string> vetTexts;
    std::vector<bool> vetNull;
    // Rebuilt by each decode; its text pointers lead into vetTexts.
    std::vector<SQxCodeDecodeItem> vetItems;
};
SScript s_arrScripts[2];  // 0 QR, 1 bar codes
int32_t s_nImageWidth = 0;
int32_t s_nImageHeight = 0;
bool s_bLoadAnswer = true;
SQxFakeCodeReaderLoad s_sLoad{};
int s_nDecodes = 0;

class CFakeCodeReader final : public IQxLogisticsCodeReader {
public:
    CFakeCodeReader() { ++s_nLiveObjects; }
    ~CFakeCodeReader() override { --s_nLiveObjects; }
    void GetVersion(char* szVersion) override { std::strcpy(szVersion, "fake-reader 2.1"); }
    int DecodeQRCode(SQxCodeDecodeResult* p, SQxLdImageData s) override { return Decode(0, p, s); }
    int DecodeBarCode(SQxCodeDecodeResult* p, SQxLdImageData s) override { return Decode(1, p, s); }
    int ReservedA() override { return 0; }
    bool GetCodeImage(int32_t nIndex, int32_t* pnWidth, int32_t* pnHeight, uint8_t* pPixels) override
    {
        std::lock_guard<std::mutex> guard(s_oLock);
        // A width of 0 means that no image is scripted.
        if (s_nImageWidth == 0 || nIndex < 0) {
            return false;
        }
        // Callers ask twice: without a pixel buffer they get the size, and with one the buffer is
        // filled.
        if (pPixels == nullptr) {
            *pnWidth = s_nImageWidth;
            *pnHeight = s_nImageHeight;
            return true;
        }
        // The size is taken from what the caller passes in, not from the script. Pixels hold the
        // index plus one, so image 0 is filled with 1 and image 1 with 2.
        for (int32_t i = 0; i < *pnWidth * *pnHeight; ++i) {
            pPixels[i] = static_cast<uint8_t>(nIndex + 1);
        }
        return true;
    }
    bool LoadData(const uint8_t* p0, int32_t n0, const uint8_t* p1, int32_t n1, const uint8_t* p2, int32_t n2,
                  const uint8_t* p3, int32_t n3) override
    {
        std::lock_guard<std::mutex> guard(s_oLock);
        const uint8_t* pParts[4] = {p0, p1, p2, p3};
        const int32_t nLengths[4] = {n0, n1, n2, n3};
        ++s_sLoad.nLoads;
        for (int i = 0; i < 4; ++i) {
            // -1 marks a null part, which keeps it apart from a part of length 0.
            s_sLoad.nLengths[i] = pParts[i] != nullptr ? nLengths[i] : -1;
            s_sLoad.byFirst[i] = pParts[i] != nullptr && nLengths[i] > 0 ? pParts[i][0] : 0;
        }
        return s_bLoadAnswer;
    }

private:
    static int Decode(int nKind, SQxCodeDecodeResult* p, const SQxLdImageData& s)
    {
        std::lock_guard<std::mutex> guard(s_oLock);
        ++s_nDecodes;
        SScript& sScript = s_arrScripts[nKind];
        // The items handed out belong to the script. A result therefore holds only until the same
        // kind is decoded or scripted again, or the module is reset.
        sScript.vetItems.assign(sScript.vetTexts.size(), SQxCodeDecodeItem{});
        for (size_t i = 0; i < sScript.vetTexts.size(); ++i) {
            sScript.vetItems[i].szText = sScript.vetNull[i] ? nullptr : sScript.vetTexts[i].c_str();
        }
        // An image without pixels gives a count of 0 although pItems may still be set, so the
        // count is what a caller has to go by.
        p->nCount = s.pData != nullptr ? static_cast<uint32_t>(sScript.vetItems.size()) : 0;
        p->pItems = sScript.vetItems.empty() ? nullptr : sScript.vetItems.data();
        return 0;
    }
};

}  // namespace

QX_FAKE_EXPORT void* getQxLogisticAPIHandle()
{
    // The refusal comes before the count, so a refused request leaves no live handle behind.
    if (s_bNullHandle.load()) {
        return nullptr;
    }
    ++s_nLiveHandles;
    return new int(3);
}

QX_FAKE_EXPORT void delQxLogisticAPIHandle(void* p)
{
    if (p != nullptr) {
        --s_nLiveHandles;
        delete static_cast<int*>(p);
    }
}

std::atomic<bool> s_bNamedFail{false};

QX_FAKE_EXPORT int createQxCartonSlicer(void** ppObject, char* szVersion)
{
    // On refusal neither the object pointer nor the version is written.
    if (s_bNamedFail.load()) {
        return -1;
    }
    // The buffer needs 6 bytes. The object then goes out as its IQxUnknown base, since a void
    // pointer keeps no type and the receiver has to cast back to the same one.
    std::strcpy(szVersion, "4.5.6");
    *ppObject = static_cast<IQxUnknown*>(new CFakeSWProc());
    return 0;
}
QX_FAKE_EXPORT int createQxLabelScanner(void** ppObject, char* szVersion)
{
    if (s_bNamedFail.load()) {
        return -1;
    }
    std::strcpy(szVersion, "4.5.6");
    *ppObject = static_cast<IQxUnknown*>(new CFakeCodeReader());
    return 0;
}

// 1: neither object can be made.
QX_FAKE_EXPORT void fakeLogisticsSetNamedFail(int n) { s_bNamedFail.store(n != 0); }

QX_FAKE_EXPORT void fakeLogisticsReset()
{
    // The live counts and the null-handle switch are not touched by a reset: objects still held
    // outside stay counted, and the switch has to be cleared by its own function.
    s_bNamedFail.store(false);
    std::lock_guard<std::mutex> guard(s_oLock);
    s_sProcCalls = {};
    s_arrScripts[0] = {};
    s_arrScripts[1] = {};
    s_nImageWidth = s_nImageHeight = 0;
    s_bLoadAnswer = true;
    s_sLoad = {};
    s_nDecodes = 0;
}
QX_FAKE_EXPORT SQxFakeSWProcCalls fakeLogisticsProcCalls()
{
    std::lock_guard<std::mutex> guard(s_oLock);
    return s_sProcCalls;
}
QX_FAKE_EXPORT void fakeCodeReaderScript(int nKind, int nCount, const char* const* pszTexts)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    // Kind 0 scripts the QR texts; another value scripts the bar codes.
    SScript& s = s_arrScripts[nKind == 0 ? 0 : 1];
    s = {};
    for (int i = 0; i < nCount; ++i) {
        s.vetTexts.emplace_back(pszTexts[i] != nullptr ? pszTexts[i] : "");
        s.vetNull.push_back(pszTexts[i] == nullptr);
    }
}
QX_FAKE_EXPORT void fakeCodeReaderSetImage(int nWidth, int nHeight)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_nImageWidth = nWidth;
    s_nImageHeight = nHeight;
}
QX_FAKE_EXPORT void fakeCodeReaderSetLoadAnswer(int n)
{
    std::lock_guard<std::mutex> guard(s_oLock);
    s_bLoadAnswer = n != 0;
}
QX_FAKE_EXPORT SQxFakeCodeReaderLoad fakeCodeReaderLoad()
{
    std::lock_guard<std::mutex> guard(s_oLock);
    return s_sLoad;
}
QX_FAKE_EXPORT int fakeCodeReaderDecodes()
{
    std::lock_guard<std::mutex> guard(s_oLock);
    return s_nDecodes;
}

QX_FAKE_EXPORT void fakeLogisticsSetNullHandle(int n) { s_bNullHandle.store(n != 0); }
QX_FAKE_EXPORT int fakeLogisticsLiveHandles() { return s_nLiveHandles.load(); }
QX_FAKE_EXPORT int fakeLogisticsLiveObjects() { return s_nLiveObjects.load(); }
