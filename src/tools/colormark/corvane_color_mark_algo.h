// Adapter of the colour-mark module (slot 1): hands a stereo pair with the searched hue range
// and the ROIs to the module, moves the hue range after the hue found, narrows the ROIs to
// last frame's marks, keeps the marks' ids from frame to frame, writes debug dumps and turns
// the module's answer into a colour-mark result.
//
// Thread safety: none; one thread at a time (the tool's processing thread while automatic
// detection runs, else the caller of Detect). The entry points and the dump counter are
// process-wide.
//
// Settings come from "ColorMarkProfile.ini" in the current directory, read at creation:
// "RedRange:(lo,hi)", "GreenRange:(lo,hi)", "BlueRange:(lo,hi)", "Range:(lo,hi)",
// "DebugInfo:<bits>" (1 crash, 2 time-out, 4 wrong count, 8 module error dumps),
// "TimeOut:<ms>", "MarkColorOffset:[<matched>, <unmatched>]".
#pragma once

#include <cstdint>
#include <vector>

#include "capture/algo_factory.h"
#include "qxld/qxld_types.h"
#include "tools/colormark/color_mark_module.h"

class IQxSurface;
class IQxDetectColorMarkResult;

class IQxCorvaneColorMarkAlgo : public IQxEyeAlgo {
public:
    // Full-image ROIs over the two image rectangles (right and bottom exclusive), forgets the
    // tracked marks; the next frame starts tracking.
    virtual int ResetDetect(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight) = 0;
    // One extraction; a new result with a reference into *ppIResult, also after a module
    // error. -59998 for a missing surface, -80000 for an image the module cannot read.
    virtual int DetectColorMark(IQxSurface* pILeft, IQxSurface* pIRight, IQxDetectColorMarkResult** ppIResult) = 0;
    virtual int StopDetect() = 0;
    virtual int SetROIExternLength(uint32_t nLength) = 0;
    virtual int SetCheckMarkCount(uint32_t nCount) = 0;
    // Image rectangles that ResetDetect keeps from now on.
    virtual int SetBaseROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight) = 0;
    // 1 red, 2 green, 3 blue; other values change nothing.
    virtual int ConfigDetectColor(int32_t nColor) = 0;
};

// Slot 1 must be loaded. False (logged) when an entry point is missing or the module's
// resource cannot be made.
bool QxCreateCorvaneColorMarkAlgo(const double dQMatrix[16], IQxEyeAlgo** ppIAlgo);

class CQxCorvaneColorMarkAlgo final : public IQxCorvaneColorMarkAlgo {
public:
    static constexpr int kMaxTracked = 64;
    enum EState { keStateNone = 0, keStateReset = 1, keStateTracking = 3, keStateStopped = 4 };
    enum EDumpKind { keDumpCrash = 1, keDumpTimeOut = 2, keDumpIncorrect = 4, keDumpAlgoErr = 8 };

    CQxCorvaneColorMarkAlgo();
    ~CQxCorvaneColorMarkAlgo() override;
    bool Init(const double dQMatrix[16]);

    void GetVersion(char* szText) override;
    void* GetAlgoHandle() override { return nullptr; }
    int ResetDetect(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight) override;
    int DetectColorMark(IQxSurface* pILeft, IQxSurface* pIRight, IQxDetectColorMarkResult** ppIResult) override;
    int StopDetect() override;
    int SetROIExternLength(uint32_t nLength) override;
    int SetCheckMarkCount(uint32_t nCount) override;
    int SetBaseROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight) override;
    int ConfigDetectColor(int32_t nColor) override;

    // What the profile and the operations set, for diagnostics.
    struct SSettings {
        double arrColorTable[4][2];
        int32_t nDebugFlags;
        uint32_t nTimeOut;
        int32_t nMatchOffset;
        int32_t nUnmatchOffset;
        int32_t nExternLength;
        int32_t nState;
        int32_t nStoredCount;
    };
    SSettings GetSettings() const;
    // The hue range the next extraction searches.
    void GetHueRange(double* pdLow, double* pdHigh) const;

    // Moves the searched hue range after the hue found in a frame of n marks.
    void UpdateHueRange(double dHue, uint32_t n);
    // Gives every object of the list its id; may re-order the list (by ascending id).
    void MatchTrackedMarks(SQxColorMarkObject** ppList, uint32_t n);
    // ROIs of the next frame around the marks of this one.
    void UpdateTrackROI(const SQxColorMarkObject* pList, uint32_t n);
    // Writes one dump into the folder of its kind under the current directory.
    void SaveDebugData(int nKind, IQxSurface* pILeft, IQxSurface* pIRight, double dTimeMs, int32_t nErrCode);

private:
    void _ReadProfile();
    void _FullImageROI();
    void _ResetTrack();
    // Stores the objects' positions by id; nothing when there are too many.
    void _StoreByIds(const SQxColorMarkObject* pList, uint32_t n);
    bool _IdFits(int32_t nId, uint32_t nLimit);
    void _WriteRoiFile(const char* szPath) const;
    void _WriteCfgFile(const char* szPath, int nKind, double dTimeMs, int32_t nErrCode) const;

    void* m_pReuse = nullptr;
    double m_dQMatrix[16] = {};
    SQxLdROIRect m_rcLeftImage{};
    SQxLdROIRect m_rcRightImage{};
    bool m_bBaseFixed = false;
    SQxColorRangeList* m_pRangeList = nullptr;
    SQxColorMarkParam* m_pParam = nullptr;
    std::vector<SQxColorMarkROI> m_vetLROI;
    std::vector<SQxColorMarkROI> m_vetRROI;
    SQxColorMarkROIArray m_aryLROI{};
    SQxColorMarkROIArray m_aryRROI{};
    uint32_t m_nROICapacity = 1;
    int32_t m_nROIExternLength = 50;
    uint32_t m_nCheckMarkCount = 0;
    double m_arrColorTable[4][2] = {{330, 30}, {330, 30}, {70, 130}, {200, 240}};
    int32_t m_nDebugFlags = 0;
    uint32_t m_nTimeOut = 500;
    int32_t m_nDetectState = keStateNone;
    int32_t m_nStoredCount = 0;
    uint8_t m_arrStoredFlags[kMaxTracked] = {};
    double m_arrStoredPos[kMaxTracked][3] = {};
    int32_t m_nMissCount = 0;
    int32_t m_nMatchOffset = 10;
    int32_t m_nUnmatchOffset = 20;
    bool m_bBadIdLogged = false;
};
