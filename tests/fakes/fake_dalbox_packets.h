// Circle and infrared-mark packets as a Dalbox head sends them, from scenes of known geometry,
// seen through a pinhole Q matrix (focal 1000, centre (320, 240),
// disparity 100000 / z): left pixel (1000 x / z + 320, 1000 y / z + 240), right column less the
// disparity.
//
// Circle scene: object 7, one circle at (10, -5, 500) of radius 20 with 8 points; object 9,
// two concentric circles at (-30, 12, 800) of radii 10 and 25 with 6 and 12 points. Point k of
// n lies at angle 2 pi k / n in the plane z = const; its extra triple is (k, r, value); a
// circle's value is its radius / 100, its extras (r, n, 1) and (0, 0, id).
//
// Mark scene: three marks arriving out of order: (x 1, y 2), (x 5, y 1), (x 3, y 1), z 700,
// numbers 11, 12, 13 in their nMarkID.
#pragma once

#include <cstdint>
#include <vector>

#include "fake_laser_packet.h"
#include "qxld/qxld_circle_mark.h"

struct SQxFakeCircle {
    float fX, fY, fZ, fR;
    uint32_t nPoints;
};
struct SQxFakeCircleObject {
    int32_t nID;
    std::vector<SQxFakeCircle> vetCircles;
};

// The Q matrix of the scenes (16 doubles, row order).
void QxFakeDalboxQMatrix(double* pdQ);
std::vector<SQxFakeCircleObject> QxFakeCircleScene();
// Point k of a circle.
void QxFakeCirclePoint(const SQxFakeCircle& c, uint32_t k, float* pfXYZ);
// The packet: header, the objects, then the image blocks (length word and bytes each).
std::vector<uint8_t> QxFakeCirclePacket(EQxFakePacketHeader eHeader, const std::vector<SQxFakeCircleObject>& vetObjects,
                                        const std::vector<std::vector<uint8_t>>& vetImages);

std::vector<SQxCircleMarkPosInfo> QxFakeMarkScene();
// The packet: header, count word (nCountWord, or 5 x the number of marks when negative), the
// records, then the image blocks.
std::vector<uint8_t> QxFakeMarkPacket(EQxFakePacketHeader eHeader, const std::vector<SQxCircleMarkPosInfo>& vetMarks,
                                      int64_t nCountWord, const std::vector<std::vector<uint8_t>>& vetImages);
