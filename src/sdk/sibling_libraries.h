// The optional sibling device libraries (Dalbox, Trellon, Corvane), loaded by name once and
// never unloaded. Every wrapper first checks that its library and entry are there; without a
// library the SDK runs on and the kinds it serves are neither found nor created.
#pragma once

#include <string>

#include "qxld/qxld_device.h"

class IQxDevice;
class IQxSurfacePool;
class IQxRandomMemBlockPool;
class IQxDalboxEnumrator;
class IQxEyeDeviceEnumrator;
class IQxEthernetEyeConfig;

class CQxSiblingLibraries {
public:
    // Loads the three libraries: beside libqxldsdk.so first, then on the usual library path.
    // $QXLD_SIBLING_DIR, when set, is searched before both. Safe to call more than once.
    static CQxSiblingLibraries& Get();
    void Load();

    bool HasDalbox() const { return m_pDalbox != nullptr; }
    bool HasTrellon() const { return m_pTrellon != nullptr; }
    bool HasCorvane() const { return m_pCorvane != nullptr; }

    bool CreateDalboxDevice(const void* pRecord736, IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool,
                            IQxDevice** ppIDevice);
    int ResetDalboxDevice(void* pHost, IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool);
    int TestLaserData(void* pData);
    bool CreateDalboxEnumrator(IQxDalboxEnumrator** ppIFinder);
    bool CreateTrellonDeviceEnumrator(IQxEyeDeviceEnumrator** ppIFinder);
    bool CreateTrellonEthernetEyeConfig(IQxEthernetEyeConfig* pIOwn, IQxEthernetEyeConfig** ppIConfig);
    bool CreateTrellonDevice(const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
                             IQxRandomMemBlockPool* pIMemPool, IQxDevice** ppIDevice);
    void SetTrellonLogLevel(int nLevel);
    bool CreateSmartDevice(const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
                           IQxRandomMemBlockPool* pIMemPool, IQxDevice** ppIDevice);
    bool CreateSmallSmartDevice(const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
                                IQxRandomMemBlockPool* pIMemPool, IQxDevice** ppIDevice);

private:
    CQxSiblingLibraries() = default;
    void* _Open(const char* szName);

    bool m_bLoaded = false;
    void* m_pDalbox = nullptr;
    void* m_pTrellon = nullptr;
    void* m_pCorvane = nullptr;

    using FnCreateDevice736 = bool (*)(const void*, IQxSurfacePool*, IQxRandomMemBlockPool*, IQxDevice**);
    using FnResetDalbox = int (*)(void*, IQxSurfacePool*, IQxRandomMemBlockPool*);
    using FnTestLaserData = int (*)(void*);
    using FnCreateDalboxFinder = bool (*)(IQxDalboxEnumrator**);
    using FnCreateEyeFinder = bool (*)(IQxEyeDeviceEnumrator**);
    using FnCreateEthConfig = bool (*)(IQxEthernetEyeConfig*, IQxEthernetEyeConfig**);
    using FnCreateEyeDevice = bool (*)(const SQxLdEyeDeviceInfoEx*, IQxSurfacePool*, IQxRandomMemBlockPool*,
                                       IQxDevice**);
    using FnLogLevel = void (*)(int);

    FnCreateDevice736 m_fnCreateDalboxDevice = nullptr;
    FnResetDalbox m_fnResetDalboxDevice = nullptr;
    FnTestLaserData m_fnTestLaserData = nullptr;
    FnCreateDalboxFinder m_fnCreateDalboxEnumrator = nullptr;
    FnCreateEyeFinder m_fnCreateTrellonDeviceEnumrator = nullptr;
    FnCreateEthConfig m_fnCreateTrellonEthernetEyeConfig = nullptr;
    FnCreateEyeDevice m_fnCreateTrellonDevice = nullptr;
    FnLogLevel m_fnConfigTrellonLogLevel = nullptr;
    FnCreateEyeDevice m_fnCreateSmartDevice = nullptr;
    FnCreateEyeDevice m_fnCreateSmallSmartDevice = nullptr;
};
