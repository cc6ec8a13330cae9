// The SDK's result sink: turns a tool's results into the public records and calls the host's
// C callback. One sink serves one tool and one callback, chosen by the constructor.
//
// Laser lines reach the host one per frame (OnDetectResult) or gathered into batches in the
// sink's own buffers (OnLaserResult, after InitResultBuffer). A batch never grows past its
// buffers: a line that does not fit flushes the batch gathered so far first, and the part of a
// single line larger than the whole buffer is dropped with a log line; without buffers no point
// is copied.
//
// The other tools' results go to handlers of their own (trellon_device_sink_handlers.cpp):
// each reads its result, prepares the images at sCurRes (left, right) or sRGBCurRes (colour)
// and calls its callback; a result of another interface or a sink without that callback
// makes it do nothing.
//
// While a result is handed on, the delivering thread carries the sink's owner (the handle and
// tool kind) as its delivery mark (delivery_mark.h): the exports that cannot run inside the
// host's callback refuse there.
//
// Thread safety: called on the tool's delivering thread only; the settings are made by the
// start export before the tool starts. Holds no lock over a callback; its gate counts it.
#pragma once

#include <cstdint>
#include <memory>

#include "detect/eye_device_sink.h"
#include "qxld/qxld_laser.h"
#include "qxld/qxld_results.h"
#include "qxld/qxld_types.h"

class CQxDeliveryGate;
class IQxSurface;
class IQxSurfacePool;
class IQxLogisticsAdditionData;
class IQxDetect3DObjectResult;
class IQxDetectAggregateResult;
class IQxDetectCircleResult;
class IQxDetectColorMarkResult;
class IQxDetectDivRebarResult;
class IQxDetectGrainsResult;
class IQxDetectInfraredMarkResult;

class CQxTrellonDeviceSink final : public IQxEyeDeviceSink {
public:
    CQxTrellonDeviceSink(QxLdLaserCallBack pfnLaser, void* pUserData, const SQxVideoResolution& sCurRes,
                         const SQxVideoResolution& sRGBCurRes, IQxSurfacePool* pISurfacePool);
    CQxTrellonDeviceSink(QxLdLaserExCallBack pfnLaserEx, void* pUserData, const SQxVideoResolution& sCurRes,
                         const SQxVideoResolution& sRGBCurRes, IQxSurfacePool* pISurfacePool);
    // Sinks of the other tools.
    CQxTrellonDeviceSink(QxLd3DObjectCallBack pfn, void* pUserData, const SQxVideoResolution& sCurRes,
                         const SQxVideoResolution& sRGBCurRes, IQxSurfacePool* pISurfacePool);
    CQxTrellonDeviceSink(QxLdColorMarkCallBack pfn, void* pUserData, const SQxVideoResolution& sCurRes,
                         const SQxVideoResolution& sRGBCurRes, IQxSurfacePool* pISurfacePool);
    CQxTrellonDeviceSink(QxLdGrainsCallBack pfn, void* pUserData, const SQxVideoResolution& sCurRes,
                         const SQxVideoResolution& sRGBCurRes, IQxSurfacePool* pISurfacePool);
    CQxTrellonDeviceSink(QxLdAggregateCallBack pfn, void* pUserData, const SQxVideoResolution& sCurRes,
                         const SQxVideoResolution& sRGBCurRes, IQxSurfacePool* pISurfacePool);
    CQxTrellonDeviceSink(QxLdCircleMarkCallBack pfn, void* pUserData, const SQxVideoResolution& sCurRes,
                         const SQxVideoResolution& sRGBCurRes, IQxSurfacePool* pISurfacePool);
    CQxTrellonDeviceSink(QxLdCircleCallBack pfn, void* pUserData, const SQxVideoResolution& sCurRes,
                         const SQxVideoResolution& sRGBCurRes, IQxSurfacePool* pISurfacePool);
    CQxTrellonDeviceSink(QxLdLogisticsCallBack pfn, void* pUserData, const SQxVideoResolution& sCurRes,
                         const SQxVideoResolution& sRGBCurRes, IQxSurfacePool* pISurfacePool);
    CQxTrellonDeviceSink(QxLdDivRebarCallBack pfn, void* pUserData, const SQxVideoResolution& sCurRes,
                         const SQxVideoResolution& sRGBCurRes, IQxSurfacePool* pISurfacePool);
    ~CQxTrellonDeviceSink() override;

    void OnDetectResult(IQxDetectResult* pIResult) override;
    void OnLaserResult(IQxDetectLaserResult* pIResult, bool bLast) override;

