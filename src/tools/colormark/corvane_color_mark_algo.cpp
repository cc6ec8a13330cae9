// Creation, settings and the extraction of the colour-mark adapter.
#include "tools/colormark/corvane_color_mark_algo.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "detect/corvane_color_mark_result.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

namespace {

// The tool loads this same slot before it creates the adapter; the two numbers must change
// together, or the entry points are looked up in the wrong module.
constexpr int kColorMarkSlot = 1;

// These entries are shared by the adapters of the process. Init resolves them, so nothing may be
// called through them before it has succeeded.
CQxAlgoEntry s_pFunExtract{kColorMarkSlot, "qxLD_extractColorMark"};
CQxAlgoEntry s_pFunFreeList{kColorMarkSlot, "qxLD_freeQx3DObjectList"};
CQxAlgoEntry s_pFunInitReuse{kColorMarkSlot, "qxInitializeSysReuseInfo"};
CQxAlgoEntry s_pFunDestroyReuse{kColorMarkSlot, "qxDestroySysReuseInfo"};
CQxAlgoEntry s_pFunGetSdkVer{kColorMarkSlot, "qxGetSdkVer"};

// A surface locked for the module: kind 3 and its pixels while the lock lives.
class CQxLockedColorImage {
public:
    explicit CQxLockedColorImage(IQxSurface* pISurface) : m_pISurface(pISurface) {}
    ~CQxLockedColorImage()
    {
        // Fill can fail after the lock was taken, for a wrong pixel format, so this flag and not
        // Fill's result decides whether there is a lock to give back.
        if (m_bLocked) {
            m_pISurface->Unlock();
        }
    }
    // A copy would unlock the same surface a second time.
    CQxLockedColorImage(const CQxLockedColorImage&) = delete;
    CQxLockedColorImage& operator=(const CQxLockedColorImage&) = delete;

    // 0, or -80000 for an image the module cannot read (not packed RGB or BGR).
    int Fill(SQxColorMarkImage* pImage)
    {
        SQxSurfaceLock sLock{};
        if (!m_pISurface->Lock(&sLock)) {
            return QXLD_E_NOT_SUPPORTED;
        }
        m_bLocked = true;
        pImage->nWidth = sLock.nFrameWidth;
        pImage->nHeight = sLock.nFrameHeight;
        // Three bytes a pixel and no gap between rows: a frame 1280 wide passes only with a pitch
        // of 3840, while 3848 is refused.
        const bool bColor = sLock.eSurfaceFormat == keLdImage_RGB24 || sLock.eSurfaceFormat == keLdImage_BGR24;
        // The module takes no row pitch: padded rows would be read askew.
        if (!bColor || sLock.nPitch != sLock.nFrameWidth * 3) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "Color Mark Algo: image type %u (pitch %u, width %u) is no packed colour image",
                                 sLock.eSurfaceFormat, sLock.nPitch, sLock.nFrameWidth);
            return QXLD_E_NOT_SUPPORTED;
        }
        pImage->nKind = 3;
        pImage->pData = sLock.pData;
        return 0;
    }

private:
    IQxSurface* m_pISurface;
    bool m_bLocked = false;
};

}  // namespace

// On success the caller owns the reference in *ppIAlgo; on failure it gets null, and the
// destructor gives back whatever Init had already made.
bool QxCreateCorvaneColorMarkAlgo(const double dQMatrix[16], IQxEyeAlgo** ppIAlgo)
{
    if (ppIAlgo == nullptr) {
        return false;
    }
    auto* pAlgo = new (std::nothrow) CQxCorvaneColorMarkAlgo();
    if (pAlgo == nullptr || !pAlgo->Init(dQMatrix)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Create Color Mark Algo Failed");
        SafeRelease(&pAlgo);
        *ppIAlgo = nullptr;
        return false;
    }
    *ppIAlgo = pAlgo;
    return true;
}

