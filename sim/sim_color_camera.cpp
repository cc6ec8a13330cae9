/*
 * Plays a colour camera on a simulated head: the constructor writes its registers and starts a
 * thread that pushes numbered frames at the set rate while the given stream, or else the head, is
 * streaming. Reads of the exposure register are answered from a script that can be replaced at run
 * time. m_oLock guards the script, its position and the quit flag; the counters are atomic and
 * read without it. The read hooks keep a pointer to the camera, so it must outlive reads of those
 * registers.
 */
#include "sim/sim_color_camera.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "head/wire_bytes.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"

namespace {

constexpr uint32_t kRegCapability = 0x100034;
constexpr uint32_t kRegExpose = 0x400050;
constexpr uint32_t kRegEnable = 0x400068;
constexpr uint32_t kRegRefreshExpose = 0x10012C;
constexpr uint32_t kRegSideCaptureExpose = 0x40030C;
constexpr uint32_t kRegColorWidth = 0x740000;
constexpr uint32_t kRegColorHeight = 0x740004;
constexpr uint32_t kCmdTypedPush = 17;
constexpr uint32_t kRegCalibCamInfo = 0x300300;
constexpr uint32_t kRegCalibPose = 0x300310;

std::vector<uint8_t> U32(uint32_t n)
{
    std::vector<uint8_t> vet(4);
    QxWire::PutU32LE(vet.data(), n);
    return vet;
}

std::vector<uint8_t> FloatsLE(const float* pf, size_t n)
{
    std::vector<uint8_t> vet(4 * n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t nBits = 0;
        std::memcpy(&nBits, pf + i, 4);
        QxWire::PutU32LE(vet.data() + 4 * i, nBits);
    }
    return vet;
}

}  // namespace

SQxSimColorCalibration QxSimSceneColorCalibration(const SQxSimColorCameraConfig& sConfig)
{
    SQxSimColorCalibration s{};
    s.fCamInfo[0] = sConfig.fFocal;
    s.fCamInfo[1] = sConfig.nSensorWidth / 2.0f;
    s.fCamInfo[2] = sConfig.fFocal;
    s.fCamInfo[3] = sConfig.nSensorHeight / 2.0f;
    // The rotation is the identity and only x is shifted: with fOverX = -300 a point at x = -300
    // gets camera x 0 and so lands on column cx, 960 for a 1920 wide sensor.
    const float fRT[12] = {1, 0, 0, -sConfig.fOverX, 0, 1, 0, 0, 0, 0, 1, 0};
    std::memcpy(s.fRT, fRT, sizeof(fRT));
    return s;
}

CQxSimColorCamera::CQxSimColorCamera(CQxSimHead& oHead, SQxSimColorCameraConfig sConfig, const CQxSimStream* pStream)
    : m_oHead(oHead), m_sConfig(sConfig), m_pStream(pStream)
{
    CQxSimRegisterTable& r = m_oHead.Registers();
    // The bit is merged into the present word so that the head's other capabilities stay set.
    r.Poke(kRegCapability, 0, U32(r.PeekU32(kRegCapability) | 0x2));
    r.Poke(kRegEnable, 0, U32(m_sConfig.bEnabled ? 1 : 0));
    r.Poke(kRegColorWidth, 0, U32(m_sConfig.nSensorWidth));
    r.Poke(kRegColorHeight, 0, U32(m_sConfig.nSensorHeight));
    if (!m_sConfig.bSideCamera) {
        r.Remove(kRegSideCaptureExpose);
    }
    if (m_sConfig.bCalibrated) {
        const SQxSimColorCalibration sCalib = QxSimSceneColorCalibration(m_sConfig);
        r.Add(kRegCalibCamInfo, 16, FloatsLE(sCalib.fCamInfo, 4));
        r.Add(kRegCalibPose, 48, FloatsLE(sCalib.fRT, 12));
    }
    // The present exposure is read back and passed in as the initial value, so hooking the reads
    // does not reset it.
    r.AddU32(kRegExpose, r.PeekU32(kRegExpose),
             [this](const uint8_t*, uint32_t, std::vector<uint8_t>& vetOut) {
                 ++m_nExposeReads;
                 std::lock_guard<std::mutex> guard(m_oLock);
                 if (m_vetReadings.empty()) {
                     m_oHead.Registers().Peek(kRegExpose, vetOut);  // no script: the stored value
                     return int32_t{0};
                 }
                 // The position keeps counting past the end and is clamped here: a script of {100,
                 // 200} answers 100, 200, 200 and so on.
                 const int32_t n = m_vetReadings[std::min(m_nNextReading, m_vetReadings.size() - 1)];
                 ++m_nNextReading;
                 vetOut = U32(static_cast<uint32_t>(n));
                 return int32_t{0};
             });
    r.Add(kRegRefreshExpose, 0, {}, [this](const uint8_t*, uint32_t, std::vector<uint8_t>& vetOut) {
        ++m_nRefreshReads;
        vetOut.clear();
        return int32_t{0};
    });
    // Started last, because the thread uses the members and pushes through the head as soon as it
    // runs.
    m_oThread = std::thread([this] { _Run(); });
}

