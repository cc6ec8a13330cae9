/*
 * Collects the results of a load and has the aggregate module count them, then answers questions
 * about the last count. AddLaserResult holds a reference to each frame, CalcCount chains the
 * frames for the module, and ResetCalc lets them go. m_mtxResults guards the list and m_mtxAlgo
 * the module's object; where both are held, the list's mutex is taken first. The getters go
 * through _Guard, which refuses them until a count has finished with something to show.
 */
#include "tools/aggregate/trellon_aggregate_algo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "detect/detect_aggregate_result.h"
#include "kernel/files_utils.h"
#include "kernel/image_utils.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "tools/bulk/bulk_profile.h"

namespace {

// Both entry points come from the same module slot and are shared by all algorithm objects.
CQxAlgoEntry s_getAggregateAPI(kQxAlgoSlotAggregate, "getQxAggregateAPIHandle");
CQxAlgoEntry s_delAggregateAPI(kQxAlgoSlotAggregate, "delQxAggregateAPIHandle");

// A module text into a 128-byte field, cut (and said) when longer.
void CopyText(char (&szField)[128], const char* szText, const char* szWhat)
{
    // A null text is treated as an empty one, so the field always ends up as a valid string.
    const char* szFrom = szText != nullptr ? szText : "";
    const size_t nLength = std::strlen(szFrom);
    if (nLength >= sizeof(szField)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Aggregate %s of %zu characters cut to %zu", szWhat, nLength,
                             sizeof(szField) - 1);
    }
    // One byte is kept for the terminator: 127 characters fit whole, while 128 or 200 are cut to
    // 127.
    const size_t nCopy = std::min(nLength, sizeof(szField) - 1);
    std::memcpy(szField, szFrom, nCopy);
    szField[nCopy] = '\0';
}

}  // namespace

// Hands out an object only when Init succeeded; otherwise *ppIAlgo becomes null.
bool QxCreateTrellonAggregateAlgo(IQxTrellonAggregateAlgo** ppIAlgo)
{
    if (ppIAlgo == nullptr) {
        return false;
    }
    auto* pAlgo = new (std::nothrow) CQxTrellonAggregateAlgo();
    if (pAlgo == nullptr || !pAlgo->Init()) {
        // Also reached when the allocation itself gave null. After a failed Init the destructor
        // gives back whatever module object was obtained.
        SafeRelease(&pAlgo);
        *ppIAlgo = nullptr;
        return false;
    }
    *ppIAlgo = pAlgo;
    return true;
}

