/*
 * Builds the SDK's shared services, lends them out as counted references and takes them down
 * again. Create runs _Init, so the pools, factories, capture engine and service threads are set up
 * before a caller sees the object; Start then chooses the device list and makes the enumerator.
 * Shutdown stops the task thread and waits for running tasks before it closes devices and releases
 * the services they use. The algorithm cache, the Ethernet configuration and the task list each
 * have a mutex, while the other service pointers are read without one.
 */
#include "sdk/application.h"

#include <atomic>
#include <cstring>

#include "capture/algo_factory.h"
#include "capture/data_capture_engine.h"
#include "capture/test_factory.h"
#include "detect/detect_factory.h"
#include "head/xilinx_device_eth_config.h"
#include "kernel/device_manager.h"
#include "kernel/files_utils.h"
#include "kernel/global_setting.h"
#include "kernel/ini_file.h"
#include "kernel/settings_file_check.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/process_utils.h"
#include "kernel/resource_manager.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"
#include "kernel/thread.h"
#include "qxld/qxld_errors.h"
#include "sdk/device_center.h"
#include "sdk/device_enum.h"
#include "head/chain/ethernet_eye_config.h"
#include "sdk/sdk_version.h"
#include "sdk/sibling_libraries.h"

namespace {

// The Xilinx heads' configuration object, unless a test installs another maker.
bool CreateXilinxEthConfig(IQxRandomMemBlockPool* pIMemPool, IQxEthernetEyeConfig** ppIConfig)
{
    // The maker fills a pointer to the concrete class. Its address cannot be passed as
    // IQxEthernetEyeConfig**, so a local takes the result and is converted on assignment.
    CQxXilinxDeviceEthConfig* pConfig = nullptr;
    if (!QxCreateXilinxDeviceEthConfig(pIMemPool, &pConfig)) {
        return false;
    }
    *ppIConfig = pConfig;
    return true;
}

// Guards g_fnEthCreator, which all application objects in the process share.
// QueryEthernetEyeConfig takes it while holding m_oEthConfigLock, so code holding this lock must
// not take that one.
std::mutex g_oEthCreatorLock;
CQxApplication::EthConfigCreator g_fnEthCreator = CreateXilinxEthConfig;

constexpr int kThreadStopWaitMs = 2000;
// 1 << 20 is 1,048,576 bytes, the limit given to the checks of both QxConfigure.ini and
// DeviceList.ini.
constexpr size_t kMaxSettingsFileBytes = 1u << 20;
std::atomic<bool> g_bInitFaultForTest{false};

}  // namespace

CQxApplication::CQxApplication(int nInitValue) : m_nInitValue(nInitValue) {}

CQxApplication::~CQxApplication()
{
    // These members outlive Shutdown. The wake event in particular must, because _StopThread still
    // signals it while the threads are being stopped.
    SafeRelease(&m_pIEthernetEyeConfig);
    SafeRelease(&m_pIDetectFactory);
    SafeRelease(&m_pITaskWake);
    // The named lock is held until destruction, not just until Shutdown, so another process stays
    // locked out while this object exists.
    QxProcessUtils::ReleaseNamedLock(m_hSingleRunMutex);
    m_hSingleRunMutex = -1;
}

bool CQxApplication::Create(int nInitValue, CQxApplication** ppIApp)
{
    if (ppIApp == nullptr) {
        return false;
    }
    *ppIApp = nullptr;
    // The caller receives the reference the object is created with, so there is no AddRef on
    // success, and the failure path gives it up with Release.
    auto* pApp = new CQxApplication(nInitValue);
    if (!pApp->_Init()) {
        // Init may fail after its threads run: stop them before the object goes.
        pApp->Shutdown();
        pApp->Release();
        return false;
    }
    *ppIApp = pApp;
    return true;
}

int CQxApplication::OnTargetCmd(int, void*) { return QXLD_E_NOT_SUPPORTED; }
int CQxApplication::QueryTargetCmd(int, void*) { return QXLD_E_NOT_SUPPORTED; }

