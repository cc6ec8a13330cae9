// Results of the detection tools other than the laser line, holding data a test sets: what a
// tool would hand its result sink. Each keeps its own arrays; images are surfaces the test
// gives (one reference held each).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "detect/detect_3d_object_result.h"
#include "detect/detect_aggregate_result.h"
#include "detect/detect_circle_result.h"
#include "detect/detect_color_mark_result.h"
#include "detect/detect_div_rebar_result.h"
#include "detect/detect_grains_result.h"
#include "detect/detect_infrared_mark_result.h"
#include "detect/detect_laser_result.h"
#include "head/frames/logistics_addition_data.h"
#include "kernel/safe.h"
#include "kernel/surface.h"

namespace qxfake {

// The IQxDetectResult part: left and right surfaces and a time stamp.
template <class Interface>
class CResultBase : public Interface {
public:
    // The references taken in SetSurfaces end here, so a surface outlives the result if someone
    // else still holds it.
    ~CResultBase() override
    {
        SafeRelease(&m_pILeft);
        SafeRelease(&m_pIRight);
    }
    // Takes a reference to each surface given.
    void SetSurfaces(IQxSurface* pILeft, IQxSurface* pIRight)
    {
        // The new surfaces are referenced before the old ones are released. If a test sets the
        // same surface again and this object holds its last reference, the other order would
        // destroy it before it is stored.
        SafeAddRef(pILeft);
        SafeAddRef(pIRight);
        SafeRelease(&m_pILeft);
        SafeRelease(&m_pIRight);
        m_pILeft = pILeft;
        m_pIRight = pIRight;
    }
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override
    {
        // The caller gets a reference of its own to each surface and must release it, whatever
        // happens to this result later.
        SafeAddRef(m_pILeft);
        SafeAddRef(m_pIRight);
        *ppILeft = m_pILeft;
        *ppIRight = m_pIRight;
        // Success depends on the left surface alone: with only a left one set the answer is true
        // and the right output is null. Both outputs are written even when the answer is false.
        return m_pILeft != nullptr;
    }
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }
    // A reset keeps the surfaces, the time stamp and the arrays, so the same object can be handed
    // out again with the same data.
    void Reset() override {}

    uint64_t m_nTimeStamp = 0;

private:
    IQxSurface* m_pILeft = nullptr;
    IQxSurface* m_pIRight = nullptr;
};

// Records of a layout the sink passes through unchanged: n records of nSize bytes, byte k of
// record i holding i + k.
inline std::vector<uint8_t> Records(int n, size_t nSize)
{
    std::vector<uint8_t> vet(static_cast<size_t>(n) * nSize);
    for (size_t i = 0; i < vet.size(); ++i) {
        // With nSize 56, byte 57 of the array is byte 1 of record 1 and holds 1 + 1 = 2. Each byte
        // differs by one from the same byte of the next record, so a copy that starts at the wrong
        // record shows. Sums above 255 wrap.
        vet[i] = static_cast<uint8_t>(i / nSize + i % nSize);
    }
    return vet;
}

// The counts are fields apart from the byte arrays. A test that raises a count must grow the array
// to match, or the reader runs past its end.
class CCircleResult final : public CResultBase<IQxDetectCircleResult> {
public:
    // This follows the 3D count only; a different 2D count does not change it.
    int32_t GetResultCount() override { return m_n3DCount; }
    const SQxLd3DCircleObjectResult* Get3DResult(int32_t* pnCount) override
    {
        *pnCount = m_n3DCount;
        // The raw bytes are handed out as records without a copy, so the pointer holds only until
        // the array is resized or replaced.
        return reinterpret_cast<const SQxLd3DCircleObjectResult*>(m_vet3D.data());
    }
    const SQxLd2DCircleObjectResult* Get2DResult(int32_t* pnCount) override
    {
        *pnCount = m_n2DCount;
        return reinterpret_cast<const SQxLd2DCircleObjectResult*>(m_vet2D.data());
    }

    std::vector<uint8_t> m_vet3D = Records(3, 56);
    std::vector<uint8_t> m_vet2D = Records(3, 56);
    int32_t m_n3DCount = 3;
    int32_t m_n2DCount = 3;
};

class CColorMarkResult final : public CResultBase<IQxDetectColorMarkResult> {
public:
    const SQxLdColorMarkResult* GetColorMarkResult(int32_t* pnCount) override
    {
        *pnCount = m_nCount;
        return reinterpret_cast<const SQxLdColorMarkResult*>(m_vetMarks.data());
    }

