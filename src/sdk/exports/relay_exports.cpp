// USB serial relay exports: plain forwarders to the process's relay manager. They work
// without the SDK, so their frame has no SDK test.
#include "net/usb_serial_relay_manager.h"
#include "qxld/qxld_relay.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// Generates the relay exports from a table. QXLD_RELAY_EXPORTS holds one row per export,
// QXLD_RELAY_DEFINE turns a row into a function, and the expansion at the end emits them all. Each
// function runs its manager call inside ServiceCall without an SDK check, and the state they share
// lives in the manager that Relay() returns.
CQxUSBSerialRelayManager& Relay()
{
    return GetUSBSerialRelayManager();
}

// Exceptions (memory) have no relay code of their own: the nearest is "could not open".
constexpr int kRelayFailed = QXLD_RELAY_E_OPEN;

}  // namespace

// One row per export: result type, name, parameters, failure value, the manager call.
#define QXLD_RELAY_EXPORTS(ROW)                                                                                  \
    ROW(int, QxLd_OpenUSBSerialRelay, (const char* szPort, const SQxLdUSBSerialRelayCfgPara* pCfg), kRelayFailed, \
        Relay().OpenUSBSerialRelay(szPort, pCfg))                                                                \
    ROW(int, QxLd_CloseUSBSerialRelay, (const char* szPort), kRelayFailed, Relay().CloseUSBSerialRelay(szPort))    \
    ROW(QxLdBool, QxLd_IsUSBSerialRelayOpen, (const char* szPort), false, Relay().IsUSBSerialRelayOpen(szPort))    \
    ROW(int, QxLd_SearchUSBSerialRelay, (int* pCount, char** ppszNames), kRelayFailed,                           \
        Relay().SearchUSBSerialRelay(pCount, ppszNames))                                                         \
    ROW(int, QxLd_GetOpenedUSBSerialRelayList, (int* pCount, char** ppszNames), kRelayFailed,                    \
        Relay().GetOpenedUSBSerialRelayList(pCount, ppszNames))                                                  \
    ROW(int, QxLd_GetUSBSerialRelayCfgPara, (const char* szPort, SQxLdUSBSerialRelayCfgPara* pCfg), kRelayFailed, \
        Relay().GetUSBSerialRelayCfgPara(szPort, pCfg))                                                          \
    ROW(int, QxLd_GetUSBSerialRelayChannelOnOffState, (const char* szPort, unsigned nChannel, unsigned char* pState), \
        kRelayFailed, Relay().GetUSBSerialRelayChannelOnOffState(szPort, static_cast<int>(nChannel), pState))   \
    ROW(int, QxLd_GetUSBSerialRelayAllChannelOnOffState, (const char* szPort, int* pOnMask), kRelayFailed,        \
        Relay().GetUSBSerialRelayAllChannelOnOffState(szPort, pOnMask))                                          \
    ROW(int, QxLd_SetUSBSerialRelayChannelOnOff,                                                                 \
        (const char* szPort, unsigned char bOn, unsigned nChannel, unsigned char* pState), kRelayFailed,         \
        Relay().SetUSBSerialRelayChannelOnOff(szPort, bOn, static_cast<int>(nChannel), pState))                  \
    ROW(int, QxLd_SetUSBSerialRelayAllChannelOnOff, (const char* szPort, unsigned char bOn, int* pOnMask),       \
        kRelayFailed, Relay().SetUSBSerialRelayAllChannelOnOff(szPort, bOn, pOnMask))

// PARAMS brings its own parentheses, so a list such as (const char* szPort, int* pOnMask) counts
// as one macro argument despite its comma. CALL is pasted into the lambda and uses the row's
// parameter names, so the two must agree. FAIL is the answer when the call throws; for
// QxLd_IsUSBSerialRelayOpen it is false, which a caller can't tell from a closed port.
#define QXLD_RELAY_DEFINE(RESULT, NAME, PARAMS, FAIL, CALL)                                                      \
    QXLD_API RESULT NAME PARAMS                                                                                  \
    {                                                                                                            \
        return ServiceCall<RESULT>({#NAME, 0, ECheckOrder::NoSdk}, FAIL, [&]() -> RESULT { return CALL; });      \
    }

extern "C" {
// A new export needs only a new row. The expansion has to stay inside extern "C" to keep the names
// unmangled. Rows with a channel cast it from unsigned to int, so 4294967295 reaches the manager
// as -1.
QXLD_RELAY_EXPORTS(QXLD_RELAY_DEFINE)
}
