/*
 * Hands detection results to the host's C callback, one result at a time or, for laser lines,
 * gathered into batches. OnDetectResult picks a handler by the result's type number, while
 * OnLaserResult appends points, notes the frame data of the line that opened the batch and flushes
 * on the last line. Both enter the delivery gate and set the delivery mark before calling out, and
 * hold them over the callback. The settings, the owner and any batch buffers must be in place
 * before results arrive, since the delivery code reads them without a lock.
 */
#include "sdk/trellon_device_sink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "detect/detect_3d_object_result.h"
#include "detect/detect_aggregate_result.h"
#include "detect/detect_circle_result.h"
#include "detect/detect_color_mark_result.h"
#include "detect/detect_div_rebar_result.h"
#include "detect/detect_grains_result.h"
#include "detect/detect_infrared_mark_result.h"
#include "detect/detect_laser_result.h"
#include "head/frames/logistics_addition_data.h"
#include "head/frames/trellon_result_block.h"
#include "kernel/global_setting.h"
#include "kernel/image_convert_utils.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_errors.h"
#include "sdk/delivery_gate.h"
#include "sdk/delivery_mark.h"

namespace {

enum { keLeft = 0, keRight = 1, keCenter = 2 };

// The count both getters agree on.
uint32_t PointCount(int32_t n3D, int32_t n2D)
{
    // One count is handed over for both arrays, so the shorter one sets it: 120 and 118 give 118.
    // A negative count gives 0 instead of turning into a huge unsigned number.
    const int32_t n = std::min(n3D, n2D);
    return n > 0 ? static_cast<uint32_t>(n) : 0u;
}

}  // namespace

CQxTrellonDeviceSink::CQxTrellonDeviceSink(QxLdLaserCallBack pfnLaser, void* pUserData,
                                           const SQxVideoResolution& sCurRes, const SQxVideoResolution& sRGBCurRes,
                                           IQxSurfacePool* pISurfacePool)
    : m_pLaserCB(pfnLaser), m_pUserData(pUserData)
{
    _Common(sCurRes, sRGBCurRes, pISurfacePool);
}

CQxTrellonDeviceSink::CQxTrellonDeviceSink(QxLdLaserExCallBack pfnLaserEx, void* pUserData,
                                           const SQxVideoResolution& sCurRes, const SQxVideoResolution& sRGBCurRes,
                                           IQxSurfacePool* pISurfacePool)
    : m_pLaserExCB(pfnLaserEx), m_pUserData(pUserData)
{
    _Common(sCurRes, sRGBCurRes, pISurfacePool);
}

void CQxTrellonDeviceSink::_Common(const SQxVideoResolution& sCurRes, const SQxVideoResolution& sRGBCurRes,
                                   IQxSurfacePool* pIPool)
{
    // The sink keeps its own reference to the pool, which the destructor gives back; image
    // conversion needs the pool for as long as results arrive.
    SafeAddRef(pIPool);
    m_pISurfacePool = pIPool;
    m_sCurRes = sCurRes;
    m_sRGBCurRes = sRGBCurRes;
}

void CQxTrellonDeviceSink::SetOwner(const void* hDevice, int eDetectType)
{
    m_hOwner = hDevice;
    m_eOwnerType = eDetectType;
    m_pGate = CQxDeliveryGate::Open(hDevice, eDetectType);
}

CQxTrellonDeviceSink::~CQxTrellonDeviceSink()
{
    // A batch that was begun but never flushed still holds its surfaces. They are released before
    // the pool that was passed to their conversion.
    for (IQxSurface*& p : m_pIBatchSurface) {
        SafeRelease(&p);
    }
    _FreeBuffers();
    SafeRelease(&m_pISurfacePool);
}

// The two tables are indexed by the data type, so type 0 gives 32 and 20 bytes and type 1 gives 12
// and 16. For a type outside 0 to 6 the outputs stay untouched, so callers must test the return
// value.
bool CQxTrellonDeviceSink::RecordSizes(int32_t eType, uint32_t* pn3D, uint32_t* pn2D)
{
    static constexpr uint32_t k3D[7] = {32, 12, 16, 16, 16, 32, 32};
    static constexpr uint32_t k2D[7] = {20, 16, 16, 16, 16, 16, 16};
    if (eType < 0 || eType > 6) {
        return false;
    }
    *pn3D = k3D[eType];
    *pn2D = k2D[eType];
    return true;
}

