// What the laser-line tools of one head and of a group of heads keep alike: the
// after-processing record and the travel settings under one lock, the result sink under
// another, the travel of each frame, and the slots that only read or set these. Each tool adds
// its own checks, its settings store and its heads.
//
// Threads: host threads call the slots; the capture thread reads the record and the travel
// settings under m_oParamLock, the sink under m_oSinkLock.
#pragma once

#include <atomic>
#include <cmath>
#include <mutex>

#include "capture/data_capture.h"
#include "capture/encoder_suite.h"
#include "capture/laser_frame_step.h"
#include "detect/eye_device_sink.h"
#include "head/frames/laser_after_proc_param.h"
#include "kernel/safe.h"
#include "tools/laser/laser_store_keys.h"
#include "tools/laser/laser_travel.h"

// Hands the capture thread's results to the laser tool that owns it (no reference on the tool).
template <class TTool>
class TQxLaserCaptureCB final : public IQxDataCaptureCallBack {
public:
    explicit TQxLaserCaptureCB(TTool* pTool) : m_pTool(pTool) {}
    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection*, const SQxFrameProps*) override {}
    void OnCaptureData(IQxUnknown*, IQxDetectResult* pIResult) override { m_pTool->_OnCaptureData(pIResult); }
    void OnCaptureLaserBlock(IQxDevice*, IQxDataBlock*) override {}

private:
    TTool* m_pTool;
};

// The line filter asked for is not switched on.
constexpr int kLaserFilterOff = -79930;

template <class TInterface>
class TQxLaserToolParams : public TInterface {
public:
    // nNullArgCode: what a missing range or output answers.
    explicit TQxLaserToolParams(int nNullArgCode) : m_nNullArgCode(nNullArgCode) {}

    void SetResultSink(IQxEyeDeviceSink* pISink) override
    {
        SafeAddRef(pISink);
        std::lock_guard<std::mutex> guard(m_oSinkLock);
        SafeRelease(&m_pIResultSink);
        m_pIResultSink = pISink;
    }
    void ClearResultSink() override
    {
        std::lock_guard<std::mutex> guard(m_oSinkLock);
        SafeRelease(&m_pIResultSink);
    }

