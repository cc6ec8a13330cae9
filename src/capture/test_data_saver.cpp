/*
 * Writes scan results to disk on a background thread, so that callers only copy points and queue
 * work. SaveResult queues one result; BeginSave, AddResult and EndSave gather many in m_oCurrent
 * and queue them together at the end. A queued task owns references to its results and the points
 * copied on the caller's thread. The save thread takes tasks in order, and WriteTask turns each
 * into a text file with images or a folder of four files. m_oLock guards the queue and the open
 * batch and is free while files are written.
 */
#include "capture/test_data_saver.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "detect/detect_laser_result.h"
#include "head/frames/logistics_addition_data.h"
#include "kernel/files_utils.h"
#include "kernel/image_utils.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

namespace {

// Counted in bytes without the terminator: 255 pass, 256 are refused.
constexpr size_t kMaxName = 255;
// SaveResult copies type 0 and a batch copies type 3. Each type goes with its own record sizes
// below, in the copy and in the writer alike.
constexpr int32_t kPointTypePosition = 0;
constexpr int32_t kPointTypeFColor = 3;

// The points of one type of a result, copied on the thread that handed the result over: a
// result's arrays suit one reader at a time, and the tool's sink reads them while the save
// thread writes (a fused result fuses again into the same arrays for another type).
struct SQxPointCopy {
    std::vector<uint8_t> vet3D;
    std::vector<uint8_t> vet2D;
    // Counts records, not bytes. The record size is not kept, so the writer must step by the size
    // the copy was made with.
    int32_t nCount = 0;
};

// One unit of work for the save thread. With bBatch set, strName is a folder and all fields count;
// without it, strName is a file and only the results and points are used.
struct SQxSaveTask {
    std::string strName;
    bool bBatch = false;
    double dScanSpeed = 0.0;
    SQxLdROIRect sLeftROI{};
    SQxLdROIRect sRightROI{};
    double dQMatrix[16] = {};
    uint32_t nMaxTimeStamp = 0;
    double dTickLength = 0.0;
    std::vector<IQxDetectResult*> vetResults;  // one reference each
    // Runs parallel to vetResults: entry i here belongs to result i there.
    std::vector<SQxPointCopy> vetPoints;       // the points written for each result

