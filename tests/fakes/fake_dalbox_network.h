// The box's own networks in the fake Dalbox library: a layer over the device's defaults that
// keeps what each network setter was given and hands it back to its getter. The settings
// records belong to the box library; this fake takes kFakeNetSettingsBytes of each record
// (kFakeNetAddressBytes of an adapter address). Each call is logged (op log) with the record
// pointers it was handed ("%p" each, "(nil)" for null), so a test sees they came unchanged.
//
// Included by the Dalbox library's one source only: it defines the library's hook
// QxFakeSetDalboxNetworkAnswer (every network getter answers nCode, writing nothing, while
// nCode is not 0).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>

#include "fake_entries.h"
#include "fake_op_log.h"

constexpr size_t kFakeNetSettingsBytes = 16;
constexpr size_t kFakeNetAddressBytes = 4;

inline std::atomic<int> g_nFakeNetGetAnswer{0};

extern "C" QX_FAKE_EXPORT void QxFakeSetDalboxNetworkAnswer(int nCode) { g_nFakeNetGetAnswer = nCode; }

template <typename TBase>
class TQxFakeDalboxNetwork : public TBase {
public:
    int ConfigEyeNetWork(const void* p1, const void* p2, const void* p3) override
    {
        return _Keep("ConfigEyeNetWork", "EyeNetWork", {p1, p2, p3});
    }
    int GetConfigEyeNetWork(void* p1, void* p2, void* p3) override
    {
        return _Give("GetConfigEyeNetWork", "EyeNetWork", {p1, p2, p3});
    }
    int ConfigNetWorkAdapterIP(uint32_t nAdapter, const void* pAddress) override
    {
        QxFakeRecordOp("ConfigNetWorkAdapterIP", std::to_string(nAdapter) + "," + _Ptr(pAddress));
        std::lock_guard<std::mutex> guard(m_oLock);
        auto& by = m_mapAdapters[nAdapter];
        if (pAddress != nullptr) {
            std::memcpy(by.data(), pAddress, kFakeNetAddressBytes);
        }
        return 0;
    }
    int GetNetWorkAdapterIP(uint32_t nAdapter, void* pAddress) override
    {
        QxFakeRecordOp("GetNetWorkAdapterIP", std::to_string(nAdapter) + "," + _Ptr(pAddress));
        if (g_nFakeNetGetAnswer != 0) {
            return g_nFakeNetGetAnswer;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        if (pAddress != nullptr) {
            std::memcpy(pAddress, m_mapAdapters[nAdapter].data(), kFakeNetAddressBytes);
        }
        return 0;
    }
    int ConfigThridNetWorkInfo(const void* pSettings, uint32_t nValue, bool bFlag) override
    {
        const int nResult = _Keep(nullptr, "Thrid", {pSettings});
        QxFakeRecordOp("ConfigThridNetWorkInfo", _Ptr(pSettings) + "," + std::to_string(nValue) + "," +
                                                     (bFlag ? "1" : "0"));
        m_bThridEnable = bFlag;
        return nResult;
    }
    int GetConfigThridNetWorkInfo(void* p1, void* p2, bool* pbEnable) override
    {
        QxFakeRecordOp("GetConfigThridNetWorkInfo", _Ptr(p1) + "," + _Ptr(p2));
        const int nResult = _Give(nullptr, "Thrid", {p2});
        if (nResult == 0 && pbEnable != nullptr) {
            *pbEnable = m_bThridEnable;
        }
        return nResult;
    }
    int ConfigWifiInfo(const void* p1, const void* p2, const void* p3, const void* p4) override
    {
        return _Keep("ConfigWifiInfo", "Wifi", {p1, p2, p3, p4});
    }
    int GetConfigWifiInfo(void* p1, void* p2, void* p3, void* p4) override
    {
        return _Give("GetConfigWifiInfo", "Wifi", {p1, p2, p3, p4});
    }

private:
    using Slot = std::array<uint8_t, kFakeNetSettingsBytes>;

    static std::string _Ptr(const void* p)
    {
        char sz[32];
        std::snprintf(sz, sizeof(sz), "%p", p);
        return sz;
    }
    static std::string _Ptrs(std::initializer_list<const void*> lst)
    {
        std::string str;
        for (const void* p : lst) {
            str += (str.empty() ? "" : ",") + _Ptr(p);
        }
        return str;
    }
    // szOp null: the caller logs the call itself.
    int _Keep(const char* szOp, const std::string& strKey, std::initializer_list<const void*> lst)
    {
        if (szOp != nullptr) {
            QxFakeRecordOp(szOp, _Ptrs(lst));
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        size_t i = 0;
        for (const void* p : lst) {
            Slot& s = m_mapSettings[strKey + std::to_string(i++)];
            if (p != nullptr) {
                std::memcpy(s.data(), p, s.size());
            }
        }
        return 0;
    }
    int _Give(const char* szOp, const std::string& strKey, std::initializer_list<void*> lst)
    {
        if (szOp != nullptr) {
            std::string str;
            for (void* p : lst) {
                str += (str.empty() ? "" : ",") + _Ptr(p);
            }
            QxFakeRecordOp(szOp, str);
        }
        if (g_nFakeNetGetAnswer != 0) {
            return g_nFakeNetGetAnswer;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        size_t i = 0;
        for (void* p : lst) {
            const Slot& s = m_mapSettings[strKey + std::to_string(i++)];
            if (p != nullptr) {
                std::memcpy(p, s.data(), s.size());
            }
        }
        return 0;
    }

    std::mutex m_oLock;
    std::map<std::string, Slot> m_mapSettings;
    std::map<uint32_t, std::array<uint8_t, kFakeNetAddressBytes>> m_mapAdapters;
    std::atomic<bool> m_bThridEnable{false};
};
