// Creation, continuous runs, the result sink and the calibrations of the logistics tool.
#include "tools/logistics/detect_logistics.h"

#include <cstring>
#include <new>

#include "capture/algo_factory.h"
#include "capture/data_capture_engine.h"
#include "capture/encoder_suite.h"
#include "capture/test_data_saver.h"
#include "capture/test_factory.h"
#include "detect/eye_device_sink.h"
#include "head/chain/kestrin_device.h"
#include "head/features/device_calib_data_opera.h"
#include "head/features/rgb_camera.h"
#include "head/xilinx_counter_wraps.h"
#include "kernel/debug_profile.h"
#include "kernel/event.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "kernel/matrix_utils.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_errors.h"
#include "tools/common/head_detect_param.h"
#include "tools/common/tool_debug.h"
#include "tools/logistics/code_reader_data.h"
#include "tools/logistics/logistics_calibrator.h"

namespace {

constexpr uint32_t kCapLogistics = 0x10;
constexpr uint32_t kCapSoftwareProc = 0x20;
// Both bits are required, so Init compares the masked model code with the whole mask; a test
// against zero would let a head with just one of them pass.
constexpr uint32_t kInfoLogisticsFlags = 0x1000 | 0x2000;

}  // namespace

// The tool hands this one callback object to the capture engine and to the software processor, and
// both of its methods only pass the data on to the tool.
void CQxDetectLogiticsCaptureCB::OnCaptureData(IQxUnknown* pIDevice, IQxDetectResult* pIResult)
{
    (void)pIDevice;
    m_pTool->_OnFrame(pIResult);
}

void CQxDetectLogiticsCaptureCB::OnCaptureLaserBlock(IQxDevice* pIDevice, IQxDataBlock* pIBlock)
{
    (void)pIDevice;
    m_pTool->_OnDataBlock(pIBlock);
}

// On failure the caller's pointer is null. A tool whose Init fails is released, and its destructor
// copes with whatever part of Init had been done.
bool QxCreateDetectLogistics(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    if (ppIDetect == nullptr) {
        return false;
    }
    *ppIDetect = nullptr;
    auto* pTool = new (std::nothrow) CQxDetectLogistics();
    if (pTool == nullptr) {
        return false;
    }
    if (!pTool->Init(pParam, pIDevice)) {
        pTool->Release();
        return false;
    }
    *ppIDetect = pTool;
    return true;
}

