// The angle calibration of a logistics head: the head calibrates itself (parameter 1) and keeps
// a record (parameter 22); the first parcel's outline then gives the mounting angle at which
// its extent is smallest, and the record's RT turned by that angle goes back (parameter 40).
//
// Thread safety: OnLaserResult runs on the capture thread while a host thread polls
// IsAngleReady; the two flags are atomic and the record and angle are guarded by a lock.
#pragma once

#include <atomic>
#include <mutex>

#include "kernel/matrix_utils.h"
#include "kernel/unknown.h"
#include "tools/logistics/logistics_records.h"

class IQxDetectLaserResult;
class IQxEvent;
class IQxTrellonDevice;

class CQxLogisticsCalibrator final : public IQxUnknown {
public:
    explicit CQxLogisticsCalibrator(IQxTrellonDevice* pIDevice);
    ~CQxLogisticsCalibrator() override;

    // Clears the head's calibration (3), starts a new one (1) and reads its record (22). The
    // first failing step's code, flags unchanged; 0 and begun on success.
    int BeginCalibration();
    // Capture thread: every parcel result while begun computes the angle again.
    void OnLaserResult(IQxDetectLaserResult* pIResult);
    // Turns the record's RT by the angle and writes it with the factors x cos to the head (40).
    // False without a begun calibration and an angle, or when the head refuses the write
    // (the record then stays as read and the calibration stays begun).
    bool ApplyCalibration();
    bool IsAngleReady() const { return m_bAngleReady.load(); }
    bool GetCalibData(SQxLogisticsCalibData* pData);
    int SetCalibAngleRange(double dFrom, double dTo);
    int SetCalibAngleStep(double dStep);
    double GetAngle();
    // Set whenever an angle becomes ready, so a waiting host thread wakes (no reference; the
    // owner keeps it alive while the calibrator lives).
    void SetWakeEvent(IQxEvent* pIEvent) { m_pIWakeEvent = pIEvent; }

    // The angle in [from, to) at the given step, starting at from, whose turn gives the four
    // limit points the smallest extent; ties keep the earlier angle, an empty range gives 0.
    static double SearchCalibAngle(double dFrom, double dTo, const SQxLd2DPointD* pPoints, double dStep);

private:
    IQxTrellonDevice* m_pIDevice;
    std::mutex m_oLock;
    SQxLogisticsCalibData m_sCalibData{};
    double m_dAngleFrom = -20.0;
    double m_dAngleTo = 20.0;
    double m_dAngleStep = 0.2;
    double m_dAngle = 0.0;
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bAngleReady{false};
    IQxEvent* m_pIWakeEvent = nullptr;
};
