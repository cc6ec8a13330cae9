/*
 * Answers device searches from a fixed table of three heads. A research copies the heads whose
 * bits are set into a member list, and the lookups read that list, so a head cannot be found
 * before a research has asked for its kind. Address changes are made in the list alone and last
 * until the next research rebuilds it. One mutex guards the list, while the number of live finders
 * and the research flags go to the shared library state.
 */
#include "fake_trellon_enumrator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fake_library_state.h"
#include "fake_op_log.h"
#include "fake_records.h"
#include "qxld/qxld_errors.h"

namespace {

struct SListedHead {
    uint32_t nResearchBit;
    SQxFakeDevice sDevice;
};

// Bits combine: flags 0xA list Trellon-A and Corvane-S, in table order.
const SListedHead kHeads[] = {
    {0x2,
     {QXLD_DEVICE_TRELLON, 0, "Trellon-A", "127.31.1.1", "02:31:01:00:00:01",
      "TRELLON-FAKE-GUID-0001", "TRL-0001"}},
    {0x4,
     {QXLD_DEVICE_CORVANE, 0x2000, "Corvane-A", "127.31.1.2", "02:31:01:00:00:02",
      "CORVANE-FAKE-GUID-0001", "CRV-0001"}},
    {0x8,
     {QXLD_DEVICE_CORVANE, 0x1000, "Corvane-S", "127.31.1.3", "02:31:01:00:00:03",
      "CORVANE-FAKE-GUID-0002", "CRV-0002"}},
};

}  // namespace

CQxFakeTrellonEnumrator::CQxFakeTrellonEnumrator()
{
    CQxFakeLibraryState::Get().m_nLiveFinders.fetch_add(1);
}

CQxFakeTrellonEnumrator::~CQxFakeTrellonEnumrator()
{
    CQxFakeLibraryState::Get().m_nLiveFinders.fetch_sub(1);
}

int CQxFakeTrellonEnumrator::ResearchDevice(uint32_t nFlags)
{
    // Noted before the list is built, so a research that matches no head is recorded too.
    CQxFakeLibraryState::Get().RecordResearch(nFlags);
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetInfos.clear();
    for (const SListedHead& sHead : kHeads) {
        if ((nFlags & sHead.nResearchBit) != 0) {
            m_vetInfos.push_back(QxFakeMakeEyeRecord(sHead.sDevice));
        }
    }
    return 0;
}

int CQxFakeTrellonEnumrator::GetDeviceList(SQxLdEyeDeviceInfoEx* pInfos, int nCapacity)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    const int nCount = static_cast<int>(m_vetInfos.size());
    if (pInfos != nullptr && nCapacity > 0) {
        std::copy_n(m_vetInfos.begin(), std::min(nCapacity, nCount), pInfos);
    }
    // The full count is returned even if fewer were copied: with three heads listed and room for
    // two, two are copied and the answer is 3. A null buffer just asks for the count.
    return nCount;
}

void CQxFakeTrellonEnumrator::CopyDeviceList(std::vector<SQxLdEyeDeviceInfoEx>& vetInfos)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    vetInfos = m_vetInfos;
}

// The pointer leads into m_vetInfos and dangles after the next research, so callers finish with it
// before they let go of the lock.
SQxLdEyeDeviceInfoEx* CQxFakeTrellonEnumrator::_Find(const char* szGUID)
{
    if (szGUID == nullptr) {
        return nullptr;
    }
    for (SQxLdEyeDeviceInfoEx& sInfo : m_vetInfos) {
        if (QxFakeGUIDOf(sInfo.sBase) == szGUID) {
            return &sInfo;
        }
    }
    return nullptr;
}

int CQxFakeTrellonEnumrator::QueryDeviceDetail(const char* szGUID, SQxLdEyeDeviceInfoEx* pInfo)
{
    if (szGUID == nullptr || pInfo == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    const SQxLdEyeDeviceInfoEx* pFound = _Find(szGUID);
    if (pFound == nullptr) {
        return QXLD_E_NOT_REGISTERED;
    }
    *pInfo = *pFound;
    return 0;
}

int CQxFakeTrellonEnumrator::UpdateDeviceInfo(const char* szGUID, const uint8_t* pbyIP)
{
    if (pbyIP == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    // Sixteen bytes hold the longest text, four three-digit numbers with three dots, and its
    // terminator.
    char szIP[16] = {};
    std::snprintf(szIP, sizeof(szIP), "%u.%u.%u.%u", pbyIP[0], pbyIP[1], pbyIP[2], pbyIP[3]);
    // Logged before the lookup, so an attempt on an unlisted head also leaves an entry.
    QxFakeRecordOp("UpdateDeviceInfo", std::string(szGUID != nullptr ? szGUID : "null") + "=" + szIP);
    std::lock_guard<std::mutex> guard(m_oLock);
    SQxLdEyeDeviceInfoEx* pFound = _Find(szGUID);
    if (pFound == nullptr) {
        return QXLD_E_NOT_REGISTERED;
    }
    // The record holds the address three times. QueryDevice compares szDeviceIP, so a copy left
    // out here would make the answers disagree.
    std::snprintf(pFound->sBase.szIP, sizeof(pFound->sBase.szIP), "%s", szIP);
    std::snprintf(pFound->szIPAddress, sizeof(pFound->szIPAddress), "%s", szIP);
    std::snprintf(pFound->szDeviceIP, sizeof(pFound->szDeviceIP), "%s", szIP);
    return 0;
}

bool CQxFakeTrellonEnumrator::IsSupportDevice(const SQxLdEyeDeviceInfoEx* pInfo)
{
    return pInfo != nullptr && (pInfo->sBase.nDeviceType == QXLD_DEVICE_TRELLON ||
                                pInfo->sBase.nDeviceType == QXLD_DEVICE_CORVANE);
}

bool CQxFakeTrellonEnumrator::QueryDevice(
    const char* szGUID, const char* szIP, SQxLdEyeDeviceInfoEx* pInfo)
{
    if (szIP == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    const SQxLdEyeDeviceInfoEx* pFound = _Find(szGUID);
    // strnlen stops at the field's size, so a text that fills the field without a terminator is
    // not read past its end.
    if (pFound == nullptr ||
        std::string_view(
            pFound->szDeviceIP, strnlen(pFound->szDeviceIP, sizeof(pFound->szDeviceIP))) != szIP) {
        return false;
    }
    if (pInfo != nullptr) {
        *pInfo = *pFound;
    }
    return true;
}
