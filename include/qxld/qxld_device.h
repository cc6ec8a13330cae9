/* Description records of a found head. Offsets are part of the host interface: hosts read
 * these records byte for byte, so every field keeps its place.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_DEVICE_H
#define QXLD_DEVICE_H

#include "qxld_platform.h"
#include "qxld_types.h"

/* Device kinds in nDeviceType. */
#define QXLD_DEVICE_DALBOX 1
#define QXLD_DEVICE_TRELLON 2
#define QXLD_DEVICE_CORVANE 3
#define QXLD_DEVICE_KESTRIN 4

/* The device-list record given to the open export; also the first 492 bytes of
 * SQxLdEyeDeviceInfoEx. Texts are NUL-terminated within their fields. */
typedef struct SQxLdDalboxInfo {
    int32_t nSize;             /* size of the record the caller means: 492, 736 or 1084 */
    int32_t nDeviceType;       /* QXLD_DEVICE_... */
    char szName[64];           /* head name */
    char szIP[16];             /* head IPv4 address, dotted text */
    char szMAC[18];            /* head MAC address, "xx:xx:xx:xx:xx:xx" */
    char szGUID[64];           /* key by which the SDK finds the head again */
    char szSN[64];             /* head serial text */
    char szManufacturer[256];
    uint8_t bValid;            /* 1 for a filled record */
    uint8_t reserved;
} SQxLdDalboxInfo;
QXLD_STATIC_ASSERT(sizeof(SQxLdDalboxInfo) == 492, "SQxLdDalboxInfo is 492 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdDalboxInfo, nDeviceType) == 4, "SQxLdDalboxInfo.nDeviceType");
QXLD_STATIC_ASSERT(offsetof(SQxLdDalboxInfo, szName) == 8, "SQxLdDalboxInfo.szName");
QXLD_STATIC_ASSERT(offsetof(SQxLdDalboxInfo, szIP) == 72, "SQxLdDalboxInfo.szIP");
QXLD_STATIC_ASSERT(offsetof(SQxLdDalboxInfo, szMAC) == 88, "SQxLdDalboxInfo.szMAC");
QXLD_STATIC_ASSERT(offsetof(SQxLdDalboxInfo, szGUID) == 106, "SQxLdDalboxInfo.szGUID");
QXLD_STATIC_ASSERT(offsetof(SQxLdDalboxInfo, szSN) == 170, "SQxLdDalboxInfo.szSN");
QXLD_STATIC_ASSERT(offsetof(SQxLdDalboxInfo, szManufacturer) == 234, "SQxLdDalboxInfo.szManufacturer");
QXLD_STATIC_ASSERT(offsetof(SQxLdDalboxInfo, bValid) == 490, "SQxLdDalboxInfo.bValid");

/* The full description of a found head (1084 bytes). */
typedef struct SQxLdEyeDeviceInfoEx {
    SQxLdDalboxInfo sBase;         /* bytes 0-491 */
    uint32_t nModelCode;           /* 492: 12578 for these heads */
    uint32_t nImageWidth;          /* 496 */
    uint32_t nImageHeight;         /* 500 */
    int32_t nFixedDisparity;       /* 504 */
    uint32_t nCapabilityFlags;     /* 508: bit 0 word bit 1, bit 1 set, bit 2 word bit 20 */
    uint32_t nFrameIndexMax;       /* 512: wrap value of frame indexes and encoder counts */
    uint32_t nTimeStampMax;        /* 516: wrap value of raw time stamps */
    uint32_t nHardwareVersion;     /* 520 */
    char szIPAddress[64];          /* 524: head IPv4 address again */
    char szFirmwareVersion[64];    /* 588 */
    uint32_t nNetDevice;           /* 652: 1 for a head reached over the network */
    char szDeviceIP[16];           /* 656: head IPv4 address, the one the SDK connects to */
    char szDeviceMAC[18];          /* 672 */
    char szHostIP[16];             /* 690: address of the host card that reaches the head */
    char szHostMAC[18];            /* 706: MAC of that card */
    uint8_t reserved1[8];          /* 724 */
    char szVendor[8];              /* 732: maker's short name */
    uint8_t bySerial[8];           /* 740: head identifier used to address UDP requests */
    uint32_t nUseState0;           /* 748: non-zero while another host uses the head */
    uint32_t nUseState1;           /* 752: likewise */
    uint32_t nExtValue8;           /* 756 */
    char szExtText[32];            /* 760 */
    uint32_t nResearchFlag;        /* 792 */
    uint32_t nExtValue64;          /* 796 */
    SQxNetCardInfo sNetCard;       /* 800: the host card that reaches the head */
} SQxLdEyeDeviceInfoEx;
QXLD_STATIC_ASSERT(sizeof(SQxLdEyeDeviceInfoEx) == 1084, "SQxLdEyeDeviceInfoEx is 1084 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, nModelCode) == 492, "SQxLdEyeDeviceInfoEx.nModelCode");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, nCapabilityFlags) == 508, "SQxLdEyeDeviceInfoEx.nCapabilityFlags");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, nFrameIndexMax) == 512, "SQxLdEyeDeviceInfoEx.nFrameIndexMax");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, nHardwareVersion) == 520, "SQxLdEyeDeviceInfoEx.nHardwareVersion");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, szIPAddress) == 524, "SQxLdEyeDeviceInfoEx.szIPAddress");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, szFirmwareVersion) == 588, "SQxLdEyeDeviceInfoEx.szFirmwareVersion");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, nNetDevice) == 652, "SQxLdEyeDeviceInfoEx.nNetDevice");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, szDeviceIP) == 656, "SQxLdEyeDeviceInfoEx.szDeviceIP");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, szDeviceMAC) == 672, "SQxLdEyeDeviceInfoEx.szDeviceMAC");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, szHostIP) == 690, "SQxLdEyeDeviceInfoEx.szHostIP");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, szHostMAC) == 706, "SQxLdEyeDeviceInfoEx.szHostMAC");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, szVendor) == 732, "SQxLdEyeDeviceInfoEx.szVendor");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, bySerial) == 740, "SQxLdEyeDeviceInfoEx.bySerial");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, nUseState0) == 748, "SQxLdEyeDeviceInfoEx.nUseState0");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, szExtText) == 760, "SQxLdEyeDeviceInfoEx.szExtText");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, nResearchFlag) == 792, "SQxLdEyeDeviceInfoEx.nResearchFlag");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, nExtValue64) == 796, "SQxLdEyeDeviceInfoEx.nExtValue64");
QXLD_STATIC_ASSERT(offsetof(SQxLdEyeDeviceInfoEx, sNetCard) == 800, "SQxLdEyeDeviceInfoEx.sNetCard");

/* Optional parameters of QxLd_OpenDevice. */
typedef struct SQxLdOpenParam {
    int32_t nResolutionIndex;  /* 0: 0x0, 1: 1280x960, 2: 960x1280, 3: 2048x1520, 4: 1536x2048, 5: 4096x3040 */
    int32_t nMode;             /* 0 to 5 */
    QxLdBool bStopStream;      /* stop a running stream when the head opens */
    uint8_t reserved[3];
} SQxLdOpenParam;
QXLD_STATIC_ASSERT(sizeof(SQxLdOpenParam) == 12, "SQxLdOpenParam is 12 bytes");

/* Status callbacks. They run on the device's own threads (its process or request thread,
 * the SDK's system thread for heartbeats), never on the caller's: keep them short. */
typedef void (*QxLdDeviceStatusCallBack)(int nStatus, void* pUserData);
/* Plain statuses arrive with a null data pointer and value 0; device events as codes 19, 20. */
typedef void (*QxLdDeviceStatusCallBackEx)(int nCode, void* pData, int nValue, void* pUserData);
typedef void (*QxLdMulDevStatusCallBack)(int nStatus, void* pUserData);

/* Codes the device status callbacks receive. */
#define QXLD_STATUS_ONLINE 2          /* the head answers again (reported only after QXLD_STATUS_OFFLINE) */
#define QXLD_STATUS_OFFLINE 4         /* three heartbeats unanswered, or the connection was lost */
#define QXLD_STATUS_DATA_LOSS 9       /* the capture lost data; the device's detection tools were stopped */
#define QXLD_STATUS_DEVICE_LOSS 10    /* a capture that had lost data was ended */
#define QXLD_STATUS_SWING_TIMEOUT 18  /* the swing board stopped answering the head: the swing scan is over */
#define QXLD_STATUS_HEAD_DATA 19      /* extended callback only: data the head pushed, nValue bytes at pData */
#define QXLD_STATUS_HEAD_TRANSFER 20  /* extended callback only: a transfer the head sent in pieces, whole */
#define QXLD_STATUS_HEAD_ERROR 21     /* the head reported an error; its code is in the log */
#define QXLD_STATUS_HEAD_EVENT_22 22  /* a head event, passed on as it came */
#define QXLD_STATUS_SWING_TIMEOUT_CMD1 23 /* as 18, the time-out naming the swing board's command 1 */
#define QXLD_STATUS_HEAD_EVENT_24 24  /* a head event, passed on as it came */
#define QXLD_STATUS_NEW_CLIENT 25     /* another host connected to the head */
#define QXLD_STATUS_SWING_ALARM 26    /* the swing motor reports an alarm */

QXLD_BEGIN_DECLS

/* Searches for devices of the kinds in nFlags: 0x1 Dalbox, 0x2/0x4/0x8 Trellon library kinds,
 * 0x10 Kestrin heads (by DeviceList.ini when present, else by broadcast on every card).
 * 0; -69987 when nothing was found and a card runs at 100 Mbit/s or less. */
QXLD_API int QxLd_ResearchDevice(int nFlags);
/* The last search's records. *pCount in: room in pInfo; out: the number found. A null pInfo
 * only counts. A null pCount returns 0 at once. */
QXLD_API int QxLd_GetDalboxDeviceInfo(SQxLdDalboxInfo* pInfo, int* pCount);
/* One 492-byte slot per open device (Dalbox devices fill theirs); *pCount gets the number. */
QXLD_API int QxLd_GetAllOpenDevice(SQxLdDalboxInfo* pInfo, int* pCount);
/* The device's record: write the wanted size (492, 736 or 1084) into the first int. */
QXLD_API int QxLd_GetDeviceInfo(QxLdDeviceHandle hDevice, void* pRecord);
/* Opens a found device. pParam may be null. Null on failure with the code in *pError. Opening
 * a device that is already open gives a second handle over the same device.
 * A record of the last search is opened from the finder's own full record. For any other
 * record (kept from a search before QxLd_Destroy, or assembled) the finders are asked for the
 * device by its GUID first, built-in heads by a connection to the record's address checked
 * against its serial; only its first 492 bytes are read. Only when no finder knows the device is
 * the record read as long as its first int says (492, 736 or 1084 bytes): the buffer must
 * then hold that many. */
QXLD_API QxLdDeviceHandle QxLd_OpenDevice(const SQxLdDalboxInfo* pInfo, const SQxLdOpenParam* pParam, int* pError);
/* Closes the device (for every handle over it) and forgets this handle. */
QXLD_API int QxLd_CloseDevice(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_ReConnectDevice(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_RebootDevice(QxLdDeviceHandle hDevice);
/* True unless the head answered that no other host uses it; the code goes to *pError. */
QXLD_API QxLdBool QxLd_IsDeviceInUse(const SQxLdDalboxInfo* pInfo, int* pError);
QXLD_API int QxLd_QueryDeviceDetailDesc(const SQxLdDalboxInfo* pInfo, SQxLdEyeDeviceInfoEx* pDetail);
QXLD_API int QxLd_GetResolution(QxLdDeviceHandle hDevice, SQxVideoResolution* pResolution);
QXLD_API int QxLd_QueryParamRange(QxLdDeviceHandle hDevice, int nType, int* pMin, int* pMax);
/* Frames per second the head runs at; -1 on failure with the code in *pError. */
QXLD_API int QxLd_QueryRunningFPS(QxLdDeviceHandle hDevice, int* pError);

/* Version texts: field 0 is the SDK's; the device fills its own fields. */
QXLD_API int QxLd_GetVersion(QxLdDeviceHandle hDevice, SQxLdVersionInfo* pVersion);
/* Addresses the Kestrin search connects to directly. */
QXLD_API int QxLd_SetDeviceIpList(const SQxLdDeviceIp* pList, unsigned nCount);
/* One notifier per device; each call replaces the last, a null callback removes it. */
QXLD_API int QxLd_SetDeviceStatusNotify(QxLdDeviceHandle hDevice, QxLdDeviceStatusCallBack fnCallBack, void* pUserData);
QXLD_API int QxLd_SetDeviceStatusNotifyEx(QxLdDeviceHandle hDevice, QxLdDeviceStatusCallBackEx fnCallBack,
                                          void* pUserData);

QXLD_END_DECLS

#endif