// Builds the tool in dependent steps: check the head, take references, read the stored settings,
// then make the processor, the encoder suite, the abort event and the colour parts. Any return of
// false may leave members half set up; they are released by the destructor, so Init itself undoes
// nothing.
bool CQxDetectLogistics::Init(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice)
{
    if (pIDevice == nullptr || pIDevice->GetDeviceType() != 4) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "No Support Current Device");
        return false;
    }
    const SQxLdEyeDeviceInfoEx* pInfo = pIDevice->GetDeviceInfo();
    if (pInfo == nullptr || (pInfo->nModelCode & kInfoLogisticsFlags) != kInfoLogisticsFlags) {
        return false;
    }
    // The type number alone does not prove the interface, so the cast is checked as well.
    auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(pIDevice);
    if (pIKestrin == nullptr) {
        return false;
    }
    m_pIDevice = pIKestrin;
    // The reference is taken before the remaining checks, because the destructor releases
    // m_pIDevice after a failure in any of them.
    m_pIDevice->AddRef();
    const uint32_t nCapability = pIDevice->GetDetectCapability();
    if ((nCapability & kCapLogistics) == 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "No Support Logistics");
        return false;
    }
    m_pCalibrator = new CQxLogisticsCalibrator(m_pIDevice);
    m_pCaptureCB = new CQxDetectLogiticsCaptureCB(this);
    // The parameter block is optional. Without it there is no capture engine, and StartAutoDetect
    // then returns QXLD_E_NULL_INPUT.
    if (pParam != nullptr) {
        m_pICaptureEngine = pParam->m_pIDataCaptureEngine;
        m_pISurfacePool = pParam->m_pISurfacePool;
        SafeAddRef(m_pICaptureEngine);
        SafeAddRef(m_pISurfacePool);
    }
    _ReadTransform();
    _ReadParamMirror();
    const int32_t nFloat = 1;
    // The data mode is switched only when the head has accepted the float setting, so the two do
    // not disagree.
    if (SetHeadDetectParam(m_pIDevice, keLogisticsParam_FloatResult, &nFloat, sizeof(nFloat)) == 0) {
        pIKestrin->SetLogisticsDataMode(1);
    }

    QxRef<IQxEyeAlgoFactory> factory;
    QxGetEyeAlgoFactory(factory.Out());
    if ((nCapability & kCapSoftwareProc) != 0 && m_pISWProc == nullptr && factory) {
        void* pObject = nullptr;
        char szInfo[64] = {};
        if (factory->CreateAlgoByName("wuliufengewindow", pIDevice, &pObject, szInfo) == 0 && pObject != nullptr) {
            // The factory gives a void pointer, which is first taken back to IQxUnknown and then
            // cast dynamically. Casting the void pointer straight to the processor interface would
            // skip the pointer adjustment and the type check.
            auto* pIUnknown = static_cast<IQxUnknown*>(pObject);
            m_pISWProc = dynamic_cast<IQxLogisticsSWProc*>(pIUnknown);
            if (m_pISWProc == nullptr) {
                // The object came with a reference. When it lacks the wanted interface no member
                // takes that reference over, so it is given back here.
                pIUnknown->Release();
            }
        }
    }
    // A head with the 0x20 capability cannot be used without the processor, so creation fails. The
    // code reader further down is optional, and Init succeeds without it.
    if ((nCapability & kCapSoftwareProc) != 0 && m_pISWProc == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Logistics: the head asks for a parcel processor and none loads");
        return false;
    }
    // The processor begins with the line limit and plane height held by the tool; _TakeCalibration
    // passes the height on again after each calibration.
    if (m_pISWProc != nullptr) {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_pISWProc->SetScanMaxLine(m_nScanMaxLine);
        m_pISWProc->SetBasePlaneHeight(m_sCalibData.dBasePlaneHeight);
    }
    if (m_pIEncoderSuite == nullptr && QxCreateEncoderSuite("Logistics Encode Suite", &m_pIEncoderSuite)) {
        m_pIEncoderSuite->SetParamType(1);
        // The largest counter value depends on the head, so it is asked from the device.
        m_pIEncoderSuite->SetMaxValue(QxEncoderMaxValueOf(pIDevice));
        m_pIEncoderSuite->SetDistancePerPulse(m_fEncodeDistance);
    }
    if (m_pIEncoderSuite == nullptr) {
        return false;
    }
    m_pITestDataSaver = QxTakeTestDataSaver();
    if (!QxKernel::QxCreateEvent(true, false, &m_pIAbortEvent) || m_pIAbortEvent == nullptr) {
        return false;
    }
    // The calibrator shares the abort event, so the wait in CalibrationEx needs to watch just one
    // object. The event must therefore exist before this call.
    m_pCalibrator->SetWakeEvent(m_pIAbortEvent);
    _InitColor(pIKestrin);
    // The code reader is made only for heads with a colour camera, so _InitColor has to run first
    // to set the flag.
    if (m_bHasRGBCamera && factory) {
        void* pObject = nullptr;
        char szInfo[64] = {};
        if (factory->CreateAlgoByName("erweimashibie", pIDevice, &pObject, szInfo) == 0 && pObject != nullptr) {
            auto* pIUnknown = static_cast<IQxUnknown*>(pObject);
            m_pICodeReader = dynamic_cast<IQxLogisticsCodeReader*>(pIUnknown);
            if (m_pICodeReader == nullptr) {
                pIUnknown->Release();
            }
        }
        if (m_pICodeReader != nullptr) {
            _LoadCodeReader(pIKestrin);
        }
    }
    return true;
}