    SQxSaveTask() = default;
    // A copy would release the same references a second time.
    SQxSaveTask(const SQxSaveTask&) = delete;
    SQxSaveTask& operator=(const SQxSaveTask&) = delete;
    ~SQxSaveTask() { SafeReleaseAll(vetResults); }
};

// A text file that logs when it cannot be opened and closes itself.
class CQxTextFile {
public:
    // Mode "w" empties a file that is already there.
    explicit CQxTextFile(const std::string& strPath) : m_pFile(std::fopen(strPath.c_str(), "w"))
    {
        if (m_pFile == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Test data file %s cannot be opened", strPath.c_str());
        }
    }
    ~CQxTextFile()
    {
        if (m_pFile != nullptr) {
            std::fclose(m_pFile);
        }
    }
    // A copy would close the same FILE twice.
    CQxTextFile(const CQxTextFile&) = delete;
    CQxTextFile& operator=(const CQxTextFile&) = delete;
    // Test this before Get: the fprintf calls need an open file.
    explicit operator bool() const { return m_pFile != nullptr; }
    FILE* Get() const { return m_pFile; }

private:
    FILE* m_pFile;
};

// Reads records by byte offset: the layouts are the output point types'.
template <typename T>
T At(const void* pBase, size_t nOffset)
{
    T v;
    // memcpy works at any offset, aligned or not. At<float>(p, 20) reads bytes 20 to 23; the
    // caller must keep them inside the array.
    std::memcpy(&v, static_cast<const uint8_t*>(pBase) + nOffset, sizeof(T));
    return v;
}

// Record sizes of the point types written: type 3 a float point with colour and the two
// sides' pixels, type 0 SQxLd3DPosition and SQxLd2DPosition.
constexpr size_t kFColor3D = 16;
// Four int32 pixels: 4 x 4 = 16.
constexpr size_t kFColor2D = 16;
// Eight bytes, then three doubles: 8 + 3 x 8 = 32.
constexpr size_t kPosition3D = 32;
// An int32 index and four int32 pixels: 4 + 16 = 20.
constexpr size_t kPosition2D = 20;

// Points of one type with the count both arrays really have (none for a result without laser
// points).
SQxPointCopy CopyPoints(IQxDetectResult* pIResult, int32_t eType, size_t n3DSize, size_t n2DSize)
{
    SQxPointCopy s;
    auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(pIResult);
    if (pILaser == nullptr) {
        return s;
    }
    int32_t n3D = 0;
    int32_t n2D = 0;
    const auto* p3D = static_cast<const uint8_t*>(pILaser->Get3DResult(eType, &n3D));
    const auto* p2D = static_cast<const uint8_t*>(pILaser->Get2DResult(eType, &n2D));
    if (p3D == nullptr || p2D == nullptr) {
        return s;
    }
    // 120 points in 3D and 100 in 2D give 100. A negative count becomes 0, which also keeps the
    // size_t products below from wrapping.
    s.nCount = std::max(0, std::min(n3D, n2D));
    s.vet3D.assign(p3D, p3D + n3DSize * static_cast<size_t>(s.nCount));
    s.vet2D.assign(p2D, p2D + n2DSize * static_cast<size_t>(s.nCount));
    return s;
}

// The logistics data of a result when it is in state 3, with a reference; else null.
IQxLogisticsAdditionData* LastLineLogistics(IQxDetectResult* pIResult)
{
    IQxUnknown* pIData = nullptr;
    if (!pIResult->GetAdditionData(&pIData) || pIData == nullptr) {
        return nullptr;
    }
    auto* pILogistics = dynamic_cast<IQxLogisticsAdditionData*>(pIData);
    if (pILogistics == nullptr || pILogistics->GetState() != 3) {
        // The reference from GetAdditionData is dropped here. On success it goes to the caller
        // with the cast pointer, and the caller must release it.
        pIData->Release();
        return nullptr;
    }
    return pILogistics;
}

void WriteROIFile(const SQxSaveTask& t)
{
    CQxTextFile f(t.strName + "/ROI.txt");
    if (!f) {
        return;
    }
    const SQxLdROIRect& l = t.sLeftROI;
    const SQxLdROIRect& r = t.sRightROI;
    // The order is left, right, top, bottom: columns 10 to 500 and rows 20 to 800 give
    // [10,500,20,800].
    std::fprintf(f.Get(), "LeftROI: [%d,%d,%d,%d]\n", l.nLeft, l.nRight, l.nTop, l.nBottom);
    std::fprintf(f.Get(), "RightROI: [%d,%d,%d,%d]\n", r.nLeft, r.nRight, r.nTop, r.nBottom);
}

void WriteQMatrixFile(const SQxSaveTask& t)
{
    CQxTextFile f(t.strName + "/QMatrix.xml");
    if (!f) {
        return;
    }
    FILE* p = f.Get();
    std::fprintf(p, "<?xml version='1.0' encoding='utf-8' ?>\n<annotation>\n\t<source>\n");
    std::fprintf(p, "\t\t<database>QxLdSDK Test Data</database>\n");
    std::fprintf(p, "\t\t<annotation>Quilm</annotation>\n\t\t<data>2019.01.25</data>\n");
    std::fprintf(p, "\t\t<TH>\n\t\t\t<thres1>20</thres1>\n\t\t\t<thres2>20</thres2>\n\t\t</TH>\n");
    std::fprintf(p, "\t\t<ROI>\n");
    // Holds references into the task, so it must not outlive t.
    const struct {
        const char* szSide;
        const SQxLdROIRect& r;
    } sides[] = {{"L", t.sLeftROI}, {"R", t.sRightROI}};
    for (const auto& s : sides) {
        std::fprintf(p, "\t\t\t<roi%s_left>%d</roi%s_left>\n", s.szSide, s.r.nLeft, s.szSide);
        std::fprintf(p, "\t\t\t<roi%s_right>%d</roi%s_right>\n", s.szSide, s.r.nRight, s.szSide);
        std::fprintf(p, "\t\t\t<roi%s_top>%d</roi%s_top>\n", s.szSide, s.r.nTop, s.szSide);
        std::fprintf(p, "\t\t\t<roi%s_bottom>%d</roi%s_bottom>\n", s.szSide, s.r.nBottom, s.szSide);
    }
    std::fprintf(p, "\t\t</ROI>\n\t\t<Qmatrix>\n");
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The matrix lies row by row: q12 is element 4 x 1 + 2 = 6.
            std::fprintf(p, "\t\t\t<q%d%d>%.12f</q%d%d>\n", i, j, t.dQMatrix[4 * i + j], i, j);
        }
    }
    std::fprintf(p, "\t\t</Qmatrix>\n\t</source>\n</annotation>\n");
}

