/*
 * Loads algorithm modules on demand and makes algorithm objects from them. The factory first
 * checks that the device is an eye device, then has LoadSlot fill the slot's handle in the
 * process-wide table. By name, it looks up the module's creator entry and calls it; by type, it
 * makes an adapter once the module is loaded. Lookups through GetAlgoModuleProc never load
 * anything, so a slot must be loaded before its entries can be found. CQxAlgoEntry caches such a
 * lookup so that later calls need no lock.
 */
#include "capture/algo_factory.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "capture/product_data_reader.h"
#include "capture/product_data_writer.h"
#include "capture/trellon_get_obj_center.h"
#include "capture/trellon_logistical_algo.h"
#include "head/chain/eye_device.h"
#include "kernel/log.h"
#include "qxld/qxld_errors.h"

namespace {

// hModule is null until a load succeeds and is then never reset or closed, so entry pointers taken
// from it stay usable.
struct SQxAlgoModuleSlot {
    char szModuleName[64];
    void* hModule;
};

// One table for the process; every read and write of it holds s_oSlotLock.
std::mutex s_oSlotLock;
// The position is the slot number, so the order must match the kQxAlgoSlot constants. Slot 0 is a
// placeholder that LoadSlot refuses, and its handle stays null.
SQxAlgoModuleSlot s_arrSlots[kQxAlgoModuleSlotCount] = {
    {"None", nullptr},
    {"AlgoColorMark.dll", nullptr},
    {"AlgoObjCenter.dll", nullptr},
    {"AlgoLogistics.dll", nullptr},
    {"AlgoCounter", nullptr},
    {"AlgoFusion.dll", nullptr},
    {"AlgoMultiCalib.dll", nullptr},
    {"AlgoLaserScan.dll", nullptr},
    {"AlgoAggregate.dll", nullptr},
};

// Ties a public name to the slot to load and to the exported creator entry to call. Several names
// may share one creator.
struct SQxNamedAlgo {
    const char* szName;
    int nSlot;
    const char* szCreator;
};
constexpr SQxNamedAlgo kNamedAlgos[] = {
    {"cartonslicer", kQxAlgoSlotLogistics, "createQxCartonSlicer"},
    {"labelscanner", kQxAlgoSlotLogistics, "createQxLabelScanner"},
    // The logistics tool's names of the same two objects.
    {"wuliufengewindow", kQxAlgoSlotLogistics, "createQxCartonSlicer"},
    {"erweimashibie", kQxAlgoSlotLogistics, "createQxLabelScanner"},
    {"poseturner", kQxAlgoSlotObjCenter, "createQuilmPoseTurner"},
    // The eye-hand pose conversion object (eye_hand_convert.h).
    {"handeyeconvert", kQxAlgoSlotMultiCalib, "createQxHandEyeConvert"},
};
using FnCreateNamedAlgo = int (*)(void** ppObject, char* szVersion);

// Asks the loader which file holds this very function, which gives the library's directory rather
// than that of the host program. Empty when the lookup fails or the path has no directory part.
std::string OwnDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

// "AlgoLaserScan.dll" -> "libAlgoLaserScan.so"; a bare name gets the same frame.
std::string ModuleFileName(const char* szModuleName)
{
    std::string strBase = szModuleName;
    if (strBase.size() > 4 && strBase.compare(strBase.size() - 4, 4, ".dll") == 0) {
        strBase.resize(strBase.size() - 4);
    }
    return "lib" + strBase + ".so";
}

// Tries the candidates in order and returns the first that loads; a file that exists but fails to
// load is logged and the next one is tried. RTLD_NOW makes unresolved functions fail here rather
// than at their first call, and RTLD_LOCAL keeps one module's symbols from serving others loaded
// later.
void* OpenModule(const char* szModuleName)
{
    const std::string strFile = ModuleFileName(szModuleName);
    std::vector<std::string> vetTries;
    if (const char* szDir = std::getenv("QXLD_ALGO_DIR"); szDir != nullptr && *szDir != '\0') {
        vetTries.push_back(std::string(szDir) + "/" + strFile);
    }
    if (const std::string strOwn = OwnDirectory(); !strOwn.empty()) {
        vetTries.push_back(strOwn + "/" + strFile);
    }
    vetTries.push_back(strFile);
    for (const std::string& strTry : vetTries) {
        // A path that doesn't exist is skipped without a warning. The bare file name has no slash
        // and must go to dlopen unchecked, because the loader searches its own directories for it.
        if (strTry.find('/') != std::string::npos && !std::filesystem::exists(strTry)) {
            continue;
        }
        if (void* p = dlopen(strTry.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Load Algo Module %s", strTry.c_str());
            return p;
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Load Algo Module %s failed: %s", strTry.c_str(), dlerror());
    }
    return nullptr;
}

int LoadSlot(int nSlot)
{
    if (nSlot < 1 || nSlot >= kQxAlgoModuleSlotCount) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "LoadAlgoModule: no module slot %d", nSlot);
        return QXLD_E_BAD_SLOT;
    }
    // Held across the load, so two threads asking for the same slot cannot both open it. A failure
    // leaves the handle null, and the next call tries again.
    std::lock_guard<std::mutex> guard(s_oSlotLock);
    SQxAlgoModuleSlot& sSlot = s_arrSlots[nSlot];
    if (sSlot.hModule == nullptr) {
        sSlot.hModule = OpenModule(sSlot.szModuleName);
    }
    if (sSlot.hModule == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "LoadAlgoModule: %s not available", sSlot.szModuleName);
        return QXLD_E_OPEN_FAILED;
    }
    return 0;
}

bool IsEyeDevice(IQxDevice* pIDevice)
{
    return pIDevice != nullptr && dynamic_cast<IQxEyeDevice*>(pIDevice) != nullptr;
}