bool CQxTrellonAggregateAlgo::Init()
{
    // Both entry points are resolved before an object is asked for, so none is obtained that could
    // not be given back.
    bool bOk = s_getAggregateAPI.Resolve() != nullptr && s_delAggregateAPI.Resolve() != nullptr;
    if (bOk) {
        m_pIAggregateAPI = s_getAggregateAPI.As<FnGetQxAggregateAPIHandle>()();
        bOk = m_pIAggregateAPI != nullptr;
    }
    if (bOk) {
        _ReadProfile();
        int32_t nMajor = 0, nMinor = 0, nSub = 0;
        m_pIAggregateAPI->GetVersion(&nMajor, &nMinor, &nSub);
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Aggregate SDK Version:%d.%d.%d", nMajor, nMinor, nSub);
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Init Algo %s\r\n", bOk ? "true" : "false");
    return bOk;
}

// Copes with a failed Init, where the module object or its entry point may be missing. The list is
// released without a lock, so no other thread may still be using this object.
CQxTrellonAggregateAlgo::~CQxTrellonAggregateAlgo()
{
    if (m_pIAggregateAPI != nullptr && s_delAggregateAPI.Get() != nullptr) {
        s_delAggregateAPI.As<FnDelQxAggregateAPIHandle>()(m_pIAggregateAPI);
    }
    m_pIAggregateAPI = nullptr;
    // Drops the references AddLaserResult took for frames that no reset has let go.
    for (IQxDetectAggregateResult* p : m_vetResult) {
        p->Release();
    }
}

void CQxTrellonAggregateAlgo::_ReadProfile()
{
    char szPath[256] = {};
    if (!QxFilesUtils::MakeCurDirFileName("AggregateProfile", "ini", szPath, sizeof(szPath))) {
        return;
    }
    // The reader takes the address of a plain int32_t and the member is atomic, so it works on a
    // copy that starts from the current value.
    int32_t nValidCount = m_nValidCount.load();
    QxReadKeyProfile(szPath, {{"DebugInfo", &m_nDebugInfo}, {"ValidCount", &nValidCount}});
    m_nValidCount.store(nValidCount);
}

void CQxTrellonAggregateAlgo::GetVersion(char* szText)
{
    if (szText == nullptr || m_pIAggregateAPI == nullptr) {
        return;
    }
    int32_t nMajor = 0, nMinor = 0, nSub = 0;
    m_pIAggregateAPI->GetVersion(&nMajor, &nMinor, &nSub);
    // The caller's buffer must hold 64 bytes; its size is not passed in.
    std::snprintf(szText, 64, "%d.%d.%d", nMajor, nMinor, nSub);
}

int CQxTrellonAggregateAlgo::ResetCalc()
{
    // Taken out whole under the lock and let go after it: a frame added meanwhile starts the new
    // list, and a second reset finds nothing of this one to let go.
    std::vector<IQxDetectAggregateResult*> vetTaken;
    {
        // CalcCount holds this mutex for its whole run, so a reset waits for it, and the flags
        // cleared here cannot be set again by a count of the old list.
        std::lock_guard<std::mutex> guard(m_mtxResults);
        vetTaken.swap(m_vetResult);
        m_bReady.store(false);
        m_bCalculated.store(false);
    }
    for (IQxDetectAggregateResult* p : vetTaken) {
        p->Release();
    }
    return 0;
}

// Null is ignored and still returns 0. The call waits while a count is running.
int CQxTrellonAggregateAlgo::AddLaserResult(IQxDetectAggregateResult* pIResult)
{
    if (pIResult != nullptr) {
        // The list's own reference, taken before the frame can be seen in the list, where a reset
        // could release it at once.
        pIResult->AddRef();
        std::lock_guard<std::mutex> guard(m_mtxResults);
        m_vetResult.push_back(pIResult);
    }
    return 0;
}

// Leaves out the configured number of frames at each end and counts the rest. It returns 0
// whenever the module was asked, even if that failed or found nothing; the getters then report
// kAggregateNotComputed.
int CQxTrellonAggregateAlgo::CalcCount()
{
    // The list stays whole while the module reads its frames: no reset lets them go meanwhile.
    std::lock_guard<std::mutex> results(m_mtxResults);
    const size_t n = m_vetResult.size();
    // A negative setting becomes a huge unsigned number, which the next test turns away: -1 gives
    // 4294967295.
    const auto nExclude = static_cast<uint32_t>(m_nExcludeLineCount.load());
    // With 10 frames and 3 excluded, 6 is below 10 and frames 3 to 6 are counted; with 5 excluded
    // nothing would remain. The product is 64-bit because in 32 bits 2147483648 would double to 0
    // and pass. Returning here leaves the flags of an earlier count alone.
    if (n == 0 || 2ull * nExclude >= n) {
        return kAggregateNotComputed;
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Begin Calc Aggregate Count");
    const size_t k = n - 2 * size_t{nExclude};
    // Sized once and never grown, because the records point at each other and a reallocation would
    // break the chain. The reserved fields start at zero.
    std::vector<SQxAggregateFrameRecord> vetRecords(k);
    for (size_t i = 0; i < k; ++i) {
        IQxDetectAggregateResult* pIResult = m_vetResult[nExclude + i];
        SQxAggregateFrameRecord& s = vetRecords[i];
        // Numbered from 0 within the counted part, not by the frame's place in the list.
        s.nIndex = static_cast<int32_t>(i);
        // The points are not copied, so the frames have to stay alive until Calc returns; the
        // list's references and its mutex see to that.
        s.pPoints = pIResult->Get3DResult(&s.nPointCount);
        s.nTimeStamp = pIResult->GetTimeStamp();
        s.pNext = i + 1 < k ? &vetRecords[i + 1] : nullptr;
    }
    int32_t nCount = 0;
    {
        // Waits for a getter that is using the module. Getters only try this mutex, so during the
        // count they return at once instead of waiting.
        std::lock_guard<std::mutex> guard(m_mtxAlgo);
        // An answer of -1 leaves the count at 0, which makes a failed calculation look the same as
        // one that found no particles.
        if (m_pIAggregateAPI->Calc(vetRecords.data(), 0) != -1) {
            nCount = m_pIAggregateAPI->GetCount();
        }
        m_bReady.store(nCount != 0);
    }
    // Set last, so getters answer busy until the count is complete.
    m_bCalculated.store(true);
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "End Calc Aggregate Count %d", nCount);
    return 0;
}

int CQxTrellonAggregateAlgo::ConfigValidCount(int32_t nCount)
{
    m_nValidCount.store(nCount);
    return 0;
}

int CQxTrellonAggregateAlgo::ConfigExcludeLineCount(int32_t nCount)
{
    m_nExcludeLineCount.store(nCount);
    return 0;
}

// Checks that results can be read and leaves the lock with the caller, so no count can change them
// until the caller returns. Before the first count the answer is kAggregateBusy, after a count of
// 0 it is kAggregateNotComputed, and after a count of 12 it is 0.
int CQxTrellonAggregateAlgo::_Guard(std::unique_lock<std::mutex>* pLock)
{
    if (!m_bCalculated.load()) {
        return kAggregateBusy;
    }
    *pLock = std::unique_lock<std::mutex>(m_mtxAlgo, std::try_to_lock);
    if (!pLock->owns_lock()) {
        return kAggregateBusy;
    }
    // Tested under the lock, because CalcCount changes this flag while holding the same mutex.
    if (!m_bReady.load()) {
        return kAggregateNotComputed;
    }
    return 0;
}

// Needs only the module to be free, not a finished count, so the texts can be set before a load;
// hence no _Guard. Null texts go to the module as empty ones.
int CQxTrellonAggregateAlgo::SetBaseInfo(const char* szInfo1, const char* szInfo2)
{
    std::unique_lock<std::mutex> lock(m_mtxAlgo, std::try_to_lock);
    if (!lock.owns_lock()) {
        return kAggregateBusy;
    }
    m_pIAggregateAPI->SetBaseInfo1(szInfo1 != nullptr ? szInfo1 : "");
    m_pIAggregateAPI->SetBaseInfo2(szInfo2 != nullptr ? szInfo2 : "");
    return 0;
}

// A count of 0 can also mean that the module is busy or nothing has been computed; the guard's
// code is not passed on.
int32_t CQxTrellonAggregateAlgo::GetResultCount()
{
    std::unique_lock<std::mutex> lock;
    if (_Guard(&lock) != 0) {
        return 0;
    }
    return m_pIAggregateAPI->GetCount();
}

// Copies field by field at the module's byte offsets. The texts end at 260, but the doubles start
// at 264 to be aligned to 8; 48 bytes are left for them up to 312, and 12 for the floats up to
// 324.
int CQxTrellonAggregateAlgo::_GetFeature(const SQxAggregateModuleFeature& sModule, SQxLdAggregateFeature* pFeature)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Get Aggregate Feature");
    const uint8_t* p = sModule.bytes;
    std::memcpy(&pFeature->nIndex, p, 4);
    std::memcpy(pFeature->szText1, p + 4, 128);
    std::memcpy(pFeature->szText2, p + 132, 128);
    std::memcpy(pFeature->dValues, p + 264, sizeof(pFeature->dValues));
    std::memcpy(pFeature->fValues, p + 312, sizeof(pFeature->fValues));
    pFeature->nFlag = p[324];
    std::memcpy(&pFeature->nValue328, p + 328, 4);
    // The module keeps these two the other way round.
    std::memcpy(&pFeature->nValue332, p + 336, 4);
    std::memcpy(&pFeature->nValue336, p + 332, 4);
    std::memcpy(&pFeature->nValue340, p + 340, 4);
    return 0;
}

