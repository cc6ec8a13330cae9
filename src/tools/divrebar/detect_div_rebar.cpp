/*
 * Turns the head's laser blocks into placed scan lines and sends them to a sink one group at a
 * time. Init takes the references and fills the parameter mirrors from the head; StartAutoDetect
 * then resets the travel state, sizes the result and starts the capture. From there each block
 * runs through OnLaserBlock, which advances the travel, records the line and, on a block's last
 * line, delivers the result and empties it for reuse. Host threads reach the running capture only
 * through atomics: the mirrors and the reset request. The travel fields have no lock, so they may
 * be written only before the capture runs or on its thread.
 */
#include "tools/divrebar/detect_div_rebar.h"

#include <cmath>

#include "capture/data_capture_engine.h"
#include "capture/encoder_suite.h"
#include "capture/test_data_saver.h"
#include "capture/test_factory.h"
#include "detect/div_rebar_result.h"
#include "head/chain/trellon_device.h"
#include "head/frames/trellon_result_block.h"
#include "head/xilinx_counter_wraps.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_errors.h"
#include "tools/tool_helpers.h"
#include "tools/divrebar/head_detect_param.h"

namespace {

constexpr uint32_t kCapabilityDivRebar = 0x80;

// Parameter numbers: each write number's read-back number is one above it.
enum : uint32_t {
    // The inline setters in the header pass 1, 3, 13 and 15 as literals, so a change of numbering
    // here has to be made there too.
    keParamScanDelay = 1,
    keParamScanMaxLine = 3,
    keParamFilterZFirst = 5,
    keParamFilterZSecond = 7,
    keParamFilterYFirst = 9,
    keParamFilterYSecond = 11,
    keParamValidLines = 13,
    keParamBlockMinLines = 15,
    keParamSpeed = 17,
    keParamEncodeDistance = 19,
    keParamRunMode = 21,
};

// Asks for exactly sizeof(T) bytes, so the mirror's type has to match the width the head keeps: 8
// bytes for the speed, 4 for the others. When the read fails the mirror keeps what it held, which
// during Init is the default from the header.
template <typename T>
void ReadParam(IQxTrellonDevice* pIDevice, uint32_t nReadId, std::atomic<T>& mirror)
{
    T value{};
    if (QxHeadDetectParam::Get(pIDevice, nReadId, &value, sizeof(value)) == 0) {
        mirror.store(value);
    }
}

}  // namespace

// Runs on the capture thread. m_pTool is a plain pointer, so the tool has to outlive the capture;
// its destructor removes the capture before it lets go of this callback.
void CQxDetectDivRebarCaptureCB::OnCaptureLaserBlock(IQxDevice*, IQxDataBlock* pIDataBlock)
{
    m_pTool->OnLaserBlock(pIDataBlock);
}

bool QxCreateDetectDivRebar(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    return QxMakeTool<CQxDetectDivRebar>(ppIDetect, pParam, pIDevice);
}

// A false return can leave references already taken. They are not undone here: the members start
// as null and the destructor releases whatever was set.
bool CQxDetectDivRebar::Init(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice)
{
    if (pIDevice == nullptr || pIDevice->GetDeviceType() != 4) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "No Support Current Device");
        return false;
    }
    m_pIDevice = dynamic_cast<IQxTrellonDevice*>(pIDevice);
    if (m_pIDevice == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectDivRebar: the head is no Trellon device");
        return false;
    }
    // The reference is taken before the capability check, so that the release in the destructor is
    // balanced when that check fails.
    m_pIDevice->AddRef();
    if ((pIDevice->GetDetectCapability() & kCapabilityDivRebar) == 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "No Support DivRebar");
        return false;
    }
    m_pCaptureCB = new CQxDetectDivRebarCaptureCB(this);
    // Without parameters the tool has no capture engine, and StartAutoDetect refuses to run.
    if (pParam != nullptr) {
        m_pICaptureEngine = pParam->m_pIDataCaptureEngine;
        m_pISurfacePool = pParam->m_pISurfacePool;
        SafeAddRef(m_pICaptureEngine);
        SafeAddRef(m_pISurfacePool);
    }
    // Has to come before the encoder suite is set up, because the suite's distance per pulse is
    // taken from the mirror filled here.
    _ReadMirror();
    // A suite that cannot be created does not fail Init. The later uses check for null, and run
    // mode 2 then sees a constant distance of 0.
    if (m_pIEncoderSuite == nullptr && QxCreateEncoderSuite("DivRebar Encode Suite", &m_pIEncoderSuite)) {
        m_pIEncoderSuite->SetParamType(1);
        m_pIEncoderSuite->SetMaxValue(QxEncoderMaxValueOf(pIDevice));
        m_pIEncoderSuite->SetDistancePerPulse(m_fEncodeDistance.load());
    }
    if (!QxCreateDivRebarResult(pParam != nullptr ? pParam->m_pIMemPool : nullptr, &m_pLastDivRebarResult)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectDivRebar: no result (memory pool missing)");
        return false;
    }
    m_pITestDataSaver = QxTakeTestDataSaver();
    return true;
}