class CQxEyeAlgoFactory final : public IQxEyeAlgoFactory {
public:
    int LoadAlgoModule(int nSlot, IQxDevice* pIDevice) override
    {
        if (!IsEyeDevice(pIDevice)) {
            return QXLD_E_NULL_INPUT;
        }
        if (nSlot == kQxAlgoSlotMultiCalib) {
            // The aggregate tool asks for this slot and takes its entries from the aggregate
            // module: the answer is that module's.
            LoadSlot(nSlot);
            // If slot 6 fails but slot 8 loads, the answer is 0; the failure of slot 6 is only
            // logged.
            return LoadSlot(kQxAlgoSlotAggregateModule);
        }
        return LoadSlot(nSlot);
    }

    // Finds the name by exact, case-sensitive match, loads its slot and calls the creator. A load
    // error is returned as it is, while a missing entry or a failed creator gives
    // kQxAlgoCreateFailed. The caller's outputs are written only on success.
    int CreateAlgoByName(const char* szName, IQxDevice* pIDevice, void** ppObject, char szVersion[64]) override
    {
        if (!IsEyeDevice(pIDevice)) {
            return QXLD_E_NULL_INPUT;
        }
        if (szName == nullptr || ppObject == nullptr) {
            return kQxAlgoCreateFailed;
        }
        for (const SQxNamedAlgo& sAlgo : kNamedAlgos) {
            if (std::strcmp(sAlgo.szName, szName) != 0) {
                continue;
            }
            if (const int nRet = LoadSlot(sAlgo.nSlot); nRet != 0) {
                return nRet;
            }
            // LoadSlot has released the slot lock by now, which matters because GetAlgoModuleProc
            // takes the same non-recursive mutex. The creator itself runs without the lock.
            auto fnCreate = reinterpret_cast<FnCreateNamedAlgo>(GetAlgoModuleProc(sAlgo.nSlot, sAlgo.szCreator));
            char szText[64] = {};
            void* pObject = nullptr;
            if (fnCreate == nullptr || fnCreate(&pObject, szText) != 0 || pObject == nullptr) {
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "Create Algo %s Failed", szName);
                return kQxAlgoCreateFailed;
            }
            // Ends the text even when the module filled all 64 characters. The copy below takes
            // the full 64, so the caller's buffer must be that large.
            szText[63] = '\0';
            if (szVersion != nullptr) {
                std::memcpy(szVersion, szText, sizeof(szText));
            }
            *ppObject = pObject;
            return 0;
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CreateAlgoByName: unknown algorithm %s", szName);
        return QXLD_E_NAME_NOT_FOUND;
    }

    // Only the object-centre and logistics types are made here. Unlike CreateAlgoByName, a failed
    // load is reported as kQxAlgoCreateFailed, with the cause left to the log.
    int CreateAlgo(int nType, IQxDevice* pIDevice, IQxEyeAlgo** ppAlgo) override
    {
        if (!IsEyeDevice(pIDevice)) {
            return QXLD_E_NULL_INPUT;
        }
        if (ppAlgo == nullptr || (nType != kQxAlgoTypeObjCenter && nType != kQxAlgoTypeLogistics)) {
            return kQxAlgoCreateFailed;
        }
        const int nSlot = nType == kQxAlgoTypeObjCenter ? kQxAlgoSlotObjCenter : kQxAlgoSlotLogistics;
        if (LoadSlot(nSlot) != 0) {
            return kQxAlgoCreateFailed;
        }
        const bool bMade = nType == kQxAlgoTypeObjCenter ? QxCreateTrellonGetObjCenter(ppAlgo)
                                                          : QxCreateTrellonLogisticalAlgo(ppAlgo);
        if (!bMade) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Create Algo Failed");
            return kQxAlgoCreateFailed;
        }
        return 0;
    }

    int GetProductDataReader(IQxEyeProductDataReader** ppIReader) override
    {
        return QxCreateEyeProductDataReader(ppIReader) ? 0 : kQxAlgoNoProductReader;
    }

    int GetProductDataWriter(IQxEyeProductDataWriter** ppIWriter) override
    {
        return QxCreateEyeProductDataWriter(ppIWriter) ? 0 : kQxAlgoNoProductReader;
    }
};

}  // namespace

bool QxGetEyeAlgoFactory(IQxEyeAlgoFactory** ppIFactory)
{
    if (ppIFactory == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Param is Null");
        return false;
    }
    *ppIFactory = new CQxEyeAlgoFactory();
    return true;
}

// Reads the handle and looks the symbol up under the slot lock, so it cannot meet a slot halfway
// through loading.
void* GetAlgoModuleProc(int nSlot, const char* szName)
{
    if (nSlot < 0 || nSlot >= kQxAlgoModuleSlotCount || szName == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(s_oSlotLock);
    void* hModule = s_arrSlots[nSlot].hModule;
    return hModule != nullptr ? dlsym(hModule, szName) : nullptr;
}

// Once found, the pointer comes from one atomic load without the slot lock. A miss is not
// remembered, so a call made before the module is loaded returns null and a later one can still
// succeed.
void* CQxAlgoEntry::Resolve()
{
    if (void* p = m_pProc.load(std::memory_order_acquire)) {
        return p;
    }
    void* pFound = GetAlgoModuleProc(m_nSlot, m_szName);
    if (pFound == nullptr) {
        return nullptr;
    }
    // The first pointer published stays; a racing lookup found the same entry anyway.
    void* pExpected = nullptr;
    // When another thread published first, the exchange fails and changes nothing; the load below
    // then returns that thread's pointer.
    m_pProc.compare_exchange_strong(pExpected, pFound, std::memory_order_acq_rel);
    return m_pProc.load(std::memory_order_acquire);
}
