/*
 * Builds and checks the 14-byte feature frame, and answers calibration queries by turning a handle
 * into a device and probing which interfaces it implements. The two Ex queries prefer the
 * calibration interface and fall back to the eye device or its description. The codec half touches
 * neither the lookup nor a device, so it works on an object built without one.
 */
#include "head/trellon_info_interface.h"

#include "head/chain/device_calib_interface.h"
#include "head/chain/eye_device.h"
#include "head/wire_bytes.h"
#include "kernel/device.h"
#include "kernel/safe.h"
#include "kernel/verify_utils.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_errors.h"

namespace {

// Written low byte first, so the frame starts with bytes 55 AA and ends with AA 55.
constexpr uint16_t kFrameHead = 0xAA55;
constexpr uint16_t kFrameTail = 0x55AA;
constexpr uint16_t kFrameValueBytes = 6;
// Four u16 fields of 2 bytes each; with the 6 value bytes this makes the 14-byte frame.
constexpr uint32_t kFrameOverhead = 8;  // head, length, check, tail

}  // namespace

bool CQxTrellonInfoInterface::_Lookup(void* hDevice, IQxDevice** ppIDevice) const
{
    *ppIDevice = nullptr;
    // Short-circuiting keeps a null handle from reaching the callback. A callback that returns
    // true but leaves the pointer null still counts as a failed lookup, so callers may use the
    // device after true.
    return m_fnLookup != nullptr && hDevice != nullptr && m_fnLookup(hDevice, ppIDevice) && *ppIDevice != nullptr;
}

int CQxTrellonInfoInterface::GetImageCalibMatrix(void* hDevice, double* pdMatrix)
{
    QxRef<IQxDevice> pDevice;
    if (!_Lookup(hDevice, pDevice.Out())) {
        return QXLD_E_BAD_HANDLE;
    }
    // A device of another kind gives null here and gets the same code as an unknown handle, so the
    // caller cannot tell the two apart.
    IQxEyeDevice* pIEye = dynamic_cast<IQxEyeDevice*>(pDevice.Get());
    if (pIEye == nullptr) {
        return QXLD_E_BAD_HANDLE;
    }
    return pIEye->GetImageCalibMatrix(pdMatrix);
}

int CQxTrellonInfoInterface::GetImageCalibMatrixEx(void* hDevice, double* pdMatrix)
{
    QxRef<IQxDevice> pDevice;
    if (!_Lookup(hDevice, pDevice.Out())) {
        return QXLD_E_BAD_HANDLE;
    }
    IQxEyeDevice* pIEye = dynamic_cast<IQxEyeDevice*>(pDevice.Get());
    if (pIEye == nullptr) {
        return QXLD_E_BAD_HANDLE;
    }
    // Tested only after the eye interface, which stays mandatory: a device with the calibration
    // interface alone has already been refused.
    if (IQxDeviceCalibInterface* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(pDevice.Get())) {
        return pICalib->GetImageCalibMatrix(pdMatrix);
    }
    return pIEye->GetImageCalibMatrix(pdMatrix);
}

