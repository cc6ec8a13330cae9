// A laser result made on the host from the laser-scan module's object list: one 3D and one
// 2D record per kept point, with the frame's images and time stamp.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_laser_result.h"
#include "qxld/qxld_types.h"

struct SQxLaserResultAfterProcParam;

class CQxTrellonDetectLaserAlgoResult final : public IQxDetectLaserResult {
public:
    CQxTrellonDetectLaserAlgoResult() = default;
    ~CQxTrellonDetectLaserAlgoResult() override;

    // Byte offsets of the module's object list.
    static constexpr size_t kObjectFirstNode = 584;
    static constexpr size_t kObjectNext = 592;
    static constexpr size_t kNodeLeftCol = 8;
    static constexpr size_t kNodeLeftRow = 16;
    static constexpr size_t kNodeRightCol = 32;
    static constexpr size_t kNodeRightRow = 40;
    static constexpr size_t kNodeX = 56;
    static constexpr size_t kNodeY = 64;
    static constexpr size_t kNodeZ = 72;
    static constexpr size_t kNodeNext = 104;

    // Takes the points of the list in list order (objects, then each object's nodes), after
    // processing them with pParam when given; keeps the surfaces with a reference each.
    void Fill(const void* pObjectList, IQxSurface* pILeft, IQxSurface* pIRight, uint64_t nTimeStamp,
              const SQxLaserResultAfterProcParam* pParam);

    void Reset() override;
    int32_t GetType() override { return 0; }
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override;
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }
    const void* Get3DResult(int32_t eDataType, int32_t* pnCount) override;
    const void* Get2DResult(int32_t eDataType, int32_t* pnCount) override;
    int GetStep(double* pdTotal, double* pdStep) override;

private:
    void _ReleaseSurfaces();

    std::vector<SQxLd2DPosition> m_vet2D;
    std::vector<SQxLd3DPosition> m_vet3D;
    int32_t m_nCount = 0;
    uint64_t m_nTimeStamp = 0;
    IQxSurface* m_pILeft = nullptr;
    IQxSurface* m_pIRight = nullptr;
    double m_dXOffset = 0.0;
    double m_dStep = 0.0;
};