void CQxTrellonDeviceSink::_FreeBuffers()
{
    m_p3DBuffer.reset();
    m_p2DBuffer.reset();
    m_nCapacity = 0;
    m_n3DUsed = 0;
    m_n2DUsed = 0;
}

int CQxTrellonDeviceSink::InitResultBuffer(uint32_t nLines, uint32_t nPointsPerLine, int32_t eType)
{
    _FreeBuffers();
    // The type is stored before any early return because the frame by frame path also asks the
    // result for its points by this type, and that path needs no buffers.
    m_eResultDataType = eType;
    if (nLines <= 1) {
        return 0;
    }
    uint32_t n3D = 0;
    uint32_t n2D = 0;
    if (!RecordSizes(eType, &n3D, &n2D)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxTrellonDeviceSink: no batch buffers for result data type %d", eType);
        return 0;
    }
    // The capacity is counted in records: 2 lines of 100 points give 300 rows each and 600
    // records, which for type 0 is 19200 bytes of 3D and 12000 bytes of 2D data.
    const auto nRows = static_cast<uint64_t>(std::lround(static_cast<float>(nPointsPerLine) * 3.0f));
    // The product of two large 32-bit inputs, the factor 3 and the record size can pass 64 bits,
    // so it is formed in 128 bits and checked before the capacity is computed in size_t.
    const unsigned __int128 nBytes3D = static_cast<unsigned __int128>(nLines) * nRows * n3D;
    if (nBytes3D > 0x7FFFFFFFFFFFull) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTrellonDeviceSink: %u lines of %u points cannot be buffered",
                             nLines, nPointsPerLine);
        return QXLD_E_POOL;
    }
    const size_t nCapacity = static_cast<size_t>(nLines) * static_cast<size_t>(nRows);
    // The nothrow form turns a failed allocation into a null pointer, which is reported below as
    // QXLD_E_POOL instead of an exception. If only one buffer could be had, it is freed again, so
    // the sink has both or none.
    m_p3DBuffer.reset(new (std::nothrow) uint8_t[std::max<size_t>(nCapacity * n3D, 1)]);
    m_p2DBuffer.reset(new (std::nothrow) uint8_t[std::max<size_t>(nCapacity * n2D, 1)]);
    if (!m_p3DBuffer || !m_p2DBuffer) {
        _FreeBuffers();
        return QXLD_E_POOL;
    }
    m_nCapacity = nCapacity;
    m_nElementSize3D = n3D;
    m_nElementSize2D = n2D;
    return 0;
}

bool CQxTrellonDeviceSink::_PrepareImage(IQxSurface** ppISurface, const SQxVideoResolution* pTarget,
                                         SQxLdImageData* pImage)
{
    if (*ppISurface == nullptr) {
        return false;
    }
    IQxSurface* pIConverted = nullptr;
    if (QxImageConvertUtils::ConvertImage(QxGlobalSetting::GetSetting()->eOutputImageType, m_pISurfacePool,
                                          *ppISurface, pTarget, &pIConverted)) {
        // The converted surface takes the place of the source in the caller's variable and the
        // source reference is dropped here. The caller therefore has exactly one reference to
        // release, whether or not a conversion took place.
        SafeRelease(ppISurface);
        *ppISurface = pIConverted;
    }
    return QxImageConvertUtils::Surface2LdImage(*ppISurface, pImage) == 0;
}

void CQxTrellonDeviceSink::OnDetectResult(IQxDetectResult* pIResult)
{
    if (pIResult == nullptr) {
        return;
    }
    // The pass lives until this method returns, so the gate counts the delivery for as long as the
    // host's callback may run. Once the gate refuses entry, the result is dropped unseen.
    const CQxDeliveryGate::CPass pass(m_pGate.get());
    if (!pass) {
        return;
    }
    const CQxDeliveryMark mark(m_hOwner, m_eOwnerType);
    // A result of the wrong interface reaches its handler as null.
    switch (pIResult->GetType()) {
    // A laser result carrying logistics data goes to the logistics handler alone. With other
    // additional data, or none, it is delivered as an ordinary laser frame.
    case 0: {
        auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(pIResult);
        QxRef<IQxUnknown> addition;
        if (pIResult->GetAdditionData(addition.Out())) {
            if (auto* pIData = dynamic_cast<IQxLogisticsAdditionData*>(addition.Get())) {
                _OnLogistics(pILaser, pIData);
                return;
            }
        }
        _OnLaserFrame(pILaser);
        return;
    }
    case 11:
        _On3DObject(dynamic_cast<IQxDetect3DObjectResult*>(pIResult));
        return;
    case 12:
        _OnCircle(dynamic_cast<IQxDetectCircleResult*>(pIResult));
        return;
    case 13:
        _OnColorMark(dynamic_cast<IQxDetectColorMarkResult*>(pIResult));
        return;
    case 14:
        _OnGrains(dynamic_cast<IQxDetectGrainsResult*>(pIResult));
        return;
    case 16:
        _OnAggregate(dynamic_cast<IQxDetectAggregateResult*>(pIResult));
        return;
    case 18:
    case 19:
        _OnCircleMark(dynamic_cast<IQxDetectInfraredMarkResult*>(pIResult));
        return;
    case 23:
        _OnDivRebar(dynamic_cast<IQxDetectDivRebarResult*>(pIResult));
        return;
    default:
        return;
    }
}

