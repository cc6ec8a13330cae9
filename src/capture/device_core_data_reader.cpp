/*
 * Forwards two kinds of read to one device after checking its kind number, so a caller gets a
 * plain result code where the device offers no such data. The device is held by reference from
 * construction to destruction, and the results of its own calls pass through unchanged. The
 * constructor uses the pointer at once, so the null check sits in the creating function.
 */
#include "capture/device_core_data_reader.h"

#include "head/chain/corvane_device.h"
#include "head/chain/dalbox_device.h"
#include "head/chain/trellon_device.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace {

class CQxDeviceCoreDataReader final : public IQxDeviceCoreDataReader {
public:
    explicit CQxDeviceCoreDataReader(IQxDevice* pIDevice) : m_pIDevice(pIDevice) { m_pIDevice->AddRef(); }
    ~CQxDeviceCoreDataReader() override { SafeRelease(&m_pIDevice); }

    int GetImageCalibMatrix(double* pdMatrix) override
    {
        IQxEyeDevice* pIEye = nullptr;
        // Kinds 2 and 4 share one interface, so kind 4 is read through the Trellon cast as well. A
        // kind with no case and a cast that fails both leave pIEye null, which the return line
        // turns into QXLD_E_NOT_SUPPORTED.
        switch (m_pIDevice->GetDeviceType()) {
        case 1:
            pIEye = dynamic_cast<IQxDalboxDevice*>(m_pIDevice);
            break;
        case 2:
        case 4:
            pIEye = dynamic_cast<IQxTrellonDevice*>(m_pIDevice);
            break;
        case 3:
            pIEye = dynamic_cast<IQxCorvaneDevice*>(m_pIDevice);
            break;
        default:
            break;
        }
        return pIEye != nullptr ? pIEye->GetImageCalibMatrix(pdMatrix) : QXLD_E_NOT_SUPPORTED;
    }

    int ReadCoreData(void* pBuffer, uint32_t nBufferSize, int32_t* pnLength) override
    {
        const int nKind = m_pIDevice->GetDeviceType();
        if (nKind != 2 && nKind != 4) {
            return QXLD_E_NOT_SUPPORTED;
        }
        // The device counts lengths unsigned; a caller's value it leaves alone comes back as it was.
        uint32_t nLength = pnLength != nullptr ? static_cast<uint32_t>(*pnLength) : 0;
        // A null pnLength is passed on as null, so the device sees that no length is wanted.
        uint32_t* pnDeviceLength = pnLength != nullptr ? &nLength : nullptr;
        const int nResult = m_pIDevice->ReadCustomData(3, pBuffer, nBufferSize, pnDeviceLength);
        if (pnLength != nullptr) {
            *pnLength = static_cast<int32_t>(nLength);
        }
        return nResult;
    }

private:
    IQxDevice* m_pIDevice;
};

}  // namespace

bool QxCreateDeviceCoreDataReader(IQxDevice* pIDevice, IQxDeviceCoreDataReader** ppIReader)
{
    // Every later call goes to the device, so a reader without one is refused.
    if (pIDevice == nullptr || ppIReader == nullptr) {
        return false;
    }
    *ppIReader = new CQxDeviceCoreDataReader(pIDevice);
    return true;
}