void WriteTimeStampFile(const SQxSaveTask& t)
{
    CQxTextFile f(t.strName + "/TimeStamp.txt");
    if (!f) {
        return;
    }
    // The lines below number results. LaserData.txt numbers blocks, so the two counts part after
    // the first logistics block.
    std::fprintf(f.Get(), "ScanSpeed:%g\nMaxTimeStamp:%u_%g\n", t.dScanSpeed, t.nMaxTimeStamp, t.dTickLength);
    for (size_t i = 0; i < t.vetResults.size(); ++i) {
        std::fprintf(f.Get(), "%zu %llu\n", i, static_cast<unsigned long long>(t.vetResults[i]->GetTimeStamp()));
    }
}

// Writes one block per result: a header "Line_<block>_<time>_<points>", then one line per point. A
// result with logistics data in state 3 is followed by a second block with its box points.
void WriteLaserDataFile(const SQxSaveTask& t)
{
    // One extra block per result that closes a logistics scan.
    std::vector<IQxLogisticsAdditionData*> vetLogistics(t.vetResults.size(), nullptr);
    size_t nBlocks = t.vetResults.size();
    for (size_t i = 0; i < t.vetResults.size(); ++i) {
        vetLogistics[i] = LastLineLogistics(t.vetResults[i]);
        // Adds 1 for each extra block. LineNum stands at the top of the file, so the total is
        // needed before any block is written: three results, one of them with logistics data, give
        // 4.
        nBlocks += vetLogistics[i] != nullptr;
    }
    CQxTextFile f(t.strName + "/LaserData.txt");
    // No early return here: the logistics references taken above must be released even when the
    // file did not open.
    if (f) {
        FILE* p = f.Get();
        std::fprintf(p, "LineNum:%zu\nScanSpeed:%g\nPointAdjust:1\nMaxTimeStamp:%u_%g\n", nBlocks, t.dScanSpeed,
                     t.nMaxTimeStamp, t.dTickLength);
        // Runs on over both kinds of block: if result 0 has logistics data it fills blocks 0 and
        // 1, and result 1 becomes block 2.
        int nBlock = 0;
        for (size_t i = 0; i < t.vetResults.size(); ++i) {
            const SQxPointCopy& s = t.vetPoints[i];
            // May be null for an empty copy; nCount is 0 then and nothing is read.
            const void* p3D = s.vet3D.data();
            const void* p2D = s.vet2D.data();
            const unsigned long long nTime = t.vetResults[i]->GetTimeStamp();
            std::fprintf(p, "Line_%d_%llu_%d\n", nBlock, nTime, s.nCount);
            for (int32_t k = 0; k < s.nCount; ++k) {
                // 3D: x, y, z (float) and four colour bytes; 2D: left x, y, right x, y.
                const size_t n3 = kFColor3D * static_cast<size_t>(k);
                // For k = 2 both offsets are 32: x, y and z lie at 32, 36 and 40 and the colours
                // at 44 to 46. The fourth colour byte is not written; the 5 in the line is fixed
                // text.
                const size_t n2 = kFColor2D * static_cast<size_t>(k);
                std::fprintf(p, "{%g,%g,%g}-{%d,%d}-{%d,%d}-{%u,%u,%u, 5}\n", At<float>(p3D, n3),
                             At<float>(p3D, n3 + 4), At<float>(p3D, n3 + 8), At<int32_t>(p2D, n2),
                             At<int32_t>(p2D, n2 + 4), At<int32_t>(p2D, n2 + 8), At<int32_t>(p2D, n2 + 12),
                             unsigned{At<uint8_t>(p3D, n3 + 12)}, unsigned{At<uint8_t>(p3D, n3 + 13)},
                             unsigned{At<uint8_t>(p3D, n3 + 14)});
            }
            if (vetLogistics[i] != nullptr) {
                ++nBlock;
                int32_t nBoxes = 0;
                const SQxLogisticsObjInfo* pBoxes = vetLogistics[i]->GetBoxRecords(&nBoxes);
                // Null records or a negative count mean no boxes.
                nBoxes = pBoxes != nullptr ? std::max(0, nBoxes) : 0;
                // The block's header counts the box points it holds.
                uint64_t nPoints = 0;
                for (int32_t b = 0; b < nBoxes; ++b) {
                    // Must skip the same boxes as the loop below, or the header would not match
                    // the lines. Boxes of 4 and 3 points and one without a point array give 7.
                    nPoints += pBoxes[b].pPoints != nullptr ? pBoxes[b].nPointCount : 0;
                }
                std::fprintf(p, "Line_%d_%llu_%llu\n", nBlock, nTime, static_cast<unsigned long long>(nPoints));
                for (int32_t b = 0; b < nBoxes; ++b) {
                    for (uint32_t k = 0; pBoxes[b].pPoints != nullptr && k < pBoxes[b].nPointCount; ++k) {
                        const SQxLd3DPoint& pt = pBoxes[b].pPoints[k];
                        // Both pixel pairs are fixed zeros, and no colour group follows as it does
                        // for laser points.
                        std::fprintf(p, "{%g,%g,%g}-{0,0}-{0,0}\n", pt.dX, pt.dY, pt.dZ);
                    }
                }
            }
            ++nBlock;
        }
    }
    for (IQxLogisticsAdditionData*& pI : vetLogistics) {
        SafeRelease(&pI);
    }
}

