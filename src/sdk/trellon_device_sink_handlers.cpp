// Result handlers of the tools other than the laser line. Records and images built here live
// on the handler's stack (the 3D-object copies on the C heap) and end with the call; arrays
// taken from a result belong to the result.
#include <algorithm>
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
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "sdk/object_records.h"
#include "sdk/trellon_device_sink.h"

namespace {

// Index the paired arrays of surfaces, images and image pointers alike, so element 1 of all three
// belongs to the right side.
enum { keLeft = 0, keRight = 1 };

// Turns a signed count from a result into the unsigned one the callbacks take. A plain cast would
// make -1 into 4294967295 records; here -1 gives 0 and 5 stays 5.
uint32_t Count(int32_t n) { return n > 0 ? static_cast<uint32_t>(n) : 0u; }

}  // namespace

// Each use defines one constructor, which stores the user data and a single callback and leaves
// the rest to _Common. Overload resolution picks the constructor by the callback's type alone, so
// two tools cannot share one function type.
#define QX_SINK_CONSTRUCTOR(CallBackType, Member)                                                                  \
    CQxTrellonDeviceSink::CQxTrellonDeviceSink(CallBackType pfn, void* pUserData, const SQxVideoResolution& sCurRes, \
                                               const SQxVideoResolution& sRGBCurRes, IQxSurfacePool* pISurfacePool)  \
        : m_pUserData(pUserData), Member(pfn)                                                                      \
    {                                                                                                              \
        _Common(sCurRes, sRGBCurRes, pISurfacePool);                                                               \
    }

QX_SINK_CONSTRUCTOR(QxLd3DObjectCallBack, m_p3DObjectCB)
QX_SINK_CONSTRUCTOR(QxLdColorMarkCallBack, m_pColorMarkCB)
QX_SINK_CONSTRUCTOR(QxLdGrainsCallBack, m_pGrainsCB)
QX_SINK_CONSTRUCTOR(QxLdAggregateCallBack, m_pAggregateCB)
QX_SINK_CONSTRUCTOR(QxLdCircleMarkCallBack, m_pCircleMarkCB)
QX_SINK_CONSTRUCTOR(QxLdCircleCallBack, m_pCircleCB)
QX_SINK_CONSTRUCTOR(QxLdLogisticsCallBack, m_pLogisticsCB)
QX_SINK_CONSTRUCTOR(QxLdDivRebarCallBack, m_pDivRebarCB)

#undef QX_SINK_CONSTRUCTOR

void CQxTrellonDeviceSink::_PrepareLeftRight(IQxDetectResult* pIResult, IQxSurface* pISurface[2],
                                             SQxLdImageData sImage[2], SQxLdImageData* pImage[2])
{
    // The surfaces that came back count, whatever the answer says.
    pIResult->GetLRSurface(&pISurface[keLeft], &pISurface[keRight]);
    // A side whose image cannot be prepared keeps a null pImage entry, and the host gets null for
    // it. The other pointers aim into the caller's sImage array, which therefore has to live until
    // the callback returns.
    for (int i : {keLeft, keRight}) {
        pImage[i] = _PrepareImage(&pISurface[i], &m_sCurRes, &sImage[i]) ? &sImage[i] : nullptr;
    }
}

