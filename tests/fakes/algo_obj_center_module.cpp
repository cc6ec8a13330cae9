// An object-centre module: common handles and object-centre objects whose first operation
// takes the common handle. No "poseturner" creator, so a name of the table can be missing.
#include <atomic>
#include <cstdint>

#define QX_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> s_nLiveCommons{0};
std::atomic<int> s_nLiveObjects{0};
std::atomic<int> s_nFail{0};

class CFakeObjCenter {
public:
    virtual void SetCommon(void* pCommon) { m_pCommon = pCommon; }
    virtual ~CFakeObjCenter() = default;
    void* m_pCommon = nullptr;
};

}  // namespace

QX_FAKE_EXPORT void* getQuilmCommonAPIHandle()
{
    if (s_nFail.load() == 1) {
        return nullptr;
    }
    ++s_nLiveCommons;
    return new int(2);
}

QX_FAKE_EXPORT void delQuilmCommonAPIHandle(void* p)
{
    if (p != nullptr) {
        --s_nLiveCommons;
        delete static_cast<int*>(p);
    }
}

QX_FAKE_EXPORT void* getQuilmObjCenterAPIHandle()
{
    if (s_nFail.load() == 2) {
        return nullptr;
    }
    ++s_nLiveObjects;
    return new CFakeObjCenter();
}

// Gives back the object and the common handle it was given.
QX_FAKE_EXPORT intptr_t delQuilmObjCenterAPIHandle(void* p)
{
    if (p == nullptr) {
        return -1;
    }
    auto* pObj = static_cast<CFakeObjCenter*>(p);
    delQuilmCommonAPIHandle(pObj->m_pCommon);
    delete pObj;
    --s_nLiveObjects;
    return 1;
}

QX_FAKE_EXPORT void fakeObjCenterSetFail(int n) { s_nFail.store(n); }
QX_FAKE_EXPORT int fakeObjCenterLiveCommons() { return s_nLiveCommons.load(); }
QX_FAKE_EXPORT int fakeObjCenterLiveObjects() { return s_nLiveObjects.load(); }
QX_FAKE_EXPORT void* fakeObjCenterCommonOf(void* p) { return static_cast<CFakeObjCenter*>(p)->m_pCommon; }