void WriteSingleResult(const std::string& strPath, IQxDetectResult* pIResult, const SQxPointCopy& s)
{
    // Any other result writes nothing at all, not even an empty file.
    if (pIResult->GetType() != 0 || dynamic_cast<IQxDetectLaserResult*>(pIResult) == nullptr) {
        return;
    }
    const void* p3D = s.vet3D.data();
    const void* p2D = s.vet2D.data();
    {
        // The inner scope closes the text file before the images are written.
        CQxTextFile f(strPath);
        if (!f) {
            return;
        }
        std::fprintf(f.Get(), "TimeStamp:%llu\nPointCnt:%d\n", static_cast<unsigned long long>(pIResult->GetTimeStamp()),
                     s.nCount);
        for (int32_t k = 0; k < s.nCount; ++k) {
            // SQxLd3DPosition: x, y, z at 8; SQxLd2DPosition: the four ints after the index.
            const size_t n3 = kPosition3D * static_cast<size_t>(k);
            // For k = 1 the 3D record starts at 32, with x at 40, and the 2D record at 20, with
            // the left x at 24.
            const size_t n2 = kPosition2D * static_cast<size_t>(k);
            std::fprintf(f.Get(), "{%g,%g,%g}-{%d,%d}-{%d,%d}\n", At<double>(p3D, n3 + 8), At<double>(p3D, n3 + 16),
                         At<double>(p3D, n3 + 24), At<int32_t>(p2D, n2 + 4), At<int32_t>(p2D, n2 + 8),
                         At<int32_t>(p2D, n2 + 12), At<int32_t>(p2D, n2 + 16));
        }
    }
    char szFolder[256] = {};
    // The images go beside the text file. If the folder cannot be found from the path, the text
    // file stays and no image is written.
    if (!QxFilesUtils::GetPurePath(strPath.c_str(), szFolder, sizeof(szFolder))) {
        return;
    }
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    // The return value is not needed: a side without an image stays null and is skipped below.
    pIResult->GetLRSurface(&pILeft, &pIRight);
    const SQxVideoResolution sSize{1536, 2048};
    const struct {
        const char* szName;
        IQxSurface* pI;
    } images[] = {{"LeftImage", pILeft}, {"RightImage", pIRight}};
    for (const auto& img : images) {
        if (img.pI == nullptr) {
            continue;
        }
        // The image names are fixed, so two saves into one folder use the same image paths.
        const std::string strImage = std::string(szFolder) + "/0_" + img.szName + ".png";
        // A failed image is logged and the other side is still tried.
        if (QxImageUtils::SaveImage(strImage.c_str(), img.pI, &sSize) != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Test data image %s cannot be written", strImage.c_str());
        }
    }
    SafeRelease(&pILeft);
    SafeRelease(&pIRight);
}

void WriteTask(const SQxSaveTask& t)
{
    // The four files go into the folder strName, which must exist by now, as fopen makes no
    // folders.
    if (t.bBatch) {
        WriteROIFile(t);
        WriteQMatrixFile(t);
        WriteTimeStampFile(t);
        WriteLaserDataFile(t);
        return;
    }
    // A bare file name stands in the current directory.
    const std::string strPath = t.strName.find('/') == std::string::npos
                                    ? QxFilesUtils::MakeCurDirFileName(t.strName, "")
                                    : t.strName;
    // SaveResult puts one result and one point copy into a task; front() needs both to be there.
    if (t.vetResults.size() == 1 && t.vetPoints.size() == 1) {
        WriteSingleResult(strPath, t.vetResults.front(), t.vetPoints.front());
    }
}