    // The handle and tool kind the sink delivers for, before the tool starts (none at first).
    // Its deliveries then pass a gate that an end, stop or close of that tool shuts.
    void SetOwner(const void* hDevice, int eDetectType);
    // Results without points also reach the laser callbacks (true at first).
    void EnableEmptyResult(bool bEnable) { m_bEmptyResult = bEnable; }
    // true: the extended callback receives the tear layout.
    void SetResultFormat(bool bTear) { m_bResultFormat = bTear; }
    // Batch buffers of nLines x round(nPointsPerLine x 3) records of data type eType; none for
    // nLines 0 or 1 or a type above 6. 0, or -79992 when they cannot be had.
    int InitResultBuffer(uint32_t nLines, uint32_t nPointsPerLine, int32_t eType);
    void SetResultDataType(int32_t eType) { m_eResultDataType = eType; }

    // Sizes of one 3D and one 2D record of a data type 0..6; false for other types.
    static bool RecordSizes(int32_t eType, uint32_t* pn3D, uint32_t* pn2D);

private:
    void _Common(const SQxVideoResolution& sCurRes, const SQxVideoResolution& sRGBCurRes, IQxSurfacePool* pIPool);
    void _OnLaserFrame(IQxDetectLaserResult* pIResult);
    // Converts the surface to the output format and size, fills the record; the surface
    // variable then holds the converted one. False (record untouched) for no surface.
    bool _PrepareImage(IQxSurface** ppISurface, const SQxVideoResolution* pTarget, SQxLdImageData* pImage);
    void _StartBatch(IQxDetectLaserResult* pIResult);
    void _AppendBatch(IQxDetectLaserResult* pIResult, const void* p3D, const void* p2D, uint32_t nCount);
    void _FlushBatch();
    void _FreeBuffers();

    // Handlers of the other tools; each does nothing without its result or its callback.
    void _OnLogistics(IQxDetectLaserResult* pIResult, IQxLogisticsAdditionData* pIData);
    void _On3DObject(IQxDetect3DObjectResult* pIResult);
    void _OnCircle(IQxDetectCircleResult* pIResult);
    void _OnColorMark(IQxDetectColorMarkResult* pIResult);
    void _OnDivRebar(IQxDetectDivRebarResult* pIResult);
    void _OnGrains(IQxDetectGrainsResult* pIResult);
    void _OnAggregate(IQxDetectAggregateResult* pIResult);
    void _OnCircleMark(IQxDetectInfraredMarkResult* pIResult);
    // The result's left and right images at sCurRes; a null record pointer for an absent one.
    // The caller releases the surfaces.
    void _PrepareLeftRight(IQxDetectResult* pIResult, IQxSurface* pISurface[2], SQxLdImageData sImage[2],
                           SQxLdImageData* pImage[2]);

    IQxSurfacePool* m_pISurfacePool = nullptr;
    std::shared_ptr<CQxDeliveryGate> m_pGate;  // none until the owner is set
    const void* m_hOwner = nullptr;
    int m_eOwnerType = -1;
    SQxVideoResolution m_sCurRes{};
    SQxVideoResolution m_sRGBCurRes{};
    QxLdLaserCallBack m_pLaserCB = nullptr;
    QxLdLaserExCallBack m_pLaserExCB = nullptr;
    void* m_pUserData = nullptr;
    bool m_bEmptyResult = true;
    bool m_bResultFormat = false;
    int32_t m_eResultDataType = 0;

    // Callbacks of the other tools: the one the constructor was given, the others null.
    QxLd3DObjectCallBack m_p3DObjectCB = nullptr;
    QxLdColorMarkCallBack m_pColorMarkCB = nullptr;
    QxLdGrainsCallBack m_pGrainsCB = nullptr;
    QxLdAggregateCallBack m_pAggregateCB = nullptr;
    QxLdCircleMarkCallBack m_pCircleMarkCB = nullptr;
    QxLdCircleCallBack m_pCircleCB = nullptr;
    QxLdLogisticsCallBack m_pLogisticsCB = nullptr;
    QxLdDivRebarCallBack m_pDivRebarCB = nullptr;
    // -1 outside a parcel, 1 inside; parcel starts seen since the sink was made.
    int m_nLogisticsObjState = -1;
    int m_nLogisticsObjCount = 0;

    // Batch state.
    bool m_bFirstLine = true;
    std::unique_ptr<uint8_t[]> m_p3DBuffer;
    std::unique_ptr<uint8_t[]> m_p2DBuffer;
    size_t m_nCapacity = 0;  // records of each buffer
    size_t m_n3DUsed = 0;    // bytes
    size_t m_n2DUsed = 0;
    uint32_t m_nElementSize3D = 32;  // record sizes of the type the buffers were made for
    uint32_t m_nElementSize2D = 20;
    uint32_t m_nBatchCount = 0;
    bool m_bDropLogged = false;
    double m_dTotleStep = 0.0;
    double m_dStep = 0.0;
    uint64_t m_nFrameIndex = 0;
    uint64_t m_nTimeStamp = 0;
    uint32_t m_nEncoderValue = 0;
    float m_fSwingAngle = 0.0f;
    bool m_bSwingTurn = false;
    IQxSurface* m_pIBatchSurface[3] = {};  // left, right, centre
    SQxLdImageData m_sBatchImage[3] = {};
};