bool CQxApplication::_Init()
{
    // Refuses a second run, which would overwrite live pointers. The detect factory survives
    // Shutdown, so an object that made one cannot be initialised again after it was shut down.
    if (m_pIMemPool != nullptr || m_pISurfacePool != nullptr || m_pIResourceManager != nullptr ||
        m_pIDeviceManager != nullptr || m_pIDeviceEnum != nullptr || m_pIDetectFactory != nullptr) {
        return false;
    }

    const std::string strConfig = QxFilesUtils::MakeCurDirFileName("QxConfigure", "ini");
    const bool bConfig =
        QxSettingsFile::CheckAndWarn(strConfig, kMaxSettingsFileBytes, "its settings keep their defaults");
    // Single-process mode is the default: a settings file that fails the check gives 1, and 1 is
    // also the fallback for the key. OnlyRunPgm=0 skips the named lock and leaves the handle at
    // -1.
    const int nOnlyRunPgm = bConfig ? QxIniUtils::GetProfileInt("Global", "OnlyRunPgm", 1, strConfig.c_str()) : 1;
    if (nOnlyRunPgm != 0) {
        // Taken before any service or thread is created, so a refused process has nothing running
        // when Create calls Shutdown.
        m_hSingleRunMutex = QxProcessUtils::AcquireNamedLock("QuilmDetectSDK");
        if (m_hSingleRunMutex < 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxApplication::Init another process holds the SDK");
            return false;
        }
    }

    QxProcessUtils::RaiseProcessPriority();
    CQxSiblingLibraries::Get().Load();

    // The memory pool comes first because the surface pool is built on it.
    QxCreateRandomMemPool(60.0, &m_pIMemPool);
    QxCreateSurfacePool(m_pIMemPool, &m_pISurfacePool);
    QxCreateResourceManager(&m_pIResourceManager);
    QxCreateDeviceManager(&m_pIDeviceManager);

    CreateDetectFactory(&m_pIDetectFactory);
    QxCreateTestFactory(&m_pITestFactory);
    // Published for code that does not go through this object. Shutdown withdraws it before giving
    // up the member's reference.
    QxPublishTestFactory(m_pITestFactory);

    QxGetEyeAlgoFactory(&m_pIAlgoFactory);
    QxCreateDataCaptureEngine(&m_pIDataCaptureEngine);
    m_pIDeviceCenter = new CQxSDKDeviceCenter();

    // The event must exist before the threads start, since the task thread sleeps on it.
    QxKernel::QxCreateEvent(false, false, &m_pITaskWake);
    _StartThread(&m_pISystemThread, &CQxApplication::_OnSystemThread,
                 "std::bind(&CQxApplication::_OnSystemThread, this, std::placeholders::_1, std::placeholders::_2)");
    _StartThread(&m_pITaskThread, &CQxApplication::_OnTaskThread,
                 "std::bind(&CQxApplication::_OnTaskThread, this, std::placeholders::_1, std::placeholders::_2)");

    // Only the device manager and the resource manager are required here. If a pool, factory or
    // the capture engine is null, Init still succeeds and the matching accessor answers false.
    return m_pIDeviceManager != nullptr && m_pIResourceManager != nullptr && !g_bInitFaultForTest.load();
}

void CQxApplication::SetInitFaultForTest(bool bFail) { g_bInitFaultForTest = bFail; }

// The thread procedure captures this without taking a reference, so the object must not be
// destroyed while the thread runs. That is why Create calls Shutdown before Release when Init
// fails.
bool CQxApplication::_StartThread(IQxThread** ppIThread, unsigned (CQxApplication::*pfnProc)(void*, IQxEvent*),
                                  const char* szDescription)
{
    if (!QxKernel::QxCreateThread(ppIThread, 0xFFFFFFFF)) {
        return false;
    }
    (*ppIThread)->SetThreadProc(
        [this, pfnProc](void* pParam, IQxEvent* pIStop) { return (this->*pfnProc)(pParam, pIStop); }, szDescription,
        nullptr);
    (*ppIThread)->SetLevel(2);
    return (*ppIThread)->Start(0);
}