// The module writes its longer record into a local one, so the caller's structure is never
// overrun. It is changed only on success, and a null pFeature just tests the index.
int CQxTrellonAggregateAlgo::GetInfoFromIndex(int32_t nIndex, SQxLdAggregateFeature* pFeature)
{
    std::unique_lock<std::mutex> lock;
    if (const int nGuard = _Guard(&lock); nGuard != 0) {
        return nGuard;
    }
    SQxAggregateModuleFeature sModule{};
    const int nRet = m_pIAggregateAPI->GetInfoFromIndex(nIndex, &sModule);
    if (nRet == 0 && pFeature != nullptr) {
        _GetFeature(sModule, pFeature);
    }
    return nRet;
}

// A null position is looked up as 0, 0.
int CQxTrellonAggregateAlgo::GetInfoFromPosition(const int32_t* pPosition, SQxLdAggregateFeature* pFeature)
{
    std::unique_lock<std::mutex> lock;
    if (const int nGuard = _Guard(&lock); nGuard != 0) {
        return nGuard;
    }
    SQxAggregateModuleFeature sModule{};
    const int32_t nX = pPosition != nullptr ? pPosition[0] : 0;
    const int32_t nY = pPosition != nullptr ? pPosition[1] : 0;
    const int nRet = m_pIAggregateAPI->GetInfoFromPosition(nX, nY, &sModule);
    if (nRet == 0 && pFeature != nullptr) {
        _GetFeature(sModule, pFeature);
    }
    return nRet;
}

int CQxTrellonAggregateAlgo::SaveImage(int32_t nValue, void* pParam)
{
    std::unique_lock<std::mutex> lock;
    if (const int nGuard = _Guard(&lock); nGuard != 0) {
        return nGuard;
    }
    return m_pIAggregateAPI->SaveImage(nValue, pParam, 100.0f, 200.0f, 100.0f);
}

