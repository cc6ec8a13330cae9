/*
 * Holds the references and frame data a laser line needs to be decoded later, and does the
 * bookkeeping around that decoding. _AttachPacket stores the inputs, _DecodeImages fills the two
 * image pointers from them, and _HandOutImages shares the images with callers. m_bNeedConvert
 * tells the derived class that its points are stale. There is no locking here, so the derived
 * class has to serialize the calls.
 */
#include "detect/laser_packet_frame.h"

#include <cstring>

#include "detect/laser_result.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"

CQxLaserPacketFrame::~CQxLaserPacketFrame()
{
    _ReleaseImages();
    SafeRelease(&m_pSurfacePool);
    SafeRelease(&m_pResultData);
}

void CQxLaserPacketFrame::_AttachPacket(IQxMemBlock* pIPacket, IQxSurfacePool* pISurfacePool,
                                        const SQxDetectImageInfo& sLeftInfo, const SQxDetectImageInfo& sRightInfo,
                                        const double dQMatrix[16], uint64_t nTimeStamp, uint64_t nFrameIndex,
                                        int32_t nRightOffsetX)
{
    // The new references are taken before the old ones go, so attaching the packet or pool already
    // held cannot destroy it in between. m_bNeedConvert is left alone; the caller has to raise it.
    SafeAddRef(pIPacket);
    SafeAddRef(pISurfacePool);
    SafeRelease(&m_pResultData);
    SafeRelease(&m_pSurfacePool);
    m_pResultData = pIPacket;
    m_pSurfacePool = pISurfacePool;
    m_sLeftImageInfo = sLeftInfo;
    m_sRightImageInfo = sRightInfo;
    if (dQMatrix != nullptr) {
        std::memcpy(m_dQMatrix, dQMatrix, sizeof(m_dQMatrix));
    }
    m_nTimeStamp = nTimeStamp;
    m_nFrameIndex = nFrameIndex;
    m_nRightOffsetX = nRightOffsetX;
}

void CQxLaserPacketFrame::_ClearFrame()
{
    _ReleaseImages();
    SafeRelease(&m_pSurfacePool);
    SafeRelease(&m_pResultData);
    m_nTimeStamp = 0;
    m_nFrameIndex = 0;
    m_bNeedConvert = true;
    m_sAfterProcParam.Init();
    std::memset(m_dQMatrix, 0, sizeof(m_dQMatrix));
}

void CQxLaserPacketFrame::_ReleaseImages()
{
    SafeRelease(&m_pLeftSurface);
    SafeRelease(&m_pRightSurface);
}

void CQxLaserPacketFrame::_HandOutImages(IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    if (ppILeft != nullptr) {
        // The caller owns this extra reference and must release it.
        SafeAddRef(m_pLeftSurface);
        *ppILeft = m_pLeftSurface;
    }
    if (ppIRight != nullptr) {
        SafeAddRef(m_pRightSurface);
        *ppIRight = m_pRightSurface;
    }
}

void CQxLaserPacketFrame::_SetAfterProc(const SQxLaserResultAfterProcParam* pParam)
{
    // An equal record leaves the flag down, so points already converted are kept.
    if (pParam != nullptr && !m_sAfterProcParam.IsEqual(*pParam)) {
        m_sAfterProcParam = *pParam;
        m_bNeedConvert = true;
    }
}

void CQxLaserPacketFrame::_GetStep(double* pdTotal, double* pdStep) const
{
    if (pdTotal != nullptr) {
        *pdTotal = m_sAfterProcParam.dTotleStep;
    }
    if (pdStep != nullptr) {
        *pdStep = m_sAfterProcParam.dStep;
    }
}

void CQxLaserPacketFrame::_DecodeImages(const uint8_t* pData, int32_t nLength)
{
    // Call _ReleaseImages first, because held pointers would otherwise be passed in as outputs.
    QxDecodeLaserPacketImages(pData, nLength, m_sLeftImageInfo, m_sRightImageInfo, m_pSurfacePool, m_nFrameIndex,
                              &m_pLeftSurface, &m_pRightSurface);
}
