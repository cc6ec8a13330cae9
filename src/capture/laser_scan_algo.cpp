/*
 * Scans the left and right surfaces of a result block through module functions that are resolved
 * by name. Init resolves them and obtains the module's working resource, and the factory hands out
 * an object only when that succeeded. The setters just store values, in a byte record or in
 * members, and each LaserScan call passes them on. A scan brings both surfaces to a fixed size,
 * locks them, calls the module, fills a result object from the returned list and then has the
 * module destroy that list.
 */
#include "capture/laser_scan_algo.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "capture/trellon_detect_laser_algo_result.h"
#include "head/frames/trellon_result_block.h"
#include "kernel/image_process.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_errors.h"

namespace {

// Returned by value from the module, so the layout must match exactly. The reserved bytes keep
// nBuild at offset 16.
struct SQxAlgoSdkVersion {
    uint32_t nMajor;
    uint32_t nMinor;
    uint32_t nPatch;
    uint8_t reserved[4];
    int64_t nBuild;
};
static_assert(sizeof(SQxAlgoSdkVersion) == 24, "the module's version record is 24 bytes");

using FnLaserScan = void* (*)(const SQxLaserScanImage*, const SQxLaserScanImage*, const uint8_t*, int, int, void*,
                              int*, int, const double*, int);
using FnDestroyList = void (*)(void*);
using FnGetSdkVer = SQxAlgoSdkVersion (*)();
using FnInitResource = void* (*)(int, int*);
using FnDestroyResource = void (*)(void*);

// Shared by all scan objects. An entry carries only a name; the function type is given at each As
// call and must agree with the signatures above.
CQxAlgoEntry s_pFunLaserScanAG{kQxAlgoSlotLaserScan, "qxLaserScanAG5"};
CQxAlgoEntry s_pFunDestroyList{kQxAlgoSlotLaserScan, "qxDestroyQx3DObjList"};
CQxAlgoEntry s_pFunGetSdkVer{kQxAlgoSlotLaserScan, "qxGetSdkVer"};
CQxAlgoEntry s_pFunInitResource{kQxAlgoSlotLaserScan, "qxInitializeSysReuseInfo"};
CQxAlgoEntry s_pFunDestroyResource{kQxAlgoSlotLaserScan, "qxDestroySysReuseInfo"};

// The fixed size the module works on.
constexpr SQxVideoResolution kScanResolution{1536, 2048};
constexpr int kScanConstant = 1010;

// Byte positions in the record handed to the module. Each rectangle takes 16 bytes, so the left
// one fills 40 to 55, the right one 56 to 71, and the flag follows directly at 72.
constexpr size_t kParamRecordSize = 112;
constexpr size_t kParamLeftROI = 40;
constexpr size_t kParamRightROI = 56;
constexpr size_t kParamFlag = 72;

class CQxLaserScanAlgo final : public IQxLaserScanAlgo {
public:
    CQxLaserScanAlgo()
    {
        const int32_t nOne = 1;
        // Copied bytewise because the record is a plain byte array, with no promise of int
        // alignment. Fields not set here start at zero.
        std::memcpy(m_arrParam + 32, &nOne, 4);
        std::memcpy(m_arrParam + 36, &nOne, 4);
        m_arrParam[kParamFlag] = 1;
    }

    ~CQxLaserScanAlgo() override
    {
        // The destructor must also cope with an object whose Init stopped early, when there may be
        // no resource yet.
        if (m_pResource != nullptr) {
            if (auto fnDestroy = s_pFunDestroyResource.As<FnDestroyResource>()) {
                fnDestroy(m_pResource);
            }
        }
        SafeRelease(&m_pISurfacePool);
    }

