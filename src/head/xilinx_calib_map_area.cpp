/*
 * Chooses where a calibration map lies from the head's sub-kind, its capability word and the side,
 * then leaves the transfer to ReadDataArea and returns that result unchanged.
 */
#include "head/xilinx_calib_map_area.h"

#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"

int32_t QxXilinxReadMapData(CQxXilinxEyeCmdExecuter* pIExecuter, int32_t nSubKind, uint32_t nCapability, bool bLeft,
                            void* pBuffer, uint32_t nSize)
{
    const bool bSubKind3 = nSubKind == 3;
    if ((nCapability & kXilinxCapAreaByNumber) != 0) {
        uint8_t byPrefix[4];
        QxWire::PutU32LE(byPrefix, 2);  // 2: read
        // For example, the right map of sub-kind 3 is number 9 here, sent with prefix bytes 02 00
        // 00 00; without the capability bit it is address 0x8000000 and no prefix.
        const uint32_t nNumber = bSubKind3 ? (bLeft ? kXilinxLeftMapNumberSubKind3 : kXilinxRightMapNumberSubKind3)
                                           : (bLeft ? kXilinxLeftMapNumber : kXilinxRightMapNumber);
        return ReadDataArea(pIExecuter, nNumber, pBuffer, nSize, byPrefix, sizeof(byPrefix),
                            keXilinxCmd_NumberedArea);
    }
    const uint32_t nArea = bSubKind3 ? (bLeft ? kXilinxLeftMapAreaSubKind3 : kXilinxRightMapAreaSubKind3)
                                     : (bLeft ? kXilinxLeftMapArea : kXilinxRightMapArea);
    return ReadDataArea(pIExecuter, nArea, pBuffer, nSize, nullptr, 0, keXilinxCmd_ReadDataArea);
}