    // Two records of 80 bytes, 160 bytes in all; m_nCount has to be changed together with them.
    std::vector<uint8_t> m_vetMarks = Records(2, 80);
    int32_t m_nCount = 2;
};

class CDivRebarResult final : public CResultBase<IQxDetectDivRebarResult> {
public:
    const void* GetBlockData(int32_t* pnCount) override
    {
        *pnCount = m_nCount;
        return m_vetLines.data();
    }

    // Four records of 72 bytes, counted by m_nCount and not by the array's size.
    std::vector<uint8_t> m_vetLines = Records(4, 72);
    int32_t m_nCount = 4;
};

class CGrainsResult final : public CResultBase<IQxDetectGrainsResult> {
public:
    int32_t GetWorkState() override { return m_nWorkState; }
    const void* GetGrainsResult(int32_t* pnCount) override { return Get(m_vetGrains, m_nGrains, pnCount); }
    const void* GetLaserResult(int32_t* pnCount) override { return Get(m_vetLaser, m_nLaser, pnCount); }
    const void* GetProcLaserResult(int32_t* pnCount) override { return Get(m_vetProc, m_nProc, pnCount); }

    int32_t m_nWorkState = 2;
    std::vector<uint8_t> m_vetGrains = Records(2, 48);
    // Laser and processed laser records are both 32 bytes long, but there are 5 of one and 3 of
    // the other, so mixing up the two arrays changes the count.
    std::vector<uint8_t> m_vetLaser = Records(5, 32);
    std::vector<uint8_t> m_vetProc = Records(3, 32);
    int32_t m_nGrains = 2;
    int32_t m_nLaser = 5;
    int32_t m_nProc = 3;

private:
    // Shared by the three getters above. The count is passed on as the test set it, without
    // comparing it with the array.
    static const void* Get(const std::vector<uint8_t>& vet, int32_t n, int32_t* pnCount)
    {
        *pnCount = n;
        return vet.data();
    }
};

class CAggregateResult final : public CResultBase<IQxDetectAggregateResult> {
public:
    int32_t GetWorkState() override { return m_nWorkState; }
    const SQxLd3DPosition* Get3DResult(int32_t* pnCount) override
    {
        *pnCount = static_cast<int32_t>(m_vetPoints.size());
        // The data() of an empty vector need not be null, so the empty case answers null
        // explicitly. The count comes from the vector and cannot disagree with it.
        return m_vetPoints.empty() ? nullptr : m_vetPoints.data();
    }

    int32_t m_nWorkState = 1;
    std::vector<SQxLd3DPosition> m_vetPoints{{0, 0, 1.0, 2.0, 3.0}, {1, 0, 4.0, 5.0, 6.0}};
};

// Reports kind 18 (an infrared face-mark tool's results too).
class CInfraredMarkResult final : public CResultBase<IQxDetectInfraredMarkResult> {
public:
    // The kind is a field, so a test can let the same marks be reported under another kind.
    int32_t GetType() override { return m_nType; }
    const SQxCircleMarkPosInfo* Get3DResult(int* pnCount) override
    {
        *pnCount = static_cast<int>(m_vetMarks.size());
        return m_vetMarks.empty() ? nullptr : m_vetMarks.data();
    }
    void SaveToFolder(const char*) override {}

    int32_t m_nType = 18;
    // Two value-initialised marks; a test fills in the members it needs.
    std::vector<SQxCircleMarkPosInfo> m_vetMarks = std::vector<SQxCircleMarkPosInfo>(2);
};

// Objects 0..n-1; an object without a 3D or 2D part answers null for it.
class C3DObjectResult final : public CResultBase<IQxDetect3DObjectResult> {
public:
    // The count is independent of the two arrays. With a count of 2 and one 3D entry, object 1
    // exists but its 3D part is null.
    int32_t GetResultCount() override { return m_nCount; }
    const SQx3DObject3DInfo* Get3DResult(int32_t nIndex) override
    {
        // The index is checked against the array and not against m_nCount, which is what makes a
        // missing part answer null.
        return nIndex >= 0 && static_cast<size_t>(nIndex) < m_vet3D.size() ? &m_vet3D[nIndex] : nullptr;
    }
    const SQx3DObject2DInfo* Get2DResult(int32_t nIndex) override
    {
        return nIndex >= 0 && static_cast<size_t>(nIndex) < m_vet2D.size() ? &m_vet2D[nIndex] : nullptr;
    }

    int32_t m_nCount = 0;
    std::vector<SQx3DObject3DInfo> m_vet3D;
    std::vector<SQx3DObject2DInfo> m_vet2D;
};

