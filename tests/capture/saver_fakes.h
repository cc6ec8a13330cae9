// Laser results and logistics data made in memory for the test-data saver's tests.
#pragma once

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "detect/detect_laser_result.h"
#include "head/frames/logistics_addition_data.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"

namespace qxtest {

// Point records of output types 3 and 0 as the result hands them out.
struct SPointFColor {
    float fX, fY, fZ;
    uint8_t byColor[4];
};
// Pixel positions of one point, which the saver's tests expect in the file as {left x,left
// y}-{right x,right y}.
struct SPointPair {
    int32_t nLeftX, nLeftY, nRightX, nRightY;
};

// Blocks GetTimeStamp until opened, so a test can hold the save thread inside a task.
class Gate {
public:
    // Records the entry before it blocks, which lets WaitEntered return. m_bOpen never goes back
    // to false, so after Open() later calls pass straight through.
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        m_bEntered = true;
        m_oCv.notify_all();
        m_oCv.wait(lock, [this] { return m_bOpen; });
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        // The flag is kept, so an entry that happened before this call is not missed.
        m_oCv.wait(lock, [this] { return m_bEntered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bOpen = true;
        m_oCv.notify_all();
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_oCv;
    bool m_bEntered = false;
    bool m_bOpen = false;
};

// A result whose answers are set directly through its public members. The tests watch its
// reference count to learn when the saver has let go of it.
class FakeLaserResult final : public IQxDetectLaserResult {
public:
    explicit FakeLaserResult(uint64_t nTimeStamp, int32_t nType = 0) : m_nTimeStamp(nTimeStamp), m_nType(nType) {}
    ~FakeLaserResult() override
    {
        // Gives back the references that SetImages and SetAdditionData adopted, so they live as
        // long as the result.
        SafeRelease(&m_pILeft);
        SafeRelease(&m_pIRight);
        SafeRelease(&m_pIData);
    }

    void Reset() override {}
    int32_t GetType() override { return m_nType; }
    // Hands out an extra reference per image, which the caller must release. The return value
    // depends on the left image alone.
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override
    {
        SafeAddRef(m_pILeft);
        SafeAddRef(m_pIRight);
        *ppILeft = m_pILeft;
        *ppIRight = m_pIRight;
        return m_pILeft != nullptr;
    }
    uint64_t GetTimeStamp() override
    {
        // The calling thread stays here until the gate opens. The member is read without a lock,
        // so set it before the result is handed to another thread.
        if (m_pGate != nullptr) {
            m_pGate->Wait();
        }
        return m_nTimeStamp;
    }
    // Without data the output pointer is left as it was; with data the caller gets a reference of
    // its own.
    bool GetAdditionData(IQxUnknown** ppIData) override
    {
        if (m_pIData == nullptr) {
            return false;
        }
        m_pIData->AddRef();
        *ppIData = m_pIData;
        return true;
    }
    const void* Get3DResult(int32_t eType, int32_t* pnCount) override
    {
        *pnCount = Count(eType);
        // Type 3 answers with the coloured points, type 0 with the plain positions, and any other
        // type with null and a count of 0.
        return eType == 3 ? static_cast<const void*>(m_vet3D.data()) : eType == 0 ? m_vetPos.data() : nullptr;
    }
    const void* Get2DResult(int32_t eType, int32_t* pnCount) override
    {
        *pnCount = Count(eType);
        return eType == 3 ? static_cast<const void*>(m_vet2D.data()) : eType == 0 ? m_vetPos2D.data() : nullptr;
    }

    // Adopts the references given.
    void SetImages(IQxSurface* pILeft, IQxSurface* pIRight)
    {
        m_pILeft = pILeft;
        m_pIRight = pIRight;
    }
    // Adopts the reference as SetImages does, so a test passes a freshly created object and does
    // not release it.
    void SetAdditionData(IQxUnknown* pIData) { m_pIData = pIData; }

    std::vector<SPointFColor> m_vet3D;
    std::vector<SPointPair> m_vet2D;
    std::vector<SQxLd3DPosition> m_vetPos;
    std::vector<SQxLd2DPosition> m_vetPos2D;
    // Not owned: the gate must outlive every GetTimeStamp call on this result.
    Gate* m_pGate = nullptr;

private:
    // Counts the 3D lists for the 2D calls too, so m_vet2D and m_vetPos2D must be as long as
    // m_vet3D and m_vetPos.
    int32_t Count(int32_t eType) const
    {
        return static_cast<int32_t>(eType == 3 ? m_vet3D.size() : eType == 0 ? m_vetPos.size() : 0);
    }

    uint64_t m_nTimeStamp;
    int32_t m_nType;
    IQxSurface* m_pILeft = nullptr;
    IQxSurface* m_pIRight = nullptr;
    IQxUnknown* m_pIData = nullptr;
};

class FakeLogistics final : public IQxLogisticsAdditionData {
public:
    // Takes one inner list per box. The records point into the member copy m_vetPoints and not
    // into the argument, so they stay valid after the caller's list is gone; neither vector may be
    // resized later.
    FakeLogistics(int nState, const std::vector<std::vector<SQxLd3DPoint>>& vetBoxes)
        : m_nState(nState), m_vetPoints(vetBoxes), m_vetRecords(vetBoxes.size())
    {
        for (size_t i = 0; i < vetBoxes.size(); ++i) {
            std::memset(&m_vetRecords[i], 0, sizeof(SQxLogisticsObjInfo));
            // A box without points gets a null pointer beside its count of 0.
            m_vetRecords[i].pPoints = m_vetPoints[i].empty() ? nullptr : m_vetPoints[i].data();
            m_vetRecords[i].nPointCount = static_cast<uint32_t>(m_vetPoints[i].size());
        }
    }
    int GetState() override { return m_nState; }
    bool IsBeginOffsetReset() override { return false; }
    void SetBeginOffsetReset() override {}
    void SetBeginOffset(double) override {}
    const SQxLogisticsObjInfo* GetBoxRecords(int32_t* pnCount) override
    {
        *pnCount = static_cast<int32_t>(m_vetRecords.size());
        return m_vetRecords.empty() ? nullptr : m_vetRecords.data();
    }

private:
    int m_nState;
    std::vector<std::vector<SQxLd3DPoint>> m_vetPoints;
    std::vector<SQxLogisticsObjInfo> m_vetRecords;
};

// A small grey surface with one reference.
inline IQxSurface* GreySurface(uint8_t byValue)
{
    SQxSurfaceDesc sDesc{8, 4, 0, 7, 0, 0};
    IQxSurface* pI = nullptr;
    // The request answers 0 on success; a failure, or a success without a surface, becomes null
    // here.
    if (QxRequestSurface(nullptr, sDesc, &pI) != 0 || pI == nullptr) {
        return nullptr;
    }
    SQxSurfaceLock sLock{};
    if (pI->Lock(&sLock)) {
        // Sets every byte of the locked memory to the same value.
        std::memset(sLock.pData, byValue, sLock.nDataSize);
        pI->Unlock();
    }
    // The single reference passes to the caller, which suits SetImages, since that adopts it.
    return pI;
}

}  // namespace qxtest
