/*
 * Binds four entry points of the module in slot kQxAlgoSlotObjCenter and uses them to make objects
 * and give them back. CreateHandle and DestroyHandle call the entries without a check, so Init
 * must have succeeded first; the factory ensures this by handing out an adapter only after that.
 * The entries are shared by all adapters, and an adapter keeps no record of the objects it made.
 */
#include "capture/trellon_get_obj_center.h"

#include "kernel/log.h"

namespace {

CQxAlgoEntry s_fnGetCommonHandle{kQxAlgoSlotObjCenter, "getQuilmCommonAPIHandle"};
CQxAlgoEntry s_fnDelCommonHandle{kQxAlgoSlotObjCenter, "delQuilmCommonAPIHandle"};
CQxAlgoEntry s_fnGetObjCenterHandle{kQxAlgoSlotObjCenter, "getQuilmObjCenterAPIHandle"};
CQxAlgoEntry s_fnDelObjCenterHandle{kQxAlgoSlotObjCenter, "delQuilmObjCenterAPIHandle"};
using FnGetHandle = void* (*)();
using FnDelCommon = void (*)(void*);
using FnDelObject = intptr_t (*)(void*);

// An object-centre object of the module: a table of operations; only the first is ours to call.
struct SQxObjCenterObject {
    // The layout belongs to the module: the table pointer must stay the first member and
    // fnSetCommon the first slot, since the call finds them by position.
    struct SQxTable {
        void (*fnSetCommon)(void* pSelf, void* pCommon);
    };
    const SQxTable* pTable;
};

class CQxTrellonGetObjCenter final : public IQxTrellonGetObjCenter {
public:
    bool Init()
    {
        // Resolved one by one before the results are combined, so a missing entry does not stop
        // the lookup of the others.
        const bool bCommon = s_fnGetCommonHandle.Resolve() != nullptr;
        const bool bDelCommon = s_fnDelCommonHandle.Resolve() != nullptr;
        const bool bObject = s_fnGetObjCenterHandle.Resolve() != nullptr;
        const bool bDelObject = s_fnDelObjCenterHandle.Resolve() != nullptr;
        return bCommon && bDelCommon && bObject && bDelObject;
    }

    void GetVersion(char*) override
    {
        QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "CQxTrellonGetObjCenter::GetVersion: the module has no version");
    }
    void* GetAlgoHandle() override { return nullptr; }

    void* CreateHandle() override
    {
        void* pCommon = s_fnGetCommonHandle.As<FnGetHandle>()();
        if (pCommon == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTrellonGetObjCenter: no common handle");
            return nullptr;
        }
        auto* pObject = static_cast<SQxObjCenterObject*>(s_fnGetObjCenterHandle.As<FnGetHandle>()());
        if (pObject == nullptr) {
            // No object has taken the common handle yet, so it goes back here or it would leak.
            s_fnDelCommonHandle.As<FnDelCommon>()(pCommon);
            return nullptr;
        }
        pObject->pTable->fnSetCommon(pObject, pCommon);
        return pObject;
    }

    intptr_t DestroyHandle(void* pObject) override { return s_fnDelObjCenterHandle.As<FnDelObject>()(pObject); }
};

}  // namespace

bool QxCreateTrellonGetObjCenter(IQxEyeAlgo** ppIAlgo)
{
    if (ppIAlgo == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateTrellonGetObjCenter: null out-parameter");
        return false;
    }
    auto* p = new CQxTrellonGetObjCenter();
    if (!p->Init()) {
        p->Release();
        *ppIAlgo = nullptr;
        return false;
    }
    *ppIAlgo = p;
    return true;
}