CQxCorvaneColorMarkAlgo::CQxCorvaneColorMarkAlgo() : m_vetLROI(1), m_vetRROI(1)
{
    // The module sees the ROIs through raw pointers into the vectors, so these views must be set
    // again whenever a vector may have moved its storage.
    m_aryLROI = {1, 0, m_vetLROI.data()};
    m_aryRROI = {1, 0, m_vetRROI.data()};
}

CQxCorvaneColorMarkAlgo::~CQxCorvaneColorMarkAlgo()
{
    if (m_pReuse != nullptr) {
        if (auto fnDestroy = s_pFunDestroyReuse.As<FnQxDestroySysReuse>()) {
            fnDestroy(m_pReuse);
        }
    }
    delete m_pParam;
    delete m_pRangeList;
}

bool CQxCorvaneColorMarkAlgo::Init(const double dQMatrix[16])
{
    // The version entry is resolved with the others but is not required below: without it
    // GetVersion leaves the text alone and detection still works.
    for (CQxAlgoEntry* p : {&s_pFunExtract, &s_pFunFreeList, &s_pFunInitReuse, &s_pFunDestroyReuse, &s_pFunGetSdkVer}) {
        p->Resolve();
    }
    if (s_pFunExtract.Get() == nullptr || s_pFunFreeList.Get() == nullptr || s_pFunInitReuse.Get() == nullptr ||
        s_pFunDestroyReuse.Get() == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Create Color Mark Function Failed");
        return false;
    }
    // Without a matrix the member keeps its zeros, and those are what the module receives.
    if (dQMatrix != nullptr) {
        std::memcpy(m_dQMatrix, dQMatrix, sizeof(m_dQMatrix));
    }
    int32_t nErr = 0;
    m_pReuse = s_pFunInitReuse.As<FnQxInitSysReuse>()(nullptr, &nErr, 0);
    if (nErr != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Create Color Mark Sys Resource Failed");
        return false;
    }
    // The profile has to be read before the range is built, because the first searched hue range
    // is taken from row 1 (red) of the table the profile may have changed.
    if (m_pParam == nullptr) {
        _ReadProfile();
        m_pRangeList = new SQxColorRangeList{};
        m_pRangeList->nCount = 1;
        SQxColorRange& s = m_pRangeList->arrRanges[0];
        s.nOne = 1;
        // A low bound above the high one means a range through 0: the default red, 330 to 30,
        // covers 330 up to 360 and 0 up to 30.
        s.dLow[0] = m_arrColorTable[1][0];
        // The bounds of the second and third channel stay as set here; ConfigDetectColor and
        // UpdateHueRange move only the first.
        s.dLow[1] = -1.0;
        s.dLow[2] = -1.0;
        s.dHigh[0] = m_arrColorTable[1][1];
        s.dHigh[1] = 32767.0;
        s.dHigh[2] = 32767.0;
        m_pParam = new SQxColorMarkParam{kColorMarkParamTag, 0, m_pRangeList};
    }
    return true;
}

void CQxCorvaneColorMarkAlgo::_ReadProfile()
{
    const std::string strPath = QxFilesUtils::MakeCurDirFileName("ColorMarkProfile", "ini");
    // IsFileExist answers 0 for a file that is there, so any other value leaves the built-in
    // defaults in force.
    if (QxFilesUtils::IsFileExist(strPath.c_str()) != 0) {
        return;
    }
    std::ifstream oFile(strPath);
    // "Range:(" is also found inside the three longer keys. That does no harm: sscanf compares
    // from the start of the line, so "RedRange:(340,20)" fails against "Range:(" at its second
    // letter and row 0 stays as it was. For the same reason a setting must begin at the first
    // character of its line.
    static const char* const kKeys[4] = {"Range:(", "RedRange:(", "GreenRange:(", "BlueRange:("};
    static const char* const kScans[4] = {"Range:(%lf,%lf)", "RedRange:(%lf,%lf)", "GreenRange:(%lf,%lf)",
                                          "BlueRange:(%lf,%lf)"};
    std::string strLine;
    while (std::getline(oFile, strLine)) {
        if (strLine.size() > 255) {
            strLine.resize(255);
        }
        const char* szLine = strLine.c_str();
        for (int i = 0; i < 4; ++i) {
            if (strLine.find(kKeys[i]) != std::string::npos) {
                std::sscanf(szLine, kScans[i], &m_arrColorTable[i][0], &m_arrColorTable[i][1]);
            }
        }
        if (strLine.find("DebugInfo") != std::string::npos) {
            std::sscanf(szLine, "DebugInfo:%d", &m_nDebugFlags);
        }
        if (strLine.find("TimeOut") != std::string::npos) {
            std::sscanf(szLine, "TimeOut:%u", &m_nTimeOut);
        }
        if (strLine.find("MarkColorOffset") != std::string::npos) {
            // Zero stands for "not given": "[15, 0]" sets the matched offset to 15 and leaves the
            // unmatched one at its former value.
            int nMatch = 0;
            int nUnmatch = 0;
            std::sscanf(szLine, "MarkColorOffset:[%d, %d]", &nMatch, &nUnmatch);
            if (nMatch != 0) {
                m_nMatchOffset = nMatch;
            }
            if (nUnmatch != 0) {
                m_nUnmatchOffset = nUnmatch;
            }
        }
    }
}

