/*
 * Maps handle values to records and moves references in and out of their slots. _Find,
 * _FindByDevice and _CheckHandle take no lock themselves, so m_oLock must be held while they run
 * and for as long as the record they return is used. SetDetect, ClearDetect and TakeDetect share
 * _SwapDetect, which hands the previous tool back so that it can be retired, released or passed on
 * after the lock is gone. The mutex is not recursive: calling a public method with it held would
 * deadlock.
 */
#include "sdk/device_center.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "sdk/tool_retire.h"

namespace {

// The record must already be out of the map and m_oLock free, because a release can run a
// destructor that calls the registry.
void ReleasePair(_SQxDevicePairInfo* pPair)
{
    for (IQxDetect*& pIDetect : pPair->pIDetect) {
        SafeRelease(&pIDetect);
    }
    SafeRelease(&pPair->pIDevice);
    delete pPair;
}

// Shared by every registry of the process, so a handle of an earlier Init is not reused either.
// 64 bits do not run out; the first value is clear of small integers a caller might pass by mistake.
std::atomic<uint64_t> g_nNextHandle{0x10000};

}  // namespace

CQxSDKDeviceCenter::~CQxSDKDeviceCenter()
{
    // After the swap the registry is empty, so a destructor that asks it during the releases finds
    // no handle instead of a half-released record.
    std::map<uintptr_t, _SQxDevicePairInfo*> mapPairs;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        mapPairs.swap(m_mapDeviceInfo);
    }
    for (auto& [nHandle, pPair] : mapPairs) {
        ReleasePair(pPair);
    }
}

_SQxDevicePairInfo* CQxSDKDeviceCenter::_Find(void* hDevice)
{
    auto it = m_mapDeviceInfo.find(reinterpret_cast<uintptr_t>(hDevice));
    return it != m_mapDeviceInfo.end() ? it->second : nullptr;
}

// AddDevice does not look for duplicates, so one device can have several records; the scan runs in
// handle order and the lowest handle wins. A null device never matches, since AddDevice refuses
// it.
_SQxDevicePairInfo* CQxSDKDeviceCenter::_FindByDevice(IQxDevice* pIDevice)
{
    for (auto& [nHandle, pPair] : m_mapDeviceInfo) {
        if (pPair->pIDevice == pIDevice) {
            return pPair;
        }
    }
    return nullptr;
}

// The order of the checks fixes the code: a bad kind on an unknown handle gives
// QXLD_E_INVALID_ARG, not QXLD_E_BAD_HANDLE. The caller holds m_oLock.
int CQxSDKDeviceCenter::_CheckHandle(void* hDevice, int eDetectType, _SQxDevicePairInfo** ppPair)
{
    if (hDevice == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (!IsValidDetectType(eDetectType)) {
        return QXLD_E_INVALID_ARG;
    }
    *ppPair = _Find(hDevice);
    if (*ppPair == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxSDKDeviceCenter: unknown handle %p", hDevice);
        return QXLD_E_BAD_HANDLE;
    }
    return 0;
}

bool CQxSDKDeviceCenter::IsValidHandle(void* hDevice)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return hDevice != nullptr && _Find(hDevice) != nullptr;
}

void* CQxSDKDeviceCenter::AddDevice(IQxDevice* pIDevice)
{
    if (pIDevice == nullptr || pIDevice->GetDeviceType() == 0) {
        return nullptr;
    }
    auto* pPair = new _SQxDevicePairInfo;
    // Plain new leaves the slots indeterminate; they must be null before anything reads or
    // releases them.
    std::memset(pPair, 0, sizeof(*pPair));
    pIDevice->AddRef();
    pPair->pIDevice = pIDevice;
    // fetch_add returns the value before the addition, so the first handle is 0x10000 and the next
    // 0x10001. Drawing it before the lock is harmless, as the map sorts by value whatever the
    // order of insertion.
    const auto nHandle = static_cast<uintptr_t>(g_nNextHandle.fetch_add(1));
    std::lock_guard<std::mutex> guard(m_oLock);
    m_mapDeviceInfo.emplace(nHandle, pPair);
    return reinterpret_cast<void*>(nHandle);
}

// Of two threads removing the same handle, only the one that erases the record releases it. Tools
// still in the slots are merely released here, without RetireTool.
void CQxSDKDeviceCenter::RemovePair(void* hDevice)
{
    _SQxDevicePairInfo* pPair = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        auto it = m_mapDeviceInfo.find(reinterpret_cast<uintptr_t>(hDevice));
        if (it == m_mapDeviceInfo.end()) {
            return;
        }
        pPair = it->second;
        m_mapDeviceInfo.erase(it);
    }
    ReleasePair(pPair);
}

// The slot's own reference moves to *ppIOld with no change of count, and the caller must dispose
// of it. A null pINew empties the slot; on an error *ppIOld is left untouched.
int CQxSDKDeviceCenter::_SwapDetect(void* hDevice, int eDetectType, IQxDetect* pINew, IQxDetect** ppIOld)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    _SQxDevicePairInfo* pPair = nullptr;
    const int nCode = _CheckHandle(hDevice, eDetectType, &pPair);
    if (nCode != 0) {
        return nCode;
    }
    *ppIOld = pPair->pIDetect[eDetectType];
    SafeAddRef(pINew);
    pPair->pIDetect[eDetectType] = pINew;
    return 0;
}

