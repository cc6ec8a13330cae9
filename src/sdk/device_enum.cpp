/*
 * Searches for devices through up to three finders and creates device objects from what they know.
 * Init collects the finders; one that could not be had stays null and its kinds are skipped.
 * ResearchDevice rebuilds a list holding just the common first part of each record. CreateDevice
 * uses that list to learn a device's kind, then returns to the finder for the full record, and
 * falls back to the caller's record only for a device that no finder knows. Nothing here locks, so
 * list and finders rely on one thread at a time.
 */
#include "sdk/device_enum.h"

#include <cstring>

#include "head/eye_device_enumrator.h"
#include "head/xilinx_eye_device_enumrator.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"
#include "net/net_utils.h"
#include "qxld/qxld_errors.h"
#include "sdk/dalbox_enumrator.h"
#include "sdk/sibling_libraries.h"
#include "sdk/xilinx_device_creator.h"

namespace {

// The bound lets a GUID fill its whole field without a terminator and still be compared without
// reading past it.
bool SameGUID(const SQxLdDalboxInfo& a, const SQxLdDalboxInfo& b)
{
    return std::strncmp(a.szGUID, b.szGUID, sizeof(a.szGUID)) == 0;
}

// The record must hold at least sizeof(SQxLdDalboxInfo) bytes, of which 492 are taken from a
// longer one. Copying spares the byte buffer any demand on alignment.
SQxLdDalboxInfo FirstPart(const void* pRecord)
{
    SQxLdDalboxInfo sInfo;
    std::memcpy(&sInfo, pRecord, sizeof(sInfo));
    return sInfo;
}

}  // namespace

CQxDeviceEnum::~CQxDeviceEnum()
{
    SafeRelease(&m_pITrellonFinder);
    SafeRelease(&m_pIDalboxFinder);
    SafeRelease(&m_pIXilinxFinder);
}

// QxCreateDeviceEnum calls this once on a fresh object, while the three pointers are still null.
// The creators' results are not looked at: a null pointer is what later marks a finder as absent.
bool CQxDeviceEnum::Init(IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool)
{
    CQxSiblingLibraries& libs = CQxSiblingLibraries::Get();
    libs.CreateTrellonDeviceEnumrator(&m_pITrellonFinder);
    libs.CreateDalboxEnumrator(&m_pIDalboxFinder);
    QxCreateXilinxEyeDeviceEnumrator(pISurfacePool, pIMemPool, &m_pIXilinxFinder);
    return true;
}

int CQxDeviceEnum::ResearchDevice(int nFlags)
{
    // The list describes this search alone. With flags of 0x10 only the Xilinx finder runs, and
    // devices of other kinds found earlier drop out.
    m_vetDeviceInfo.clear();
    // Any one of the bits 0x2, 0x4 and 0x8 is enough, and the finder receives the flags unmasked.
    if (m_pITrellonFinder != nullptr && (nFlags & kResearchTrellonKinds) != 0) {
        m_pITrellonFinder->ResearchDevice(static_cast<uint32_t>(nFlags));
        std::vector<SQxLdEyeDeviceInfoEx> vetFound;
        m_pITrellonFinder->CopyDeviceList(vetFound);
        for (const SQxLdEyeDeviceInfoEx& s : vetFound) {
            m_vetDeviceInfo.push_back(s.sBase);
        }
    }
    if (m_pIDalboxFinder != nullptr && (nFlags & kResearchDalbox) != 0) {
        m_pIDalboxFinder->ResearchDevice();
        const int nCount = m_pIDalboxFinder->GetDeviceCount();
        // One buffer serves all records; an index that GetDeviceInfo refuses is skipped.
        std::vector<uint8_t> vetRecord(kDalboxRecordSize);
        for (int i = 0; i < nCount; ++i) {
            if (m_pIDalboxFinder->GetDeviceInfo(i, vetRecord.data())) {
                m_vetDeviceInfo.push_back(FirstPart(vetRecord.data()));
            }
        }
    }
    if (m_pIXilinxFinder != nullptr && (nFlags & kResearchXilinx) != 0) {
        m_pIXilinxFinder->ResearchDevice(static_cast<uint32_t>(nFlags));
        std::vector<SQxLdEyeDeviceInfoEx> vetFound;
        m_pIXilinxFinder->CopyDeviceList(vetFound);
        // Goes false at the first device whose nResearchFlag is 0 and stays true when none is
        // found. A search without the Xilinx bit keeps the value of the one before.
        m_bResearchFlag = true;
        for (const SQxLdEyeDeviceInfoEx& s : vetFound) {
            if (m_bResearchFlag && s.nResearchFlag == 0) {
                m_bResearchFlag = false;
            }
            m_vetDeviceInfo.push_back(s.sBase);
        }
    }
    if (!m_vetDeviceInfo.empty()) {
        return 0;
    }
    // The network cards are looked at only after an empty search, to tell a slow link from a plain
    // absence of devices.
    std::vector<SQxNetCardInfo> vetCards;
    if (GetNetCardInfoList(vetCards)) {
        for (const SQxNetCardInfo& card : vetCards) {
            // The first slow card decides, even beside a faster one: cards at 1000 and 100 give
            // QXLD_E_SLOW_NETCARD, a single card at 1000 gives 0. A speed of 0 counts as slow too.
            if (card.nLinkSpeed <= 100) {
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                     "CQxDeviceEnum::ResearchDevice nothing found; card %s runs at %u Mbit/s",
                                     card.szDescription, card.nLinkSpeed);
                return QXLD_E_SLOW_NETCARD;
            }
        }
    }
    // Success does not mean that something was found; GetDeviceList tells that by its result.
    return 0;
}

