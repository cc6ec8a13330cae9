// The calibration storage of a Xilinx head behind IQxDeviceCalibDataOpera. Made by the head
// device at open; what is not written yet answers "not supported" (-80000).
//
// Thread safety: no lock of its own; the executor serialises single commands, and callers
// keep two transfers of one area apart.
#pragma once

#include <cstdint>

#include "head/chain/device_default_answers.h"
#include "head/features/device_calib_data_opera.h"
#include "qxld/qxld_types.h"

class CQxXilinxEyeCmdExecuter;
class IQxDeviceAppDataStore;

class CQxXilinxCalibDataOpera : public IQxDeviceCalibDataOpera {
public:
    CQxXilinxCalibDataOpera() = default;

    // False (nothing kept) without an executor. A host link speed of 0 means unknown.
    bool Init(int32_t nSubKind, uint32_t nHostLinkSpeed, CQxXilinxEyeCmdExecuter* pIExecuter,
              IQxDeviceAppDataStore* pIDataStore, const SQxVideoResolution* pResolution, const uint32_t* pnCapability);

    // The stored left or right calibration map (by number with capability bit 27); nSize
    // bytes, no check against the resolution. -79993 for a null buffer or negative size.
    int ReadMapData(bool bLeft, void* pBuffer, int32_t nSize) override;
    // With capability bits 24 and 1 and a link of exactly 1000 Mbit/s (the smaller of the
    // head's 0x710018, 1000 when unreadable, and the host's when known): command 204 {1, 3},
    // taken only when its reply holds the whole nSize bytes. Otherwise (or when that fails)
    // the centre-map area 0xC000000 (number 5 with capability bit 27).
    int ReadCenterMapData(void* pBuffer, uint32_t nSize) override;
    // Colour camera calibration: 16 bytes at 0x300300 ({fx, cx, fy, cy} floats) and the
    // 48-byte 3 x 4 rotation-translation at 0x300310.
    int SetRGBCalibCamInfo(const void* pData) override;
    int GetRGBCalibCamInfo(void* pBuffer) override;
    int SetRGBCalibRTMatrixData(const void* pData) override;
    int GetRGBCalibRTMatrixData(void* pBuffer) override;

    // Not written yet.
#include "head/chain/default_answers_inline.inc"
    QX_COMMAND(IQxDeviceCalibDataOpera, Write3DRef, const void*)
    QX_COMMAND(IQxDeviceCalibDataOpera, Read3DRef, void*)
    QX_COMMAND(IQxDeviceCalibDataOpera, WriteMapData, bool, const void*, uint32_t)
    QX_FLAG(bool, IsSupportSparseMapData)
    QX_COMMAND(IQxDeviceCalibDataOpera, WriteSparseMapData, bool, bool, const void*, int32_t)
    QX_COMMAND(IQxDeviceCalibDataOpera, ReadSparseMapData, bool, bool, void*, int32_t)
    QX_COMMAND(IQxDeviceCalibDataOpera, ReadFittingMapIntp, bool, void*, int32_t)
    QX_COMMAND(IQxDeviceCalibDataOpera, QueryMapData, bool, void*, uint32_t)
    QX_COMMAND(IQxDeviceCalibDataOpera, WriteCModeMapData, bool, const void*, uint32_t)
    QX_COMMAND(IQxDeviceCalibDataOpera, ReadCModeMapData, bool, void*, uint32_t)
    QX_COMMAND(IQxDeviceCalibDataOpera, SetRGBTuTv, float, float, float)
    QX_COMMAND(IQxDeviceCalibDataOpera, GetRGBTuTv, float*, float*, float*)
    QX_COMMAND(IQxDeviceCalibDataOpera, SetParallaxOffset, int32_t)
    QX_VALUE(IQxDeviceCalibDataOpera, int32_t, GetParallaxOffset)
    QX_COMMAND(IQxDeviceCalibDataOpera, WriteCenterMapData, const void*, int32_t)
    QX_COMMAND(IQxDeviceCalibDataOpera, WriteColorCalibInfo, const void*, uint32_t)
    QX_COMMAND(IQxDeviceCalibDataOpera, ReadColorCalibInfo, void*, uint32_t)
    QX_COMMAND(IQxDeviceCalibDataOpera, WriteForeCModeQMatrix, const void*)
    QX_COMMAND(IQxDeviceCalibDataOpera, ReadForeCModeQMatrix, void*)
    QX_FLAG(bool, IsDownloadMap)
    QX_COMMAND(IQxDeviceCalibDataOpera, SetMapWriteParam, uint64_t)
    QX_COMMAND(IQxDeviceCalibDataOpera, SetLaserFilterYData, const void*)
    QX_COMMAND(IQxDeviceCalibDataOpera, GetLaserFilterYData, void*)
    QX_COMMAND(IQxDeviceCalibDataOpera, SetLaserFilterZData, const void*)
    QX_COMMAND(IQxDeviceCalibDataOpera, GetLaserFilterZData, void*)
#include "head/chain/default_answers_undef.inc"

protected:
    ~CQxXilinxCalibDataOpera() override;

private:
    int32_t m_nSubKind = 0;
    CQxXilinxEyeCmdExecuter* m_pIExecuter = nullptr;  // one reference
    SQxVideoResolution m_sResolution{};
    uint32_t m_nCapability = 0;
    uint32_t m_nHostLinkSpeed = 1000;
};

// Makes and initialises the object (one reference); false and null when Init fails.
bool QxCreateXilinxCalibDataOpera(int32_t nSubKind, uint32_t nHostLinkSpeed, CQxXilinxEyeCmdExecuter* pIExecuter,
                                  IQxDeviceAppDataStore* pIDataStore, const SQxVideoResolution* pResolution,
                                  const uint32_t* pnCapability, IQxDeviceCalibDataOpera** ppICalibData);
