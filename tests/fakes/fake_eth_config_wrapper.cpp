/*
 * Forwards every Ethernet configuration call unchanged to the object given at construction and
 * hands back that object's answer. Bind and unbind calls first leave an entry in the op log, its
 * text built by the Form overload that matches the argument type, so a test can tell a call by
 * description from a call by device. The only state is one reference to the wrapped object, held
 * from constructor to destructor.
 */
#include "fake_eth_config_wrapper.h"

#include <cstring>
#include <string>

#include "fake_op_log.h"
#include "kernel/device.h"

namespace {

// strnlen stops at the end of the array, so a GUID that fills szGUID without a terminating zero is
// read within bounds.
std::string GuidText(const SQxLdDalboxInfo& s)
{
    return std::string(s.szGUID, strnlen(s.szGUID, sizeof(s.szGUID)));
}

std::string Form(const SQxLdEyeDeviceInfoEx* pInfo)
{
    return "description:" + (pInfo != nullptr ? GuidText(pInfo->sBase) : std::string("null"));
}

// A null device and a device that returns no description both give "device:null".
std::string Form(IQxDevice* pIDevice)
{
    const SQxLdEyeDeviceInfoEx* pInfo = pIDevice != nullptr ? pIDevice->GetDeviceInfo() : nullptr;
    return "device:" + (pInfo != nullptr ? GuidText(pInfo->sBase) : std::string("null"));
}

}  // namespace

// pIOwn must not be null: it is used here and in every call without a check.
CQxFakeEthConfigWrapper::CQxFakeEthConfigWrapper(IQxEthernetEyeConfig* pIOwn) : m_pIOwn(pIOwn)
{
    m_pIOwn->AddRef();
}

CQxFakeEthConfigWrapper::~CQxFakeEthConfigWrapper()
{
    m_pIOwn->Release();
}

int CQxFakeEthConfigWrapper::ConfigEthernetInfo(const SQxLdEyeDeviceInfoEx* pInfo, const uint8_t* pbyIP,
                                                const uint8_t* pbyMask, const uint8_t* pbyGateway)
{
    return m_pIOwn->ConfigEthernetInfo(pInfo, pbyIP, pbyMask, pbyGateway);
}

int CQxFakeEthConfigWrapper::ConfigEthernetInfo(IQxDevice* pIDevice, const uint8_t* pbyIP, const uint8_t* pbyMask,
                                                const uint8_t* pbyGateway)
{
    return m_pIOwn->ConfigEthernetInfo(pIDevice, pbyIP, pbyMask, pbyGateway);
}

int CQxFakeEthConfigWrapper::QueryEthernetInfo(const SQxLdEyeDeviceInfoEx* pInfo, int32_t* pnMode, uint8_t* pbyIP,
                                               uint8_t* pbyMask, uint8_t* pbyGateway)
{
    return m_pIOwn->QueryEthernetInfo(pInfo, pnMode, pbyIP, pbyMask, pbyGateway);
}

int CQxFakeEthConfigWrapper::ChangeEthernetIPType(const SQxLdEyeDeviceInfoEx* pInfo, int32_t nMode)
{
    return m_pIOwn->ChangeEthernetIPType(pInfo, nMode);
}

int CQxFakeEthConfigWrapper::SetDeviceMac(const SQxLdEyeDeviceInfoEx* pInfo, const uint8_t* pbyMac)
{
    return m_pIOwn->SetDeviceMac(pInfo, pbyMac);
}

int CQxFakeEthConfigWrapper::SetDeviceMac(IQxDevice* pIDevice, const uint8_t* pbyMac)
{
    return m_pIOwn->SetDeviceMac(pIDevice, pbyMac);
}

int CQxFakeEthConfigWrapper::UnBindEthernetEye(const SQxLdEyeDeviceInfoEx* pInfo)
{
    // Recorded before the forward, so the entry is there even when the wrapped object refuses; the
    // answer is not logged.
    QxFakeRecordOp("UnBindEthernetEye", Form(pInfo));
    return m_pIOwn->UnBindEthernetEye(pInfo);
}

int CQxFakeEthConfigWrapper::UnBindEthernetEye(IQxDevice* pIDevice)
{
    QxFakeRecordOp("UnBindEthernetEye", Form(pIDevice));
    return m_pIOwn->UnBindEthernetEye(pIDevice);
}

int CQxFakeEthConfigWrapper::BindEthernetEye(const SQxLdEyeDeviceInfoEx* pInfo)
{
    QxFakeRecordOp("BindEthernetEye", Form(pInfo));
    return m_pIOwn->BindEthernetEye(pInfo);
}

int CQxFakeEthConfigWrapper::BindEthernetEye(IQxDevice* pIDevice)
{
    QxFakeRecordOp("BindEthernetEye", Form(pIDevice));
    return m_pIOwn->BindEthernetEye(pIDevice);
}
