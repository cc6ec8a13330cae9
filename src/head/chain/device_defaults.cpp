/*
 * Generates the fallback bodies of the device chain by defining one macro per answer shape and
 * then including the operation lists, so each list line becomes a member definition. The class
 * header expands the same lists into declarations, which keeps both sides in step. Three
 * operations that fit no shape are written out at the end.
 */
#include "head/chain/device_defaults.h"

#include "head/chain/device_default_answers.h"

using QxDefaultAnswers::NoSubDevice;
using QxDefaultAnswers::NotSupported;
using QxDefaultAnswers::NotSupportedValue;

// One definition per list line; the parameter lists are the declarations' types, unnamed.
// clang-format off
#define QX_COMMAND(Iface, Name, ...) \
    int CQxDeviceChainDefaults::Name(__VA_ARGS__) { return NotSupported(#Iface "::" #Name); }
// __VA_OPT__ adds the comma only when there are parameters, so an empty list still gives a valid
// (int32_t* pnError).
#define QX_VALUE(Iface, Type, Name, ...)                                           \
    Type CQxDeviceChainDefaults::Name(__VA_ARGS__ __VA_OPT__(, ) int32_t* pnError) \
    {                                                                              \
        return NotSupportedValue<Type>(#Iface "::" #Name, pnError);                \
    }
#define QX_QUERY(Iface, Type, Name, ...)                            \
    Type CQxDeviceChainDefaults::Name(__VA_ARGS__)                  \
    {                                                               \
        return NotSupportedValue<Type>(#Iface "::" #Name, nullptr); \
    }
#define QX_ACTION(Iface, Name, ...) \
    void CQxDeviceChainDefaults::Name(__VA_ARGS__) { NotSupported(#Iface "::" #Name); }
// Type{} gives false or 0 without logging.
#define QX_FLAG(Type, Name) \
    Type CQxDeviceChainDefaults::Name() { return Type{}; }
#define QX_ACCESSOR(Type, Name) \
    bool CQxDeviceChainDefaults::Name(Type** ppI) { return NoSubDevice(ppI); }
#include "head/chain/kestrin_device_ops.inc"
#include "head/chain/tcp_transfer_callback_ops.inc"
#include "head/chain/device_calib_ops.inc"
#include "head/chain/trigger_ops.inc"
#include "head/chain/device_eth_config_ops.inc"
#include "head/chain/device_update_ops.inc"
#include "head/chain/default_answers_undef.inc"
// clang-format on

int CQxDeviceChainDefaults::GetDeviceAppDataStore(IQxDeviceAppDataStore** ppIDataStore)
{
    if (ppIDataStore != nullptr) {
        *ppIDataStore = nullptr;
    }
    return -1;
}

// The qualified call picks the base body; an unqualified one would call this override again
// without end.
int CQxDeviceChainDefaults::SetDeviceMac(const uint8_t* pbyMac)
{
    return TQxTrellonDeviceDefaults<IQxKestrinDevice>::SetDeviceMac(pbyMac);
}

const char* CQxDeviceChainDefaults::GetSystemPrjArray(int32_t* pnCount)
{
    // Only the log line matters here; the code is dropped because the result is a pointer.
    NotSupported("IQxDeviceUpdateInterface::GetSystemPrjArray");
    if (pnCount != nullptr) {
        *pnCount = 0;
    }
    return nullptr;
}