    bool Init(IQxSurfacePool* pISurfacePool, const double dQMatrix[16])
    {
        s_pFunLaserScanAG.Resolve();
        s_pFunDestroyList.Resolve();
        s_pFunGetSdkVer.Resolve();
        s_pFunInitResource.Resolve();
        s_pFunDestroyResource.Resolve();
        // The version entry is not required: GetVersion returns without writing when it is absent.
        if (s_pFunInitResource.Get() == nullptr || s_pFunLaserScanAG.Get() == nullptr ||
            s_pFunDestroyList.Get() == nullptr || s_pFunDestroyResource.Get() == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Create LaserScan Function Failed");
            return false;
        }
        if (dQMatrix != nullptr) {
            // The size comes from the member, 128 bytes; the array parameter is really a pointer,
            // so its sizeof would be too small. A null matrix leaves the member as it was, zeros
            // on a new object.
            std::memcpy(m_dQMatrix, dQMatrix, sizeof(m_dQMatrix));
        }
        int nErr = 0;
        // Stored before the error check, so that whatever came back is still given to the module's
        // destroy function by the destructor.
        m_pResource = s_pFunInitResource.As<FnInitResource>()(0, &nErr);
        if (nErr != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Create LaserScan Sys Resource Failed");
            return false;
        }
        SafeRelease(&m_pISurfacePool);
        m_pISurfacePool = pISurfacePool;
        if (m_pISurfacePool != nullptr) {
            // The object keeps its own reference for as long as it may scan, and the destructor
            // returns it.
            m_pISurfacePool->AddRef();
        }
        return true;
    }

    void GetVersion(char* szText) override
    {
        auto fnVer = s_pFunGetSdkVer.As<FnGetSdkVer>();
        if (fnVer == nullptr || szText == nullptr) {
            return;
        }
        const SQxAlgoSdkVersion s = fnVer();
        // szText must have room for 64 bytes. The longest text is three 10-digit numbers, three
        // dots, a 20-character build and the terminator, 54 in all.
        std::snprintf(szText, 64, "%u.%u.%u.%" PRId64, s.nMajor, s.nMinor, s.nPatch, s.nBuild);
    }

    void* GetAlgoHandle() override { return nullptr; }

    int SetScanROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight) override
    {
        // A null side keeps the rectangle set earlier, so the two can be changed separately.
        if (pLeft != nullptr) {
            _PutROI(kParamLeftROI, *pLeft);
        }
        if (pRight != nullptr) {
            _PutROI(kParamRightROI, *pRight);
        }
        return 0;
    }

    int SetScanParams(int nParamA, int nParamB) override
    {
        m_nParamA = nParamA;
        m_nParamB = nParamB;
        return 0;
    }

    int EnableScanOption(bool bEnable) override
    {
        m_arrParam[kParamFlag] = bEnable ? 1 : 0;
        return 0;
    }

    int SetScanCount(int nCount) override
    {
        // A refused count leaves the previous one in force, so the module is always given at least
        // 1.
        if (nCount < 1) {
            return -1;
        }
        m_nScanCount = nCount;
        return 0;
    }