void CQxApplication::_StopThread(IQxThread** ppIThread)
{
    // Null when the thread was never created or was stopped before, as after an Init that failed
    // early.
    if (*ppIThread == nullptr) {
        return;
    }
    (*ppIThread)->Stop();
    // The stop request comes before the wake. The event is auto-reset, so a thread woken first
    // could consume the signal, see no stop and go back to sleep.
    if (m_pITaskWake != nullptr) {
        m_pITaskWake->Set();  // the task thread sleeps on it
    }
    // The 2000 ms limit only decides whether a warning is logged. The release below still joins,
    // so a slow thread can hold Shutdown longer than that.
    if (!(*ppIThread)->Wait(kThreadStopWaitMs)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxApplication::Shutdown a service thread is slow to stop");
    }
    SafeRelease(ppIThread);  // joins
}

bool CQxApplication::Start()
{
    QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "Start QxLdSDK %s", kQxLdSDKVersion);
    SetTrellonLogLevel(0);
    QxLogUtils::SetLogParam(0, 2);

    const std::string strDeviceList = QxFilesUtils::MakeCurDirFileName("DeviceList", "ini");
    // A list of an earlier start (another directory) must not hide the broadcast search.
    const bool bDeviceList = QxFilesUtils::IsFileExist(strDeviceList.c_str()) == 0;
    std::string strWhy;
    if (!bDeviceList &&
        QxSettingsFile::Check(strDeviceList, kMaxSettingsFileBytes, &strWhy) == QxSettingsFile::EState::Unusable) {
        // Something in its place that is no file at all; a file is looked at by each search.
        QxSettingsFile::Warn(strDeviceList, strWhy, "heads are searched by broadcast");
    }
    QxGlobalSetting::SetDeviceList(bDeviceList ? strDeviceList.c_str() : "");

    // Needs the two pools from _Init. Until Start has run, GetDeviceEnum answers false.
    QxCreateDeviceEnum(m_pISurfacePool, m_pIMemPool, &m_pIDeviceEnum);
    return true;
}

void CQxApplication::_ReleaseTasks(std::list<_SQxSDKTaskElement>& lstTasks)
{
    // The elements hold raw pointers, so clearing the list alone would leak the device and signal
    // references each one owns.
    for (_SQxSDKTaskElement& task : lstTasks) {
        SafeRelease(&task.pISignal);
        SafeRelease(&task.pIDevice);
    }
    lstTasks.clear();
}