// Makes one callback per frame. nDataFlag tells the host which optional parts are filled; parts
// that are absent keep the zeros sData starts with.
void CQxTrellonDeviceSink::_OnLogistics(IQxDetectLaserResult* pIResult, IQxLogisticsAdditionData* pIData)
{
    if (pIResult == nullptr || pIData == nullptr || m_pLogisticsCB == nullptr) {
        return;
    }
    const int nState = pIData->GetState();
    SQxLdLogisticsResultData sData{};
    sData.bAdditionFlag = pIData->IsBeginOffsetReset();
    if (nState == keLogisticsState_First) {
        // The state is -1 between parcels and 1 inside one. From -1, the sequence First, First,
        // Last logs once, raises the count by 2 and ends at -1 again.
        if (m_nLogisticsObjState == -1) {
            m_nLogisticsObjState = 1;
        } else {
            // A parcel began before the previous one ended; its frames still go out.
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Error Logistics Obj %d", m_nLogisticsObjCount);
        }
        // Raised on each First, a late one included, so the log line above still shows the number
        // of the parcel that did not end.
        ++m_nLogisticsObjCount;
    } else if (nState == keLogisticsState_Last) {
        m_nLogisticsObjState = -1;
    }

    IQxSurface* pIColor = nullptr;
    SQxLdImageData sImage{};
    pIResult->GetColorSurface(&pIColor);
    if (pIColor != nullptr) {
        // The tag is that of the surface the result handed out, taken before _PrepareImage
        // receives the pointer by address.
        const uint32_t nTag = pIColor->GetTag(0);
        if (_PrepareImage(&pIColor, &m_sRGBCurRes, &sImage)) {
            sData.nDataFlag |= QXLD_LOGISTICS_HAS_IMAGE;
            sData.pImage = &sImage;
            sData.nImageTag = nTag;
        }
    }

    int32_t nPoints = 0;
    const void* pPoints = pIResult->Get3DResult(keResultDataType_Position, &nPoints);
    // Time stamp and encoder value travel with the points: a frame without points leaves both at
    // 0, even if it has an image.
    if (nPoints > 0 && pPoints != nullptr) {
        sData.nDataFlag |= QXLD_LOGISTICS_HAS_POINTS;
        sData.p3DPositions = static_cast<const SQxLd3DPosition*>(pPoints);
        sData.n3DPositionCnt = nPoints;
        sData.nTimeStamp = pIResult->GetTimeStamp();
        sData.nEncoderValue = static_cast<uint32_t>(pIResult->GetEncoderValue());
    }
    // Only the total step goes to the host; the single step is fetched because the getter returns
    // both, and is then dropped.
    double dStep = 0.0;
    pIResult->GetStep(&sData.dTotleStep, &dStep);

    // The flag marks the end of the parcel's data and is set even when no box was found. The host
    // then sees a count of 0, which is also forced when the record pointer is null.
    if (nState == keLogisticsState_Last) {
        int32_t nObjects = 0;
        sData.nDataFlag |= QXLD_LOGISTICS_HAS_OBJECTS;
        sData.pObjects = pIData->GetBoxRecords(&nObjects);
        sData.nObjCount = sData.pObjects != nullptr ? std::max(nObjects, 0) : 0;
    }
    m_pLogisticsCB(nState, &sData, m_pUserData);
    // Released only after the callback, since sData.pImage may still refer to this surface while
    // the host reads it.
    SafeRelease(&pIColor);
}

// Copies each object into host records, calls back once with both arrays, then frees what the
// copies hold. Entry i of the 3D array and entry i of the 2D array describe the same object.
void CQxTrellonDeviceSink::_On3DObject(IQxDetect3DObjectResult* pIResult)
{
    if (pIResult == nullptr || m_p3DObjectCB == nullptr) {
        return;
    }
    const uint32_t nCount = Count(pIResult->GetResultCount());
    // Built as the result getters build theirs; an object that cannot be copied goes out empty.
    std::vector<SQxLd3DObjectResult> vet3D(nCount);
    std::vector<SQxLd2DObjectResult> vet2D(nCount);
    for (uint32_t i = 0; i < nCount; ++i) {
        // The 3D and 2D parts are fetched independently, so an object may have one and lack the
        // other; the missing one keeps its index as a zeroed record.
        if (const SQx3DObject3DInfo* p3D = pIResult->Get3DResult(static_cast<int32_t>(i))) {
            QxFill3DObjectRecord(*p3D, &vet3D[i]);
        }
        if (const SQx3DObject2DInfo* p2D = pIResult->Get2DResult(static_cast<int32_t>(i))) {
            QxFill2DObjectRecord(*p2D, &vet2D[i]);
        }
    }
    // No objects means null arrays and a count of 0, and the callback is still made.
    m_p3DObjectCB(nCount > 0 ? vet3D.data() : nullptr, nCount > 0 ? vet2D.data() : nullptr, nCount, m_pUserData);
    // Must follow the callback, which reads these copies. Records that no getter filled pass
    // through here too, still zeroed.
    for (uint32_t i = 0; i < nCount; ++i) {
        QxFree3DObjectRecord(&vet3D[i]);
        QxFree2DObjectRecord(&vet2D[i]);
    }
}