int CQxTrellonAggregateAlgo::GetMeanInfo(SQxLdAggregateMean* pMean)
{
    std::unique_lock<std::mutex> lock;
    if (const int nGuard = _Guard(&lock); nGuard != 0) {
        return nGuard;
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Get Aggregate Mean");
    // With null the call only tells whether results are available.
    if (pMean == nullptr) {
        return 0;
    }
    // The texts are copied while the lock is held, so the caller keeps no pointer into the module.
    CopyText(pMean->szBaseInfo2, m_pIAggregateAPI->GetBaseInfo2(), "base text 2");
    CopyText(pMean->szBaseInfo1, m_pIAggregateAPI->GetBaseInfo1(), "base text 1");
    pMean->fMeans[0] = m_pIAggregateAPI->GetMeanValue1();
    pMean->fMeans[1] = m_pIAggregateAPI->GetMeanValue2();
    pMean->fMeans[2] = m_pIAggregateAPI->GetMeanValue3();
    pMean->fMeans[3] = m_pIAggregateAPI->GetMeanValue4();
    return 0;
}

// GetLevel returns nothing, so 0 means only that the guard passed, not that nIndex exists. The
// local level starts zeroed in case the module leaves it unfilled.
int CQxTrellonAggregateAlgo::GetLevelInfo(int32_t nIndex, SQxLdAggregateLevel* pLevel)
{
    std::unique_lock<std::mutex> lock;
    if (const int nGuard = _Guard(&lock); nGuard != 0) {
        return nGuard;
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Get Aggregate Level");
    SQxAggregateModuleLevel sLevel{};
    m_pIAggregateAPI->GetLevel(&sLevel, nIndex);
    if (pLevel != nullptr) {
        pLevel->nValue1 = sLevel.nValue1;
        pLevel->nValue2 = sLevel.nValue2;
        std::memcpy(pLevel->fValues, sLevel.fValues, sizeof(pLevel->fValues));
    }
    return 0;
}

// Copies the module's picture into a pool surface, which then belongs to the caller. 0 with a null
// surface means an answer without pixels, and -1 means no answer, no surface or a null ppISurface.
// When the guard refuses, *ppISurface is not touched.
int CQxTrellonAggregateAlgo::GetResultImage(IQxSurfacePool* pISurfacePool, IQxSurface** ppISurface)
{
    std::unique_lock<std::mutex> lock;
    if (const int nGuard = _Guard(&lock); nGuard != 0) {
        return nGuard;
    }
    SQxLdImageData sImage{};
    int nRet = -1;
    if (ppISurface != nullptr) {
        *ppISurface = nullptr;
    }
    const bool bAnswered = m_pIAggregateAPI->GetResultImage(&sImage) == 0 && ppISurface != nullptr;
    if (bAnswered && sImage.pData == nullptr) {
        // An answer without pixels is no image: none is made up from blank memory.
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Aggregate result image of %ux%u without pixels",
                             sImage.nWidth, sImage.nHeight);
        nRet = 0;
    } else if (bAnswered) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Get Surface Success");
        const SQxSurfaceDesc sDesc{sImage.nWidth, sImage.nHeight, 0, keLdImage_Mono8, 0, 0};
        IQxSurface* pISurface = nullptr;
        if (QxRequestSurface(pISurfacePool, sDesc, &pISurface) == 0 && pISurface != nullptr) {
            SQxSurfaceLock sLock{};
            if (pISurface->Lock(&sLock)) {
                // Copies the smaller of the two sizes: 5000 bytes into a surface of 4000 copies
                // 4000 and logs it. The bytes go over in one run, not row by row.
                uint32_t nCopy = sImage.nDataSize;
                if (nCopy > sLock.nDataSize) {
                    QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                         "Aggregate result image of %u bytes larger than its %ux%u surface",
                                         sImage.nDataSize, sImage.nWidth, sImage.nHeight);
                    nCopy = sLock.nDataSize;
                }
                std::memcpy(sLock.pData, sImage.pData, nCopy);
                pISurface->Unlock();
            }
            *ppISurface = pISurface;
            // Enabled by DebugInfo in the profile when this bit is set, as with 4 or 6. Each call
            // then writes to the same file name.
            if ((m_nDebugInfo & 0x4) != 0) {
                const std::string strPath = QxFilesUtils::MakeCurDirFileName("Crash", "bmp");
                QxImageUtils::SaveImage(strPath.c_str(), pISurface);
            }
            nRet = 0;
        }
    }
    // Reached on every path past the guard, also when the module gave no image. It must follow the
    // copy, because the pixels belong to the module until this call.
    m_pIAggregateAPI->ReleaseResultImage(&sImage);
    return nRet;
}