void CQxApplication::Shutdown()
{
    // The task thread goes first, because m_vetTaskFuture is walked below without a lock.
    _StopThread(&m_pITaskThread);
    // Stopped devices give up a reconnect in progress, so the task waits below stay short.
    if (m_pIDeviceManager != nullptr) {
        std::vector<IQxDevice*> vetDevices;
        // Devices are only stopped here. Closing follows further down, once the running tasks and
        // both service threads are finished with them.
        GetAllOpenDevice(vetDevices);
        for (IQxDevice* pIDevice : vetDevices) {
            pIDevice->Stop();
        }
        SafeReleaseAll(vetDevices);
    }
    for (std::shared_future<void>& fut : m_vetTaskFuture) {
        // Waiting on a shared_future without a state is undefined behaviour, hence the valid()
        // test.
        if (fut.valid()) {
            fut.wait();
        }
    }
    m_vetTaskFuture.clear();
    _StopThread(&m_pISystemThread);

    {
        std::list<_SQxSDKTaskElement> lstTasks;
        {
            // The list is swapped out so that the references are released without the mutex; a
            // release may run a destructor, which should not happen under the lock.
            std::lock_guard<std::mutex> guard(m_oTaskMutex);
            lstTasks.swap(m_lstSDKTask);
        }
        _ReleaseTasks(lstTasks);
    }

    SafeRelease(&m_pIDataCaptureEngine);

    if (m_pIDeviceManager != nullptr) {
        // The open devices are asked for again, because the earlier references were given back and
        // the tasks waited for may have changed the set.
        std::vector<IQxDevice*> vetDevices;
        GetAllOpenDevice(vetDevices);
        for (IQxDevice* pIDevice : vetDevices) {
            if (pIDevice != nullptr) {
                pIDevice->Close();
            }
        }
        SafeReleaseAll(vetDevices);
    }

    {
        // The cached algorithms go before the factory that made them. Only the cache's own
        // reference is dropped, so an object a caller still holds lives on.
        std::lock_guard<std::mutex> guard(m_oAlgoLock);
        for (auto& [nType, pIAlgo] : m_mapAlgo) {
            SafeRelease(&pIAlgo);
        }
        m_mapAlgo.clear();
    }

    SafeRelease(&m_pIAlgoFactory);

    // The enumerator was built with both pools, so it is released ahead of them.
    SafeRelease(&m_pIDeviceEnum);
    SafeRelease(&m_pIDeviceManager);
    SafeRelease(&m_pIResourceManager);
    SafeRelease(&m_pIDeviceCenter);  // the tools, and the captures they still run
    SafeRelease(&m_pIMemPool);
    SafeRelease(&m_pISurfacePool);

    // Last: everything above may still read it. A thread that holds it keeps it to the end
    // of its call.
    QxPublishTestFactory(nullptr);
    SafeRelease(&m_pITestFactory);
}

namespace {

// On success the caller owns one new reference and must release it. For a missing member the
// caller gets null and false, so the output is written in both cases.
template <typename T>
bool HandOut(T* pMember, T** ppOut)
{
    if (ppOut == nullptr) {
        return false;
    }
    SafeAddRef(pMember);
    *ppOut = pMember;
    return pMember != nullptr;
}

}  // namespace

bool CQxApplication::GetDeviceEnum(CQxDeviceEnum** ppIEnum) { return HandOut(m_pIDeviceEnum, ppIEnum); }
bool CQxApplication::QueryDeviceManager(IQxDeviceManager** ppIManager)
{
    return HandOut(m_pIDeviceManager, ppIManager);
}
bool CQxApplication::QueryMemPool(IQxRandomMemBlockPool** ppIPool) { return HandOut(m_pIMemPool, ppIPool); }
bool CQxApplication::QuerySurfacePool(IQxSurfacePool** ppIPool) { return HandOut(m_pISurfacePool, ppIPool); }
bool CQxApplication::QueryDataCaptureEngine(IQxDataCaptureEngine** ppIEngine)
{
    return HandOut(m_pIDataCaptureEngine, ppIEngine);
}
bool CQxApplication::QueryAlgoFactory(IQxEyeAlgoFactory** ppIFactory)
{
    return HandOut(m_pIAlgoFactory, ppIFactory);
}

bool CQxApplication::QueryDeviceCenter(CQxSDKDeviceCenter** ppICenter)
{
    // Unlike the other accessors, this one leaves *ppICenter untouched when there is no device
    // center, so the caller must go by the return value.
    if (ppICenter == nullptr || m_pIDeviceCenter == nullptr) {
        return false;
    }
    return HandOut(m_pIDeviceCenter, ppICenter);
}

void CQxApplication::SetEthernetEyeConfigCreator(EthConfigCreator fnCreator)
{
    // Affects only application objects that have not made their configuration yet; one that is
    // already stored stays in use.
    std::lock_guard<std::mutex> guard(g_oEthCreatorLock);
    g_fnEthCreator = fnCreator ? std::move(fnCreator) : EthConfigCreator(CreateXilinxEthConfig);
}

