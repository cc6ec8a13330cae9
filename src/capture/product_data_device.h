// The device a product-data reader or writer works on, and where the record lies on it: head
// memory of a Kestrin head, the extend data of the other heads (kQxMulDevProductExtendOffset).
// The device is held with one reference from AttachDevice until DetachDevice.
#pragma once

#include <cstdint>

#include "capture/product_data_reader.h"
#include "head/chain/kestrin_device.h"
#include "head/mul_dev_product_record.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

template <typename TInterface>
class TQxProductDataDevice : public TInterface {
public:
    ~TQxProductDataDevice() override { SafeRelease(&m_pIDevice); }

    // 0 when the device is taken; -79993 for null.
    int AttachDevice(IQxDevice* pIDevice) override
    {
        DetachDevice();
        if (pIDevice == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        pIDevice->AddRef();
        m_pIDevice = pIDevice;
        return 0;
    }

    void DetachDevice() override
    {
        SafeRelease(&m_pIDevice);
        _OnDetach();
    }

protected:
    virtual void _OnDetach() {}

    // The record's bytes from the head; the head's code (-1 without a device).
    int _ReadRecord(uint8_t (&byRecord)[kQxMulDevProductSize])
    {
        if (m_pIDevice == nullptr) {
            return -1;
        }
        if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(m_pIDevice)) {
            return pIKestrin->ReadDeviceMemory(kQxMulDevProductAddress, byRecord, kQxMulDevProductSize);
        }
        return m_pIDevice->ReadExtendData(kQxMulDevProductExtendOffset, byRecord, kQxMulDevProductSize);
    }

    int _WriteRecord(const uint8_t (&byRecord)[kQxMulDevProductSize])
    {
        if (m_pIDevice == nullptr) {
            return -1;
        }
        if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(m_pIDevice)) {
            return pIKestrin->WriteDeviceMemory(kQxMulDevProductAddress, byRecord, kQxMulDevProductSize);
        }
        return m_pIDevice->WriteExtendData(kQxMulDevProductExtendOffset, byRecord, kQxMulDevProductSize);
    }

    IQxDevice* m_pIDevice = nullptr;
};
