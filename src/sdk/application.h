// The one object that makes the SDK live: kernel resources, factories, capture engine,
// device registry and enumerator, the two service threads and their task list.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "kernel/device.h"
#include "kernel/device_listener.h"
#include "kernel/event.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_types.h"

class CQxDeviceEnum;
class CQxSDKDeviceCenter;
class IQxDeviceManager;
class IQxResourceManager;
class IQxRandomMemBlockPool;
class IQxSurfacePool;
class IQxDetectFactory;
class IQxEyeAlgoFactory;
class IQxEyeAlgo;
class IQxDataCaptureEngine;
class IQxTestFactory;
class IQxThread;
class IQxEthernetEyeConfig;
class IQxDetect;
struct SQxDetectCreateParam;

// Command target of the kernel; the SDK uses none of its operations.
class IQxTargetCmd : public IQxUnknown {
public:
    virtual int OnTargetCmd(int nCmd, void* pParam) = 0;
    virtual int QueryTargetCmd(int nCmd, void* pParam) = 0;
};

class IQxApplication : public IQxTargetCmd {
public:
    virtual bool Start() = 0;
    virtual void Shutdown() = 0;
};

// Reported work for the task thread.
struct _SQxSDKTaskElement {
    int nType;              // 2 data loss, 3 device lost
    IQxDevice* pIDevice;    // one reference
    IQxSignal* pISignal;    // one reference or null
};

// Accessors and operations are called from host threads without a lock; the members they
// read change only in Init, Start, Shutdown and the destructor. Accessors hand out a
// reference the caller releases.
class CQxApplication final : public IQxApplication, public IQxDeviceListener {
public:
    static bool Create(int nInitValue, CQxApplication** ppIApp);

    int OnTargetCmd(int nCmd, void* pParam) override;
    int QueryTargetCmd(int nCmd, void* pParam) override;
    bool Start() override;
    void Shutdown() override;
    void OnDeviceLost(IQxDevice* pIDevice) override;

    bool GetDeviceEnum(CQxDeviceEnum** ppIEnum);
    bool QueryDeviceManager(IQxDeviceManager** ppIManager);
    bool QueryDeviceCenter(CQxSDKDeviceCenter** ppICenter);
    bool QueryMemPool(IQxRandomMemBlockPool** ppIPool);
    bool QuerySurfacePool(IQxSurfacePool** ppIPool);
    bool QueryDataCaptureEngine(IQxDataCaptureEngine** ppIEngine);
    bool QueryAlgoFactory(IQxEyeAlgoFactory** ppIFactory);
    // Created once, on first use, under a lock.
    bool QueryEthernetEyeConfig(IQxEthernetEyeConfig** ppIConfig);

    // Device operations of the exports (an absent enumerator answers as noted).
    int ResearchDevice(int nFlags);                                                   // -60000
    int QueryDeviceDetail(const char* szGUID, SQxLdEyeDeviceInfoEx* pInfo);           // -1
    bool IsDeviceInUse(const char* szGUID, const char* szIP, SQxLdEyeDeviceInfoEx* pInfo);  // false
    int SetDeviceIpList(int nCount, const SQxLdDeviceIp* pList);                     // -60000
    int ResetDalboxDevice(void* pHost);
    int TestLaserData(void* pData);
    void SetTrellonLogLevel(int nLevel);

    // Opening and closing. OpenDevice hands out the device with a reference.
    int OpenDevice(const SQxLdDalboxInfo* pInfo, const SQxLdOpenParam* pParam, IQxDevice** ppIDevice);
    bool CloseDevice(IQxDevice* pIDevice);

    bool GetAllOpenDevice(std::vector<IQxDevice*>& vetDevices);
    // szBuffer holds at least nCapacity bytes.
    bool GetErrorInfo(int nCode, char* szBuffer, uint32_t nCapacity);
    bool IsValidDevice(IQxDevice* pIDevice);
    int CreateAlgoObject(IQxDevice* pIDevice, const char* szName, void** ppObject, char szInfo[64]);
    bool QueryAlgo(int nType, IQxDevice* pIDevice, IQxEyeAlgo** ppIAlgo);
    void ReleaseAlgo(int nType);
    void SysIdleProc();
    int GetInitValue() const { return m_nInitValue; }

    // Platform-check lists; the pointers handed out stay valid until the next clear.
    void AddNetCardList(const std::vector<SQxNetCardInfo>& vetCards);
    void AddIPConflictDevice(const void* pDalboxInfo);
    void AddOtherSubnetDevice(const void* pDalboxInfo);
    void AddSpareDevice(const void* pDalboxInfo);
    void ClearNetCardList();
    void ClearIPConflictDevice();
    void ClearOtherSubnetDevice();
    void ClearSpareDeviceList();
    const SQxNetCardInfo* GetNetCardList(int* pCount);
    const void* GetIPConflictDevice(int* pCount);
    const void* GetOtherSubnetDevice(int* pCount);
    const void* GetSpareDeviceList(int* pCount);

