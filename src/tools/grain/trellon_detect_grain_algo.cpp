/*
 * Collects the grains results of one load, joins their points into one array and has the counting
 * module turn that array into one record per grain. The expected order is ResetCalc,
 * AddLaserResult for each frame, then CalcCount, which leaves the collection in place for the next
 * ResetCalc. The expected count and the excluded frames are atomics because the host may set them
 * while the processing thread counts. A separate loader reads points from a text file and shares
 * no state with the adapter.
 */
#include "tools/grain/trellon_detect_grain_algo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "detect/detect_grains_result.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "tools/bulk/bulk_profile.h"

namespace {

CQxAlgoEntry s_getCounterAPI(kQxAlgoSlotCounter, "getQxCounterAPIHandle");
CQxAlgoEntry s_delCounterAPI(kQxAlgoSlotCounter, "delQxCounterAPIHandle");

}  // namespace

bool QxCreateTrellonDetectGrainAlgo(IQxTrellonGrainAlgo** ppIAlgo)
{
    if (ppIAlgo == nullptr) {
        return false;
    }
    auto* pAlgo = new (std::nothrow) CQxTrellonDetectGrainAlgo();
    // Init can fail after the module object was made, so a failed adapter is released and its
    // destructor gives back whatever it already holds.
    if (pAlgo == nullptr || !pAlgo->Init()) {
        SafeRelease(&pAlgo);
        *ppIAlgo = nullptr;
        return false;
    }
    *ppIAlgo = pAlgo;
    return true;
}

