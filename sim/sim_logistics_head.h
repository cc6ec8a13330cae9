// The logistics side of a head: parameter command 100 with the logistics numbers (values kept
// per number; a write answers through its read-back number), the calibration record it
// computes and turns, the code reader's block in its memory, and the colour model that puts
// each parcel in the colour image.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/sim_logistics.h"

class CQxSimHead;

struct SQxSimLogisticsConfig {
    bool bSoftwareProc = false;  // capability bit 0x80: the host runs a parcel processor
    bool bLogistics = true;      // project type 2 (detect capability 0x10)
};

// One command 100 as the head saw it.
struct SQxSimParamCall {
    uint32_t nId = 0;
    std::vector<uint8_t> vetValue;  // empty for a read or a write without value
};

// The colour camera's view of the belt: head coordinates are belt coordinates turned by the
// inverse of the calibration RT; the left camera's pixel comes from the Q matrix (f = Q[11],
// cx = -Q[3], cy = -Q[7]); the colour camera sits at (fTu, fTv) head units beside it; the
// forward map moves the colour sensor pixel (u, v) to (u + nShiftU, v + nShiftV) of the
// delivered image (kept inside it). The map covers the head's sensor resolution, which the
// host reads as the map's size; the colour image may be smaller.
struct SQxSimColorModel {
    double dRT[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double dQ[16] = {};
    double dTu = 0;
    double dTv = 0;
    int32_t nShiftU = 0;
    int32_t nShiftV = 0;
    uint32_t nWidth = 0;   // colour image size
    uint32_t nHeight = 0;
};

class CQxSimLogisticsHead {
public:
    // Wraps command 100 and sets the registers; before the host opens the head.
    CQxSimLogisticsHead(CQxSimHead& oHead, SQxSimLogisticsConfig sConfig = {});

    // The value a read of nId answers.
    void SetValue(uint32_t nId, const std::vector<uint8_t>& vetValue);
    std::vector<uint8_t> Value(uint32_t nId);
    // Command 100 with this number answers nCode (0 clears).
    void Refuse(uint32_t nId, int32_t nCode);
    std::vector<SQxSimParamCall> Calls();
    void ClearCalls();
    // The record parameter 1 computes (factors, RT, base plane height).
    void SetCalibResult(double dFactor0, double dFactor1, const double* pdRT, double dBase);

    // Head memory: the code reader block (header area at address 0, payload at 512).
    void WriteMemory(uint32_t nAddress, const std::vector<uint8_t>& vetData);
    // A block with the given version and payload length field over the payload.
    static std::vector<uint8_t> CodeReaderHeader(uint32_t nVersion, uint32_t nPayloadLength);
    static std::vector<uint8_t> CodeReaderPayload(const std::vector<std::vector<uint8_t>>& vetParts);

    // Installs the colour calibration (Q, Tu/Tv/Tk registers, the forward map) of the model.
    void SetColorModel(const SQxSimColorModel& sModel);
    // Pixel of a belt point in the delivered colour image; false behind the camera or outside.
    static bool ColorPixel(const SQxSimColorModel& sModel, double dX, double dY, double dZ, int32_t* pnU, int32_t* pnV);
    // A grey colour image (one byte per pixel) with each parcel's top face at 250 on 20,
    // the belt having carried them dTravel toward smaller x since their outline was measured.
    static std::vector<uint8_t> ColorImage(const SQxSimColorModel& sModel, const std::vector<SQxSimParcel>& vetParcels,
                                           const SQxSimBelt& sBelt, double dTravel);

private:
    int32_t _OnParam(const std::vector<uint8_t>& vetPayload, std::vector<uint8_t>& vetReply);

    CQxSimHead& m_oHead;
    std::mutex m_oLock;
    std::map<uint32_t, std::vector<uint8_t>> m_mapValues;
    std::map<uint32_t, int32_t> m_mapRefused;
    std::vector<SQxSimParamCall> m_vetCalls;
    std::vector<uint8_t> m_vetCalibResult;
};

// Where head memory address 0 lies among the data areas (the host reaches head memory from
// 0x40000000 up, so address 0 wraps to this area).
constexpr uint64_t kSimLogisticsMemoryArea = 0xC0000000;
