/*
 * Opens three shared libraries at run time and forwards calls to functions looked up in them by
 * name. Load opens the libraries and stores the entry pointers; a library or symbol that cannot be
 * found leaves its pointers null. Each forwarding method tests its own pointer first and answers
 * false, a not-supported code or nothing when it is null, so an absent library costs only its own
 * functions. The forwarders neither load nor lock, so Load has to have finished before they are
 * used.
 */
#include "sdk/sibling_libraries.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "kernel/log.h"
#include "qxld/qxld_errors.h"

namespace {

// The directory this library was loaded from.
std::string OwnDirectory()
{
    Dl_info info{};
    // dladdr returns zero on failure. The empty string then makes _Open skip this directory.
    if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

template <typename Fn>
Fn Entry(void* pModule, const char* szName)
{
    // The null test matters: with glibc a null handle means the default search scope, so dlsym
    // could find a symbol of that name in an unrelated library. The cast is unchecked, so Fn has
    // to match the exported function's signature.
    return pModule != nullptr ? reinterpret_cast<Fn>(dlsym(pModule, szName)) : nullptr;
}

}  // namespace

CQxSiblingLibraries& CQxSiblingLibraries::Get()
{
    // Never deleted, so the entry pointers can still be read while static objects are being
    // destroyed.
    static CQxSiblingLibraries* s = new CQxSiblingLibraries();
    return *s;
}

void* CQxSiblingLibraries::_Open(const char* szName)
{
    const std::string strFile = std::string("lib") + szName + ".so";
    std::vector<std::string> vetTries;
    // Candidates are tried in the order they are added, so this directory wins over the library's
    // own. An empty variable counts as unset; otherwise the path would start at the root.
    if (const char* szDir = std::getenv("QXLD_SIBLING_DIR"); szDir != nullptr && *szDir != '\0') {
        vetTries.push_back(std::string(szDir) + "/" + strFile);
    }
    if (const std::string strOwn = OwnDirectory(); !strOwn.empty()) {
        vetTries.push_back(strOwn + "/" + strFile);
    }
    // A name without a slash makes dlopen use the system's library search.
    vetTries.push_back(strFile);
    for (const std::string& strTry : vetTries) {
        // Only names with a directory are tested for existence; the bare name has to reach dlopen,
        // since the loader alone knows where it will look.
        if (strTry.find('/') != std::string::npos && !std::filesystem::exists(strTry)) {
            continue;
        }
        // RTLD_NOW makes unresolved functions fail here, where the next candidate can still be
        // tried, not at a later call. RTLD_LOCAL keeps the library's symbols out of the global
        // scope, so they are looked up through the handle.
        if (void* p = dlopen(strTry.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Loaded %s", strTry.c_str());
            return p;
        }
    }
    return nullptr;
}

void CQxSiblingLibraries::Load()
{
    static std::mutex s_oLock;
    std::lock_guard<std::mutex> guard(s_oLock);
    if (m_bLoaded) {
        return;
    }
    // Set before anything is opened, so a library that fails now is not tried again by a later
    // Load.
    m_bLoaded = true;
    m_pDalbox = _Open("QxDalboxDevice");
    m_fnCreateDalboxDevice = Entry<FnCreateDevice736>(m_pDalbox, "QxCreateDalboxDevice");
    m_fnResetDalboxDevice = Entry<FnResetDalbox>(m_pDalbox, "QxResetDalboxDevice");
    m_fnTestLaserData = Entry<FnTestLaserData>(m_pDalbox, "QxTestLaserData");
    m_fnCreateDalboxEnumrator = Entry<FnCreateDalboxFinder>(m_pDalbox, "QxCreateDalboxEnumrator");

    m_pTrellon = _Open("QxTrellonDevice");
    m_fnCreateTrellonDeviceEnumrator = Entry<FnCreateEyeFinder>(m_pTrellon, "QxCreateTrellonDeviceEnumrator");
    m_fnCreateTrellonEthernetEyeConfig = Entry<FnCreateEthConfig>(m_pTrellon, "QxCreateTrellonEthernetEyeConfig");
    m_fnCreateTrellonDevice = Entry<FnCreateEyeDevice>(m_pTrellon, "QxCreateTrellonDevice");
    m_fnConfigTrellonLogLevel = Entry<FnLogLevel>(m_pTrellon, "QxConfigTrellonLogLevel");

    m_pCorvane = _Open("QxCorvaneDevice");
    m_fnCreateSmartDevice = Entry<FnCreateEyeDevice>(m_pCorvane, "QxCreateSmartDevice");
    m_fnCreateSmallSmartDevice = Entry<FnCreateEyeDevice>(m_pCorvane, "QxCreateSmallSmartDevice");
}

bool CQxSiblingLibraries::CreateDalboxDevice(const void* pRecord736, IQxSurfacePool* pISurfacePool,
                                             IQxRandomMemBlockPool* pIMemPool, IQxDevice** ppIDevice)
{
    // False means either that the entry is absent or that the library itself refused; the caller
    // cannot tell which.
    return m_fnCreateDalboxDevice != nullptr && m_fnCreateDalboxDevice(pRecord736, pISurfacePool, pIMemPool, ppIDevice);
}

int CQxSiblingLibraries::ResetDalboxDevice(void* pHost, IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool)
{
    // Here an absent entry has its own code, and the library's result is passed on unchanged.
    return m_fnResetDalboxDevice != nullptr ? m_fnResetDalboxDevice(pHost, pISurfacePool, pIMemPool)
                                            : QXLD_E_NOT_SUPPORTED;
}

int CQxSiblingLibraries::TestLaserData(void* pData)
{
    return m_fnTestLaserData != nullptr ? m_fnTestLaserData(pData) : QXLD_E_NOT_SUPPORTED;
}

bool CQxSiblingLibraries::CreateDalboxEnumrator(IQxDalboxEnumrator** ppIFinder)
{
    return m_fnCreateDalboxEnumrator != nullptr && m_fnCreateDalboxEnumrator(ppIFinder);
}

bool CQxSiblingLibraries::CreateTrellonDeviceEnumrator(IQxEyeDeviceEnumrator** ppIFinder)
{
    return m_fnCreateTrellonDeviceEnumrator != nullptr && m_fnCreateTrellonDeviceEnumrator(ppIFinder);
}

bool CQxSiblingLibraries::CreateTrellonEthernetEyeConfig(IQxEthernetEyeConfig* pIOwn,
                                                         IQxEthernetEyeConfig** ppIConfig)
{
    return m_fnCreateTrellonEthernetEyeConfig != nullptr && m_fnCreateTrellonEthernetEyeConfig(pIOwn, ppIConfig);
}

bool CQxSiblingLibraries::CreateTrellonDevice(const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
                                              IQxRandomMemBlockPool* pIMemPool, IQxDevice** ppIDevice)
{
    return m_fnCreateTrellonDevice != nullptr && m_fnCreateTrellonDevice(pInfo, pISurfacePool, pIMemPool, ppIDevice);
}

void CQxSiblingLibraries::SetTrellonLogLevel(int nLevel)
{
    // The level is not stored, so a call made without the entry has no later effect.
    if (m_fnConfigTrellonLogLevel != nullptr) {
        m_fnConfigTrellonLogLevel(nLevel);
    }
}

bool CQxSiblingLibraries::CreateSmartDevice(const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
                                            IQxRandomMemBlockPool* pIMemPool, IQxDevice** ppIDevice)
{
    return m_fnCreateSmartDevice != nullptr && m_fnCreateSmartDevice(pInfo, pISurfacePool, pIMemPool, ppIDevice);
}

bool CQxSiblingLibraries::CreateSmallSmartDevice(const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
                                                 IQxRandomMemBlockPool* pIMemPool, IQxDevice** ppIDevice)
{
    return m_fnCreateSmallSmartDevice != nullptr &&
           m_fnCreateSmallSmartDevice(pInfo, pISurfacePool, pIMemPool, ppIDevice);
}