void CQxTrellonDeviceSink::_OnLaserFrame(IQxDetectLaserResult* pIResult)
{
    if ((m_pLaserCB == nullptr && m_pLaserExCB == nullptr) || pIResult == nullptr) {
        return;
    }
    int32_t n3D = 0;
    int32_t n2D = 0;
    const void* p3D = pIResult->Get3DResult(m_eResultDataType, &n3D);
    const void* p2D = pIResult->Get2DResult(m_eResultDataType, &n2D);
    const uint32_t nCount = PointCount(n3D, n2D);
    if (!m_bEmptyResult && nCount == 0) {
        return;
    }
    // With bOutputROIPic set no target size is passed to the conversion; otherwise left and right
    // are prepared at m_sCurRes and the colour image at m_sRGBCurRes.
    const bool bOwnSize = QxGlobalSetting::GetSetting()->bOutputROIPic != 0;
    IQxSurface* pISurface[3] = {};
    SQxLdImageData sImage[3] = {};
    SQxLdImageData* pImage[3] = {};
    if (pIResult->GetLRSurface(&pISurface[keLeft], &pISurface[keRight])) {
        for (int i : {keLeft, keRight}) {
            pImage[i] = _PrepareImage(&pISurface[i], bOwnSize ? nullptr : &m_sCurRes, &sImage[i]) ? &sImage[i] : nullptr;
        }
    }
    pIResult->GetColorSurface(&pISurface[keCenter]);
    pImage[keCenter] =
        _PrepareImage(&pISurface[keCenter], bOwnSize ? nullptr : &m_sRGBCurRes, &sImage[keCenter]) ? &sImage[keCenter]
                                                                                                   : nullptr;
    double dTotleStep = 0.0;
    double dStep = 0.0;
    pIResult->GetStep(&dTotleStep, &dStep);
    if (m_pLaserCB != nullptr) {
        m_pLaserCB(static_cast<const SQxLd3DPosition*>(p3D), static_cast<const SQxLd2DPosition*>(p2D), nCount,
                   pIResult->GetTimeStamp(), dTotleStep, dStep, pImage[keLeft], pImage[keRight], m_pUserData);
    } else {
        bool bValid = false;
        SQxLdLaserLineDataEx sLine{};
        sLine.p3DPoints = p3D;
        sLine.p2DPoints = p2D;
        sLine.nPointCnt = nCount;
        sLine.dTotleStep = dTotleStep;
        sLine.dStep = dStep;
        sLine.nFrameIndex = pIResult->GetFrameIndex();
        sLine.nTimeStamp = pIResult->GetTimeStamp();
        sLine.nEncoderValue = static_cast<uint32_t>(pIResult->GetEncoderValue());
        sLine.fSwingAngle = pIResult->GetSwingAngle(&bValid);
        sLine.bSwingTurn = pIResult->IsSwingTurn();
        if (m_bResultFormat) {
            SQxLdLaserTearDataEx sTear{};
            // The bytes before nFirstValue are taken over from the line record, so both structures
            // must begin with the same fields in the same layout. A change to the leading fields
            // of one has to be made in the other too.
            std::memcpy(&sTear, &sLine, offsetof(SQxLdLaserTearDataEx, nFirstValue));
            if (auto* pITear = dynamic_cast<IQxSEResultIntreface*>(pIResult)) {
                int nFirst = 0;
                int nSecond = 0;
                sTear.nFirstValue = pITear->GetPartPointCount(true);
                sTear.nSecondValue = pITear->GetPartPointCount(false);
                sTear.pFirstData = pITear->GetTearList(true, &nFirst);
                sTear.pSecondData = pITear->GetTearList(false, &nSecond);
                // The list lengths come back signed, so a negative one is raised to 0 before the
                // cast; -1 would otherwise become 4294967295. If the result lacks the tear
                // interface, all tear fields stay zero.
                sTear.nFirstCount = static_cast<uint32_t>(std::max(nFirst, 0));
                sTear.nSecondCount = static_cast<uint32_t>(std::max(nSecond, 0));
            }
            m_pLaserExCB(m_eResultDataType, &sTear, m_pUserData);
        } else {
            sLine.pLeftImage = pImage[keLeft];
            sLine.pRightImage = pImage[keRight];
            sLine.pCenterImage = pImage[keCenter];
            sLine.pIResult = pIResult;
            m_pLaserExCB(m_eResultDataType, &sLine, m_pUserData);
        }
    }
    // The image records were filled from these surfaces, so the references are held until the
    // callback has returned.
    for (IQxSurface*& p : pISurface) {
        SafeRelease(&p);
    }
}