    // Turns the run: the encoder counts backwards and the speed and fixed step change sign.
    void SetObjRunDirection(uint32_t nDirection) override
    {
        {
            std::lock_guard<std::mutex> guard(m_oParamLock);
            if (nDirection == m_nObjRunDirection) {
                return;
            }
            m_nObjRunDirection = nDirection;
            if (m_pIEncoderSuite != nullptr) {
                m_pIEncoderSuite->SetReverse(nDirection != 0 ? 1 : 0);
            }
            m_dObjRunSpeed = _Signed(m_dObjRunSpeed);
            m_dFixedStep = _Signed(m_dFixedStep);
        }
        _StoreSetting(keKeyDirection, &nDirection, 4);
    }
    uint32_t GetObjRunDirection() override { return _Read([&] { return m_nObjRunDirection; }); }
    int32_t GetPointCloudProcMode() override { return _Read([&] { return m_nPointCloudProcMode; }); }
    double GetRollerRadius() override
    {
        return _Read([&] { return m_pIEncoderSuite != nullptr ? m_pIEncoderSuite->GetRollerRadius() : 0.0; });
    }
    int32_t GetEncoderParamType() override
    {
        return _Read([&] { return m_pIEncoderSuite != nullptr ? m_pIEncoderSuite->GetParamType() : 0; });
    }
    int32_t GetEncoderResolution() override
    {
        return _Read([&] {
            return m_pIEncoderSuite != nullptr ? static_cast<int32_t>(m_pIEncoderSuite->GetResolution()) : 0;
        });
    }
    double GetEncoderDistancePerPulse() override
    {
        return _Read([&] { return m_pIEncoderSuite != nullptr ? m_pIEncoderSuite->GetDistancePerPulse() : 0.0; });
    }
    uint32_t GetCaptureInterval() override
    {
        return _Read([&] { return static_cast<uint32_t>(m_sAfterProcParam.nPointInterval); });
    }
    double GetCaptureDistance(int32_t* pnCode) override
    {
        if (pnCode != nullptr) {
            *pnCode = 0;
        }
        return _Read([&] { return m_dCaptureDistance; });
    }
    bool IsCalibration() override { return _Read([&] { return m_sAfterProcParam.bEnableTransform; }); }
    bool IsEnableLineFilter(int32_t nType) override
    {
        return _Read([&] { return (m_sAfterProcParam.nFilterFlags & nType) == nType; });
    }
    // Copies the range into each group of nType (0x00F Y, 0x0F0 Z, 0xF00 X) and switches nType on.
    int SetLineFilterRange(int32_t nType, const SQxLaserFilterRange* pRange) override
    {
        if (pRange == nullptr) {
            return m_nNullArgCode;
        }
        {
            std::lock_guard<std::mutex> guard(m_oParamLock);
            if ((nType & 0x00F) != 0) {
                m_sAfterProcParam.sFilterYRange = *pRange;
            }
            if ((nType & 0x0F0) != 0) {
                m_sAfterProcParam.sFilterZRange = *pRange;
            }
            if ((nType & 0xF00) != 0) {
                m_sAfterProcParam.sFilterXRange = *pRange;
            }
        }
        this->EnableLineFilter(nType, true);
        return 0;
    }
    // The range of the last group of nType; only while all of nType is switched on.
    int GetLineFilterRange(int32_t nType, SQxLaserFilterRange* pRange) override
    {
        if (!IsEnableLineFilter(nType)) {
            return kLaserFilterOff;
        }
        if (pRange == nullptr) {
            return m_nNullArgCode;
        }
        std::lock_guard<std::mutex> guard(m_oParamLock);
        if ((nType & 0x00F) != 0) {
            *pRange = m_sAfterProcParam.sFilterYRange;
        }
        if ((nType & 0x0F0) != 0) {
            *pRange = m_sAfterProcParam.sFilterZRange;
        }
        if ((nType & 0xF00) != 0) {
            *pRange = m_sAfterProcParam.sFilterXRange;
        }
        return 0;
    }
    int SetFilterInfo(const SQxLaserFilterRange* pXRange, const SQxLaserFilterRange* pYRange,
                      const SQxLaserFilterRange* pZRange, int32_t nFlags) override
    {
        if (pXRange == nullptr || pYRange == nullptr || pZRange == nullptr) {
            return m_nNullArgCode;
        }
        {
            std::lock_guard<std::mutex> guard(m_oParamLock);
            m_sAfterProcParam.sFilterXRange = *pXRange;
            m_sAfterProcParam.sFilterYRange = *pYRange;
            m_sAfterProcParam.sFilterZRange = *pZRange;
            m_sAfterProcParam.nFilterFlags = nFlags;
        }
        _StoreFilters();
        return 0;
    }
    int GetFilterInfo(SQxLaserFilterRange* pXRange, SQxLaserFilterRange* pYRange, SQxLaserFilterRange* pZRange,
                      int32_t* pnFlags) override
    {
        if (pXRange == nullptr || pYRange == nullptr || pZRange == nullptr || pnFlags == nullptr) {
            return m_nNullArgCode;
        }
        std::lock_guard<std::mutex> guard(m_oParamLock);
        *pXRange = m_sAfterProcParam.sFilterXRange;
        *pYRange = m_sAfterProcParam.sFilterYRange;
        *pZRange = m_sAfterProcParam.sFilterZRange;
        *pnFlags = m_sAfterProcParam.nFilterFlags;
        return 0;
    }
    void EnableOutputTearData(bool bEnable) override { m_bEnableOutputTearData = bEnable; }
    bool IsEnableOutputTearData() override { return m_bEnableOutputTearData; }
    void SetAutoDetectOption(int32_t nOption) override { m_nAutoDetectOption = nOption; }
    int32_t GetAutoDetectOption() override { return m_nAutoDetectOption; }
    int ConfigLineMaxDeviation(double dDeviation) override
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_sAfterProcParam.dLineMaxDeviation = dDeviation;
        return 0;
    }
    int SetYFlipMode(int32_t nMode) override
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_sAfterProcParam.nYFlipMode = nMode;
        return 0;
    }