int CQxSDKDeviceCenter::SetDetect(void* hDevice, int eDetectType, IQxDetect* pIDetect)
{
    if (pIDetect == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    IQxDetect* pIOld = nullptr;
    const int nCode = _SwapDetect(hDevice, eDetectType, pIDetect, &pIOld);
    if (nCode != 0) {
        return nCode;
    }
    // A second begin of the same kind: the first tool would otherwise run on without an owner.
    if (pIOld != nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxSDKDeviceCenter::SetDetect replaces the tool of kind %d",
                             eDetectType);
        // The lock is already free and the new tool already in the slot, so look-ups find the new
        // one while the old one is being retired.
        RetireTool(&pIOld, hDevice, eDetectType);
    }
    return 0;
}

int CQxSDKDeviceCenter::GetDetect(void* hDevice, int eDetectType, IQxDetect** ppIDetect)
{
    if (ppIDetect == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    _SQxDevicePairInfo* pPair = nullptr;
    const int nCode = _CheckHandle(hDevice, eDetectType, &pPair);
    if (nCode != 0) {
        return nCode;
    }
    // The reference is added under the lock; otherwise another thread could empty the slot and
    // drop the last reference between the read and the AddRef.
    SafeAddRef(pPair->pIDetect[eDetectType]);
    *ppIDetect = pPair->pIDetect[eDetectType];
    return 0;
}

int CQxSDKDeviceCenter::GetDevice(void* hDevice, IQxDevice** ppIDevice)
{
    if (ppIDevice == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    _SQxDevicePairInfo* pPair = nullptr;
    // No slot is involved; 0 is simply a kind that passes the check.
    const int nCode = _CheckHandle(hDevice, 0, &pPair);
    if (nCode != 0) {
        return nCode;
    }
    SafeAddRef(pPair->pIDevice);
    *ppIDevice = pPair->pIDevice;
    return 0;
}

int CQxSDKDeviceCenter::ClearDetect(void* hDevice, int eDetectType)
{
    // Stays null when the swap fails. The tool is released but not retired, unlike in SetDetect
    // and EndDetect.
    IQxDetect* pIOld = nullptr;
    const int nCode = _SwapDetect(hDevice, eDetectType, nullptr, &pIOld);
    SafeRelease(&pIOld);
    return nCode;
}

int CQxSDKDeviceCenter::TakeDetect(void* hDevice, int eDetectType, IQxDetect** ppIDetect)
{
    if (ppIDetect == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *ppIDetect = nullptr;
    return _SwapDetect(hDevice, eDetectType, nullptr, ppIDetect);
}

int CQxSDKDeviceCenter::TakeAllDetects(void* hDevice, IQxDetect* ppIDetects[kDetectTypeCount])
{
    if (ppIDetects == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    _SQxDevicePairInfo* pPair = nullptr;
    const int nCode = _CheckHandle(hDevice, 0, &pPair);
    if (nCode != 0) {
        return nCode;
    }
    // Ownership moves without AddRef, all under one lock, so no tool can be registered halfway
    // through. On an error the array is left as it was, whereas TakeDetect nulls its output first.
    for (int i = 0; i < kDetectTypeCount; ++i) {
        ppIDetects[i] = pPair->pIDetect[i];
        pPair->pIDetect[i] = nullptr;
    }
    return 0;
}

// A snapshot: a handle in it may be gone by the time it is used and has to be looked up again.
std::vector<void*> CQxSDKDeviceCenter::Handles()
{
    std::vector<void*> vetHandles;
    std::lock_guard<std::mutex> guard(m_oLock);
    for (const auto& [nHandle, pPair] : m_mapDeviceInfo) {
        vetHandles.push_back(reinterpret_cast<void*>(nHandle));
    }
    return vetHandles;
}

int CQxSDKDeviceCenter::GetAllDetectByDevice(IQxDevice* pIDevice, IQxDetect* ppIDetects[kDetectTypeCount])
{
    if (ppIDetects == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    _SQxDevicePairInfo* pPair = _FindByDevice(pIDevice);
    if (pPair == nullptr) {
        return QXLD_E_NOT_REGISTERED;
    }
    for (int i = 0; i < kDetectTypeCount; ++i) {
        // Here the slots keep their references, so the caller releases one per tool it receives.
        SafeAddRef(pPair->pIDetect[i]);
        ppIDetects[i] = pPair->pIDetect[i];
    }
    return 0;
}

int CQxSDKDeviceCenter::GetDetectByDevice(IQxDevice* pIDevice, int eDetectType, IQxDetect** ppIDetect)
{
    // This path does not pass through _CheckHandle, so the kind is checked here before it indexes
    // the slots.
    if (ppIDetect == nullptr || !IsValidDetectType(eDetectType)) {
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    _SQxDevicePairInfo* pPair = _FindByDevice(pIDevice);
    if (pPair == nullptr) {
        return QXLD_E_NOT_REGISTERED;
    }
    SafeAddRef(pPair->pIDetect[eDetectType]);
    *ppIDetect = pPair->pIDetect[eDetectType];
    return 0;
}
