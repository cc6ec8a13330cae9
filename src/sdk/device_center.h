// Registry of open devices and the tools begun on them. A device handle is a number drawn
// from a process-wide counter and mapped to its record: a value is never handed out twice in
// the life of the process, so a closed handle can never reach a device opened later. Handles
// are only ever looked up, never dereferenced.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "detect/detect.h"
#include "kernel/device.h"

struct _SQxDevicePairInfo {
    IQxDetect* pIDetect[kDetectTypeCount];  // one reference each, null when none
    IQxDevice* pIDevice;                     // one reference
};

// All operations are thread-safe. References are released outside the registry lock, so a
// device or tool may call back into the registry from its destructor.
class CQxSDKDeviceCenter final : public IQxUnknown {
public:
    CQxSDKDeviceCenter() = default;
    ~CQxSDKDeviceCenter() override;

    // The new handle, or null for a null device or a device of kind 0.
    void* AddDevice(IQxDevice* pIDevice);
    // Releases the record's tools and device; an unknown handle changes nothing.
    void RemovePair(void* hDevice);
    // Stores the tool with a reference. A tool already in the slot is stopped, its sink
    // cleared and released first. -80000 for a null handle or tool, -79995 for an unknown
    // handle, -59998 for a kind outside 0..23.
    int SetDetect(void* hDevice, int eDetectType, IQxDetect* pIDetect);
    // The slot's tool (may be null) with a reference: 0; -80000 null handle; -79995 unknown.
    int GetDetect(void* hDevice, int eDetectType, IQxDetect** ppIDetect);
    int GetDevice(void* hDevice, IQxDevice** ppIDevice);
    // Releases the slot's tool and empties the slot.
    int ClearDetect(void* hDevice, int eDetectType);
    // Empties the slot and hands out its tool (may be null) with the slot's reference.
    int TakeDetect(void* hDevice, int eDetectType, IQxDetect** ppIDetect);
    // Empties every slot of the handle and hands out the tools with the slots' references.
    int TakeAllDetects(void* hDevice, IQxDetect* ppIDetects[kDetectTypeCount]);
    // The handles of every record, oldest first.
    std::vector<void*> Handles();
    // All 24 slots of the first record (oldest handle) that holds the device; -79964 when none.
    int GetAllDetectByDevice(IQxDevice* pIDevice, IQxDetect* ppIDetects[kDetectTypeCount]);
    int GetDetectByDevice(IQxDevice* pIDevice, int eDetectType, IQxDetect** ppIDetect);
    bool IsValidHandle(void* hDevice);

private:
    _SQxDevicePairInfo* _Find(void* hDevice);
    _SQxDevicePairInfo* _FindByDevice(IQxDevice* pIDevice);
    int _CheckHandle(void* hDevice, int eDetectType, _SQxDevicePairInfo** ppPair);
    // Puts pINew (with a reference) into the slot and hands out what was there.
    int _SwapDetect(void* hDevice, int eDetectType, IQxDetect* pINew, IQxDetect** ppIOld);

    std::mutex m_oLock;
    std::map<uintptr_t, _SQxDevicePairInfo*> m_mapDeviceInfo;  // by handle value, oldest first
};
