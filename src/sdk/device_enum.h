// The SDK's view of the devices out there: combines the finders of the sibling libraries
// (Trellon and Corvane heads, Dalbox boxes) and of the built-in heads, and creates the
// device object for a found device. Searches and creation run on the host's calling thread;
// the host does not search and open at the same time.
#pragma once

#include <vector>

#include "kernel/unknown.h"
#include "qxld/qxld_device.h"

class IQxDevice;
class IQxSurfacePool;
class IQxRandomMemBlockPool;
class IQxEyeDeviceEnumrator;
class IQxDalboxEnumrator;

// What CreateDevice is given.
struct SQxCreateDeviceParam {
    const SQxLdDalboxInfo* pInfo;  // the caller's record: 492, 736 or 1084 bytes by its nSize
    IQxRandomMemBlockPool* pIMemPool;
    IQxSurfacePool* pISurfacePool;
};

// Kind bits of a search.
constexpr int kResearchDalbox = 0x1;
constexpr int kResearchTrellonKinds = 0xE;
constexpr int kResearchXilinx = 0x10;

class CQxDeviceEnum final : public IQxUnknown {
public:
    CQxDeviceEnum() = default;
    ~CQxDeviceEnum() override;

    // Takes the finders of whichever libraries are present. Always true.
    bool Init(IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool);
    // 0; -69987 when nothing was found and a card runs at 100 Mbit/s or less.
    int ResearchDevice(int nFlags);
    bool GetDeviceList(std::vector<SQxLdDalboxInfo>& vetDevices);
    bool GetResearchFlag() const { return m_bResearchFlag; }
    bool FindByGUID(const SQxLdDalboxInfo& sInfo);
    int QueryDeviceDetail(const char* szGUID, SQxLdEyeDeviceInfoEx* pInfo);
    bool UpdateDeviceInfo(const char* szGUID, const uint8_t* pbyIP);
    bool IsDeviceInUse(const char* szGUID, const char* szIP, SQxLdEyeDeviceInfoEx* pInfo);
    bool CreateDevice(const SQxCreateDeviceParam& sParam, IQxDevice** ppIDevice);

private:
    bool _CreateByKind(const SQxLdDalboxInfo* pInfo, size_t nSize, const SQxCreateDeviceParam& sParam,
                       IQxDevice** ppIDevice);
    bool _CreateFromFinder(int32_t nKind, const char* szGUID, const SQxCreateDeviceParam& sParam,
                           IQxDevice** ppIDevice);
    bool _CreateCorvane(const SQxLdEyeDeviceInfoEx* pInfo, const SQxCreateDeviceParam& sParam, IQxDevice** ppIDevice);

    IQxEyeDeviceEnumrator* m_pITrellonFinder = nullptr;
    IQxDalboxEnumrator* m_pIDalboxFinder = nullptr;
    IQxEyeDeviceEnumrator* m_pIXilinxFinder = nullptr;
    bool m_bResearchFlag = true;
    std::vector<SQxLdDalboxInfo> m_vetDeviceInfo;
};

bool QxCreateDeviceEnum(IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool, CQxDeviceEnum** ppIEnum);