    int LaserScan(IQxTrellonResultBlock* pIResultBlock, const SQxLaserResultAfterProcParam* pParam,
                  IQxDetectLaserResult** ppIResult) override
    {
        // Only this path leaves *ppIResult unwritten. Past it the call returns 0 with a result
        // object, which stays unfilled when an image is missing, cannot be locked, or yields no
        // list.
        if (pIResultBlock == nullptr || ppIResult == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "LaserScan: null block or out-pointer");
            return QXLD_E_NULL_INPUT;
        }
        auto fnScan = s_pFunLaserScanAG.As<FnLaserScan>();
        // Started at null so that the checks and the cleanup below can tell which surfaces were
        // obtained.
        IQxSurface* pISource[2] = {};
        IQxSurface* pIFilled[2] = {};
        pIResultBlock->GetLRSurface(&pISource[0], &pISource[1]);
        for (int i = 0; i < 2; ++i) {
            if (pISource[i] != nullptr) {
                QxImageUtils::FillImage(pISource[i], m_pISurfacePool, &kScanResolution, &pIFilled[i]);
            }
        }
        auto* pResult = new CQxTrellonDetectLaserAlgoResult();
        if (fnScan != nullptr && pIFilled[0] != nullptr && pIFilled[1] != nullptr) {
            SQxLaserScanImage sLeft{};
            SQxLaserScanImage sRight{};
            SQxSurfaceLock sLockL{};
            SQxSurfaceLock sLockR{};
            // Both stay locked until the scan has returned.
            const bool bLeft = _LockScanImage(pIFilled[0], &sLockL, &sLeft);
            const bool bRight = _LockScanImage(pIFilled[1], &sLockR, &sRight);
            if (bLeft && bRight) {
                int nRet = 0;
                void* pList = fnScan(&sLeft, &sRight, m_arrParam, m_nParamA, m_nParamB, m_pResource, &nRet,
                                     kScanConstant, m_dQMatrix, m_nScanCount);
                if (pList != nullptr) {
                    // Must come before the list is destroyed. The result is given the block's own
                    // surfaces, not the resized copies that were scanned.
                    pResult->Fill(pList, pISource[0], pISource[1], pIResultBlock->GetTimeStamp(), pParam);
                }
                s_pFunDestroyList.As<FnDestroyList>()(pList);
            }
            // Only surfaces still locked are unlocked: _LockScanImage has already undone its lock
            // when it answers false for a format.
            if (bLeft) {
                pIFilled[0]->Unlock();
            }
            if (bRight) {
                pIFilled[1]->Unlock();
            }
        }
        *ppIResult = pResult;
        for (int i = 0; i < 2; ++i) {
            // Drops the references held for this call, on the block's surfaces and on the resized
            // ones alike; it follows the unlocking, which still needs the surfaces.
            SafeRelease(&pISource[i]);
            SafeRelease(&pIFilled[i]);
        }
        return 0;
    }

private:
    void _PutROI(size_t nOffset, const SQxLdROIRect& r)
    {
        // The module's order is left, right, top, bottom. A rectangle from (10, 20) to (110, 220)
        // is stored as 10, 110, 20, 220.
        const int32_t arr[4] = {r.nLeft, r.nRight, r.nTop, r.nBottom};
        std::memcpy(m_arrParam + nOffset, arr, sizeof(arr));
    }

    // Locks the surface and describes it for the module; false (unlocked again, nothing
    // scanned) for a format the module does not take.
    static bool _LockScanImage(IQxSurface* pISurface, SQxSurfaceLock* pLock, SQxLaserScanImage* pImage)
    {
        if (!pISurface->Lock(pLock)) {
            return false;
        }
        pImage->nWidth = static_cast<int32_t>(pLock->nFrameWidth);
        pImage->nHeight = static_cast<int32_t>(pLock->nFrameHeight);
        const uint32_t eFormat = pLock->eSurfaceFormat;
        // Formats 1 and 2 are passed as three channels and 3 to 7 as one. Format 0 and those above
        // 7 are refused, so the module never gets a guessed channel count.
        if (eFormat == 1 || eFormat == 2) {
            pImage->nChannels = 3;
        } else if (eFormat >= 3 && eFormat <= 7) {
            pImage->nChannels = 1;
        } else {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "LaserScan: image format %u not scanned", eFormat);
            pISurface->Unlock();
            return false;
        }
        // Points straight into the locked surface, with no copy, so the description is usable only
        // until Unlock.
        pImage->pData = pLock->pData;
        return true;
    }

    void* m_pResource = nullptr;
    uint8_t m_arrParam[kParamRecordSize] = {};
    double m_dQMatrix[16] = {};
    int32_t m_nScanCount = 1;
    int32_t m_nParamA = 20;
    int32_t m_nParamB = 20;
    IQxSurfacePool* m_pISurfacePool = nullptr;
};

}  // namespace

bool QxCreateLaserScanAlgo(IQxSurfacePool* pISurfacePool, const double dQMatrix[16], IQxLaserScanAlgo** ppIAlgo)
{
    if (ppIAlgo == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateLaserScanAlgo: null out-parameter");
        return false;
    }
    auto* p = new CQxLaserScanAlgo();
    // Failure gives up the new object through Release, which lets the destructor return whatever
    // Init had obtained, and the caller sees a null pointer.
    if (!p->Init(pISurfacePool, dQMatrix)) {
        p->Release();
        *ppIAlgo = nullptr;
        return false;
    }
    *ppIAlgo = p;
    return true;
}
