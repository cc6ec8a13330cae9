// What a logistics head pushes (typed push, command 17), built from a described scene:
// parcels standing on a belt, seen by a head looking down at the belt plane z = belt distance.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kSimTypedPushCommand = 17;
constexpr uint32_t kSimPushBoxRecords = 2;
constexpr uint32_t kSimPushObjInfo = 3;
constexpr uint32_t kSimPushLogisticsLaser = 4;

// An upright parcel: x along the belt, y across it, z from the head (smaller is nearer).
struct SQxSimParcel {
    double dX0 = 0, dX1 = 100;
    double dY0 = 0, dY1 = 50;
    double dHeight = 30;
    float fConfidence = 1.0f;  // sent as box value 3
    double dAngle = 0;         // degrees: the parcel lies turned about its centre (x toward y)
};
// A point of the parcel's own frame as it lies on the belt (turned by dAngle about the centre).
void QxSimParcelPlace(const SQxSimParcel& sParcel, double dX, double dY, double* pdX, double* pdY);

struct SQxSimBelt {
    double dDistance = 1000;   // z of the belt plane
    double dYMin = -200;       // the laser line spans the belt across
    double dYMax = 200;
    double dYStep = 10;
};

// Box values 0..3 are length (x), width (y), height and the confidence. Corners go out as
// the four top corners then the four bottom ones; points are a grid on the top face with
// dGridStep spacing, as i32 millimetres (rounded) or, with bFloatPoints, as f32.
struct SQxSimBoxRecordsOptions {
    double dGridStep = 20;
    bool bFloatPoints = false;
    int64_t nCountOverride = -1;        // claim another box count
    int64_t nFirstPointsOverride = -1;  // claim another point count for the first box
};

std::vector<uint8_t> QxSimBoxRecordsMessage(int32_t nScanNo, const std::vector<SQxSimParcel>& vetParcels,
                                            const SQxSimBelt& sBelt, const SQxSimBoxRecordsOptions& sOptions = {});
// Points of the top-face grid of a parcel, as the message carries them (before rounding).
std::vector<std::vector<double>> QxSimParcelTopPoints(const SQxSimParcel& sParcel, const SQxSimBelt& sBelt,
                                                      double dGridStep);

// The object-information message: u32 kind 3, u16 object count, then per parcel its index
// (u16) and its box values 0..2 as f32. The host hands the body on without reading it.
std::vector<uint8_t> QxSimObjInfoMessage(const std::vector<SQxSimParcel>& vetParcels);

// A head's frame layout values (registers 0x700004, 0x700008, 0x100078).
struct SQxSimFrameLayout {
    uint32_t nHeaderLength = 256;
    uint32_t nSectionLength = 104;
    uint32_t nFrameHeaderVersion = 0;
};

struct SQxSimLaserPoint {
    double dX, dY, dZ;
    uint16_t nValue;
};

struct SQxSimLogisticsLine {
    uint32_t nFrameIndex = 0;
    uint16_t nScanNo = 0;
    uint16_t nEncodeNo = 0;
    uint32_t nTimeStamp = 0;
    bool bLastLine = false;
    bool bExtFlag = false;
    std::vector<SQxSimLaserPoint> vetPoints;
    int64_t nCountOverride = -1;        // claim another point count
    int64_t nPointOffsetOverride = -1;  // claim another 3D data offset
};

// The profile the laser sees at belt position dX: the belt, or a parcel's top where one is.
// Values are 100 on the belt and 200 on parcels.
std::vector<SQxSimLaserPoint> QxSimProfileAt(double dX, const std::vector<SQxSimParcel>& vetParcels,
                                             const SQxSimBelt& sBelt);
// The logistics laser frame: u32 kind 4, the offset table, the frame tail at
// header length - section length - 20 with its 32-byte 3D header, and the points right after
// it as i32 x, y, z x 1024 and a u32 value word (value in the low half, 0xA5A5 above).
std::vector<uint8_t> QxSimLogisticsLaserFrame(const SQxSimLogisticsLine& sLine, const SQxSimFrameLayout& sLayout);