// Logistics data with box records the test sets.
class CLogisticsData final : public IQxLogisticsAdditionData {
public:
    explicit CLogisticsData(int nState, bool bFlag = false) : m_nState(nState), m_bFlag(bFlag) {}
    int GetState() override { return m_nState; }
    bool IsBeginOffsetReset() override { return m_bFlag; }
    // The flag only goes from false to true; nothing here clears it again.
    void SetBeginOffsetReset() override { m_bFlag = true; }
    // The offset is dropped, so a test can see that a reset was marked but not which offset was
    // given.
    void SetBeginOffset(double) override {}
    const SQxLogisticsObjInfo* GetBoxRecords(int* pnCount) override
    {
        *pnCount = static_cast<int>(m_vetBoxes.size());
        return m_vetBoxes.empty() ? nullptr : m_vetBoxes.data();
    }

    std::vector<SQxLogisticsObjInfo> m_vetBoxes;

private:
    int m_nState;
    bool m_bFlag;
};

// A laser frame of a logistics head: points of data type 0, a colour image, travel, and the
// addition data it carries (one reference held).
class CLogisticsLaserResult final : public CResultBase<IQxDetectLaserResult> {
public:
    // The constructor adds its own reference, so the creator still has to release the one it
    // holds.
    explicit CLogisticsLaserResult(IQxUnknown* pIData) : m_pIData(pIData) { SafeAddRef(m_pIData); }
    ~CLogisticsLaserResult() override
    {
        SafeRelease(&m_pIData);
        SafeRelease(&m_pIColor);
    }
    int32_t GetType() override { return 0; }
    bool GetAdditionData(IQxUnknown** ppIData) override
    {
        // Without addition data the output is left untouched, so the caller has to go by the
        // return value.
        if (m_pIData == nullptr) {
            return false;
        }
        m_pIData->AddRef();
        *ppIData = m_pIData;
        return true;
    }
    void SetColorSurface(IQxSurface* pIColor)
    {
        // Referenced first and released second, for the same reason as in SetSurfaces.
        SafeAddRef(pIColor);
        SafeRelease(&m_pIColor);
        m_pIColor = pIColor;
    }
    void GetColorSurface(IQxSurface** ppIColor) override
    {
        // There is no return value to tell that no image is set, and the output is then not
        // written. The caller must set its pointer to null beforehand.
        if (m_pIColor != nullptr) {
            m_pIColor->AddRef();
            *ppIColor = m_pIColor;
        }
    }
    const void* Get3DResult(int32_t eDataType, int32_t* pnCount) override
    {
        // Each request is noted in call order, but the same points are returned whatever type is
        // asked for. A test reads the list to see which type its caller wanted.
        m_vetAskedTypes.push_back(eDataType);
        *pnCount = static_cast<int32_t>(m_vetPoints.size());
        return m_vetPoints.empty() ? nullptr : m_vetPoints.data();
    }
    const void* Get2DResult(int32_t, int32_t* pnCount) override
    {
        *pnCount = 0;
        return nullptr;
    }
    int GetStep(double* pdTotal, double* pdStep) override
    {
        *pdTotal = m_dTotal;
        *pdStep = m_dStep;
        return 0;
    }
    uint64_t GetEncoderValue() override { return m_nEncoder; }

    std::vector<SQxLd3DPosition> m_vetPoints;
    std::vector<int32_t> m_vetAskedTypes;
    double m_dTotal = 0.0;
    double m_dStep = 0.0;
    uint64_t m_nEncoder = 0;

private:
    IQxUnknown* m_pIData;
    IQxSurface* m_pIColor = nullptr;
};

// A result that reports a kind but offers none of the kinds' interfaces; it may carry
// addition data (one reference held).
class CKindOnlyResult final : public CResultBase<IQxDetectResult> {
public:
    // Addition data is optional; without it GetAdditionData answers false.
    explicit CKindOnlyResult(int32_t nType, IQxUnknown* pIData = nullptr) : m_nType(nType), m_pIData(pIData)
    {
        SafeAddRef(m_pIData);
    }
    ~CKindOnlyResult() override { SafeRelease(&m_pIData); }
    int32_t GetType() override { return m_nType; }
    bool GetAdditionData(IQxUnknown** ppIData) override
    {
        if (m_pIData == nullptr) {
            return false;
        }
        // This reference belongs to the caller; the object's own one stays until its destructor.
        m_pIData->AddRef();
        *ppIData = m_pIData;
        return true;
    }

private:
    int32_t m_nType;
    IQxUnknown* m_pIData;
};

}  // namespace qxfake