bool CQxApplication::QueryEthernetEyeConfig(IQxEthernetEyeConfig** ppIConfig)
{
    if (ppIConfig == nullptr) {
        return false;
    }
    // Held through the whole creation, so two first callers cannot both make an object. A failure
    // leaves the member null, and the next call tries again.
    std::lock_guard<std::mutex> guard(m_oEthConfigLock);
    if (m_pIEthernetEyeConfig == nullptr) {
        EthConfigCreator fnCreator;
        {
            // The maker is copied under its lock and called after the lock is dropped, so a slow
            // maker does not block SetEthernetEyeConfigCreator.
            std::lock_guard<std::mutex> creatorGuard(g_oEthCreatorLock);
            fnCreator = g_fnEthCreator;
        }
        IQxEthernetEyeConfig* pIOwn = nullptr;
        if (!fnCreator || !fnCreator(m_pIMemPool, &pIOwn) || pIOwn == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxApplication::QueryEthernetEyeConfig not available");
            return false;
        }
        // The Trellon library may wrap ours; it then keeps its own reference to it.
        IQxEthernetEyeConfig* pIWrapper = nullptr;
        if (CQxSiblingLibraries::Get().CreateTrellonEthernetEyeConfig(pIOwn, &pIWrapper) && pIWrapper != nullptr) {
            m_pIEthernetEyeConfig = pIWrapper;
            SafeRelease(&pIOwn);
        } else {
            m_pIEthernetEyeConfig = pIOwn;
        }
    }
    return HandOut(m_pIEthernetEyeConfig, ppIConfig);
}

bool CQxApplication::GetAllOpenDevice(std::vector<IQxDevice*>& vetDevices)
{
    if (m_pIDeviceManager == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "DeviceManager is null");
        return false;
    }
    // The first call, without a buffer, asks only for the count; the second fills the vector and
    // updates the count. If 3 devices were counted and 2 are delivered, the vector is cut to 2.
    // The caller releases the references, as Shutdown does.
    int32_t nCount = 0;
    m_pIDeviceManager->GetOpenDevices(nullptr, &nCount);
    vetDevices.assign(static_cast<size_t>(nCount > 0 ? nCount : 0), nullptr);
    if (nCount > 0) {
        m_pIDeviceManager->GetOpenDevices(vetDevices.data(), &nCount);
        vetDevices.resize(static_cast<size_t>(nCount));
    }
    return nCount > 0;
}

bool CQxApplication::GetErrorInfo(int nCode, char* szBuffer, uint32_t nCapacity)
{
    if (m_pIResourceManager == nullptr || szBuffer == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s InValid Param", "CQxApplication::GetErrorInfo");
        return false;
    }
    return m_pIResourceManager->GetErrorText(nCode, szBuffer, nCapacity);
}

bool CQxApplication::IsValidDevice(IQxDevice* pIDevice)
{
    if (pIDevice == nullptr || m_pIDeviceManager == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s InValid Param", "CQxApplication::IsValidDevice");
        return false;
    }
    return m_pIDeviceManager->Contains(pIDevice);
}

