// Debug dumps of the colour-mark adapter: the image pair, its ROIs and the colour range.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>

#include "kernel/files_utils.h"
#include "kernel/image_utils.h"
#include "kernel/log.h"
#include "kernel/surface.h"
#include "tools/colormark/corvane_color_mark_algo.h"

namespace {

// Numbers the dumps of kinds 2, 4 and 8 across every adapter of the process.
std::atomic<int> s_nDumpCounter{0};

// Takes exactly one kind. A combination of bits such as 3 yields null, and SaveDebugData then
// writes nothing.
const char* FolderOf(int nKind)
{
    switch (nKind) {
    case CQxCorvaneColorMarkAlgo::keDumpCrash: return "Crash";
    case CQxCorvaneColorMarkAlgo::keDumpTimeOut: return "TimeOut";
    case CQxCorvaneColorMarkAlgo::keDumpIncorrect: return "Incorrect";
    case CQxCorvaneColorMarkAlgo::keDumpAlgoErr: return "AlgoErr";
    default: return nullptr;
    }
}

// A missing surface is described by zeros, so the log line in SaveDebugData can be printed without
// further checks.
void DescOf(IQxSurface* pISurface, SQxSurfaceDesc* pDesc)
{
    *pDesc = {};
    if (pISurface != nullptr) {
        pISurface->GetDesc(pDesc);
    }
}

}  // namespace

// Writes two images and two text files that share one tag, so the parts of a dump can be put
// together by name. It reads the adapter's present ROIs and hue range, which is why
// DetectColorMark calls it before it changes either of them for the next frame.
void CQxCorvaneColorMarkAlgo::SaveDebugData(int nKind, IQxSurface* pILeft, IQxSurface* pIRight, double dTimeMs,
                                            int32_t nErrCode)
{
    const char* szFolder = FolderOf(nKind);
    char szCurrent[256] = {};
    if (szFolder == nullptr || !QxFilesUtils::GetCurrentPath(szCurrent, sizeof(szCurrent))) {
        return;
    }
    const std::string strDir = std::string(szCurrent) + "/" + szFolder;
    // As with files, 0 means the folder exists; any other answer leads to its creation.
    if (QxFilesUtils::DoesDirExist(strDir.c_str()) != 0) {
        QxFilesUtils::CreateDir(strDir.c_str());
    }
    // Crash dumps use one fixed tag, so each replaces the last and only the frame before a crash
    // remains. The other kinds share one counter: a time-out dump numbered 0 may be followed by a
    // wrong-count dump numbered 1, which leaves gaps within a folder. The counter starts at 0
    // again with the process, so names come back in a later run.
    const std::string strTag = nKind == keDumpCrash ? std::string("Crash") : std::to_string(s_nDumpCounter.fetch_add(1));
    const std::string strLeft = strDir + "/Left_Image_" + strTag + ".png";
    const std::string strRight = strDir + "/Right_Image_" + strTag + ".png";
    const std::string strRoi = strDir + "/ROI_" + strTag + ".txt";
    const std::string strCfg = strDir + "/CFGInfo_" + strTag + ".txt";
    SQxSurfaceDesc sLeft{};
    SQxSurfaceDesc sRight{};
    DescOf(pILeft, &sLeft);
    DescOf(pIRight, &sRight);
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Begin Save File, left: %d, %d, %d,right: %d, %d, %d",
                         static_cast<int>(sLeft.nFrameWidth), static_cast<int>(sLeft.nFrameHeight),
                         static_cast<int>(sLeft.eSurfaceFormat), static_cast<int>(sRight.nFrameWidth),
                         static_cast<int>(sRight.nFrameHeight), static_cast<int>(sRight.eSurfaceFormat));
    QxImageUtils::SaveImage(strLeft.c_str(), pILeft);
    QxImageUtils::SaveImage(strRight.c_str(), pIRight);
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "End Save File");
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Begin Save ROI File");
    _WriteRoiFile(strRoi.c_str());
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "End Save ROI File");
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Begin Save CFG File");
    _WriteCfgFile(strCfg.c_str(), nKind, dTimeMs, nErrCode);
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "End Save CFG File");
}

void CQxCorvaneColorMarkAlgo::_WriteRoiFile(const char* szPath) const
{
    std::ofstream oFile(szPath, std::ios::out | std::ios::trunc);
    // After a return to the full image the vector can be longer than the count given to the
    // module; only the ROIs the module really searched are listed.
    const uint32_t nLeft = std::min<uint32_t>(m_aryLROI.nCount, static_cast<uint32_t>(m_vetLROI.size()));
    for (uint32_t i = 0; i < nLeft; ++i) {
        const SQxColorMarkROI& l = m_vetLROI[i];
        oFile << "LeftROI" << i << "(" << l.nLeft << "," << l.nRight << "," << l.nTop << "," << l.nBottom << ")\n";
        if (i < m_vetRROI.size()) {
            const SQxColorMarkROI& r = m_vetRROI[i];
            oFile << "RightROI" << i << "(" << r.nLeft << "," << r.nRight << "," << r.nTop << "," << r.nBottom
                  << ")\n";
        }
    }
}

void CQxCorvaneColorMarkAlgo::_WriteCfgFile(const char* szPath, int nKind, double dTimeMs, int32_t nErrCode) const
{
    std::ofstream oFile(szPath, std::ios::out | std::ios::trunc);
    const SQxColorRange& s = m_pRangeList->arrRanges[0];
    oFile << "ColorRange:" << "[ " << s.dLow[0] << ", " << s.dHigh[0] << " ]\n";
    // Whole milliseconds, cut and not rounded: 612.7 is written as 612, and a time below 1 is not
    // written at all.
    const int nTimeMs = static_cast<int>(dTimeMs);
    if (nKind == keDumpTimeOut && nTimeMs != 0) {
        oFile << "DetectTime:" << nTimeMs;
    } else if (nKind == keDumpAlgoErr && nErrCode != 0) {
        oFile << "AlgoErrCode:" << nErrCode;
    }
}
