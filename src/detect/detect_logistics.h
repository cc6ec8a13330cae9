// The logistics tool's interface (detect kind 22): parcels measured by a Kestrin head that
// segments them itself. The host mirrors the head's logistics parameters, follows the travel,
// calibrates the mounting angle, and cuts each box out of the colour image to read its codes.
// Every setter writes the head first and keeps the value only when the head accepts it.
#pragma once

#include <cstdint>

#include "detect/detect.h"

class IQxDetectLogistics : public IQxDetect {
public:
    // Calibration.
    virtual int Calibration() = 0;
    // Blocks until the first parcel gave the angle or AbortCalibrationEx is called.
    virtual int CalibrationEx() = 0;
    virtual int AbortCalibrationEx() = 0;
    virtual int ClearCalibration() = 0;
    virtual int IsCalibration(bool* pbIsCalib) = 0;
    // Head parameters.
    virtual int SetFilterHeight(double dHeight) = 0;
    virtual int GetFilterHeight(double* pdHeight) = 0;
    virtual int ResetBeginOffsetValue(double dOffset) = 0;
    virtual int SetSpeed(double dSpeed) = 0;
    virtual int GetSpeed(double* pdSpeed) = 0;
    virtual int SetRunMode(int32_t nMode) = 0;
    virtual int GetRunMode(int32_t* pnMode) = 0;
    virtual int GenRunSignal(bool bSignal) = 0;
    virtual int AutoStopForMaxScanBlockLen(double dLength) = 0;
    virtual int GetAutoStopForMaxScanBlockLen(double* pdLength) = 0;
    virtual int AutoResetForXTotleLength(double dLength) = 0;
    virtual int GetAutoResetForXTotleLength(double* pdLength) = 0;
    virtual int AutoResetForObjectInterval(double dInterval) = 0;
    virtual int GetAutoResetForObjectInterval(double* pdInterval) = 0;
    virtual int AutoResetForObjectTimeOut(double dTimeOut) = 0;
    virtual int GetAutoResetForObjectTimeOut(double* pdTimeOut) = 0;
    virtual int SetYDelta(double dDelta) = 0;
    virtual int GetYDelta(double* pdDelta) = 0;
    virtual int SetObjMinPoint(int32_t nPoints) = 0;
    virtual int GetObjMinPoint(int32_t* pnPoints) = 0;
    virtual int SetSplitObjDeltaHeight(int32_t nHeight) = 0;
    virtual int GetSplitObjDeltaHeight(int32_t* pnHeight) = 0;
    virtual int SetScanDelay(int32_t nDelay) = 0;
    virtual int GetScanDelay(int32_t* pnDelay) = 0;
    virtual int SetScanMaxLine(int32_t nLines) = 0;
    virtual int GetScanMaxLine(int32_t* pnLines) = 0;
    virtual int GetBasePlaneHeight(double* pdHeight) = 0;
    // 128 bytes.
    virtual int SetHeadMatrix(const void* pMatrix) = 0;
    virtual int EnableHeadSwitch(bool bEnable) = 0;
    virtual int IsEnableHeadSwitch(bool* pbEnable) = 0;
    virtual int SetEncodeDistance(float fDistance) = 0;
    virtual int GetEncodeDistance(float* pfDistance) = 0;
    virtual int SetCalibAngleRange(double dFrom, double dTo) = 0;
    virtual int SetCalibAngleStep(double dStep) = 0;
    virtual int SetPackageSyncType(int32_t nType) = 0;
    virtual int GetPackageSyncType(int32_t* pnType) = 0;
    // Colour cut-out and codes.
    // 16 doubles: the inverse of the calibration's RT with bInvert, else the RT itself.
    virtual int QueryInverseRT(double* pdMatrix, bool bInvert) = 0;
    // 16 doubles and three floats, as held after the divisions made at creation.
    virtual int GetRGBCalibInfo(double* pdQMatrix, float* pfTu, float* pfTv, float* pfTk) = 0;
    // The colour forward map (null without a colour camera) and its size.
    virtual const uint8_t* GetForwardMap(int32_t* pnHeight, int32_t* pnWidth) = 0;
    // 0x1 attach the box cut-out, 0x2 QR code images, 0x4 bar code images.
    virtual int EnableOutputClipImageMode(int32_t nMode) = 0;
    // 0x1 read QR codes, 0x2 read bar codes.
    virtual int SetDetectDataType(int32_t nType) = 0;
};

// Codes of the tool.
constexpr int kLogisticsCalibAborted = -79920;
