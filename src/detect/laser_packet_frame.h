// What a laser line decoded from a device packet keeps of its frame, shared by the host-side
// laser result and the Dalbox laser block: the packet and the surface pool (a reference each),
// the frame's stamps, image geometry and Q matrix, the after-processing in force and the two
// images of the last decoding.
#pragma once

#include <cstdint>

#include "detect/detect_factory.h"
#include "head/frames/laser_after_proc_param.h"
#include "kernel/mem_block.h"

class IQxSurface;
class IQxSurfacePool;

class CQxLaserPacketFrame {
public:
    CQxLaserPacketFrame(const CQxLaserPacketFrame&) = delete;
    CQxLaserPacketFrame& operator=(const CQxLaserPacketFrame&) = delete;

protected:
    CQxLaserPacketFrame() { m_sAfterProcParam.Init(); }
    ~CQxLaserPacketFrame();

    // Keeps the packet and the pool with a reference each (releasing held ones) and copies
    // the frame's data; a null Q matrix keeps the held one.
    void _AttachPacket(IQxMemBlock* pIPacket, IQxSurfacePool* pISurfacePool, const SQxDetectImageInfo& sLeftInfo,
                       const SQxDetectImageInfo& sRightInfo, const double dQMatrix[16], uint64_t nTimeStamp,
                       uint64_t nFrameIndex, int32_t nRightOffsetX);
    // Lets the images, the pool and the packet go and clears the frame's data and the
    // after-processing; the next request converts again.
    void _ClearFrame();
    void _ReleaseImages();
    // Each non-null out-pointer gets its image with a reference (null when none).
    void _HandOutImages(IQxSurface** ppILeft, IQxSurface** ppIRight);
    // Takes a different record and marks the points stale.
    void _SetAfterProc(const SQxLaserResultAfterProcParam* pParam);
    void _GetStep(double* pdTotal, double* pdStep) const;
    // The images after the point records, into the held (released) image pointers.
    void _DecodeImages(const uint8_t* pData, int32_t nLength);

    IQxSurface* m_pLeftSurface = nullptr;
    IQxSurface* m_pRightSurface = nullptr;
    uint64_t m_nTimeStamp = 0;
    uint64_t m_nFrameIndex = 0;
    IQxSurfacePool* m_pSurfacePool = nullptr;
    IQxMemBlock* m_pResultData = nullptr;
    bool m_bNeedConvert = true;
    SQxLaserResultAfterProcParam m_sAfterProcParam;
    double m_dQMatrix[16] = {};
    SQxDetectImageInfo m_sLeftImageInfo{};
    SQxDetectImageInfo m_sRightImageInfo{};
    int32_t m_nRightOffsetX = 0;
};

// Locks a block for the life of the holder and unlocks it on every way out.
class CQxBlockLock {
public:
    explicit CQxBlockLock(IQxMemBlock* pIBlock) : m_pIBlock(pIBlock)
    {
        m_bLocked = m_pIBlock != nullptr && m_pIBlock->Lock(&m_sInfo);
    }
    ~CQxBlockLock()
    {
        if (m_bLocked) {
            m_pIBlock->Unlock();
        }
    }
    CQxBlockLock(const CQxBlockLock&) = delete;
    CQxBlockLock& operator=(const CQxBlockLock&) = delete;
    // Locked with at least 4 bytes of data.
    bool Usable() const { return m_bLocked && m_sInfo.pData != nullptr && m_sInfo.nLength >= 4; }
    const uint8_t* Data() const { return m_sInfo.pData; }
    // Packets are read with int32 offsets; a longer block is read up to that bound.
    int32_t Length() const { return m_sInfo.nLength > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(m_sInfo.nLength); }

private:
    IQxMemBlock* m_pIBlock;
    SQxMemBlockInfo m_sInfo{};
    bool m_bLocked = false;
};