// Reads use the write number plus one: the speed is written as 17 and read as 18.
void CQxDetectDivRebar::_ReadMirror()
{
    ReadParam(m_pIDevice, keParamScanDelay + 1, m_nScanDelay);
    ReadParam(m_pIDevice, keParamScanMaxLine + 1, m_nScanMaxLine);
    ReadParam(m_pIDevice, keParamFilterZFirst + 1, m_fFilterZ[0]);
    ReadParam(m_pIDevice, keParamFilterZSecond + 1, m_fFilterZ[1]);
    ReadParam(m_pIDevice, keParamFilterYFirst + 1, m_fFilterY[0]);
    ReadParam(m_pIDevice, keParamFilterYSecond + 1, m_fFilterY[1]);
    ReadParam(m_pIDevice, keParamValidLines + 1, m_nValidLines);
    ReadParam(m_pIDevice, keParamBlockMinLines + 1, m_nBlockMinLines);
    ReadParam(m_pIDevice, keParamSpeed + 1, m_dSpeed);
    ReadParam(m_pIDevice, keParamEncodeDistance + 1, m_fEncodeDistance);
    ReadParam(m_pIDevice, keParamRunMode + 1, m_nRunMode);
}

// The capture is stopped and removed first, while the device, the callback and the result still
// exist, because a block arriving later would reach a tool that is being torn down.
CQxDetectDivRebar::~CQxDetectDivRebar()
{
    if (m_pICaptureEngine != nullptr && m_pIDevice != nullptr) {
        m_pICaptureEngine->StopCapture(m_pIDevice);
        m_pICaptureEngine->RemoveCapture(m_pIDevice);
    }
    SafeRelease(&m_pICaptureEngine);
    m_oSink.ClearSink();
    SafeRelease(&m_pIDevice);
    SafeRelease(&m_pISurfacePool);
    SafeRelease(&m_pCaptureCB);
    SafeRelease(&m_pLastDivRebarResult);
    SafeRelease(&m_pIEncoderSuite);
    SafeRelease(&m_pITestDataSaver);
}

void CQxDetectDivRebar::GetResolution(SQxVideoResolution* pResolution) { m_pIDevice->GetResolution(pResolution); }

// There is no single-shot detection and no stored result to fetch: results leave only through the
// sink, during automatic detection.
int CQxDetectDivRebar::Detect() { return QXLD_E_NOT_SUPPORTED; }

// The state is asked of the device and not kept as a flag here, so StartAutoDetect compares its
// request with what the head is doing.
bool CQxDetectDivRebar::IsAutoDetecting() { return m_pIDevice != nullptr && m_pIDevice->IsCapturing(); }

int CQxDetectDivRebar::GetDetectResult(IQxDetectResult**) { return QXLD_E_NO_RESULT; }

void CQxDetectDivRebar::SetResultSink(IQxEyeDeviceSink* pISink) { m_oSink.SetSink(pISink); }

void CQxDetectDivRebar::ClearResultSink() { m_oSink.ClearSink(); }