// Capture is stopped and removed before anything is released, because its callback leads into this
// tool and uses these members. The processor, which holds the same callback, is stopped next, and
// only then do the references go.
CQxDetectLogistics::~CQxDetectLogistics()
{
    if (m_pICaptureEngine != nullptr && m_pIDevice != nullptr) {
        m_pICaptureEngine->StopAutoDetect(m_pIDevice);
        m_pICaptureEngine->StopCapture(m_pIDevice);
        m_pICaptureEngine->RemoveCapture(m_pIDevice);
    }
    if (m_pISWProc != nullptr) {
        m_pISWProc->Stop();
    }
    // What the factory made for this tool is the tool's: both go with it.
    SafeRelease(&m_pISWProc);
    SafeRelease(&m_pICodeReader);
    SafeRelease(&m_pICaptureEngine);
    SafeRelease(&m_pIResultSink);
    SafeRelease(&m_pCalibrator);
    SafeRelease(&m_pIDevice);
    SafeRelease(&m_pISurfacePool);
    SafeRelease(&m_pCaptureCB);
    SafeRelease(&m_pIEncoderSuite);
    SafeRelease(&m_pITestDataSaver);
    SafeRelease(&m_pIAbortEvent);
    SafeRelease(&m_pILatestColor);
}

void CQxDetectLogistics::_ReadTransform()
{
    // Kestrin heads do not report the stored size: theirs is the fixed record.
    uint8_t byRecord[kLaserStandardBytes];
    // m_sAfterProcParam belongs to the travel lock. When the record cannot be read the transform
    // stays as it was.
    if (QxReadStandardRecord(m_pIDevice, true, byRecord)) {
        std::lock_guard<std::mutex> guard(m_oTravelLock);
        QxApplyStandardRecord(byRecord, &m_sAfterProcParam);
    }
}

// Reads the colour camera's map and offsets and prepares them for the cut-out. Without a camera it
// leaves at once, m_bHasRGBCamera is not set, and EnableOutputClipImageMode then refuses.
void CQxDetectLogistics::_InitColor(IQxKestrinDevice* pIKestrin)
{
    QxRef<IQxRGBCamera> camera;
    if (!m_pIDevice->GetRGBCamera(camera.Out()) || !camera) {
        return;
    }
    m_bHasRGBCamera = true;
    QxRef<IQxDeviceCalibDataOpera> calib;
    SQxVideoResolution sRes{};
    pIKestrin->GetOriResolution(&sRes);
    // At most 2^26 = 67108864 pixels are taken, for example 8192 x 8192. At four bytes each that
    // is 268435456 bytes, which fits the uint32_t size passed below. The product is formed in 64
    // bits so that it cannot overflow before the comparison.
    if (pIKestrin->GetDeviceCalibDataOpera(calib.Out()) && calib && sRes.nWidth > 0 && sRes.nHeight > 0 &&
        static_cast<uint64_t>(sRes.nWidth) * sRes.nHeight <= (1u << 26)) {
        m_nMapWidth = sRes.nWidth;
        m_nMapHeight = sRes.nHeight;
        m_vetForwardMap.assign(static_cast<size_t>(sRes.nWidth) * sRes.nHeight * 4, 0);
        if (calib->ReadCenterMapData(m_vetForwardMap.data(), static_cast<uint32_t>(m_vetForwardMap.size())) != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Logistics: colour forward map unreadable");
        }
        calib->GetRGBTuTv(&m_fTu, &m_fTv, &m_fTk);
    }
    m_pIDevice->GetImageCalibMatrix(m_dQMatrix);
    std::lock_guard<std::mutex> guard(m_oParamLock);
    // Tu and Tv are kept as quotients by matrix element 11: 50 with an element of 1000 becomes
    // 0.05. A zero element, as in an unfilled matrix, leaves them as read instead of dividing by
    // zero.
    if (m_dQMatrix[11] != 0.0) {
        m_fTu = static_cast<float>(m_fTu / m_dQMatrix[11]);
        m_fTv = static_cast<float>(m_fTv / m_dQMatrix[11]);
    }
    // m_dInverseRT has to match dRT, so it is worked out here and again in _TakeCalibration, both
    // times under m_oParamLock.
    QxMatrixUtils::GetInverseRT(m_sCalibData.dRT, m_dInverseRT);
    // Element 14 is changed in the tool's own copy, so GetRGBCalibInfo hands out the divided
    // value. Running this twice on the same copy would divide twice.
    if (m_fTk != 0.0f) {
        m_dQMatrix[14] /= m_fTk;
    }
}

