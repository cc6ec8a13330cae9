// Test data sets written on a thread of their own, so that tools record what they saw
// without slowing their frame path.
//
// A batch (BeginSave, AddResult per frame, EndSave) writes into its folder:
//   ROI.txt        "LeftROI: [l,r,t,b]" and "RightROI: [l,r,t,b]"
//   QMatrix.xml    thresholds, both ROIs and the 4 x 4 Q matrix ("%.12f")
//   TimeStamp.txt  "ScanSpeed:%g", "MaxTimeStamp:%u_%g", then "<index> <time stamp>" per result
//   LaserData.txt  "LineNum:", "ScanSpeed:", "PointAdjust:1", "MaxTimeStamp:", then one
//                  "Line_<block>_<time stamp>_<count>" block of type-3 points per result, and
//                  after a result with logistics data in state 3 one block of its box points
//                  (the header counts those points).
// A single result (SaveResult) writes "TimeStamp:", "PointCnt:" and the type-0 points into
// the named file (a bare name lands in the current directory) and its images beside it as
// 0_LeftImage.png and 0_RightImage.png. Doubles are written with %g.
//
// Names longer than 255 characters are refused (logged). The saver does not create folders;
// a file that cannot be opened is logged and skipped, and the task goes on with its next file.
//
// Thread safety: every operation may be called from any thread; the batch being collected and
// the task queue share one lock that is never held while writing files. Results stay alive
// while queued (each holds a reference). The points written are copied from a result when it
// is handed over, on the caller's thread: the save thread never reads a result's point arrays,
// which the tool's sink may be reading at the same time. Destroying the saver stops the thread after the task
// it is writing and releases every queued task unwritten (logged with their number).
#pragma once

#include <cstdint>

#include "kernel/unknown.h"
#include "qxld/qxld_types.h"

class IQxDetectResult;
class IQxDetectLaserResult;

class IQxTestDataSaver : public IQxUnknown {
public:
    virtual void SetSaveFolder(const char* szFolder) = 0;
    // QXLD_E_NULL_INPUT for a null name or result.
    virtual int SaveResult(const char* szFileName, IQxDetectResult* pIResult) = 0;
    // A batch already open stays as it is (0).
    virtual int BeginSave(const char* szFolder, double dScanSpeed, const double* pQMatrix, const SQxLdROIRect* pLeftROI,
                          const SQxLdROIRect* pRightROI, uint32_t nMaxTimeStamp, double dTickLength) = 0;
    // Without an open batch nothing is added.
    virtual int AddResult(IQxDetectLaserResult* pIResult) = 0;
    // Hands the open batch to the save thread.
    virtual void EndSave() = 0;
};

bool QxCreateTestDataSaver(IQxTestDataSaver** ppISaver);

// Most tasks waiting for the save thread, and most results one batch collects; beyond them
// new ones are dropped with a log line.
constexpr uint32_t kTestDataMaxTasks = 256;
constexpr uint32_t kTestDataMaxBatchResults = 1u << 20;
