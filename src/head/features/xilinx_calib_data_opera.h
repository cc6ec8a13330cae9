// The calibration storage of a Xilinx head behind IQxDeviceCalibDataOpera. Made by the head
// device at open; loads the download flags once then.
//
// Thread safety: any thread. The executor serialises single commands; the object's transfer
// lock keeps each area transfer and flag save of this object whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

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

    // 24-byte 3D reference (three doubles) at 0x300084.
    int Write3DRef(const void* pData) override;
    int Read3DRef(void* pBuffer) override;
    // Left or right calibration map, up to width x height x 8 bytes (-79929 beyond; heads of
    // sub-kind 3 keep theirs elsewhere, unchecked). A stored map sets download flag bit 0; when
    // saving the flags fails, that code is returned (the map bytes stay written).
    int WriteMapData(bool bLeft, const void* pData, uint32_t nSize) override;
    // The stored map (by number with capability bit 27); no size check. -79993 for a null
    // buffer, -59998 for a negative size.
    int ReadMapData(bool bLeft, void* pBuffer, int32_t nSize) override;
    bool IsSupportSparseMapData() override;
    // Fitting maps (normal or C-mode, left or right); -80000 without capability bit 23.
    int WriteSparseMapData(bool bCMode, bool bLeft, const void* pData, int32_t nSize) override;
    int ReadSparseMapData(bool bCMode, bool bLeft, void* pBuffer, int32_t nSize) override;
    // nLength bytes of register 0x700050 (left) or 0x700054 (right).
    int ReadFittingMapIntp(bool bLeft, void* pBuffer, int32_t nLength) override;
    // Command 204 {1, 1 or 2}: the reply copied up to nSize bytes.
    int QueryMapData(bool bLeft, void* pBuffer, uint32_t nSize) override;
    // C-mode maps; -80000 without capability bit 16, -79929 beyond width x height x 8.
    int WriteCModeMapData(bool bLeft, const void* pData, uint32_t nSize) override;
    int ReadCModeMapData(bool bLeft, void* pBuffer, uint32_t nSize) override;
    // RGB Tu, Tv, Tk: three floats at 0x4000AC; the outputs are set only on success.
    int SetRGBTuTv(float fTu, float fTv, float fTk) override;
    int GetRGBTuTv(float* pfTu, float* pfTv, float* pfTk) override;
    int SetParallaxOffset(int32_t nOffset) override;
    int32_t GetParallaxOffset(int32_t* pnError = nullptr) override;
    int WriteCenterMapData(const void* pData, int32_t nSize) override;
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
    // Colour calibration: a framed block in the 1024-byte area 0x5000000, always by address.
    // Less than 1008 bytes of data; -1 for more, and for a block missing, damaged, of another
    // version or shorter than asked.
    int WriteColorCalibInfo(const void* pData, uint32_t nLength) override;
    int ReadColorCalibInfo(void* pBuffer, uint32_t nLength) override;
    // 256 bytes at 0x5000400; reading before it was ever written gives -79921.
    int WriteForeCModeQMatrix(const void* pData) override;
    int ReadForeCModeQMatrix(void* pBuffer) override;
    bool IsDownloadMap() override;
    int SetMapWriteParam(uint64_t nParam) override;
    int SetLaserFilterYData(const void* pData) override;
    int GetLaserFilterYData(void* pBuffer) override;
    int SetLaserFilterZData(const void* pData) override;
    int GetLaserFilterZData(void* pBuffer) override;

    // The download flags as last loaded or saved (bit 0 maps, 1 colour calibration, 2 Q matrix).
    uint32_t DownloadFlags() const { return m_nDownloadFlags; }

protected:
    ~CQxXilinxCalibDataOpera() override;

private:
    int32_t m_nSubKind = 0;
    CQxXilinxEyeCmdExecuter* m_pIExecuter = nullptr;  // one reference
    SQxVideoResolution m_sResolution{};
    uint32_t m_nCapability = 0;
    uint32_t m_nHostLinkSpeed = 1000;
    uint64_t m_nMapWriteParam = 0;
    std::atomic<uint32_t> m_nDownloadFlags{0};
    // Keeps one area transfer or flag save whole against another of this object.
    std::recursive_mutex m_oTransferLock;

    int _LoadFlags();
    int _SaveFlags();
    // Sets a download flag and saves the flags; the save's code.
    int _MarkDownloaded(uint32_t nBit);
    // Area transfer by flash address, or by number over command 208 (capability bit 27).
    int _ReadArea(uint32_t nAddress, uint32_t nNumber, void* pBuffer, uint32_t nSize);
    int _WriteArea(uint32_t nAddress, uint32_t nNumber, const void* pData, uint32_t nSize);
    int _ReadAreaByAddress(uint32_t nAddress, void* pBuffer, uint32_t nSize);
    int _WriteAreaByAddress(uint32_t nAddress, const void* pData, uint32_t nSize);
    // width x height x 8 in 64 bits.
    uint64_t _MapLimit() const;
};

// Makes and initialises the object (one reference); false and null when Init fails.
bool QxCreateXilinxCalibDataOpera(int32_t nSubKind, uint32_t nHostLinkSpeed, CQxXilinxEyeCmdExecuter* pIExecuter,
                                  IQxDeviceAppDataStore* pIDataStore, const SQxVideoResolution* pResolution,
                                  const uint32_t* pnCapability, IQxDeviceCalibDataOpera** ppICalibData);
