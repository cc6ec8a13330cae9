// Head detection parameters of a logistics head (command 100). Writes and their read-backs
// have different numbers.
#pragma once

#include <cstdint>

// The values are the numbers sent to the head, so each is written out and a new entry must not
// shift the others; 31, 32, 36 and 37 have no entry here. The angle calibration uses four of them,
// in the order 3, 1, 22, 40.
enum EQxLogisticsParam : uint32_t {
    keLogisticsParam_StartCalib = 1,
    keLogisticsParam_IsCalib = 2,
    keLogisticsParam_ClearCalib = 3,
    keLogisticsParam_SetFilterHeight = 4,
    keLogisticsParam_GetFilterHeight = 5,
    keLogisticsParam_BeginOffset = 6,
    keLogisticsParam_SetSpeed = 7,
    keLogisticsParam_GetSpeed = 8,
    keLogisticsParam_SetRunMode = 9,
    keLogisticsParam_GetRunMode = 10,
    keLogisticsParam_RunSignal = 11,
    keLogisticsParam_SetMaxScanBlockLen = 12,
    keLogisticsParam_GetMaxScanBlockLen = 13,
    keLogisticsParam_SetXTotleLength = 14,
    keLogisticsParam_GetXTotleLength = 15,
    keLogisticsParam_SetObjectInterval = 16,
    keLogisticsParam_GetObjectInterval = 17,
    keLogisticsParam_SetObjectTimeOut = 18,
    keLogisticsParam_GetObjectTimeOut = 19,
    keLogisticsParam_SetYDelta = 20,
    keLogisticsParam_GetYDelta = 21,
    // Read into SQxLogisticsCalibData, 152 bytes; the calibrator does not write under this number.
    keLogisticsParam_CalibData = 22,
    keLogisticsParam_SetObjMinPoint = 23,
    keLogisticsParam_GetObjMinPoint = 24,
    keLogisticsParam_SetSplitObjDeltaHeight = 25,
    keLogisticsParam_GetSplitObjDeltaHeight = 26,
    keLogisticsParam_SetScanDelay = 27,
    keLogisticsParam_GetScanDelay = 28,
    keLogisticsParam_SetScanMaxLine = 29,
    keLogisticsParam_GetScanMaxLine = 30,
    keLogisticsParam_HeadMatrix = 33,
    keLogisticsParam_EnableHeadSwitch = 34,
    keLogisticsParam_IsEnableHeadSwitch = 35,
    keLogisticsParam_SetEncodeDistance = 38,
    keLogisticsParam_GetEncodeDistance = 39,
    // The write that belongs to 22: it takes the smaller SQxLogisticsCalibApply, 144 bytes, with
    // RT first and no base plane height, so the record cannot be sent back in the layout it was
    // read in.
    keLogisticsParam_ApplyCalib = 40,
    keLogisticsParam_FloatResult = 41,
    keLogisticsParam_SetPackageSyncType = 42,
    keLogisticsParam_GetPackageSyncType = 43,
};

// Thresholds nobody reaches: the automatic stop and resets are off.
constexpr double kLogisticsThresholdOff = 99999999999.0;
