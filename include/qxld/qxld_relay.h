/* USB serial relay board exports: a small switch box on a serial port whose channels (2 by
 * default) the host switches on and off, for instance to power lights beside the heads.
 *
 * These exports do not need QxLd_Init: they work before it and after QxLd_Destroy. They are
 * thread-safe: one lock serialises every call, so a call waits while another one is talking
 * to a board (up to three tries of 3000 ms each when a board stays silent).
 *
 * Port names are device nodes as listed by QxLd_SearchUSBSerialRelay ("/dev/ttyUSB0"), at
 * most 63 characters, compared exactly. */
#ifndef QXLD_RELAY_H
#define QXLD_RELAY_H

#include "qxld_platform.h"

/* Result codes of the relay exports (small positive numbers of their own). */
enum EQxLdRelayCode {
    QXLD_RELAY_OK = 0,
    QXLD_RELAY_E_NULL_POINTER = 1,  /* a required pointer argument is null */
    QXLD_RELAY_E_OPEN = 2,          /* the port could not be opened or reopened */
    QXLD_RELAY_E_UNKNOWN_PORT = 4,  /* no relay was opened on that port name */
    QXLD_RELAY_E_NOT_OPEN = 5,      /* the relay's port is closed */
    QXLD_RELAY_E_NO_REPLY_HELD = 6, /* no reply bytes held */
    QXLD_RELAY_E_TIMEOUT = 7,       /* the board did not answer within 3000 ms, three times */
    QXLD_RELAY_E_WRITE = 8,         /* the command frame was not written completely */
    QXLD_RELAY_E_BAD_REPLY = 9,     /* the reply had a wrong header, channel or checksum */
    QXLD_RELAY_E_CHANNEL = 10       /* the channel number is not below the channel count */
};
/* The two all-channel exports return, once the name and port checks passed, the mask of the
 * channels whose exchange failed (bit n for channel n; channels above 31 share bit n AND 31)
 * instead of a code: 0 when every channel answered. A mask of 1 (channel 0 failed) reads
 * like QXLD_RELAY_E_NULL_POINTER; on a board of 2 channels a mask never reaches 4 or 5. */

/* Bytes per entry of the name tables handed out by the search and opened-list exports. */
#define QXLD_RELAY_PORT_NAME_SIZE 64
/* Entries per name table. */
#define QXLD_RELAY_MAX_PORTS 8

/* Configuration of one board; the default is {2, 3, 4, 0, 0}: 2 channels, 9600 baud,
 * 8 data bits, no parity, one stop bit. */
typedef struct SQxLdUSBSerialRelayCfgPara {
    int32_t nChannelCount;  /* relay channels */
    int32_t nBaudRateIndex; /* 0 1200, 1 2400, 2 4800, 3 9600, 4 19200, 5 38400, 6 57600, 7 115200;
                               any other value opens with 9600 */
    int32_t nDataBits;      /* data bits minus 4: 1..4 for 5..8 bits (any other value opens with 8;
                               0, four data bits, has no form on this host and fails to open) */
    int32_t nParity;        /* 0 none, 1 odd, 2 even, 3 mark, 4 space; any other value none */
    int32_t nStopBits;      /* 0 one, 1 one and a half (sent as two), 2 two; any other value 1 */
} SQxLdUSBSerialRelayCfgPara;
QXLD_STATIC_ASSERT(sizeof(SQxLdUSBSerialRelayCfgPara) == 20, "SQxLdUSBSerialRelayCfgPara is 20 bytes");

QXLD_BEGIN_DECLS

/* Opens a relay on the port with the configuration (null: 1). An open port whose baud
 * index, data bits, parity or stop bits differ is closed and reopened with the new ones; an
 * open port with the same settings only takes the new record (its channel count). 0 when the
 * port is open afterwards, 2 when it could not be opened. */
QXLD_API int QxLd_OpenUSBSerialRelay(const char* szPort, const SQxLdUSBSerialRelayCfgPara* pCfg);

/* Closes the relay's port when it is open. 0, also for a name never opened; 1 for null. */
QXLD_API int QxLd_CloseUSBSerialRelay(const char* szPort);

/* True when a relay was opened on the port and its port is open now. */
QXLD_API QxLdBool QxLd_IsUSBSerialRelayOpen(const char* szPort);

/* Forgets the relays whose port is closed, then lists the ports of the open relays followed
 * by the host's serial ports, at most QXLD_RELAY_MAX_PORTS names in all (an open relay's
 * port therefore appears twice). Writes the count and the address of a table of
 * QXLD_RELAY_PORT_NAME_SIZE-byte entries (entry i at *ppszNames + i * QXLD_RELAY_PORT_NAME_SIZE),
 * valid until the next search. 1, with nothing changed, when a pointer is null. */
QXLD_API int QxLd_SearchUSBSerialRelay(int* pCount, char** ppszNames);

/* The ports of the open relays, as the search writes them; the table stays valid until the
 * next call of this export. 1 when a pointer is null. */
QXLD_API int QxLd_GetOpenedUSBSerialRelayList(int* pCount, char** ppszNames);

/* The relay's configuration with the port's current settings, or the default record for a
 * name never opened. 1 when a pointer is null. */
QXLD_API int QxLd_GetUSBSerialRelayCfgPara(const char* szPort, SQxLdUSBSerialRelayCfgPara* pCfg);

/* The common checks of the channel exports, in this order: null name 1, a name never opened
 * 4, a closed port 5. */

/* Asks the board for one channel's state: *pState 1 on, 0 off. 1 for a null pState, 10 for
 * a channel not below the channel count (nothing is sent), else the exchange's code. */
QXLD_API int QxLd_GetUSBSerialRelayChannelOnOffState(const char* szPort, unsigned nChannel, unsigned char* pState);

/* Asks every channel in turn; bit n of *pOnMask is set for channel n reported on. 1 for a
 * null pOnMask; else the mask of failed channels. */
QXLD_API int QxLd_GetUSBSerialRelayAllChannelOnOffState(const char* szPort, int* pOnMask);

/* Switches one channel on when bOn is 1 and off for any other value; the state the board
 * reports goes to pState when it is not null. 10 for a channel not below the channel count
 * (nothing is sent), else the exchange's code. */
QXLD_API int QxLd_SetUSBSerialRelayChannelOnOff(const char* szPort, unsigned char bOn, unsigned nChannel,
                                                unsigned char* pState);

/* Switches every channel in turn, on when bOn is 1 and off for any other value; the states
 * reported go to pOnMask when it is not null. The mask of failed channels. */
QXLD_API int QxLd_SetUSBSerialRelayAllChannelOnOff(const char* szPort, unsigned char bOn, int* pOnMask);

QXLD_END_DECLS

#endif
