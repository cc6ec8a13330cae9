// The head's camera-feature frame and four calibration queries by device handle.
//
// Feature frame, 14 bytes, each field a little-endian u16:
//   0 head 0xAA55 | 2 length (6) | 4 version | 6 flags | 8 pupil distance |
//   10 CRC-16/MODBUS of the value bytes | 12 tail 0x55AA
// The head keeps it at the start of a 255-byte register block (0x120018).
//
// The object holds no state of its own and may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

class IQxDevice;

struct SQxCamFeatureData {
    uint16_t nVersion;        // 1 when the SDK writes the frame
    uint16_t nFlags;          // feature bits the head device reads
    uint16_t nPupilDistance;
};
static_assert(sizeof(SQxCamFeatureData) == 6, "SQxCamFeatureData is 6 bytes");
static_assert(offsetof(SQxCamFeatureData, nPupilDistance) == 4, "SQxCamFeatureData.nPupilDistance");

constexpr uint32_t kCamFeatureFrameSize = 14;
constexpr uint32_t kCamFeatureBlockSize = 255;

class IQxTrellonInfoInterface {
public:
    // Queries by device handle; -79995 when the handle does not lead to an eye device.
    virtual int GetImageCalibMatrix(void* hDevice, double* pdMatrix) = 0;
    virtual int GetImageCalibMatrixEx(void* hDevice, double* pdMatrix) = 0;
    virtual int GetParallaxOffset(void* hDevice, int32_t* pnOffset) = 0;
    virtual int GetParallaxOffsetEx(void* hDevice, int32_t* pnOffset) = 0;
    // -1 for a null buffer; else writes the 14 bytes and answers 14.
    virtual int EncodeFrame(uint16_t nVersion, uint16_t nFlags, uint16_t nPupilDistance, uint8_t* pbyFrame) = 0;
    // 0 for a valid frame, -1 otherwise. The three values are copied out as soon as the
    // length fits, before the CRC and tail checks: callers use them only on 0.
    virtual int DecodeFrame(const uint8_t* pbyBuffer, int32_t nSize, SQxCamFeatureData* pData) = 0;
    virtual ~IQxTrellonInfoInterface() = default;
};

// Turns a device handle into its device with one reference; false for an unknown handle.
using QxDeviceHandleLookup = bool (*)(void* hDevice, IQxDevice** ppIDevice);

class CQxTrellonInfoInterface : public IQxTrellonInfoInterface {
public:
    // The export layer passes its handle lookup; without one (the head device's own codec
    // use) every query answers -79995.
    explicit CQxTrellonInfoInterface(QxDeviceHandleLookup fnLookup = nullptr) : m_fnLookup(fnLookup) {}

    int GetImageCalibMatrix(void* hDevice, double* pdMatrix) override;
    int GetImageCalibMatrixEx(void* hDevice, double* pdMatrix) override;
    // Byte 504 of the description for device kinds 2 and 4; -1 for other kinds.
    int GetParallaxOffset(void* hDevice, int32_t* pnOffset) override;
    // The calibration interface's offset when the device has one, else as GetParallaxOffset
    // for kind 2 and -1 for other kinds.
    int GetParallaxOffsetEx(void* hDevice, int32_t* pnOffset) override;
    int EncodeFrame(uint16_t nVersion, uint16_t nFlags, uint16_t nPupilDistance, uint8_t* pbyFrame) override;
    int DecodeFrame(const uint8_t* pbyBuffer, int32_t nSize, SQxCamFeatureData* pData) override;

private:
    bool _Lookup(void* hDevice, IQxDevice** ppIDevice) const;

    QxDeviceHandleLookup m_fnLookup;
};