void CQxTrellonDeviceSink::OnLaserResult(IQxDetectLaserResult* pIResult, bool bLast)
{
    if (m_pLaserCB == nullptr && m_pLaserExCB == nullptr) {
        return;
    }
    const CQxDeliveryGate::CPass pass(m_pGate.get());
    if (!pass) {
        return;
    }
    const CQxDeliveryMark mark(m_hOwner, m_eOwnerType);
    // A null result adds nothing, but together with bLast it still flushes the lines gathered so
    // far.
    if (pIResult != nullptr) {
        int32_t n3D = 0;
        int32_t n2D = 0;
        const void* p3D = pIResult->Get3DResult(m_eResultDataType, &n3D);
        const void* p2D = pIResult->Get2DResult(m_eResultDataType, &n2D);
        const uint32_t nCount = PointCount(n3D, n2D);
        if (!m_bEmptyResult && nCount == 0) {
            return;
        }
        // Appending comes before the batch is opened, because _AppendBatch may flush the previous
        // batch and set m_bFirstLine again. In the other order, the new line's frame data and
        // images would be lost with the old batch.
        if (nCount > 0) {
            _AppendBatch(pIResult, p3D, p2D, nCount);
        }
        if (m_bFirstLine) {
            _StartBatch(pIResult);
        }
    }
    if (bLast) {
        _FlushBatch();
    }
}

void CQxTrellonDeviceSink::_AppendBatch(IQxDetectLaserResult* pIResult, const void* p3D, const void* p2D,
                                        uint32_t nCount)
{
    uint32_t n3D = 0;
    uint32_t n2D = 0;
    if (!m_p3DBuffer || !RecordSizes(m_eResultDataType, &n3D, &n2D) || p3D == nullptr || p2D == nullptr) {
        if (!m_bDropLogged) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                 "CQxTrellonDeviceSink: no batch buffers for data type %d; %u points of frame %llu "
                                 "dropped (logged once per batch)",
                                 m_eResultDataType, nCount, static_cast<unsigned long long>(pIResult->GetFrameIndex()));
            m_bDropLogged = true;
        }
        return;
    }
    // The byte sizes use the record sizes the buffers were made for, while the room is divided by
    // those of the current type. A later SetResultDataType therefore cannot make the copies run
    // past either buffer.
    const size_t nBytes3D = m_nCapacity * m_nElementSize3D;
    const size_t nBytes2D = m_nCapacity * m_nElementSize2D;
    auto fnRoom = [&] { return std::min((nBytes3D - m_n3DUsed) / n3D, (nBytes2D - m_n2DUsed) / n2D); };
    // With room for 600 records, 590 gathered and a line of 20 points, the 590 are handed over and
    // the 20 start a new batch. An empty batch is not flushed, as that would free no room; the
    // line is cut to fit instead.
    if (fnRoom() < nCount && m_nBatchCount > 0) {
        // The line does not fit behind the lines gathered so far: hand those over first.
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo,
                             "CQxTrellonDeviceSink: batch full at frame %llu; %u points handed over early",
                             static_cast<unsigned long long>(pIResult->GetFrameIndex()), m_nBatchCount);
        _FlushBatch();
    }
    // The room is worked out afresh here, since a flush just above has set both used counts back
    // to 0.
    const size_t nFit = std::min<size_t>(nCount, fnRoom());
    if (nFit < nCount) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxTrellonDeviceSink: line of frame %llu has %u points, the batch buffers hold %zu; "
                             "%zu dropped",
                             static_cast<unsigned long long>(pIResult->GetFrameIndex()), nCount, nFit, nCount - nFit);
    }
    std::memcpy(m_p3DBuffer.get() + m_n3DUsed, p3D, nFit * n3D);
    std::memcpy(m_p2DBuffer.get() + m_n2DUsed, p2D, nFit * n2D);
    m_n3DUsed += nFit * n3D;
    m_n2DUsed += nFit * n2D;
    m_nBatchCount += static_cast<uint32_t>(nFit);
}