void CQxTrellonDeviceSink::_OnCircle(IQxDetectCircleResult* pIResult)
{
    if (pIResult == nullptr || m_pCircleCB == nullptr) {
        return;
    }
    IQxSurface* pISurface[2] = {};
    SQxLdImageData sImage[2] = {};
    SQxLdImageData* pImage[2] = {};
    _PrepareLeftRight(pIResult, pISurface, sImage, pImage);
    // Each count is clamped before the smaller is taken: 3 and 2 records give 2, while -1 and 2
    // give 0.
    int32_t n3D = 0;
    int32_t n2D = 0;
    const SQxLd3DCircleObjectResult* p3D = pIResult->Get3DResult(&n3D);
    const SQxLd2DCircleObjectResult* p2D = pIResult->Get2DResult(&n2D);
    // Both arrays are read with the one count.
    m_pCircleCB(p3D, p2D, std::min(Count(n3D), Count(n2D)), pImage[keLeft], pImage[keRight], m_pUserData);
    // Releases both sides, including one whose image could not be prepared: its pImage is null,
    // but the surface may still be held.
    for (IQxSurface*& p : pISurface) {
        SafeRelease(&p);
    }
}

// Takes its images the same way as _OnCircle. The mark array is passed on as the result gave it,
// so the host has to go by the count and not by the pointer.
void CQxTrellonDeviceSink::_OnColorMark(IQxDetectColorMarkResult* pIResult)
{
    if (pIResult == nullptr || m_pColorMarkCB == nullptr) {
        return;
    }
    IQxSurface* pISurface[2] = {};
    SQxLdImageData sImage[2] = {};
    SQxLdImageData* pImage[2] = {};
    _PrepareLeftRight(pIResult, pISurface, sImage, pImage);
    int32_t nCount = 0;
    const SQxLdColorMarkResult* pMarks = pIResult->GetColorMarkResult(&nCount);
    m_pColorMarkCB(pMarks, Count(nCount), pImage[keLeft], pImage[keRight], m_pUserData);
    for (IQxSurface*& p : pISurface) {
        SafeRelease(&p);
    }
}

// The host receives the address of one record that holds the pointer and the count together. The
// count is signed there, and Count keeps it from being negative.
void CQxTrellonDeviceSink::_OnDivRebar(IQxDetectDivRebarResult* pIResult)
{
    if (pIResult == nullptr || m_pDivRebarCB == nullptr) {
        return;
    }
    SQxLdDivRebarBlockData sBlock{};
    int32_t nCount = 0;
    sBlock.pBlockData = pIResult->GetBlockData(&nCount);
    sBlock.nBlockCount = static_cast<int32_t>(Count(nCount));
    m_pDivRebarCB(&sBlock, m_pUserData);
}

void CQxTrellonDeviceSink::_OnGrains(IQxDetectGrainsResult* pIResult)
{
    if (pIResult == nullptr || m_pGrainsCB == nullptr) {
        return;
    }
    SQxLdResultList sLaser{};
    SQxLdResultList sProc{};
    SQxLdResultList sGrains{};
    // Each list is paired with the getter that fills it, so all three get the same clamping. The
    // braces deduce a single pair type, which requires the three getters to share one signature.
    for (auto [pList, pfnGet] : {std::pair{&sProc, &IQxDetectGrainsResult::GetProcLaserResult},
                                 std::pair{&sLaser, &IQxDetectGrainsResult::GetLaserResult},
                                 std::pair{&sGrains, &IQxDetectGrainsResult::GetGrainsResult}}) {
        int32_t nCount = 0;
        pList->pData = (pIResult->*pfnGet)(&nCount);
        pList->nCount = static_cast<int32_t>(Count(nCount));
    }
    // The argument order differs from the fetch order: laser, processed laser, work state, grains.
    // The first two have the same type, so swapping them would compile unnoticed.
    m_pGrainsCB(&sLaser, &sProc, pIResult->GetWorkState(), &sGrains, m_pUserData);
}

// A result without points is still passed on with a count of 0, because the work state alone can
// be what the host needs.
void CQxTrellonDeviceSink::_OnAggregate(IQxDetectAggregateResult* pIResult)
{
    if (pIResult == nullptr || m_pAggregateCB == nullptr) {
        return;
    }
    int32_t nCount = 0;
    const SQxLd3DPosition* pPoints = pIResult->Get3DResult(&nCount);
    m_pAggregateCB(pIResult->GetWorkState(), pPoints, Count(nCount), m_pUserData);
}

// An empty result also reaches the host, as a count of 0.
void CQxTrellonDeviceSink::_OnCircleMark(IQxDetectInfraredMarkResult* pIResult)
{
    if (pIResult == nullptr || m_pCircleMarkCB == nullptr) {
        return;
    }
    int nCount = 0;
    const SQxCircleMarkPosInfo* pMarks = pIResult->Get3DResult(&nCount);
    m_pCircleMarkCB(pMarks, Count(nCount), m_pUserData);
}