bool CQxDeviceEnum::GetDeviceList(std::vector<SQxLdDalboxInfo>& vetDevices)
{
    // The caller's vector is overwritten even when the answer is false.
    vetDevices = m_vetDeviceInfo;
    return !vetDevices.empty();
}

bool CQxDeviceEnum::FindByGUID(const SQxLdDalboxInfo& sInfo)
{
    for (const SQxLdDalboxInfo& s : m_vetDeviceInfo) {
        if (SameGUID(s, sInfo)) {
            return true;
        }
    }
    return false;
}

// The Xilinx finder is asked first and the other only after it fails. With both present, a miss in
// both reports the Trellon finder's code.
int CQxDeviceEnum::QueryDeviceDetail(const char* szGUID, SQxLdEyeDeviceInfoEx* pInfo)
{
    if (m_pIXilinxFinder == nullptr && m_pITrellonFinder == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    int nResult = QXLD_E_NOT_SUPPORTED;
    if (m_pIXilinxFinder != nullptr) {
        nResult = m_pIXilinxFinder->QueryDeviceDetail(szGUID, pInfo);
        if (nResult == 0) {
            return 0;
        }
    }
    if (m_pITrellonFinder != nullptr) {
        return m_pITrellonFinder->QueryDeviceDetail(szGUID, pInfo);
    }
    return nResult;
}

// Both finders are told, since nothing here records which of them knows the GUID. The result is
// true even when neither exists.
bool CQxDeviceEnum::UpdateDeviceInfo(const char* szGUID, const uint8_t* pbyIP)
{
    if (m_pIXilinxFinder != nullptr) {
        m_pIXilinxFinder->UpdateDeviceInfo(szGUID, pbyIP);
    }
    if (m_pITrellonFinder != nullptr) {
        m_pITrellonFinder->UpdateDeviceInfo(szGUID, pbyIP);
    }
    return true;
}

bool CQxDeviceEnum::IsDeviceInUse(const char* szGUID, const char* szIP, SQxLdEyeDeviceInfoEx* pInfo)
{
    // Without the Xilinx finder the question cannot be put, and the answer is true rather than
    // false. The other finders are not consulted.
    if (m_pIXilinxFinder == nullptr) {
        return true;
    }
    return m_pIXilinxFinder->QueryDevice(szGUID, szIP, pInfo);
}

bool CQxDeviceEnum::_CreateCorvane(const SQxLdEyeDeviceInfoEx* pInfo, const SQxCreateDeviceParam& sParam,
                                   IQxDevice** ppIDevice)
{
    CQxSiblingLibraries& libs = CQxSiblingLibraries::Get();
    // Bit 0x1000 is tested first, so a code with both bits, such as 0x3000, makes the small
    // device. With neither bit nothing is created and *ppIDevice is untouched.
    if ((pInfo->nModelCode & 0x1000) != 0) {
        return libs.CreateSmallSmartDevice(pInfo, sParam.pISurfacePool, sParam.pIMemPool, ppIDevice);
    }
    if ((pInfo->nModelCode & 0x2000) != 0) {
        return libs.CreateSmartDevice(pInfo, sParam.pISurfacePool, sParam.pIMemPool, ppIDevice);
    }
    return false;
}

// A record the caller assembled: its own kind and size decide.
bool CQxDeviceEnum::_CreateByKind(const SQxLdDalboxInfo* pInfo, size_t nSize, const SQxCreateDeviceParam& sParam,
                                  IQxDevice** ppIDevice)
{
    CQxSiblingLibraries& libs = CQxSiblingLibraries::Get();
    // Only a view: pEx may be read past the common part only once nSize has shown a full record.
    // That is why the size test stands before IsSupportDevice and the creators in the conditions
    // below.
    const auto* pEx = reinterpret_cast<const SQxLdEyeDeviceInfoEx*>(pInfo);
    switch (pInfo->nDeviceType) {
    case QXLD_DEVICE_DALBOX:
        return m_pIDalboxFinder != nullptr && nSize == kDalboxRecordSize &&
               libs.CreateDalboxDevice(pInfo, sParam.pISurfacePool, sParam.pIMemPool, ppIDevice);
    case QXLD_DEVICE_TRELLON:
        return nSize == sizeof(SQxLdEyeDeviceInfoEx) && m_pITrellonFinder != nullptr &&
               m_pITrellonFinder->IsSupportDevice(pEx) &&
               libs.CreateTrellonDevice(pEx, sParam.pISurfacePool, sParam.pIMemPool, ppIDevice);
    // The one kind here that needs no finder, as its creator does not come from the sibling
    // libraries.
    case QXLD_DEVICE_KESTRIN:
        return nSize == sizeof(SQxLdEyeDeviceInfoEx) &&
               QxCreateXilinxDevice(pEx, sParam.pISurfacePool, sParam.pIMemPool, ppIDevice);
    case QXLD_DEVICE_CORVANE:
        return nSize == sizeof(SQxLdEyeDeviceInfoEx) && m_pITrellonFinder != nullptr &&
               _CreateCorvane(pEx, sParam, ppIDevice);
    default:
        return false;
    }
}

// Made by a finder from its own full record of the GUID; false when the kind's finder does not
// know it.
bool CQxDeviceEnum::_CreateFromFinder(int32_t nKind, const char* szGUID, const SQxCreateDeviceParam& sParam,
                                      IQxDevice** ppIDevice)
{
    CQxSiblingLibraries& libs = CQxSiblingLibraries::Get();
    SQxLdEyeDeviceInfoEx sDetail{};
    switch (nKind) {
    case QXLD_DEVICE_DALBOX:
        if (m_pIDalboxFinder != nullptr) {
            const int nCount = m_pIDalboxFinder->GetDeviceCount();
            std::vector<uint8_t> vetRecord(kDalboxRecordSize);
            for (int i = 0; i < nCount; ++i) {
                // szGUID must be terminated or fill the field; CreateDevice passes a terminated
                // copy.
                if (m_pIDalboxFinder->GetDeviceInfo(i, vetRecord.data()) &&
                    std::strncmp(FirstPart(vetRecord.data()).szGUID, szGUID, sizeof(sDetail.sBase.szGUID)) == 0) {
                    libs.CreateDalboxDevice(vetRecord.data(), sParam.pISurfacePool, sParam.pIMemPool, ppIDevice);
                    // The first match ends the walk, whether or not a device could be made from
                    // it.
                    break;
                }
            }
        }
        break;
    case QXLD_DEVICE_TRELLON:
        if (m_pITrellonFinder != nullptr && m_pITrellonFinder->QueryDeviceDetail(szGUID, &sDetail) == 0) {
            libs.CreateTrellonDevice(&sDetail, sParam.pISurfacePool, sParam.pIMemPool, ppIDevice);
        }
        break;
    case QXLD_DEVICE_KESTRIN:
        if (m_pIXilinxFinder != nullptr && m_pIXilinxFinder->QueryDeviceDetail(szGUID, &sDetail) == 0) {
            QxCreateXilinxDevice(&sDetail, sParam.pISurfacePool, sParam.pIMemPool, ppIDevice);
        }
        break;
    // Heads of this kind are looked up in the Trellon finder; they have none of their own.
    case QXLD_DEVICE_CORVANE:
        if (m_pITrellonFinder != nullptr && m_pITrellonFinder->QueryDeviceDetail(szGUID, &sDetail) == 0) {
            _CreateCorvane(&sDetail, sParam, ppIDevice);
        }
        break;
    default:
        break;
    }
    // The creators' own results are dropped and the pointer alone decides, so the caller must have
    // nulled it beforehand, as CreateDevice does.
    return *ppIDevice != nullptr;
}

bool CQxDeviceEnum::CreateDevice(const SQxCreateDeviceParam& sParam, IQxDevice** ppIDevice)
{
    if (sParam.pInfo == nullptr || ppIDevice == nullptr) {
        return false;
    }
    *ppIDevice = nullptr;
    const SQxLdDalboxInfo& sInfo = *sParam.pInfo;  // only these 492 bytes are sure to be the caller's
    // The extra zero byte terminates a GUID that fills its whole field.
    char szGUID[sizeof(sInfo.szGUID) + 1] = {};
    std::memcpy(szGUID, sInfo.szGUID, sizeof(sInfo.szGUID));
    for (const SQxLdDalboxInfo& s : m_vetDeviceInfo) {
        if (SameGUID(s, sInfo)) {
            // The kind comes from the list entry, not from the caller's record, and the outcome is
            // final: the fallbacks below are not tried for a listed device.
            return _CreateFromFinder(s.nDeviceType, szGUID, sParam, ppIDevice);
        }
    }
    // Not in the last search: a record kept from before (a search of an earlier Init, whose
    // first int still names the 1084-byte record it was cut from) or one the caller assembled.
    // The finders are asked first, the built-in one by a directed connection to the address the
    // record names, and the device is made from the finder's own record.
    if (_CreateFromFinder(sInfo.nDeviceType, szGUID, sParam, ppIDevice)) {
        return true;
    }
    if (sInfo.nDeviceType == QXLD_DEVICE_KESTRIN) {
        // FindKeptDevice is called on the concrete class, hence the cast; an absent finder simply
        // gives null. Once a kept device is found, a failed creation is not followed by a try with
        // the caller's record.
        auto* pXilinx = dynamic_cast<CQxXilinxEyeDeviceEnumrator*>(m_pIXilinxFinder);
        SQxLdEyeDeviceInfoEx sDetail{};
        if (pXilinx != nullptr && pXilinx->FindKeptDevice(sInfo, &sDetail)) {
            QxCreateXilinxDevice(&sDetail, sParam.pISurfacePool, sParam.pIMemPool, ppIDevice);
            return *ppIDevice != nullptr;
        }
    }
    // No finder knows it: the record is read as long as its first int says, trusted only for
    // the sizes a record can have.
    const int32_t nSize = sInfo.nSize;
    // Comparing as signed numbers rejects a negative size before the cast to size_t could make it
    // huge. A size of 492 passes here, yet _CreateByKind makes nothing from it, since each kind
    // there demands a longer record.
    if (nSize != static_cast<int32_t>(sizeof(SQxLdDalboxInfo)) && nSize != static_cast<int32_t>(kDalboxRecordSize) &&
        nSize != static_cast<int32_t>(sizeof(SQxLdEyeDeviceInfoEx))) {
        return false;
    }
    // The result can be ignored because *ppIDevice was nulled at the start and is still null if
    // nothing was made.
    _CreateByKind(sParam.pInfo, static_cast<size_t>(nSize), sParam, ppIDevice);
    return *ppIDevice != nullptr;
}

bool QxCreateDeviceEnum(IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool, CQxDeviceEnum** ppIEnum)
{
    if (ppIEnum == nullptr) {
        return false;
    }
    // The object is handed out even when Init obtained no finder; its searches then come back
    // empty.
    auto* p = new CQxDeviceEnum();
    p->Init(pISurfacePool, pIMemPool);
    *ppIEnum = p;
    return true;
}