// The buffer must hold 64 bytes, the limit given to snprintf; longer text is cut. With a null
// buffer or no version entry nothing is written.
void CQxCorvaneColorMarkAlgo::GetVersion(char* szText)
{
    auto fnVer = s_pFunGetSdkVer.As<FnQxGetColorMarkVersion>();
    if (fnVer == nullptr || szText == nullptr) {
        return;
    }
    const SQxColorMarkVersion s = fnVer();
    std::snprintf(szText, 64, "%u.%u.%u.%" PRId64, s.nMajor, s.nMinor, s.nPatch, s.nBuild);
}

CQxCorvaneColorMarkAlgo::SSettings CQxCorvaneColorMarkAlgo::GetSettings() const
{
    SSettings s{};
    std::memcpy(s.arrColorTable, m_arrColorTable, sizeof(s.arrColorTable));
    s.nDebugFlags = m_nDebugFlags;
    s.nTimeOut = m_nTimeOut;
    s.nMatchOffset = m_nMatchOffset;
    s.nUnmatchOffset = m_nUnmatchOffset;
    s.nExternLength = m_nROIExternLength;
    s.nState = m_nDetectState;
    s.nStoredCount = m_nStoredCount;
    return s;
}

// Valid only after a successful Init, which makes the range list; both pointers must be given.
void CQxCorvaneColorMarkAlgo::GetHueRange(double* pdLow, double* pdHigh) const
{
    *pdLow = m_pRangeList->arrRanges[0].dLow[0];
    *pdHigh = m_pRangeList->arrRanges[0].dHigh[0];
}

// Turns the image rectangles, whose right and bottom are exclusive, into one inclusive ROI a side:
// columns 0 to 1280 become 0 to 1279. The vectors may stay longer than one element, but the count
// of 1 hides the rest, and the capacity of 1 makes UpdateTrackROI lay the slots out anew for two
// or more marks.
void CQxCorvaneColorMarkAlgo::_FullImageROI()
{
    m_vetLROI[0] = {m_rcLeftImage.nLeft, m_rcLeftImage.nRight - 1, m_rcLeftImage.nTop, m_rcLeftImage.nBottom - 1};
    m_vetRROI[0] = {m_rcRightImage.nLeft, m_rcRightImage.nRight - 1, m_rcRightImage.nTop,
                    m_rcRightImage.nBottom - 1};
    m_aryLROI = {1, 0, m_vetLROI.data()};
    m_aryRROI = {1, 0, m_vetRROI.data()};
    m_nROICapacity = 1;
}

// A stored count of 0 is what makes MatchTrackedMarks number the next marks afresh instead of
// comparing them with old positions.
void CQxCorvaneColorMarkAlgo::_ResetTrack()
{
    m_nStoredCount = 0;
    std::memset(m_arrStoredFlags, 0, sizeof(m_arrStoredFlags));
    std::memset(m_arrStoredPos, 0, sizeof(m_arrStoredPos));
}

