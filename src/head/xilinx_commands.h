// Command numbers of the head command channel and the constants the executor uses.
#pragma once

#include <cstdint>

enum EQxXilinxCommand : uint32_t {
    keXilinxCmd_ReadReg = 1,          // address [, argument] -> register bytes
    keXilinxCmd_WriteReg = 2,         // address, value bytes
    keXilinxCmd_StartStream = 5,      // none, or one u32
    keXilinxCmd_StopStream = 6,
    keXilinxCmd_SingleCapture = 9,    // -> the captured frame
    keXilinxCmd_WriteRegEx = 10,      // second register space
    keXilinxCmd_ReadRegEx = 11,
    keXilinxCmd_Network = 12,         // u16 sub-kind, arguments (4: device information)
    keXilinxCmd_WriteDataArea = 13,   // data-area step record
    keXilinxCmd_ReadDataArea = 14,
    keXilinxCmd_LaserBlock = 15,      // pushed by the head
    keXilinxCmd_Trigger = 16,
    keXilinxCmd_TypedPush = 17,       // pushed by the head; first payload u32 is the kind
    keXilinxCmd_SwingMotor = 18,
    keXilinxCmd_FileSystem = 19,
    keXilinxCmd_PetaData = 20,
    keXilinxCmd_PetaActive = 21,
    keXilinxCmd_PSChannel = 22,
    keXilinxCmd_Param = 100,
    keXilinxCmd_Debug = 200,
    keXilinxCmd_Update = 202,
    keXilinxCmd_HeartBeat = 203,
    keXilinxCmd_CalibMap = 204,
    keXilinxCmd_ColorMap = 207,
    keXilinxCmd_NumberedArea = 208,
    keXilinxCmd_LaserDataRequest = 209,
};

enum EQxXilinxNetworkSubKind : uint16_t {
    keXilinxNet_SetMAC = 2,
    keXilinxNet_DeviceInfo = 4,
    keXilinxNet_AddressMode = 5,
    keXilinxNet_StaticAddress = 7,
    keXilinxNet_QueryAddress = 8,
};

// Data-area step records: {area, step, ...}.
enum EQxDataAreaStep : uint32_t { keDataArea_Begin = 1, keDataArea_Piece = 2, keDataArea_End = 3 };

constexpr uint32_t kXilinxDataAreaPiece = 0x8000;   // largest piece of a data-area transfer
constexpr uint32_t kXilinxRegWriteStackBuffer = 128; // small register writes avoid the heap
// The head's result code for a register it does not have (an older firmware).
constexpr int32_t kXilinxHeadNoRegister = -2;