bool CQxTrellonDetectGrainAlgo::Init()
{
    // Both entry points are required before an object is requested, since an object could not be
    // handed back without the second one.
    bool bOk = s_getCounterAPI.Resolve() != nullptr && s_delCounterAPI.Resolve() != nullptr;
    if (bOk) {
        m_pICounterAPI = s_getCounterAPI.As<FnGetQxCounterAPIHandle>()();
        bOk = m_pICounterAPI != nullptr;
    }
    if (bOk) {
        // The profile is optional: without it the defaults stay and Init still succeeds.
        _ReadProfile();
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Init Algo %s\r\n", bOk ? "true" : "false");
    return bOk;
}

CQxTrellonDetectGrainAlgo::~CQxTrellonDetectGrainAlgo()
{
    ResetCalc();
    if (m_pICounterAPI != nullptr && s_delCounterAPI.Get() != nullptr) {
        s_delCounterAPI.As<FnDelQxCounterAPIHandle>()(m_pICounterAPI);
    }
}

void CQxTrellonDetectGrainAlgo::_ReadProfile()
{
    char szPath[256] = {};
    if (!QxCurDirPath("GrainProfile.ini", szPath, sizeof(szPath))) {
        return;
    }
    // The profile reader fills plain integers, so the atomic goes through a local copy. Seeding it
    // with the current value keeps that value when the reader writes nothing.
    int32_t nGrainCount = m_nGrainCount.load();
    QxReadKeyProfile(szPath, {{"DebugInfo", &m_nDebugInfo}, {"GrainCount", &nGrainCount}});
    m_nGrainCount.store(nGrainCount);
}

void CQxTrellonDetectGrainAlgo::GetVersion(char* szText)
{
    if (szText == nullptr || m_pICounterAPI == nullptr) {
        return;
    }
    int32_t nMajor = 0, nMinor = 0, nSub = 0;
    m_pICounterAPI->GetVersion(&nMajor, &nMinor, &nSub);
    // The caller's buffer must hold 64 bytes, terminator included. Versions 2, 1 and 7 give
    // "2.1.7".
    std::snprintf(szText, 64, "%d.%d.%d", nMajor, nMinor, nSub);
}

int CQxTrellonDetectGrainAlgo::ResetCalc()
{
    // Gives back the reference AddLaserResult took on each result.
    for (IQxDetectGrainsResult* p : m_vetResult) {
        p->Release();
    }
    m_vetResult.clear();
    return 0;
}

int CQxTrellonDetectGrainAlgo::AddLaserResult(IQxDetectGrainsResult* pIResult)
{
    if (pIResult != nullptr) {
        // The reference keeps the frame's points alive until the count, after the tool has let go
        // of its own.
        pIResult->AddRef();
        m_vetResult.push_back(pIResult);
    }
    return 0;
}

int CQxTrellonDetectGrainAlgo::ConfigValidCount(int32_t nCount)
{
    m_nGrainCount.store(nCount);
    return 0;
}

int CQxTrellonDetectGrainAlgo::ConfigExcludeLineCount(int32_t nCount)
{
    m_nExcludeLineCount.store(nCount);
    return 0;
}

void CQxTrellonDetectGrainAlgo::_DumpIncorrect(const std::vector<SQxLd3DPosition>& vetPoints)
{
    char szFolder[256] = {};
    if (!QxCurDirPath("Incorrect", szFolder, sizeof(szFolder))) {
        return;
    }
    if (QxFilesUtils::DoesDirExist(szFolder) != 0) {
        QxFilesUtils::CreateDir(szFolder);
    }
    char szFile[300] = {};
    // The index starts at 0 in each adapter and grows with each dump: Incorrect_0, then
    // Incorrect_1.
    std::snprintf(szFile, sizeof(szFile), "%s/Incorrect_%d", szFolder, m_nIncorrectIndex++);
    m_pICounterAPI->SaveData(vetPoints.data(), static_cast<int32_t>(vetPoints.size()), szFile);
}

int CQxTrellonDetectGrainAlgo::CalcCount(std::vector<SQxLdGrainInfo>* pvetGrains)
{
    // Cleared first, so an early return leaves no grains of an earlier load behind.
    pvetGrains->clear();
    const size_t n = m_vetResult.size();
    if (n == 0) {
        return -1;
    }
    const auto nExclude = static_cast<uint32_t>(m_nExcludeLineCount.load());
    // The same number of frames is dropped at both ends, so nothing is left once twice that number
    // reaches n: with 10 frames, 5 excluded gives no count and 4 leaves frames 4 and 5. The
    // product is 64-bit so it cannot wrap, and a negative setting, being huge as unsigned, ends
    // here too.
    if (2ull * nExclude >= n) {
        return 0;
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Begin Calc Grain Count");
    std::vector<SQxLd3DPosition> vetPoints;
    for (size_t i = nExclude; i < n - nExclude; ++i) {
        int32_t nCount = 0;
        const auto* p = static_cast<const SQxLd3DPosition*>(m_vetResult[i]->GetProcLaserResult(&nCount));
        if (p != nullptr && nCount > 0) {
            vetPoints.insert(vetPoints.end(), p, p + nCount);
        }
    }
    if (vetPoints.empty()) {
        return 0;
    }
    const auto nPoints = static_cast<int32_t>(vetPoints.size());
    // Bit 0 asks for a dump before Calc, so that the points are written even if Calc never
    // returns.
    if ((m_nDebugInfo & 0x1) != 0) {
        m_pICounterAPI->SaveData(vetPoints.data(), nPoints, "Crash");
    }
    int32_t nGrains = 0;
    if (m_pICounterAPI->Calc(vetPoints.data(), nPoints, 0) != -1) {
        nGrains = m_pICounterAPI->GetCount();
    }
    // A negative count would turn into a huge size in the resize below.
    if (nGrains < 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "grain module answered the count %d; taken as 0", nGrains);
        nGrains = 0;
    }
    // A failed Calc counts as 0 grains here, so it is dumped as well when another count is
    // expected and bit 1 is set.
    if (nGrains != m_nGrainCount.load() && (m_nDebugInfo & 0x2) != 0) {
        _DumpIncorrect(vetPoints);
    }
    pvetGrains->resize(static_cast<size_t>(nGrains));
    if (nGrains > 0) {
        std::vector<float> vetValues(static_cast<size_t>(nGrains) * 4, 0.0f);
        std::vector<uint8_t> vetBlocks(static_cast<size_t>(nGrains) * kQxGrainBlockBytes, 0);
        std::vector<float*> vetValuePtrs(static_cast<size_t>(nGrains));
        std::vector<uint8_t*> vetBlockPtrs(static_cast<size_t>(nGrains));
        for (size_t i = 0; i < static_cast<size_t>(nGrains); ++i) {
            // The module wants one pointer per grain, while the storage is one block for each kind
            // of data. Grain 2 has its values from float 8 and its block from byte 384.
            vetValuePtrs[i] = &vetValues[i * 4];
            vetBlockPtrs[i] = &vetBlocks[i * kQxGrainBlockBytes];
        }
        m_pICounterAPI->GetResult(vetValuePtrs.data(), vetBlockPtrs.data());
        for (size_t i = 0; i < static_cast<size_t>(nGrains); ++i) {
            SQxLdGrainInfo& s = (*pvetGrains)[i];
            std::memset(&s, 0, sizeof(s));
            s.nIndex = static_cast<int32_t>(i);
            s.fValue3 = vetValuePtrs[i][2];
            s.fValue1 = vetValuePtrs[i][0];
            s.fValue2 = vetValuePtrs[i][1];
            s.fValue4 = vetValuePtrs[i][3];
            std::memcpy(s.block, vetBlockPtrs[i], kQxGrainBlockBytes);
        }
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "End Calc Grain Count");
    return 0;
}

// Appends to *pvetPoints without clearing it, and numbers the points by their place in the vector:
// after 3 existing points the first new one gets index 3. A readable file without any point still
// returns true.
bool LoadPointCloudFile(const char* szFileName, std::vector<SQxLd3DPosition>* pvetPoints)
{
    FILE* pFile = szFileName != nullptr ? std::fopen(szFileName, "r") : nullptr;
    if (pFile == nullptr || pvetPoints == nullptr) {
        if (pFile != nullptr) {
            std::fclose(pFile);
        }
        return false;
    }
    // A point takes at least one line of three numbers ("0 0 0\n"), so the file's size bounds
    // what the stated count may reserve.
    std::fseek(pFile, 0, SEEK_END);
    const long nFileSize = std::ftell(pFile);
    std::rewind(pFile);
    // A 60-byte file allows at most 11 points here, whatever its POINTS line states. The bound
    // limits only the reservation; push_back can still grow past it.
    const size_t nMostPoints = nFileSize > 0 ? static_cast<size_t>(nFileSize) / 6 + 1 : 0;
    char szLine[256];
    bool bData = false;
    while (std::fgets(szLine, sizeof(szLine), pFile) != nullptr) {
        // Both line-end characters are cut, so files with CR LF endings also match "DATA ascii".
        szLine[std::strcspn(szLine, "\r\n")] = '\0';
        if (std::strcmp(szLine, "DATA ascii") == 0) {
            bData = true;
        } else if (std::strstr(szLine, "POINTS") != nullptr) {
            int nPoints = 0;
            if (std::sscanf(szLine, "POINTS %d", &nPoints) == 1 && nPoints > 0 && nPoints <= (1 << 24)) {
                pvetPoints->reserve(std::min(static_cast<size_t>(nPoints), nMostPoints));
            }
        } else if (bData) {
            SQxLd3DPosition s{};
            if (std::sscanf(szLine, "%lf %lf %lf", &s.dX, &s.dY, &s.dZ) != 3) {
                continue;  // not a point line
            }
            s.nIndex = static_cast<int32_t>(pvetPoints->size());
            pvetPoints->push_back(s);
        }
    }
    std::fclose(pFile);
    return true;
}
