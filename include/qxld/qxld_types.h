/* Public records shared by the export families. Sizes and offsets are fixed: they are
 * the same on every host that speaks to these heads.
 *
 * Threads: records only, no calls. */
#ifndef QXLD_TYPES_H
#define QXLD_TYPES_H

#include "qxld_platform.h"

/* Pixel formats of SQxLdImageData. 0 as the output format means "keep each image's own". */
typedef enum EQxLdImageType {
    keLdImage_Unknown = 0,
    keLdImage_RGB24 = 1,    /* three channels, R G B byte order */
    keLdImage_BGR24 = 2,    /* three channels, B G R byte order */
    keLdImage_BayerRG8 = 3, /* raw colour sensor layouts, one byte per pixel */
    keLdImage_BayerGB8 = 4,
    keLdImage_BayerGR8 = 5,
    keLdImage_BayerBG8 = 6,
    keLdImage_Mono8 = 7,    /* grey */
    keLdImage_BGRA32 = 9,   /* four channels, B G R A byte order */
    keLdImage_YUV422 = 10   /* packed YUYV, two bytes per pixel */
} EQxLdImageType;

/* One image handed to the host. Rows are width x channels bytes with nothing between them. */
typedef struct SQxLdImageData {
    uint8_t* pData;
    uint32_t nDataSize;
    uint32_t nOffsetX;
    uint32_t nOffsetY;
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t eImageType;   /* EQxLdImageType */
    uint8_t nBitsPerChannel;
    uint8_t nChannels;     /* bytes per pixel */
    uint8_t reserved[6];
} SQxLdImageData;
QXLD_STATIC_ASSERT(sizeof(SQxLdImageData) == 40, "SQxLdImageData is 40 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdImageData, eImageType) == 28, "SQxLdImageData.eImageType");
QXLD_STATIC_ASSERT(offsetof(SQxLdImageData, nBitsPerChannel) == 32, "SQxLdImageData.nBitsPerChannel");

typedef struct SQxLdROIRect {
    int32_t nLeft;
    int32_t nRight;
    int32_t nTop;
    int32_t nBottom;
} SQxLdROIRect;
QXLD_STATIC_ASSERT(sizeof(SQxLdROIRect) == 16, "SQxLdROIRect is 16 bytes");

typedef struct SQxVideoResolution {
    int32_t nWidth;
    int32_t nHeight;
} SQxVideoResolution;
QXLD_STATIC_ASSERT(sizeof(SQxVideoResolution) == 8, "SQxVideoResolution is 8 bytes");

typedef struct SQxLd2DPoint {
    int32_t nX;
    int32_t nY;
} SQxLd2DPoint;
QXLD_STATIC_ASSERT(sizeof(SQxLd2DPoint) == 8, "SQxLd2DPoint is 8 bytes");

typedef struct SQxLd3DPoint {
    double dX;
    double dY;
    double dZ;
} SQxLd3DPoint;
QXLD_STATIC_ASSERT(sizeof(SQxLd3DPoint) == 24, "SQxLd3DPoint is 24 bytes");

/* 3D point of result data type 0: x, y, z at bytes 8, 16, 24. */
typedef struct SQxLd3DPosition {
    int32_t nIndex;
    int32_t reserved;
    double dX;
    double dY;
    double dZ;
} SQxLd3DPosition;
QXLD_STATIC_ASSERT(sizeof(SQxLd3DPosition) == 32, "SQxLd3DPosition is 32 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DPosition, dX) == 8, "SQxLd3DPosition.dX");

/* Image position of a point of result data type 0 and 7. */
typedef struct SQxLd2DPosition {
    int32_t nIndex;
    int32_t nLeftX;
    int32_t nLeftY;
    int32_t nRightX;
    int32_t nRightY;
} SQxLd2DPosition;
QXLD_STATIC_ASSERT(sizeof(SQxLd2DPosition) == 20, "SQxLd2DPosition is 20 bytes");

typedef struct SQxLd3DPointF {
    float fX;
    float fY;
    float fZ;
} SQxLd3DPointF;
QXLD_STATIC_ASSERT(sizeof(SQxLd3DPointF) == 12, "SQxLd3DPointF is 12 bytes");

/* SDK and device version texts; bit n of nValidMask says field n holds a value. */
#define QXLD_VERSION_FIELDS 10
#define QXLD_VERSION_TEXT 64
typedef struct SQxLdVersionInfo {
    uint32_t nValidMask;
    char szText[QXLD_VERSION_FIELDS][QXLD_VERSION_TEXT];
} SQxLdVersionInfo;
QXLD_STATIC_ASSERT(sizeof(SQxLdVersionInfo) == 644, "SQxLdVersionInfo is 644 bytes");

/* One head address for the search by address list: IPv4 dotted text. */
typedef struct SQxLdDeviceIp {
    char szIP[16];
} SQxLdDeviceIp;
QXLD_STATIC_ASSERT(sizeof(SQxLdDeviceIp) == 16, "SQxLdDeviceIp is 16 bytes");

/* One IPv4 address of one host network card. Address, mask and gateway bytes are most
 * significant first (192.168.1.20 is 192, 168, 1, 20). */
typedef struct SQxNetCardInfo {
    int32_t nIndex;             /* interface index */
    char szDescription[256];
    uint8_t byAddress[4];
    uint8_t byMAC[6];
    uint8_t byMask[4];
    uint8_t byGateway[4];       /* 0.0.0.0 when the card has none */
    uint32_t nLinkSpeed;        /* Mbit/s, 0 when unknown */
} SQxNetCardInfo;
QXLD_STATIC_ASSERT(sizeof(SQxNetCardInfo) == 284, "SQxNetCardInfo is 284 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxNetCardInfo, byAddress) == 260, "SQxNetCardInfo.byAddress");
QXLD_STATIC_ASSERT(offsetof(SQxNetCardInfo, nLinkSpeed) == 280, "SQxNetCardInfo.nLinkSpeed");

/* Buffer size QxLd_GetErrorInfo writes at most, terminator included. */
#define QXLD_ERROR_TEXT_SIZE 256

#endif
