// Records the head device keeps in its queues and the small records of its start-up readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "qxld/qxld_types.h"

class IQxMemBlock;
class IQxUnknown;

// Kinds of pushed data on the process queue.
enum EQxXilinxPushDataType : int32_t {
    keXilinxPushDataType_Laser = -1,           // a laser block (command 15)
    keXilinxPushDataType_LogisticsInfo = 2,
    keXilinxPushDataType_ResultRaw = 3,
    keXilinxPushDataType_LogisticsData = 4,
    keXilinxPushDataType_CircleMark = 5,
    keXilinxPushDataType_DivRebar = 6,
    keXilinxPushDataType_CenterImage = 10,
    keXilinxPushDataType_RGBImage = 11,
    keXilinxPushDataType_ChipInfo = 10001,
    keXilinxPushDataType_SwingTimeOut = 10002,
    keXilinxPushDataType_LaserDataBlock = 10005,
};

// One pushed payload waiting for the process thread. The block carries one reference;
// whoever removes the element without passing it on releases it.
struct SQxXilinxPushDataEle {
    int32_t nType;
    IQxMemBlock* pIBlock;
};
static_assert(sizeof(SQxXilinxPushDataEle) == 16, "SQxXilinxPushDataEle is 16 bytes");
static_assert(offsetof(SQxXilinxPushDataEle, pIBlock) == 8, "SQxXilinxPushDataEle.pIBlock");

// A range of missing swing-scan frames, first and last index included.
struct SQxXilinxGetLaserData {
    uint32_t nStartFrameIdx;
    uint32_t nEndFrameIdx;
};
static_assert(sizeof(SQxXilinxGetLaserData) == 8, "SQxXilinxGetLaserData is 8 bytes");

// A logistics result waiting for its pair, holding one reference to its data block.
struct _SqxLogiticsResInfo {
    IQxUnknown* pIDataBlock;  // the box records (an IQxLogisticsAdditionData)
    uint32_t nValue;          // scan number the head gave them
};
static_assert(sizeof(_SqxLogiticsResInfo) == 16, "_SqxLogiticsResInfo is 16 bytes");

// Emulation geometry read from "<prefix>_para_verilog.txt": 21 words.
struct SQxVerilogPara {
    uint32_t nWord[21];
};
static_assert(sizeof(SQxVerilogPara) == 84, "SQxVerilogPara is 84 bytes");

// The device's last left or right side image: the record and a reference on the surface
// that holds its 8-bit pixels (a view of the pushed frame, or of the 8-bit copy of 16-bit
// pixels), kept instead of a copy. The record's pData points into the surface while it holds
// one. The frame assembly stores into it on the process thread while a host may save it: both
// take oLock.
class IQxSurface;
struct SQxCachedSideImage {
    SQxLdImageData sImage;
    IQxSurface* pISurface = nullptr;
    std::mutex oLock;
};
