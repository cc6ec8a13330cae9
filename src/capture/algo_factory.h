// Algorithm objects and the factory that reaches the algorithm modules.
//
// Algorithm modules are optional libraries loaded at run time into nine fixed slots. A slot
// named "AlgoLaserScan.dll" loads the file "libAlgoLaserScan.so" (a bare name as
// "lib<Name>.so"), looked for in $QXLD_ALGO_DIR when set, then beside the library holding the
// SDK, then on the usual library path. A loaded module stays loaded for the process.
//
// Codes of the factory besides -79993 (null or non-eye device) and -89991 (object cannot
// be made):
//   -79945 (QXLD_E_BAD_SLOT)        slot number outside 1..8
//   -79983 (QXLD_E_OPEN_FAILED)     the slot's module file cannot be found or loaded
//   -89981 (QXLD_E_NAME_NOT_FOUND)  CreateAlgoByName with a name the table does not know
//
// CreateAlgoByName: the name selects a slot and a creator entry of that slot's module,
//   "cartonslicer"  slot 3  createQxCartonSlicer
//   "labelscanner"  slot 3  createQxLabelScanner
//   "poseturner"    slot 2  createQuilmPoseTurner
//   "handeyeconvert" slot 6 createQxHandEyeConvert (an IQxEyeHandPosConvert, not an IQxUnknown)
//   "wuliufengewindow" and "erweimashibie": the logistics tool's names of the first two
// called as int (void** ppObject, char szVersion[64]), 0 when it made the object. The object
// is an IQxUnknown of the module that the caller releases.
#pragma once

#include "kernel/device.h"
#include "kernel/unknown.h"

#include <atomic>

class IQxEyeProductDataReader;
class IQxEyeProductDataWriter;

// Base of every algorithm adapter.
class IQxEyeAlgo : public IQxUnknown {
public:
    // The wrapped module's version into a 64-character buffer (unchanged when it has none).
    virtual void GetVersion(char* szText) = 0;
    // The module's algorithm handle, without a reference; null when none is kept.
    virtual void* GetAlgoHandle() = 0;
};

// The order of the operations is a host interface: keep it.
class IQxEyeAlgoFactory : public IQxUnknown {
public:
    virtual int LoadAlgoModule(int nSlot, IQxDevice* pIDevice) = 0;
    virtual int CreateAlgoByName(const char* szName, IQxDevice* pIDevice, void** ppObject, char szVersion[64]) = 0;
    virtual int CreateAlgo(int nType, IQxDevice* pIDevice, IQxEyeAlgo** ppAlgo) = 0;
    // A new multi-device product-data reader (the caller holds its one reference); 0, or
    // kQxAlgoNoProductReader when none could be made.
    virtual int GetProductDataReader(IQxEyeProductDataReader** ppIReader) = 0;
    // A new multi-device product-data writer (the caller holds its one reference); 0, or
    // kQxAlgoNoProductReader when none could be made.
    virtual int GetProductDataWriter(IQxEyeProductDataWriter** ppIWriter) = 0;
};

constexpr int kQxAlgoModuleSlotCount = 9;
constexpr int kQxAlgoSlotObjCenter = 2;
constexpr int kQxAlgoSlotLogistics = 3;
constexpr int kQxAlgoSlotLaserScan = 7;
// LoadAlgoModule(6) also loads slot 8 ("AlgoAggregate.dll") and answers 0 only when that
// one is loaded: the aggregate tool asks for 6, its adapter takes its entries from 8.
constexpr int kQxAlgoSlotMultiCalib = 6;
constexpr int kQxAlgoSlotAggregateModule = 8;
// "AlgoCounter": the grain-counting module.
constexpr int kQxAlgoSlotCounter = 4;
constexpr int kQxAlgoTypeObjCenter = 2;
constexpr int kQxAlgoTypeLogistics = 3;
constexpr int kQxAlgoCreateFailed = -89991;
constexpr int kQxAlgoNoProductReader = -58003;

// A new factory on every call (the module table is process-wide).
bool QxGetEyeAlgoFactory(IQxEyeAlgoFactory** ppIFactory);

// The entry point szName of the module loaded in nSlot; null without loading anything when
// the slot holds no module, and null when the module has no such entry. Thread-safe.
void* GetAlgoModuleProc(int nSlot, const char* szName);

// A process-wide entry-point variable: looked up while it is null, published once (every
// caller sees the first pointer found). Thread-safe.
class CQxAlgoEntry {
public:
    constexpr CQxAlgoEntry(int nSlot, const char* szName) : m_nSlot(nSlot), m_szName(szName) {}
    // Looks the entry up when it is still null; the pointer, null when not found.
    void* Resolve();
    void* Get() const { return m_pProc.load(std::memory_order_acquire); }
    template <typename Fn>
    Fn As() const
    {
        return reinterpret_cast<Fn>(Get());
    }

private:
    const int m_nSlot;
    const char* const m_szName;
    std::atomic<void*> m_pProc{nullptr};
};