bool NameFits(const char* szName, const char* szWhat)
{
    // strlen needs a real string, so callers test for null first.
    const size_t nLength = std::strlen(szName);
    if (nLength > kMaxName) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Test data %s of %zu characters is longer than %zu", szWhat,
                             nLength, kMaxName);
        return false;
    }
    return true;
}

class CQxTestDataSaver final : public IQxTestDataSaver {
public:
    ~CQxTestDataSaver() override
    {
        size_t nWaiting = 0;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            // Set under the lock, so the save thread cannot miss it between its test and its wait.
            // A task already being written is finished first.
            m_bStop = true;
            nWaiting = m_dqIncoming.size();
        }
        if (nWaiting > 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Test data saver ends with %zu tasks unwritten", nWaiting);
        }
        m_oWake.notify_all();
        // The thread exists only once a task was queued. The join must come after unlocking,
        // because the thread takes the lock again after each task.
        if (m_oThread.joinable()) {
            m_oThread.join();
        }
        // Whatever is still queued is released unwritten with the queues.
    }

    void SetSaveFolder(const char* szFolder) override
    {
        if (szFolder == nullptr || !NameFits(szFolder, "folder")) {
            return;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        m_strSaveFolder = szFolder;
    }

    int SaveResult(const char* szFileName, IQxDetectResult* pIResult) override
    {
        if (szFileName == nullptr || pIResult == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        if (!NameFits(szFileName, "file name")) {
            return QXLD_E_INVALID_ARG;
        }
        auto pTask = std::make_unique<SQxSaveTask>();
        pTask->strName = szFileName;
        pTask->vetPoints.push_back(CopyPoints(pIResult, kPointTypePosition, kPosition3D, kPosition2D));
        // Balanced by SafeReleaseAll in the task's destructor.
        pIResult->AddRef();
        pTask->vetResults.push_back(pIResult);
        // Declared before the guard, so it is destroyed after it: a refused task then releases its
        // result with the lock free.
        std::unique_ptr<SQxSaveTask> pRefused;
        std::lock_guard<std::mutex> guard(m_oLock);
        pRefused = _QueueLocked(std::move(pTask));
        // A refused task also gives 0; the log alone tells of it.
        return 0;
    }

    int BeginSave(const char* szFolder, double dScanSpeed, const double* pQMatrix, const SQxLdROIRect* pLeftROI,
                  const SQxLdROIRect* pRightROI, uint32_t nMaxTimeStamp, double dTickLength) override
    {
        if (szFolder == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        if (!NameFits(szFolder, "folder")) {
            return QXLD_E_INVALID_ARG;
        }
        // Takes over results still left in m_oCurrent, to release them after the lock is gone.
        std::vector<IQxDetectResult*> vetLeft;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            // A batch already open goes on with its first settings, and the new arguments are
            // ignored.
            if (m_bBatchOpen) {
                return 0;
            }
            m_bBatchOpen = true;
            SQxSaveTask& t = m_oCurrent;
            t.strName = szFolder;
            t.bBatch = true;
            t.dScanSpeed = dScanSpeed;
            // A missing rectangle is stored as zeros, and so is a missing matrix below.
            t.sLeftROI = pLeftROI != nullptr ? *pLeftROI : SQxLdROIRect{};
            t.sRightROI = pRightROI != nullptr ? *pRightROI : SQxLdROIRect{};
            for (int i = 0; i < 16; ++i) {
                t.dQMatrix[i] = pQMatrix != nullptr ? pQMatrix[i] : 0.0;
            }
            t.nMaxTimeStamp = nMaxTimeStamp;
            t.dTickLength = dTickLength;
            vetLeft.swap(t.vetResults);
            t.vetPoints.clear();
        }
        SafeReleaseAll(vetLeft);
        return 0;
    }

    int AddResult(IQxDetectLaserResult* pIResult) override
    {
        if (pIResult == nullptr) {
            return 0;
        }
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            // Spares the copy when no batch is open.
            if (!m_bBatchOpen) {
                return 0;
            }
        }
        // Copied outside the lock: the copy may make a fused result fuse.
        SQxPointCopy sPoints = CopyPoints(pIResult, kPointTypeFColor, kFColor3D, kFColor2D);
        std::lock_guard<std::mutex> guard(m_oLock);
        // Tested again, since EndSave may have closed the batch while the points were copied.
        if (!m_bBatchOpen) {
            return 0;
        }
        if (m_oCurrent.vetResults.size() >= kTestDataMaxBatchResults) {
            // One warning per batch; EndSave clears the flag.
            if (!m_bBatchFullLogged) {
                m_bBatchFullLogged = true;
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Test data batch %s is full: further results dropped",
                                     m_oCurrent.strName.c_str());
            }
            return 0;
        }
        pIResult->AddRef();
        // Both lists grow under one lock, which keeps their indexes in step.
        m_oCurrent.vetResults.push_back(pIResult);
        m_oCurrent.vetPoints.push_back(std::move(sPoints));
        return 0;
    }

    void EndSave() override
    {
        std::unique_ptr<SQxSaveTask> pRefused;
        std::lock_guard<std::mutex> guard(m_oLock);
        if (!m_bBatchOpen) {
            return;
        }
        // The batch moves into a task of its own, so m_oCurrent can take the next one while this
        // one waits. The fields go over one by one because a task cannot be copied.
        auto pTask = std::make_unique<SQxSaveTask>();
        SQxSaveTask& t = *pTask;
        t.strName = m_oCurrent.strName;
        t.bBatch = true;
        t.dScanSpeed = m_oCurrent.dScanSpeed;
        t.sLeftROI = m_oCurrent.sLeftROI;
        t.sRightROI = m_oCurrent.sRightROI;
        std::memcpy(t.dQMatrix, m_oCurrent.dQMatrix, sizeof(t.dQMatrix));
        t.nMaxTimeStamp = m_oCurrent.nMaxTimeStamp;
        t.dTickLength = m_oCurrent.dTickLength;
        // The new task's lists are empty, so the swap leaves m_oCurrent empty as well.
        t.vetResults.swap(m_oCurrent.vetResults);  // the references move with the task
        t.vetPoints.swap(m_oCurrent.vetPoints);
        // The batch is closed even if the queue then refuses the task; its results are dropped in
        // that case.
        m_bBatchOpen = false;
        m_bBatchFullLogged = false;
        pRefused = _QueueLocked(std::move(pTask));
    }