int CQxDetectDivRebar::GetAlgo(IQxEyeAlgo** ppIEyeAlgo)
{
    if (ppIEyeAlgo == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    return *ppIEyeAlgo == nullptr ? QXLD_E_NO_ALGO : 0;
}

// The mirror follows only when the head accepted the value, so the matching getter goes on
// answering the last accepted one.
int CQxDetectDivRebar::_SetInt(uint32_t nId, int32_t nValue, std::atomic<int32_t>& mirror)
{
    const int nResult = QxHeadDetectParam::SetValue(m_pIDevice, nId, nValue);
    if (nResult == 0) {
        mirror.store(nValue);
    }
    return nResult;
}

// The bounds travel as two separate commands, and the second is sent even when the first fails.
// Each mirror follows its own command: going from 0..100 to 10..50 with the first refused leaves
// 0..50 and returns the first command's code.
int CQxDetectDivRebar::_SetRange(uint32_t nFirstId, uint32_t nSecondId, float fFirst, float fSecond,
                                 std::atomic<float>* pMirror)
{
    const int nFirst = QxHeadDetectParam::SetValue(m_pIDevice, nFirstId, fFirst);
    if (nFirst == 0) {
        pMirror[0].store(fFirst);
    }
    const int nSecond = QxHeadDetectParam::SetValue(m_pIDevice, nSecondId, fSecond);
    if (nSecond == 0) {
        pMirror[1].store(fSecond);
    }
    return nFirst != 0 ? nFirst : nSecond;
}

int CQxDetectDivRebar::SetFilterZRange(float fFirst, float fSecond)
{
    return _SetRange(keParamFilterZFirst, keParamFilterZSecond, fFirst, fSecond, m_fFilterZ);
}

int CQxDetectDivRebar::SetFilterYRange(float fFirst, float fSecond)
{
    return _SetRange(keParamFilterYFirst, keParamFilterYSecond, fFirst, fSecond, m_fFilterY);
}

int CQxDetectDivRebar::GetFilterZRange(float* pfFirst, float* pfSecond)
{
    if (pfFirst == nullptr || pfSecond == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pfFirst = m_fFilterZ[0].load();
    *pfSecond = m_fFilterZ[1].load();
    return 0;
}

int CQxDetectDivRebar::GetFilterYRange(float* pfFirst, float* pfSecond)
{
    if (pfFirst == nullptr || pfSecond == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pfFirst = m_fFilterY[0].load();
    *pfSecond = m_fFilterY[1].load();
    return 0;
}

// Only leaves a request; the capture thread carries it out at its next block, since the travel
// fields belong to that thread. The offset is stored before the flag, so whoever sees the flag
// also sees the new offset. Several requests before one block merge, and the last offset counts.
int CQxDetectDivRebar::ResetBeginOffsetValue(double dOffset)
{
    m_dBeginOffset.store(dOffset);
    m_bResetRequest.store(true);
    return 0;
}

int CQxDetectDivRebar::SetRunMode(int32_t nMode)
{
    m_nRunMode.store(nMode);
    return QxHeadDetectParam::SetValue(m_pIDevice, keParamRunMode, nMode);
}

int CQxDetectDivRebar::SetSpeed(double dSpeed)
{
    if (QxHeadDetectParam::SetValue(m_pIDevice, keParamSpeed, dSpeed) == 0) {
        m_dSpeed.store(dSpeed);
    }
    return 0;
}

// The distance has two uses: run mode 3 takes it from the mirror as the fixed step per block, and
// run mode 2 works through the encoder suite, which therefore has to be told as well.
int CQxDetectDivRebar::SetEncodeDistance(float fDistance)
{
    const int nResult = QxHeadDetectParam::SetValue(m_pIDevice, keParamEncodeDistance, fDistance);
    if (nResult == 0) {
        m_fEncodeDistance.store(fDistance);
        if (m_pIEncoderSuite != nullptr) {
            m_pIEncoderSuite->SetDistancePerPulse(fDistance);
        }
    }
    return nResult;
}

int CQxDetectDivRebar::StartAutoDetect(bool bStart)
{
    if (m_pICaptureEngine == nullptr || m_pIDevice == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectDivRebar: no capture engine or device");
        return QXLD_E_NULL_INPUT;
    }
    // Asking for the state the head is already in changes nothing. This also keeps a second start
    // from resetting the travel fields while the capture thread uses them.
    if (bStart == IsAutoDetecting()) {
        return 0;
    }
    if (!bStart) {
        const int nResult = m_pICaptureEngine->StopAutoDetect(m_pIDevice);
        // The encoder suite is stopped only once the engine has reported the stop as done; after a
        // failed stop it keeps converting for blocks that may still come.
        if (nResult == 0 && m_pIEncoderSuite != nullptr) {
            m_pIEncoderSuite->Stop();
        }
        return nResult;
    }
    // These fields can be written without a lock because the capture is not running yet. The total
    // starts at the begin offset, and a time stamp of -1 marks that no block has been seen.
    m_dPreEncoderDistance = 0;
    m_sAfterProcParam.dStep = 0;
    m_sAfterProcParam.dTotleStep = m_dBeginOffset.load();
    m_dPreStep = 0;
    m_dLastLineX = 0;
    m_nPreTimeStamp = -1;
    m_nRefusedLines = 0;
    if (m_pIEncoderSuite != nullptr) {
        m_pIEncoderSuite->Start();
    }
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    const int nROI = m_pIDevice->GetConfigDetectROI(&sLeft, &sRight);
    // The ROI height decides the buffer size, so a start without it is refused.
    if (nROI != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectDivRebar: detection ROI not read (%d); not started",
                             nROI);
        return nROI;
    }
    // Room for every point a block can have, in 64 bits: a tall ROI times many lines does
    // not fit an int.
    const int64_t nHeight = static_cast<int64_t>(sLeft.nBottom) - sLeft.nTop;
    const int64_t nLines = m_nScanMaxLine.load();
    // For a left ROI from 200 to 1200 and 2000 lines this gives 1000 x 1.5 x 2000 = 3,000,000
    // points. A height or line count of zero or less gives 0 instead of a negative number, which
    // could not be cast to unsigned.
    const double dPoints = nHeight > 0 && nLines > 0 ? std::trunc(static_cast<double>(nHeight) * 1.5 * nLines) : 0;
    if (!m_pLastDivRebarResult->Prepare(static_cast<uint64_t>(dPoints))) {
        return QXLD_E_INVALID_ARG;
    }
    // A capacity once reached stays, so only a result that never had room delivers empty blocks.
    if (m_pLastDivRebarResult->Capacity() == 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxDetectDivRebar: ROI height %lld and scan max line %lld leave no room for points; "
                             "blocks will be empty",
                             static_cast<long long>(nHeight), static_cast<long long>(nLines));
    }
    return m_pICaptureEngine->StartAutoDetect(m_pIDevice, keDetectType_DivRebar, m_pCaptureCB, nullptr);
}

// Works out how far the material moved since the previous block and adds it to the total. It runs
// for blocks without points too, so gaps in the scan still count as travel.
void CQxDetectDivRebar::_AdvanceTravel(IQxTrellonResultBlock* pIBlock)
{
    // The exchange reads and clears the request in one step, so a request made while this one is
    // handled stays for the next block. With the time stamp back at -1 this block takes no step
    // and lies exactly on the new offset.
    if (m_bResetRequest.exchange(false)) {
        m_dPreEncoderDistance = 0;
        m_nPreTimeStamp = -1;
        m_sAfterProcParam.dStep = 0;
        m_dLastLineX = 0;
        m_sAfterProcParam.dTotleStep = m_dBeginOffset.load();
        if (m_pIEncoderSuite != nullptr) {
            m_pIEncoderSuite->Reset();
        }
    }
    double dEncoder = 0;
    const auto nTimeStamp = static_cast<int64_t>(pIBlock->GetTimeStamp());
    // The first block has no predecessor to measure from. It only supplies the starting time stamp
    // and, for run mode 2, the starting encoder distance.
    if (m_nPreTimeStamp == -1) {
        dEncoder = m_pIEncoderSuite != nullptr ? m_pIEncoderSuite->Convert(pIBlock->GetEncoderValue()) : 0;
    } else {
        const int64_t nDelta = nTimeStamp - m_nPreTimeStamp;
        switch (m_nRunMode.load()) {
        case 1: {
            // Travel from time: a difference of 2000 at speed 500 gives 2000 x 500 x 1e-6 = 1.0.
            m_sAfterProcParam.dStep = static_cast<double>(nDelta) * m_dSpeed.load() * 1e-6;
            // Logs a step more than half as large again as the one before: after 1.0, a step of
            // 1.6 is reported and 1.4 is not. The step is applied either way. A previous step near
            // zero is left out, since almost anything would exceed it.
            if (std::fabs(m_dPreStep) >= 1e-6 && m_sAfterProcParam.dStep - m_dPreStep > m_dPreStep / 2) {
                QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Error Step %lf %lf", m_dPreStep, m_sAfterProcParam.dStep);
            }
            m_dPreStep = m_sAfterProcParam.dStep;
            break;
        }
        case 2:
            // Travel from the encoder: the difference between this block's converted distance and
            // the one kept from the previous block.
            dEncoder = m_pIEncoderSuite != nullptr ? m_pIEncoderSuite->Convert(pIBlock->GetEncoderValue()) : 0;
            m_sAfterProcParam.dStep = dEncoder - m_dPreEncoderDistance;
            break;
        // A fixed step for each block, whatever its time stamp or encoder value.
        case 3: m_sAfterProcParam.dStep = m_fEncodeDistance.load(); break;
        default: break;
        }
        m_sAfterProcParam.dTotleStep += m_sAfterProcParam.dStep;
    }
    m_nPreTimeStamp = nTimeStamp;
    m_dPreEncoderDistance = dEncoder;
}

// Converts the points straight into the buffers BeginLine hands out, then commits the line. The
// returns before CommitLine leave m_dLastLineX alone, so the travel of a skipped line goes into
// the next recorded one.
void CQxDetectDivRebar::_RecordLine(IQxTrellonResultBlock* pIBlock)
{
    const uint32_t nPoints = pIBlock->GetPointCount();
    if (nPoints == 0) {
        return;
    }
    SQxLaserLineData* pLine = m_pLastDivRebarResult->BeginLine(nPoints);
    if (pLine == nullptr) {
        ++m_nRefusedLines;  // its travel counts into the next recorded line's step
        return;
    }
    int nCount = 0;
    pIBlock->ConvertPoints(keResultDataType_Position, pLine->p3DPoints, pLine->p2DPoints, &nCount);
    if (nCount <= 0) {
        return;
    }
    // Room was requested for nPoints only, so the count taken over must not exceed it.
    nCount = std::min<int>(nCount, static_cast<int>(nPoints));
    pLine->nPointCount = nCount;
    // The step is measured from the last recorded line, not the last block: with totals 10, 12 and
    // 14 and the middle line refused, the third line gets step 4 and position 14.
    pLine->dStep = m_sAfterProcParam.dTotleStep - m_dLastLineX;
    pLine->dX = m_sAfterProcParam.dTotleStep;
    pLine->nFrameIndex = static_cast<int64_t>(pIBlock->GetFrameIndex());
    pLine->nTimeStamp = static_cast<int64_t>(pIBlock->GetTimeStamp());
    pLine->nEncoderValue = pIBlock->GetEncoderValue();
    m_dLastLineX = m_sAfterProcParam.dTotleStep;
    m_pLastDivRebarResult->CommitLine(static_cast<uint32_t>(nCount));
}

// The warning comes first because it reports the line count of the result before it is cleared.
// One result object serves all blocks, so Clear must follow Deliver or the sink would get an
// emptied result.
void CQxDetectDivRebar::_EndBlock()
{
    if (m_nRefusedLines > 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxDetectDivRebar: %u lines of this block dropped: no room (%u lines kept, room for %u points)",
                             m_nRefusedLines, m_pLastDivRebarResult->LineCount(), m_pLastDivRebarResult->Capacity());
        m_nRefusedLines = 0;
    }
    m_oSink.Deliver(m_pLastDivRebarResult);
    m_pLastDivRebarResult->Clear();
    if (m_pITestDataSaver != nullptr) {
        m_pITestDataSaver->EndSave();
    }
}

// The order matters: the travel is updated first, then handed to the block, and only then are the
// points converted. The last-line check stands outside _RecordLine so that a group also ends when
// its last line is empty or refused. Blocks of another type are ignored.
void CQxDetectDivRebar::OnLaserBlock(IQxDataBlock* pIDataBlock)
{
    auto* pIBlock = dynamic_cast<IQxTrellonResultBlock*>(pIDataBlock);
    if (pIBlock == nullptr) {
        return;
    }
    _AdvanceTravel(pIBlock);
    pIBlock->SetAfterProcParam(&m_sAfterProcParam);
    _RecordLine(pIBlock);
    if (pIBlock->IsLastLine()) {
        _EndBlock();
    }
}
