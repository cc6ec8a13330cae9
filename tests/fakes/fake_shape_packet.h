// Result packets of Dalbox heads that detect shapes and 3D model objects by themselves, built
// from explicit shapes, for the decoders' tests, the fake Dalbox library's model scene, the
// fuzz seeds and the benchmark. Layouts: src/detect/shape_records.h and
// src/detect/detect_3d_model_object_result.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qxld/qxld_types.h"

// One point record: positions in the left and right images and in space.
struct SQxFakeShapePoint {
    double dLeftX = 0, dLeftY = 0, dRightX = 0, dRightY = 0;
    double dX = 0, dY = 0, dZ = 0;
};

struct SQxFakeLine {
    SQxFakeShapePoint sStart;
    SQxFakeShapePoint sEnd;
    double dValue = 0;
};

// Little-endian writes.
void QxFakePutI32(std::vector<uint8_t>& v, int32_t n);
void QxFakePutF64(std::vector<uint8_t>& v, double d);
void QxFakePutShapePoint(std::vector<uint8_t>& v, const SQxFakeShapePoint& s);
void QxFakePutLine(std::vector<uint8_t>& v, const SQxFakeLine& s);

// A shape packet: int32 n, then the records as they are given (already laid out), then the image.
std::vector<uint8_t> QxFakeShapePacket(int32_t nCount, const std::vector<uint8_t>& vetRecords,
                                       const std::vector<uint8_t>& vetImage);

struct SQxFakeModelObject {
    std::vector<SQxLd3DPoint> vetGrab;  // the first is the object's grab point
    std::vector<SQxLd3DPoint> vetPoint;
    std::vector<uint64_t> vetEdge;
    std::vector<std::vector<int32_t>> vetPanel;
    int32_t nID = 0;
    bool bImageGrab = false;                        // F
    std::array<double, 4> arrImageGrab{};           // left x, y, right x, y
    std::vector<std::array<double, 4>> vetImagePoint;
    std::vector<uint64_t> vet2DEdge;
    std::vector<std::vector<int32_t>> vet2DPanel;
};

struct SQxFakeModelPacket {
    std::vector<SQxFakeModelObject> vetObject;
    int32_t n2DCount = -1;       // -1: one 2D entry per object
    bool bLineSection = true;    // false: H3 is the packet's length (no line section)
    int32_t nLineCount = -1;     // the count word written; -1: the number of lines
    std::vector<SQxFakeLine> vetLine;
    std::vector<uint8_t> vetImage;
};

// H0..H2 are 7, 8, 9; H3 is where the line section starts (packet length - H3 its length).
std::vector<uint8_t> QxFakeModelPacketOf(const SQxFakeModelPacket& s);
// The fake head's scene: nObjects boxes k = 0.. with id 100 + k, grab point (10 k, 20, 300),
// 8 corner points, 12 edges, 6 panels of 4 corner numbers, the same in the images at
// (100 + 10 k + 0.5 i, 50.25 + i), one line per object and a 16 x 8 PNG image of frame nFrame.
std::vector<uint8_t> QxFakeModelScenePacket(int32_t nObjects, uint64_t nFrame);