// An array parameter is only a pointer in C++, so the 64 is not enforced and the caller must
// really provide that much room.
int CQxApplication::CreateAlgoObject(IQxDevice* pIDevice, const char* szName, void** ppObject, char szInfo[64])
{
    if (m_pIAlgoFactory == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return m_pIAlgoFactory->CreateAlgoByName(szName, pIDevice, ppObject, szInfo);
}

bool CQxApplication::QueryAlgo(int nType, IQxDevice* pIDevice, IQxEyeAlgo** ppIAlgo)
{
    if (ppIAlgo == nullptr || m_pIAlgoFactory == nullptr) {
        return false;
    }
    // The cache is keyed by nType alone. pIDevice matters only when the object is created: a later
    // call with another device gets the same object until ReleaseAlgo drops it.
    std::lock_guard<std::mutex> guard(m_oAlgoLock);
    auto it = m_mapAlgo.find(nType);
    if (it != m_mapAlgo.end()) {
        return HandOut(it->second, ppIAlgo);
    }
    IQxEyeAlgo* pIAlgo = nullptr;
    if (m_pIAlgoFactory->CreateAlgo(nType, pIDevice, &pIAlgo) != 0 || pIAlgo == nullptr) {
        return false;
    }
    // The map keeps the creation reference and HandOut adds one for the caller. A failed creation
    // stores nothing, so it can be retried.
    m_mapAlgo[nType] = pIAlgo;
    return HandOut(pIAlgo, ppIAlgo);
}

void CQxApplication::ReleaseAlgo(int nType)
{
    // The entry leaves the map under the lock, but the release comes after it. A destructor that
    // called back into QueryAlgo would otherwise deadlock on the non-recursive mutex.
    IQxEyeAlgo* pIAlgo = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oAlgoLock);
        auto it = m_mapAlgo.find(nType);
        if (it == m_mapAlgo.end()) {
            return;
        }
        pIAlgo = it->second;
        m_mapAlgo.erase(it);
    }
    SafeRelease(&pIAlgo);
}

void CQxApplication::SysIdleProc()
{
    if (m_pIMemPool != nullptr) {
        m_pIMemPool->Update();
    }
}

namespace {

// An empty list gives null explicitly, because data() of an empty vector need not be null. pCount
// may be null.
template <typename Record>
const Record* ListOut(const std::vector<Record>& vet, int* pCount)
{
    if (pCount != nullptr) {
        *pCount = static_cast<int>(vet.size());
    }
    return vet.empty() ? nullptr : vet.data();
}

}  // namespace

void CQxApplication::AddNetCardList(const std::vector<SQxNetCardInfo>& vetCards)
{
    // Appends without looking for duplicates, so a repeated check must call ClearNetCardList first
    // to start afresh.
    m_vetNetCard.insert(m_vetNetCard.end(), vetCards.begin(), vetCards.end());
}

void CQxApplication::AddIPConflictDevice(const void* pDalboxInfo)
{
    // Exactly 492 bytes are copied, so pDalboxInfo must be non-null and point to at least that
    // many readable bytes.
    DalboxRecord rec{};
    std::memcpy(rec.data(), pDalboxInfo, kDalboxInfoSize);
    m_vetIPConflictDevice.push_back(rec);
}

void CQxApplication::AddOtherSubnetDevice(const void* pDalboxInfo)
{
    DalboxRecord rec{};
    std::memcpy(rec.data(), pDalboxInfo, kDalboxInfoSize);
    m_vetOtherSubnetDevice.push_back(rec);
}

void CQxApplication::AddSpareDevice(const void* pDalboxInfo)
{
    DalboxRecord rec{};
    std::memcpy(rec.data(), pDalboxInfo, kDalboxInfoSize);
    m_vetSpareDevice.push_back(rec);
}

void CQxApplication::ClearNetCardList() { m_vetNetCard.clear(); }
void CQxApplication::ClearIPConflictDevice() { m_vetIPConflictDevice.clear(); }
void CQxApplication::ClearOtherSubnetDevice() { m_vetOtherSubnetDevice.clear(); }
void CQxApplication::ClearSpareDeviceList() { m_vetSpareDevice.clear(); }
const SQxNetCardInfo* CQxApplication::GetNetCardList(int* pCount) { return ListOut(m_vetNetCard, pCount); }
// The records lie back to back, so the caller steps through the untyped pointer in strides of 492
// bytes; the third record starts at byte 984.
const void* CQxApplication::GetIPConflictDevice(int* pCount) { return ListOut(m_vetIPConflictDevice, pCount); }
const void* CQxApplication::GetOtherSubnetDevice(int* pCount) { return ListOut(m_vetOtherSubnetDevice, pCount); }
const void* CQxApplication::GetSpareDeviceList(int* pCount) { return ListOut(m_vetSpareDevice, pCount); }