protected:
    // A travel setting changed: the single-head tool keeps it in its head's store.
    virtual void _StoreSetting(uint32_t nKey, const void* pData, uint32_t nLength)
    {
        (void)nKey;
        (void)pData;
        (void)nLength;
    }

    // The filters changed: the single-head tool keeps them in its head's store too.
    virtual void _StoreFilters() {}

    template <typename Fn>
    auto _Read(Fn&& fn)
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        return fn();
    }

    // The value with the run's sign (m_oParamLock held).
    double _Signed(double dValue) const
    {
        return m_nObjRunDirection != 0 ? -std::fabs(dValue) : std::fabs(dValue);
    }

    // What CalcFrameStep works from.
    SQxFrameStepSettings _FrameStepSettings()
    {
        SQxFrameStepSettings sSettings;
        std::lock_guard<std::mutex> guard(m_oParamLock);
        sSettings.nMode = m_nPointCloudProcMode;
        sSettings.dSpeed = m_dObjRunSpeed;
        sSettings.dEncoderStep = m_pIEncoderSuite != nullptr ? m_pIEncoderSuite->GetStep() : 0.0;
        sSettings.dFixedStep = m_dFixedStep;
        return sSettings;
    }

    // A travel path back at the begin offset (m_oParamLock held).
    void _RestartTravel(SQxLaserTravelTrack& sTrack, IQxEncoderSuite* pISuite, SQxLaserResultAfterProcParam& sParam)
    {
        sParam.dStep = 0.0;
        sParam.dTotleStep = m_dBeginOffset.load();
        sTrack = SQxLaserTravelTrack{};
        if (pISuite != nullptr) {
            pISuite->Reset();
        }
    }

    // One frame's travel on a path by the tool's settings (m_oParamLock held).
    bool _AddFrameTravel(IQxDetectLaserResult* pIResult, SQxLaserTravelTrack& sTrack, IQxEncoderSuite* pISuite,
                         SQxLaserResultAfterProcParam& sParam, SQxTimeStampJump* pJump)
    {
        const SQxLaserTravelRule sRule{m_nPointCloudProcMode, m_dObjRunSpeed, m_dFixedStep};
        return QxAddLaserFrameTravel(sRule, pISuite, pIResult, sTrack, sParam, pJump);
    }

    const int m_nNullArgCode;
    std::mutex m_oSinkLock;
    IQxEyeDeviceSink* m_pIResultSink = nullptr;

    // Guards the record, the travel settings and the travel paths against the capture thread.
    std::mutex m_oParamLock;
    SQxLaserResultAfterProcParam m_sAfterProcParam;
    int32_t m_nPointCloudProcMode = 1;
    uint32_t m_nObjRunDirection = 0;
    double m_dObjRunSpeed = 0.0;  // signed by the run direction
    double m_dFixedStep = 0.0;
    double m_dCaptureDistance = 0.0;
    IQxEncoderSuite* m_pIEncoderSuite = nullptr;  // the tool's, released by it
    SQxLaserTravelTrack m_sTravelTrack;
    // The next frame restarts the travel at the begin offset (hosts set these at any time).
    std::atomic<bool> m_bBeginOffsetChanged{true};
    std::atomic<double> m_dBeginOffset{0.0};
    std::atomic<bool> m_bEnableOutputTearData{false};
    std::atomic<int32_t> m_nAutoDetectOption{0};
};