void CQxDetectLogistics::_LoadCodeReader(IQxKestrinDevice* pIKestrin)
{
    const uint8_t* pParts[kCodeReaderPartCount] = {};
    int32_t nLengths[kCodeReaderPartCount] = {};
    // The payload goes into a member, so the part pointers stay valid after this method returns,
    // until that vector is filled again.
    if (ReadCodeReaderData(pIKestrin, &m_vetCodeReaderData, pParts, nLengths) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Read Data Failed\r\n");
    } else {
        // Parts that the block lacks are passed as null with length 0. The outcome is kept in
        // m_bCodeDataLoaded and does not make Init fail.
        m_bCodeDataLoaded = m_pICodeReader->LoadData(pParts[0], nLengths[0], pParts[1], nLengths[1], pParts[2],
                                                     nLengths[2], pParts[3], nLengths[3]);
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Read Data %s\r\n", m_bCodeDataLoaded ? "Success" : "Failed");
    }
    char szVersion[128] = {};
    m_pICodeReader->GetVersion(szVersion);
    // The last byte is forced to zero so that the log stops inside the buffer even if the version
    // text filled it.
    szVersion[sizeof(szVersion) - 1] = '\0';
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Read QR Version %s \r\n", szVersion);
}

void CQxDetectLogistics::GetResolution(SQxVideoResolution* pResolution)
{
    if (m_pIDevice != nullptr && pResolution != nullptr) {
        m_pIDevice->GetResolution(pResolution);
    }
}

// This tool has no single-shot detection; results come from continuous runs.
int CQxDetectLogistics::Detect() { return QXLD_E_NOT_SUPPORTED; }

// The device is asked each time and no running flag is kept here, so the answer follows the head's
// own state.
bool CQxDetectLogistics::IsAutoDetecting() { return m_pIDevice != nullptr && m_pIDevice->IsCapturing(); }

// No result is held for polling; ppIDetectResult is left untouched.
int CQxDetectLogistics::GetDetectResult(IQxDetectResult** ppIDetectResult)
{
    (void)ppIDetectResult;
    return QXLD_E_NO_RESULT;
}

void CQxDetectLogistics::SetResultSink(IQxEyeDeviceSink* pISink)
{
    // The new sink is referenced before the old one is released. If both are the same object and
    // this were its last reference, the other order would destroy it while it is being set. Null
    // is accepted and simply removes the sink.
    SafeAddRef(pISink);
    std::lock_guard<std::mutex> guard(m_oSinkLock);
    SafeRelease(&m_pIResultSink);
    m_pIResultSink = pISink;
}

void CQxDetectLogistics::ClearResultSink()
{
    // The sink is swapped and cleared under m_oSinkLock, so the pointer cannot change under
    // another holder of that lock.
    std::lock_guard<std::mutex> guard(m_oSinkLock);
    SafeRelease(&m_pIResultSink);
}