// A null rectangle keeps the one already held. After SetBaseROI both arguments are ignored, but
// the ROIs, the state and the track are still reset.
int CQxCorvaneColorMarkAlgo::ResetDetect(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight)
{
    if (!m_bBaseFixed) {
        if (pLeft != nullptr) {
            m_rcLeftImage = *pLeft;
        }
        if (pRight != nullptr) {
            m_rcRightImage = *pRight;
        }
    }
    _FullImageROI();
    m_nDetectState = keStateReset;
    m_nMissCount = 0;
    _ResetTrack();
    return 0;
}

// Extraction still runs in this state, but DetectColorMark then neither matches marks nor moves
// ROIs until ResetDetect is called.
int CQxCorvaneColorMarkAlgo::StopDetect()
{
    m_nDetectState = keStateStopped;
    return 0;
}

int CQxCorvaneColorMarkAlgo::SetROIExternLength(uint32_t nLength)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "SetROIExternLength : %d", static_cast<int>(nLength));
    m_nROIExternLength = static_cast<int32_t>(nLength);
    return 0;
}

// The count goes to the module and is also the number of marks a frame must show to count as
// complete, both for tracking and for the width of the hue range.
int CQxCorvaneColorMarkAlgo::SetCheckMarkCount(uint32_t nCount)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "SetCheckMarkCount : %d", static_cast<int>(nCount));
    m_nCheckMarkCount = nCount;
    return 0;
}

// Even a call with two null pointers fixes the present rectangles. The ROIs in use change only
// when they are next set back to the full image.
int CQxCorvaneColorMarkAlgo::SetBaseROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight)
{
    if (pLeft != nullptr) {
        m_rcLeftImage = *pLeft;
    }
    if (pRight != nullptr) {
        m_rcRightImage = *pRight;
    }
    m_bBaseFixed = true;
    return 0;
}

// The chosen range is a starting point: a later frame with enough marks moves it to the hue really
// found.
int CQxCorvaneColorMarkAlgo::ConfigDetectColor(int32_t nColor)
{
    if (nColor >= 1 && nColor <= 3) {
        m_pRangeList->arrRanges[0].dLow[0] = m_arrColorTable[nColor][0];
        m_pRangeList->arrRanges[0].dHigh[0] = m_arrColorTable[nColor][1];
    }
    return 0;
}

