// A conveyor belt carrying a box and a cylinder under the head's laser line at a set speed.
// Every frame of the stream gets the travel as the head reports it (16-bit encoder count; the
// time stamp is the head's clock, which the stream writes), the profile the laser draws on the load at that travel (one point
// per sensor row of the detection window, as wide as the window reaches across the belt), and
// left and right images of that line: a dark scene with the laser as a bright stripe where the
// cameras see the profile.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/sim_frame_builder.h"

class CQxSimHead;
class CQxSimStream;

// Lengths in millimetres in the head's frame: x along the travel, y across the belt, z from the
// head down. The load repeats every fPeriod of travel; the travel restarts with every stream.
struct SQxSimBeltConfig {
    double dSpeed = 500.0;           // travel per second
    double dDistancePerCount = 0.1;  // travel of one encoder count
    double dRate = 20.0;             // frames per second until a host sets the head's frame rate
    float fBeltZ = 1000.0f;          // the belt's distance from the head
    float fLaserX = -300.0f;         // the laser plane, x = fLaserX
    float fPeriod = 360.0f;
    // The box: travel [fBoxBegin, fBoxEnd), across [fBoxLeft, fBoxRight], fBoxHeight high.
    float fBoxBegin = 30.0f;
    float fBoxEnd = 130.0f;
    float fBoxLeft = -300.0f;
    float fBoxRight = -100.0f;
    float fBoxHeight = 100.0f;
    // The cylinder lies along the travel: [fCylinderBegin, fCylinderEnd), axis at fCylinderY.
    float fCylinderBegin = 170.0f;
    float fCylinderEnd = 290.0f;
    float fCylinderY = 150.0f;
    float fCylinderRadius = 75.0f;
};

class CQxSimBeltScene {
public:
    // Reads the head's reprojection matrix (where the cameras see a point) once.
    CQxSimBeltScene(CQxSimHead& oHead, SQxSimBeltConfig sConfig);
    ~CQxSimBeltScene();
    CQxSimBeltScene(const CQxSimBeltScene&) = delete;
    CQxSimBeltScene& operator=(const CQxSimBeltScene&) = delete;

    // Height of the load above the belt at a travel and across position; *pnShade: how bright
    // the laser shows on it.
    float HeightAt(double dTravel, float fY, uint8_t* pnShade = nullptr) const;
    // The laser's points at a travel, for the sensor rows [nTop, nBottom) whose stripe lies in
    // the columns [nLeft, nRight) (colour word: the shade).
    std::vector<SQxSimPoint> Profile(double dTravel, int32_t nLeft, int32_t nRight, int32_t nTop,
                                     int32_t nBottom) const;
    // The stripe of the laser at a travel in one side image (its size and origin taken from it),
    // drawn into *ppPixels: reused when nothing else holds it, else made anew.
    void Render(double dTravel, const SQxSimImage& sImage, bool bRight,
                std::shared_ptr<std::vector<uint8_t>>* ppPixels) const;

    // A stream's frame shaper: travel, encoder count, the profile across the head's
    // detection window, and the side images the frame carries. A frame index not above the last
    // one starts the belt again at travel 0.
    void Shape(uint32_t nIndex, SQxSimLaserFrame& f);
    // The stream's rate follows the head's frame-rate register (and the travel per frame with
    // it); the register reads this scene's rate from now on. StopFollowing before the stream goes.
    void FollowFrameRate(CQxSimStream& oStream);
    void StopFollowing();

    // Travel of the last shaped frame.
    double Travel();
    double Rate();

private:
    struct SQxRateLink;
    void _SetRate(double dRate);
    bool _Window(int32_t* pnWindow) const;
    // Where a point appears: column of the left (or right) image and row, sensor pixels.
    void _Project(float fX, float fY, float fZ, bool bRight, float* pfU, float* pfV) const;

    CQxSimHead& m_oHead;
    SQxSimBeltConfig m_sConfig;
    double m_dQ[16] = {};
    std::mutex m_oLock;
    double m_dRate;
    double m_dTravel = 0.0;
    uint32_t m_nLastIndex = 0;
    bool m_bStarted = false;
    // Pixels of the last side images; a frame holds them only until it is built.
    std::mutex m_oRenderLock;
    std::shared_ptr<std::vector<uint8_t>> m_pLeftPixels;
    std::shared_ptr<std::vector<uint8_t>> m_pRightPixels;
    std::shared_ptr<SQxRateLink> m_pLink;
};
