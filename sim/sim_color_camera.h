// The head's optional colour (centre) camera: capability bit 0x2, its enable switch and
// image size, colour frames (push kind 10) at a set rate while the head streams, and
// scripted readings of its exposure register for the host's settle wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/sim_frame_builder.h"

class CQxSimHead;
class CQxSimStream;

struct SQxSimColorCameraConfig {
    double dRate = 0.0;      // colour frames per second while streaming; 0: only pushed ones
    bool bEnabled = true;    // register 0x400068
    uint16_t nWidth = 64;    // pushed image size (one byte per pixel, the sensor's Bayer layout)
    uint16_t nHeight = 48;
    uint16_t nSensorWidth = 1920;  // registers 0x740000 / 0x740004
    uint16_t nSensorHeight = 1200;
    bool bSideCamera = false;  // keeps register 0x40030C: the head has a side camera as well
    // Writes the calibration of QxSimSceneColorCalibration into the head's calibration
    // registers (0x300300 {fx, cx, fy, cy}, 0x300310 the 3 x 4 pose), as a calibrated head
    // holds it.
    bool bCalibrated = false;
    float fFocal = 1600.0f;  // focal length of that calibration, pixels
    float fOverX = -300.0f;  // x of the head's frame the camera looks straight down at
};

// The colour camera of a calibrated head as it sits over the scene: straight above the laser
// line (x = fOverX in the head's frame; the belt scene's laser plane by default), looking down
// along z with the head's axes, principal point at the centre of the sensor. Pixel of a point:
// u = fFocal (x - fOverX) / z + W / 2, v = fFocal y / z + H / 2.
struct SQxSimColorCalibration {
    float fCamInfo[4];  // fx, cx, fy, cy
    float fRT[12];      // R | t, row order
};
SQxSimColorCalibration QxSimSceneColorCalibration(const SQxSimColorCameraConfig& sConfig);

class CQxSimColorCamera {
public:
    // Sets the capability bit and the camera registers; call before the host opens the head.
    // With a stream, colour frames follow its start and stop; else the head's own.
    CQxSimColorCamera(CQxSimHead& oHead, SQxSimColorCameraConfig sConfig, const CQxSimStream* pStream = nullptr);
    ~CQxSimColorCamera();
    CQxSimColorCamera(const CQxSimColorCamera&) = delete;
    CQxSimColorCamera& operator=(const CQxSimColorCamera&) = delete;

    // Each read of the exposure register answers the next reading; the last one repeats.
    void SetExposeReadings(std::vector<int32_t> vetReadings);
    uint32_t ExposeReads() const { return m_nExposeReads; }
    // Reads of the exposure refresh register 0x10012C.
    uint32_t RefreshReads() const { return m_nRefreshReads; }

    // One colour push now: frame word nFrameWord (bit 16: first frame of an HDR cycle).
    void PushFrame(uint32_t nFrameWord, uint8_t nSeed = 5);
    // The push as it goes out for a frame word (for tests comparing pixels).
    std::vector<uint8_t> Frame(uint32_t nFrameWord, uint8_t nSeed = 5) const;
    uint64_t FramesPushed() const { return m_nPushed; }

private:
    bool _Streaming() const;
    void _Run();

    CQxSimHead& m_oHead;
    SQxSimColorCameraConfig m_sConfig;
    const CQxSimStream* m_pStream;
    std::mutex m_oLock;
    std::condition_variable m_cv;
    std::vector<int32_t> m_vetReadings;
    size_t m_nNextReading = 0;
    std::atomic<uint32_t> m_nExposeReads{0};
    std::atomic<uint32_t> m_nRefreshReads{0};
    std::atomic<uint64_t> m_nPushed{0};
    bool m_bQuit = false;
    std::thread m_oThread;
};