int CQxCorvaneColorMarkAlgo::DetectColorMark(IQxSurface* pILeft, IQxSurface* pIRight,
                                             IQxDetectColorMarkResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *ppIResult = nullptr;
    if (pILeft == nullptr || pIRight == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    SQxColorMarkImage sImgLeft{};
    SQxColorMarkImage sImgRight{};
    // Both locks last until the method returns, so the pixel pointers stay valid through the
    // module call and the dumps. When the left image is refused, the right one is not locked at
    // all.
    CQxLockedColorImage oLeft(pILeft);
    CQxLockedColorImage oRight(pIRight);
    // The module cannot read another image type: refuse before the call.
    if (oLeft.Fill(&sImgLeft) != 0 || oRight.Fill(&sImgRight) != 0) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // Written before the module runs, so that the images are on disk even if the call ends the
    // process.
    if ((m_nDebugFlags & keDumpCrash) != 0) {
        SaveDebugData(keDumpCrash, pILeft, pIRight, 0.0, 0);
    }
    double dLow = 0;
    double dHigh = 0;
    GetHueRange(&dLow, &dHigh);
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Enter Color Mark Algo, RoiNum: %d, Min %lf Max %lf",
                         static_cast<int>(m_aryLROI.nCount), dLow, dHigh);
    int32_t nErr = 0;
    double dHue = 0;
    // The clock starts after the crash dump, so writing files does not count against the time
    // limit.
    const auto tStart = std::chrono::steady_clock::now();
    SQxColorMarkObject* pList = s_pFunExtract.As<FnQxExtractColorMark>()(
        &sImgLeft, &sImgRight, m_aryLROI, m_aryRROI, m_pParam, m_dQMatrix, m_pReuse, &nErr, &dHue, false,
        m_nCheckMarkCount);
    const double dTimeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart).count();
    if ((m_nDebugFlags & keDumpTimeOut) != 0 && dTimeMs > m_nTimeOut) {
        SaveDebugData(keDumpTimeOut, pILeft, pIRight, dTimeMs, 0);
    }
    // A module error costs the track but not the frame's result: the next frame searches the full
    // images, while the state, the hue range and the miss count stay as they are, and the caller
    // still gets a result and 0.
    if (nErr != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Color Mark Algo ErrCode: %d\n", nErr);
        if ((m_nDebugFlags & keDumpAlgoErr) != 0) {
            SaveDebugData(keDumpAlgoErr, pILeft, pIRight, 0.0, nErr);
        }
        _FullImageROI();
        _ResetTrack();
    } else {
        uint32_t n = 0;
        for (const SQxColorMarkObject* p = pList; p != nullptr; p = p->pNext) {
            ++n;
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Color Mark Algo Finish %lf, objNum: %d, extractedHue: %f", dTimeMs,
                             static_cast<int>(n), dHue);
        if (n != m_nCheckMarkCount && (m_nDebugFlags & keDumpIncorrect) != 0) {
            SaveDebugData(keDumpIncorrect, pILeft, pIRight, 0.0, 0);
        }
        UpdateHueRange(dHue, n);
        switch (m_nDetectState) {
        // The first frame after a reset only switches the state. Its marks keep the module's ids
        // and the ROIs stay at the full image; matching begins with the second frame.
        case keStateReset:
            m_nDetectState = keStateTracking;
            break;
        case keStateTracking:
            if (n == m_nCheckMarkCount) {
                // Matching must come first: UpdateTrackROI uses each mark's id as the index of its
                // ROI slot.
                MatchTrackedMarks(&pList, n);
                UpdateTrackROI(pList, n);
                m_nMissCount = 0;
            } else {
                ++m_nMissCount;
                MatchTrackedMarks(&pList, n);
                // One incomplete frame keeps the narrowed ROIs; from the second in a row on, the
                // search returns to the full images and the stored positions are dropped. Only a
                // complete frame sets the count back to 0.
                if (m_nMissCount == 1) {
                    UpdateTrackROI(pList, n);
                } else {
                    _FullImageROI();
                    _ResetTrack();
                }
            }
            break;
        default:
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Color Mark Algo DetectState Error: %d\n", m_nDetectState);
            break;
        }
    }
    auto* pResult = new CQxCorvaneColorMarkResult();
    pResult->SetData(pILeft, pIRight, pList);
    *ppIResult = pResult;
    // The nodes belong to the module and go back through its own free function, after SetData has
    // had them. MatchTrackedMarks may have changed the head, but it keeps every node linked, so
    // the whole list is reached.
    if (pList != nullptr) {
        s_pFunFreeList.As<FnQxFreeColorMarkList>()(pList);
    }
    return 0;
}

// A negative hue, or no more than half of the expected marks, leaves the range alone. With 4
// expected and the default offsets, 2 marks change nothing, 3 give 20 degrees either side, and 4
// give 10.
void CQxCorvaneColorMarkAlgo::UpdateHueRange(double dHue, uint32_t n)
{
    if (dHue < 0 || n <= m_nCheckMarkCount / 2) {
        return;
    }
    const double dHalf = n == m_nCheckMarkCount ? m_nMatchOffset : m_nUnmatchOffset;
    double dLow = dHue - dHalf;
    // Both ends wrap into 0 to 360. A hue of 5 with offset 10 gives -5, stored as 355, and 15; a
    // hue of 355 gives 345 and 365, stored as 5.
    if (dLow < 0) {
        dLow += 360;
    }
    double dHigh = dHue + dHalf;
    if (dHigh >= 360) {
        dHigh -= 360;
    }
    m_pRangeList->arrRanges[0].dLow[0] = dLow;
    m_pRangeList->arrRanges[0].dHigh[0] = dHigh;
}