int CQxDetectLogistics::GetAlgo(IQxEyeAlgo** ppIEyeAlgo)
{
    if (ppIEyeAlgo == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (*ppIEyeAlgo == nullptr) {
        return QXLD_E_NO_ALGO;
    }
    return 0;
}

// Puts the travel back to its beginning; the caller holds m_oTravelLock. The total starts at the
// begin offset and not at zero: with an offset of 25, both dTotleStep and m_dObjectStartX become
// 25.
void CQxDetectLogistics::_RestartTravel()
{
    m_dPreEncoderDistance = 0.0;
    m_sAfterProcParam.dStep = 0.0;
    m_sAfterProcParam.dTotleStep = m_dBeginOffset.load();
    m_dObjectStartX = m_sAfterProcParam.dTotleStep;
    m_dPreStep = 0.0;
    m_nPreTimeStamp = -1;
}

// Starts or stops a continuous run. A request for the state the head is already in returns 0 and
// changes nothing, so the travel of a live run is not reset by a second start.
int CQxDetectLogistics::StartAutoDetect(bool bStart)
{
    if (m_pICaptureEngine == nullptr || m_pIDevice == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (bStart == IsAutoDetecting()) {
        return 0;
    }
    if (!bStart) {
        // Capture stops first, so that no frame arrives while the encoder, the processor and the
        // recording are closed. If it does not stop, they are left running for the frames that
        // still come, and the caller gets the code.
        const int nResult = m_pICaptureEngine->StopAutoDetect(m_pIDevice);
        if (nResult != 0) {
            return nResult;
        }
        {
            std::lock_guard<std::mutex> guard(m_oTravelLock);
            m_pIEncoderSuite->Stop();
        }
        if (m_pISWProc != nullptr) {
            m_pISWProc->Stop();
        }
        if (_IsRecordingTestData()) {
            m_pITestDataSaver->EndSave();
        }
        return 0;
    }
    {
        // The encoder restarts with the travel, before the capture hands the run a frame.
        std::lock_guard<std::mutex> guard(m_oTravelLock);
        _RestartTravel();
        m_pIEncoderSuite->Start();
    }
    // A recording that cannot begin cancels the start before the processor or the capture has been
    // started.
    const int nTestData = _BeginTestData();
    if (nTestData != 0) {
        return nTestData;
    }
    // The processor gets its callback and is started before the capture, so it is ready for the
    // first frame.
    if (m_pISWProc != nullptr) {
        m_pISWProc->SetDataCallBack(m_pCaptureCB);
        m_pISWProc->Start();
    }
    int32_t nTrigger = 0;
    // Trigger modes 2 and 3 select step mode 2, any other selects 1. When the mode cannot be read,
    // the previous step mode stays. This has to be settled before the capture starts below.
    if (m_pIDevice->GetTriggerMode(&nTrigger) == 0) {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_nStepMode = (nTrigger == 2 || nTrigger == 3) ? 2 : 1;
    }
    // Capture comes last because frames may reach the callback as soon as it runs, and by then all
    // the state above must be in place.
    return m_pICaptureEngine->StartAutoDetect(m_pIDevice, keDetectType_Logistics, m_pCaptureCB, nullptr);
}

// ---- Calibration ---------------------------------------------------------------------------

void CQxDetectLogistics::_TakeCalibration()
{
    // The data is fetched into a local first, so m_oParamLock is not held during the calibrator
    // call.
    SQxLogisticsCalibData sData{};
    m_pCalibrator->GetCalibData(&sData);
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_sCalibData = sData;
        // Data and inverse change under one lock, so a reader holding it cannot meet a new matrix
        // with an old inverse.
        QxMatrixUtils::GetInverseRT(m_sCalibData.dRT, m_dInverseRT);
    }
    if (m_pISWProc != nullptr) {
        // The height comes from the local copy, which needs no lock.
        m_pISWProc->SetBasePlaneHeight(sData.dBasePlaneHeight);
    }
}

// The direct calibration: it takes over the calibrator's data as soon as BeginCalibration
// succeeds, without a continuous run. On failure the tool's old data stays.
int CQxDetectLogistics::Calibration()
{
    const int nResult = m_pCalibrator->BeginCalibration();
    if (nResult != 0) {
        return nResult;
    }
    _TakeCalibration();
    return 0;
}

// Calibrates from a continuous run and blocks the calling thread until the angle is ready or an
// abort arrives. The calibrator is begun first, then the run is started, awaited and stopped, and
// only after that is the result applied and taken over.
int CQxDetectLogistics::CalibrationEx()
{
    // Clears a signal left over from an earlier calibration or abort, which would otherwise end
    // this wait at once.
    m_pIAbortEvent->Reset();
    // The run is started and stopped by this method, so it does not take over one that is already
    // going.
    if (IsAutoDetecting()) {
        return QXLD_E_BUSY;
    }
    int nResult = m_pCalibrator->BeginCalibration();
    if (nResult != 0) {
        return nResult;
    }
    if ((nResult = StartAutoDetect(true)) != 0) {
        return nResult;
    }
    bool bAborted = false;
    // The event is set by an abort and by the calibrator when the angle is ready; the timed
    // wait only bounds a missed wake-up.
    while (!m_pCalibrator->IsAngleReady()) {
        // The event has two causes, so readiness is tested again after waking: a signal without a
        // ready angle means an abort. A wait that times out goes round the loop and tests the
        // angle once more.
        if (m_pIAbortEvent->Wait(1000) && !m_pCalibrator->IsAngleReady()) {
            SetHeadDetectParam(m_pIDevice, keLogisticsParam_ClearCalib, nullptr, 0);
            bAborted = true;
            break;
        }
    }
    // The run is stopped after an abort too, so the head is not left capturing for a calibration
    // that has ended.
    nResult = StartAutoDetect(false);
    // The result is applied only once the run has stopped cleanly; otherwise the code of the
    // failed stop is kept.
    if (nResult == 0) {
        if (m_pCalibrator->ApplyCalibration()) {
            _TakeCalibration();
        } else {
            nResult = -1;
        }
    }
    // An abort outranks the other outcomes, so its code is returned even when stopping or applying
    // failed.
    return bAborted ? kLogisticsCalibAborted : nResult;
}

// Only sets the event; the thread waiting in CalibrationEx does the clearing and stops the run. As
// that call blocks, the abort has to come from another thread, and this one returns without
// waiting for the end.
int CQxDetectLogistics::AbortCalibrationEx()
{
    m_pIAbortEvent->Set();
    return 0;
}

int CQxDetectLogistics::SetCalibAngleRange(double dFrom, double dTo)
{
    m_pCalibrator->SetCalibAngleRange(dFrom, dTo);
    return 0;
}

int CQxDetectLogistics::SetCalibAngleStep(double dStep)
{
    m_pCalibrator->SetCalibAngleStep(dStep);
    return 0;
}

// ---- Colour cut-out settings -----------------------------------------------------------------

int CQxDetectLogistics::QueryInverseRT(double* pdMatrix, bool bInvert)
{
    if (pdMatrix == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // The matrix is copied or inverted under the lock, so it cannot mix two calibrations. The
    // buffer must hold a whole dRT.
    std::lock_guard<std::mutex> guard(m_oParamLock);
    if (bInvert) {
        // The inverse is computed from dRT into the caller's buffer; the cached m_dInverseRT is
        // not used.
        QxMatrixUtils::GetInverseRT(m_sCalibData.dRT, pdMatrix);
    } else {
        std::memcpy(pdMatrix, m_sCalibData.dRT, sizeof(m_sCalibData.dRT));
    }
    return 0;
}

// Gives the values as _InitColor left them: Tu and Tv divided by matrix element 11, and element 14
// divided by Tk, where those divisors were not zero. All four outputs are required, and nothing is
// written if one is null.
int CQxDetectLogistics::GetRGBCalibInfo(double* pdQMatrix, float* pfTu, float* pfTv, float* pfTk)
{
    if (pdQMatrix == nullptr || pfTu == nullptr || pfTv == nullptr || pfTk == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::memcpy(pdQMatrix, m_dQMatrix, sizeof(m_dQMatrix));
    *pfTu = m_fTu;
    *pfTv = m_fTv;
    *pfTk = m_fTk;
    return 0;
}

// Either size pointer may be null. The returned map remains the tool's and must not be freed by
// the caller; it has four bytes per pixel, row count times column count times 4 in all.
const uint8_t* CQxDetectLogistics::GetForwardMap(int32_t* pnHeight, int32_t* pnWidth)
{
    if (pnHeight != nullptr) {
        *pnHeight = m_nMapHeight;
    }
    if (pnWidth != nullptr) {
        *pnWidth = m_nMapWidth;
    }
    // An empty vector means that no map was set up, and this is reported as null whatever data()
    // would give.
    return m_vetForwardMap.empty() ? nullptr : m_vetForwardMap.data();
}

int CQxDetectLogistics::EnableOutputClipImageMode(int32_t nMode)
{
    // The cut-out needs the colour camera, so without one the mode is refused and the old one
    // stays.
    if (!m_bHasRGBCamera) {
        return QXLD_E_NOT_SUPPORTED;
    }
    std::lock_guard<std::mutex> guard(m_oParamLock);
    m_nClipMode = nMode;
    return 0;
}

int CQxDetectLogistics::SetDetectDataType(int32_t nType)
{
    // The type is only kept here, under the parameter lock, and is accepted without a range check.
    std::lock_guard<std::mutex> guard(m_oParamLock);
    m_nDetectDataType = nType;
    return 0;
}