private:
    // Hands the task over, or back when too many wait; the caller drops a returned task (and
    // with it the results' references) after unlocking.
    std::unique_ptr<SQxSaveTask> _QueueLocked(std::unique_ptr<SQxSaveTask> pTask)
    {
        // Counts waiting tasks only: the one being written has already left the queue.
        if (m_dqIncoming.size() >= kTestDataMaxTasks) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Test data %s dropped: %u tasks wait already",
                                 pTask->strName.c_str(), kTestDataMaxTasks);
            return pTask;
        }
        m_dqIncoming.push_back(std::move(pTask));
        // The first task starts the thread. It needs no wake-up, as the thread finds the queue
        // filled before it would wait.
        if (!m_oThread.joinable()) {
            m_oThread = std::thread([this] { _OnSaveDataThread(); });
        } else {
            m_oWake.notify_one();
        }
        return nullptr;
    }

    void _OnSaveDataThread()
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        while (!m_bStop) {
            // The condition is tested before sleeping, so a notification sent while a task was
            // being written is not lost.
            m_oWake.wait(lock, [this] { return m_bStop || !m_dqIncoming.empty(); });
            while (!m_bStop && !m_dqIncoming.empty()) {
                // Taken out before unlocking, so callers can add to the queue during the write.
                std::unique_ptr<SQxSaveTask> pTask = std::move(m_dqIncoming.front());
                m_dqIncoming.pop_front();
                lock.unlock();
                WriteTask(*pTask);
                // Releases the results before the lock is taken again, so their release code runs
                // without it.
                pTask.reset();
                lock.lock();
            }
        }
    }

    std::mutex m_oLock;  // guards every field below
    std::condition_variable m_oWake;
    std::string m_strSaveFolder;
    bool m_bBatchOpen = false;
    bool m_bBatchFullLogged = false;
    // Filled by BeginSave and AddResult, and meaningful only while m_bBatchOpen is set.
    SQxSaveTask m_oCurrent;
    std::deque<std::unique_ptr<SQxSaveTask>> m_dqIncoming;
    bool m_bStop = false;
    std::thread m_oThread;
};

}  // namespace

// Makes the saver alone; its thread starts with the first queued task.
bool QxCreateTestDataSaver(IQxTestDataSaver** ppISaver)
{
    if (ppISaver == nullptr) {
        return false;
    }
    *ppISaver = new CQxTestDataSaver();
    return true;
}