CQxSimColorCamera::~CQxSimColorCamera()
{
    {
        // Set under the lock so that the thread cannot miss it between testing the flag and going
        // to sleep.
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bQuit = true;
    }
    m_cv.notify_all();
    m_oThread.join();
}

void CQxSimColorCamera::SetExposeReadings(std::vector<int32_t> vetReadings)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetReadings = std::move(vetReadings);
    m_nNextReading = 0;
}

std::vector<uint8_t> CQxSimColorCamera::Frame(uint32_t nFrameWord, uint8_t nSeed) const
{
    QxSimFrames::SQxSimColorPush s;
    s.nKind = 10;
    s.nFrameWord = nFrameWord;
    s.nTimeStamp = m_oHead.ClockStamp(std::chrono::steady_clock::now());  // the head's clock, as its laser frames
    // Keeps the low 16 bits only: frame word 0x10001 gives encoder count 1.
    s.nEncoder = static_cast<uint16_t>(nFrameWord);
    s.nWidth = m_sConfig.nWidth;
    s.nHeight = m_sConfig.nHeight;
    s.nOriX = 0;
    s.nOriY = 0;
    s.nChannels = 1;
    s.nSeed = nSeed;
    return QxSimFrames::ColorPush(s);
}

void CQxSimColorCamera::PushFrame(uint32_t nFrameWord, uint8_t nSeed)
{
    m_oHead.Push(kCmdTypedPush, Frame(nFrameWord, nSeed));
    ++m_nPushed;
}

bool CQxSimColorCamera::_Streaming() const
{
    return m_pStream != nullptr ? m_pStream->IsStreaming() : m_oHead.IsStreaming();
}

void CQxSimColorCamera::_Run()
{
    uint32_t nIndex = 1;
    bool bWasStreaming = false;
    std::unique_lock<std::mutex> lock(m_oLock);
    while (!m_bQuit) {
        const double dRate = m_sConfig.dRate;
        // A rate of 20 waits 50 ms. A rate of 0 waits as long but only to come round again, as
        // nothing is pushed then.
        const auto tpWait = dRate > 0.0 ? std::chrono::duration<double>(1.0 / dRate) : std::chrono::duration<double>(0.05);
        m_cv.wait_for(lock, tpWait, [&] { return m_bQuit; });
        if (m_bQuit || dRate <= 0.0) {
            continue;
        }
        const bool bStreaming = _Streaming();
        if (bStreaming && !bWasStreaming) {
            nIndex = 1;  // every stream start counts colour frames from 1
        }
        bWasStreaming = bStreaming;
        if (!bStreaming) {
            continue;
        }
        // The count wraps from 65535 to 0, which keeps bit 16, the HDR cycle mark, clear in these
        // frames.
        const uint32_t nWord = nIndex++ & 0xFFFF;
        // The lock is dropped during the push so that exposure reads and the destructor need not
        // wait for it; a quit set meanwhile is seen by the loop test.
        lock.unlock();
        PushFrame(nWord);
        lock.lock();
    }
}
