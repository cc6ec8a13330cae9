// Records of one fused frame of a group of laser heads: each head's block with its calibration,
// and each head's share of one fusion run.
#pragma once

#include <cstdint>

class IQxDevice;
class IQxTrellonResultBlock;

// One head of the frame. The result that keeps the list holds one reference to the block and
// one to the device.
struct SQxBlockResultPair {
    IQxTrellonResultBlock* pIResultBlock = nullptr;
    // The head's points go through dConvertMatrix (every head but the master).
    bool bUseConvertMatrix = false;
    // 3x4 into the master head's frame, row by row; element 7 is the head's Y offset.
    double dConvertMatrix[12] = {};
    // Lower and upper Y bound; off when lower <= -99999999 and upper >= 99999999.
    double dYRange[2] = {-99999999.0, 99999999.0};
    // Order value from the head's product data, -1 when it has none; the list is sorted by it.
    int32_t nDeviceOrder = -1;
    IQxDevice* pIDevice = nullptr;
};

// One head's records during one fusion run: nPointCnt consecutive 3D and 2D records in the
// scratch memory. dMaxY and dMinY describe the head's first and last record as paired and are
// never updated by the later steps.
struct SQxResultPairEx {
    int32_t nPointCnt = 0;
    uint8_t* p3DPoints = nullptr;
    uint8_t* p2DPoints = nullptr;
    double dMaxY = 0.0;
    double dMinY = 0.0;
    double dMatrixOffsetY = 0.0;
    double dYRange[2] = {0.0, 0.0};
};
