// Process-wide settings shared by every subsystem.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/safe.h"
#include "kernel/unknown.h"
#include "qxld/qxld_types.h"

// Readers take the record from GetSetting and read single fields; writers go through the
// setters, which the host calls from its own threads. Flags are one byte each.
struct SQxGlobalSetting {
    uint32_t eOutputImageType = 0;        // EQxLdImageType of images handed to the host; 0 keeps each
    uint8_t bOutputROIPic = 0;            // byte 4: hand out the ROI part of images only
    uint8_t bCaptureStart = 0;            // byte 5: start the stream when a device opens
    uint8_t bCoalSwitch = 0;              // byte 6
    uint8_t bStopStreamOnRelease = 1;     // byte 7: stop a device's stream when it closes
    uint8_t bAutoChangeSwingROI = 0;      // byte 8
    uint8_t bBinModeROI = 0;              // byte 9
    uint8_t bHeartBeat = 1;               // byte 10: heartbeats and reconnection of heads
    uint8_t bOpenWithoutRead = 0;         // byte 11: open without reading the head's settings
    uint8_t bEveryNetSearch = 0;          // byte 12: search on every card, virtual ones too
    uint8_t reserved[3] = {};
};
static_assert(offsetof(SQxGlobalSetting, bHeartBeat) == 10, "heartbeat flag at byte 10");
static_assert(offsetof(SQxGlobalSetting, bAutoChangeSwingROI) == 8, "swing-ROI switch at byte 8");

namespace QxGlobalSetting {

const SQxGlobalSetting* GetSetting();

void SetOutputImageFormat(uint32_t eType);
void SetOutputROIPicMode(bool bEnable);
void EnableEveryNetSearch(bool bEnable);
void SetHeartBeat(bool bEnable);
// Coal-measuring heads: frames carry bulk statistics and a coal value.
void SetCoalSwitch(bool bEnable);
// Opening a head recomputes its bin-mode ROIs (byte 9).
void SetBinModeROI(bool bEnable);
// The host's automatic swing-ROI switch (byte 8); nothing in the SDK reads it yet.
void SetAutoChangeSwingROI(bool bEnable);
// Tests: whether a released capture stops its head's stream first.
void SetStopStreamOnRelease(bool bEnable);
// The test factory published to capture and device threads (typed accessors in
// capture/test_factory.h). The setting holds a reference of its own and hands out new ones
// under its lock, so a factory cleared while a thread uses it lives until that use ends.
void SetTestFactoryObject(IQxUnknown* pIFactory);
QxRef<IQxUnknown> GetTestFactoryObject();

// Path of the device-list ini file; empty: none.
void SetDeviceList(const char* szPath);
std::string GetDeviceList();

// The list is copied; a null list or a zero count clears it.
void SetDeviceIpList(uint32_t nCount, const SQxLdDeviceIp* pList);
std::vector<SQxLdDeviceIp> GetDeviceIpList();

// Back to the defaults (tests and a fresh SDK start); the output format is kept.
void ResetForTest();

}  // namespace QxGlobalSetting