void CQxTrellonDeviceSink::_StartBatch(IQxDetectLaserResult* pIResult)
{
    // The frame index, time stamp, encoder value, steps, swing data and images of a batch all come
    // from the line that opened it; later lines add only points.
    m_bFirstLine = false;
    for (IQxSurface*& p : m_pIBatchSurface) {
        SafeRelease(&p);
    }
    std::memset(m_sBatchImage, 0, sizeof(m_sBatchImage));
    pIResult->GetLRSurface(&m_pIBatchSurface[keLeft], &m_pIBatchSurface[keRight]);
    pIResult->GetColorSurface(&m_pIBatchSurface[keCenter]);
    for (int i = 0; i < 3; ++i) {
        // _FlushBatch tells a usable image by its surface pointer. A surface whose record could
        // not be filled is therefore released and nulled, so that the host gets a null image
        // instead of an empty record.
        if (m_pIBatchSurface[i] != nullptr && !_PrepareImage(&m_pIBatchSurface[i], &m_sCurRes, &m_sBatchImage[i])) {
            SafeRelease(&m_pIBatchSurface[i]);
        }
    }
    pIResult->GetStep(&m_dTotleStep, &m_dStep);
    m_nFrameIndex = pIResult->GetFrameIndex();
    m_nTimeStamp = pIResult->GetTimeStamp();
    m_nEncoderValue = static_cast<uint32_t>(pIResult->GetEncoderValue());
    m_bSwingTurn = pIResult->IsSwingTurn();
    bool bValid = false;
    m_fSwingAngle = pIResult->GetSwingAngle(&bValid);
}

void CQxTrellonDeviceSink::_FlushBatch()
{
    // With empty results enabled the host is called even for a batch without points, with a count
    // of 0; otherwise such a batch is only reset.
    if (m_bEmptyResult || m_nBatchCount > 0) {
        const void* p3D = m_p3DBuffer ? m_p3DBuffer.get() : nullptr;
        const void* p2D = m_p2DBuffer ? m_p2DBuffer.get() : nullptr;
        SQxLdImageData* pImage[3] = {};
        for (int i = 0; i < 3; ++i) {
            pImage[i] = m_pIBatchSurface[i] != nullptr ? &m_sBatchImage[i] : nullptr;
        }
        if (m_pLaserCB != nullptr) {
            m_pLaserCB(static_cast<const SQxLd3DPosition*>(p3D), static_cast<const SQxLd2DPosition*>(p2D),
                       m_nBatchCount, m_nTimeStamp, m_dTotleStep, m_dStep, pImage[keLeft], pImage[keRight],
                       m_pUserData);
        } else {
            // The pIResult field stays null here, unlike in a single frame, because a batch can
            // span several results.
            SQxLdLaserLineDataEx sLine{};
            sLine.p3DPoints = p3D;
            sLine.p2DPoints = p2D;
            sLine.nPointCnt = m_nBatchCount;
            sLine.dTotleStep = m_dTotleStep;
            sLine.dStep = m_dStep;
            sLine.nFrameIndex = m_nFrameIndex;
            sLine.nTimeStamp = m_nTimeStamp;
            sLine.nEncoderValue = m_nEncoderValue;
            sLine.fSwingAngle = m_fSwingAngle;
            sLine.bSwingTurn = m_bSwingTurn;
            sLine.pLeftImage = pImage[keLeft];
            sLine.pRightImage = pImage[keRight];
            sLine.pCenterImage = pImage[keCenter];
            m_pLaserExCB(m_eResultDataType, &sLine, m_pUserData);
        }
    }
    // The reset comes after the callback, since the host was given pointers into the buffers and
    // image records. The buffers are kept and the next batch overwrites them from the start, so
    // those pointers do not stay good beyond the callback.
    m_bFirstLine = true;
    m_bDropLogged = false;
    m_nBatchCount = 0;
    m_n3DUsed = 0;
    m_n2DUsed = 0;
    for (IQxSurface*& p : m_pIBatchSurface) {
        SafeRelease(&p);
    }
    std::memset(m_sBatchImage, 0, sizeof(m_sBatchImage));
}