int CQxTrellonInfoInterface::GetParallaxOffset(void* hDevice, int32_t* pnOffset)
{
    QxRef<IQxDevice> pDevice;
    if (!_Lookup(hDevice, pDevice.Out()) || dynamic_cast<IQxEyeDevice*>(pDevice.Get()) == nullptr) {
        return QXLD_E_BAD_HANDLE;
    }
    const SQxLdEyeDeviceInfoEx* pInfo = pDevice->GetDeviceInfo();
    if (pInfo == nullptr) {
        return QXLD_E_FAILED;
    }
    const int32_t nKind = pInfo->sBase.nDeviceType;
    if (nKind != QXLD_DEVICE_TRELLON && nKind != QXLD_DEVICE_KESTRIN) {
        return QXLD_E_FAILED;
    }
    // Checked last, so a bad handle or an unsuitable device kind is reported ahead of a null
    // output pointer.
    if (pnOffset == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *pnOffset = pInfo->nFixedDisparity;
    return 0;
}

int CQxTrellonInfoInterface::GetParallaxOffsetEx(void* hDevice, int32_t* pnOffset)
{
    QxRef<IQxDevice> pDevice;
    if (!_Lookup(hDevice, pDevice.Out()) || dynamic_cast<IQxEyeDevice*>(pDevice.Get()) == nullptr) {
        return QXLD_E_BAD_HANDLE;
    }
    // With this interface the device kind and description are not consulted at all.
    if (IQxDeviceCalibInterface* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(pDevice.Get())) {
        if (pnOffset == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *pnOffset = pICalib->GetParallaxOffset();
        return 0;
    }
    const SQxLdEyeDeviceInfoEx* pInfo = pDevice->GetDeviceInfo();
    // Narrower than GetParallaxOffset: a Kestrin device without the calibration interface fails
    // here, though the plain query accepts that kind.
    if (pInfo == nullptr || pInfo->sBase.nDeviceType != QXLD_DEVICE_TRELLON) {
        return QXLD_E_FAILED;
    }
    if (pnOffset == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *pnOffset = pInfo->nFixedDisparity;
    return 0;
}

int CQxTrellonInfoInterface::EncodeFrame(uint16_t nVersion, uint16_t nFlags, uint16_t nPupilDistance,
                                         uint8_t* pbyFrame)
{
    if (pbyFrame == nullptr) {
        return -1;
    }
    QxWire::PutU16LE(pbyFrame, kFrameHead);
    QxWire::PutU16LE(pbyFrame + 2, kFrameValueBytes);
    QxWire::PutU16LE(pbyFrame + 4, nVersion);
    QxWire::PutU16LE(pbyFrame + 6, nFlags);
    QxWire::PutU16LE(pbyFrame + 8, nPupilDistance);
    // Covers bytes 4 to 9 only, not head or length, and must come after the three values are in
    // place. DecodeFrame has to use the same start value 0xFFFF, or no frame would match.
    QxWire::PutU16LE(pbyFrame + 10, QxVerifyUtils::CalcCRC16(pbyFrame + 4, kFrameValueBytes, 0xFFFF));
    QxWire::PutU16LE(pbyFrame + 12, kFrameTail);
    return static_cast<int>(kCamFeatureFrameSize);
}

int CQxTrellonInfoInterface::DecodeFrame(const uint8_t* pbyBuffer, int32_t nSize, SQxCamFeatureData* pData)
{
    // The size constant is cast to signed so that a negative nSize is refused; in an unsigned
    // comparison -1 would pass as a huge size.
    if (pbyBuffer == nullptr || pData == nullptr || nSize < static_cast<int32_t>(kCamFeatureFrameSize)) {
        return -1;
    }
    if (QxWire::GetU16LE(pbyBuffer) != kFrameHead) {
        return -1;
    }
    // The length field says how many bytes the check covers; together with the fixed
    // fields it must lie inside the buffer.
    const uint32_t nLength = QxWire::GetU16LE(pbyBuffer + 2);
    // nSize is at least 14 here, so the cast keeps its value, and the sum is at most 65543 and
    // cannot wrap. In a 14-byte buffer a length of 6 fits, while 7 needs 15 bytes and is refused.
    if (static_cast<uint32_t>(nSize) < nLength + kFrameOverhead) {
        return -1;
    }
    pData->nVersion = QxWire::GetU16LE(pbyBuffer + 4);
    pData->nFlags = QxWire::GetU16LE(pbyBuffer + 6);
    pData->nPupilDistance = QxWire::GetU16LE(pbyBuffer + 8);
    if (QxVerifyUtils::CalcCRC16(pbyBuffer + 4, nLength, 0xFFFF) != QxWire::GetU16LE(pbyBuffer + 10)) {
        return -1;
    }
    return QxWire::GetU16LE(pbyBuffer + 12) == kFrameTail ? 0 : -1;
}