    // Detection-tool creation: the creator of the kind over the devices (several for the
    // multi-head laser kind 15, one otherwise). 0 with the tool (one reference) in *ppIDetect,
    // or -89996 when no tool was made. Tool kinds whose creators have not joined answer -89996.
    int CreateDetect(const std::vector<IQxDevice*>& vetDevice, int eDetectType, IQxDetect** ppIDetect);
    // Creators as the tools give them: one device, or the devices of kind 15.
    using DetectCreator = bool (*)(const SQxDetectCreateParam*, IQxDevice*, IQxDetect**);
    using MultiDetectCreator = bool (*)(const SQxDetectCreateParam*, const std::vector<IQxDevice*>&, IQxDetect**);
    // Installs the creator of a kind 0..23 other than 15 (null removes it); tools register
    // theirs when they join, tests their fakes.
    static void SetDetectCreator(int eDetectType, DetectCreator fnCreator);
    static void SetMultiDeviceDetectCreator(MultiDetectCreator fnCreator);

    // Number of tasks waiting for the task thread.
    size_t PendingTaskCount();

    // Maker of the Ethernet configuration object: the Xilinx heads' one unless replaced; a
    // null maker puts that one back.
    using EthConfigCreator = std::function<bool(IQxRandomMemBlockPool*, IQxEthernetEyeConfig**)>;
    static void SetEthernetEyeConfigCreator(EthConfigCreator fnCreator);

    // Tests only: makes Init fail at its last step, after the service threads started.
    static void SetInitFaultForTest(bool bFail);
    // The next nCount task starts fail as a refused thread start does.
    static void SetTaskStartFaultsForTest(int nCount);

private:
    explicit CQxApplication(int nInitValue);
    ~CQxApplication() override;

    bool _Init();
    bool _StartThread(IQxThread** ppIThread, unsigned (CQxApplication::*pfnProc)(void*, IQxEvent*),
                      const char* szDescription);
    void _StopThread(IQxThread** ppIThread);
    void _ReleaseTasks(std::list<_SQxSDKTaskElement>& lstTasks);
    unsigned _OnSystemThread(void* pParam, IQxEvent* pIStopEvent);
    unsigned _OnTaskThread(void* pParam, IQxEvent* pIStopEvent);
    // Each pass returns how long its thread may sleep before the next one is due.
    int _SystemPass();
    int _TaskPass(std::list<_SQxSDKTaskElement>& lstSDKTask, std::chrono::steady_clock::time_point& tpLast);
    void _ReconnectPass(std::chrono::steady_clock::time_point& tpLast);
    void _StartTask(std::function<void()> fnTask);
    int _OpenWithParam(IQxDevice* pIDevice, const SQxLdOpenParam* pParam);
    int _OpenDalboxDevice(IQxDevice* pIDevice, const SQxLdOpenParam* pParam);
    int _CloseOneDevice(IQxDevice* pIDevice);

    // A record of the device list: 492 bytes, copied as they are.
    static constexpr size_t kDalboxInfoSize = 492;
    using DalboxRecord = std::array<uint8_t, kDalboxInfoSize>;

    CQxDeviceEnum* m_pIDeviceEnum = nullptr;
    IQxDeviceManager* m_pIDeviceManager = nullptr;
    int m_nInitValue;
    IQxResourceManager* m_pIResourceManager = nullptr;
    IQxRandomMemBlockPool* m_pIMemPool = nullptr;
    IQxDetectFactory* m_pIDetectFactory = nullptr;
    IQxSurfacePool* m_pISurfacePool = nullptr;
    IQxEyeAlgoFactory* m_pIAlgoFactory = nullptr;
    IQxDataCaptureEngine* m_pIDataCaptureEngine = nullptr;
    CQxSDKDeviceCenter* m_pIDeviceCenter = nullptr;
    IQxTestFactory* m_pITestFactory = nullptr;
    std::mutex m_oAlgoLock;
    std::map<int, IQxEyeAlgo*> m_mapAlgo;
    std::mutex m_oEthConfigLock;
    IQxEthernetEyeConfig* m_pIEthernetEyeConfig = nullptr;
    IQxThread* m_pISystemThread = nullptr;
    IQxThread* m_pITaskThread = nullptr;
    IQxEvent* m_pITaskWake = nullptr;  // auto-reset: a task was queued, or the thread stops
    std::mutex m_oTaskMutex;
    std::list<_SQxSDKTaskElement> m_lstSDKTask;
    int m_hSingleRunMutex = -1;
    std::vector<DalboxRecord> m_vetIPConflictDevice;
    std::vector<DalboxRecord> m_vetOtherSubnetDevice;
    std::vector<DalboxRecord> m_vetSpareDevice;
    std::vector<SQxNetCardInfo> m_vetNetCard;
    std::vector<std::shared_future<void>> m_vetTaskFuture;
};
