/*
 * Puts itself in front of a head's command 9 and answers with a full-size image pair when both
 * windows span the sensor; other requests go to the earlier handler. The constructor saves that
 * handler before installing its own and the destructor puts it back, so nested wrappers must be
 * destroyed in reverse order. The windows are read from the register table on each request, so a
 * change applies to the next capture.
 */
#include "sim/sim_priming.h"

#include <vector>

#include "head/wire_bytes.h"
#include "sim/sim_frame_builder.h"

namespace {

constexpr uint32_t kRegSensorType = 0x400218;
constexpr uint32_t kRegWindows = 0x40006C;  // {l, r, t, b} left, then right
constexpr uint32_t kSingleCapture = 9;

}  // namespace

CQxSimPriming::CQxSimPriming(CQxSimHead& oHead) : m_oHead(oHead), m_fnPrevious(oHead.Command(kSingleCapture))
{
    m_oHead.SetCommand(kSingleCapture, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) -> int32_t {
        if (!_FullWindows()) {
            return m_fnPrevious ? m_fnPrevious(s, out) : 0;
        }
        // Counted before the fault test, so pairs answered with a fault code are included.
        ++m_nFullPairs;
        if (m_nFault != 0) {
            return m_nFault.load();
        }
        const auto [nWidth, nHeight] = _SensorSize();
        SQxSimLaserFrame f;
        f.bWith3D = false;
        f.sLeft = {nWidth, nHeight, 0, 0, false, 11};
        f.sRight = {nWidth, nHeight, 0, 0, false, 13};
        out = QxSimFrames::LaserFrame(f);
        return 0;
    });
}

CQxSimPriming::~CQxSimPriming()
{
    // With no earlier handler, one that succeeds with no data takes over, matching what the
    // wrapper does when it has nothing to forward to.
    if (!m_fnPrevious) {
        m_fnPrevious = [](const SQxSimPacket&, std::vector<uint8_t>&) { return int32_t{0}; };
    }
    m_oHead.SetCommand(kSingleCapture, m_fnPrevious);
}

void CQxSimPriming::SetLRSensorType(uint32_t nType)
{
    uint8_t by[4];
    QxWire::PutU32LE(by, nType);
    m_oHead.Registers().Poke(kRegSensorType, 0, std::vector<uint8_t>(by, by + 4));
}

// A sensor dimension of 0 in the configuration falls back to the image dimension, separately for
// width and height.
std::pair<uint16_t, uint16_t> CQxSimPriming::_SensorSize() const
{
    const SQxSimHeadConfig& c = m_oHead.Config();
    return {static_cast<uint16_t>(c.nSensorWidth != 0 ? c.nSensorWidth : c.nWidth),
            static_cast<uint16_t>(c.nSensorHeight != 0 ? c.nSensorHeight : c.nHeight)};
}

bool CQxSimPriming::_FullWindows()
{
    std::vector<uint8_t> vet;
    // A missing or short register counts as not full, so the request is forwarded.
    if (!m_oHead.Registers().Peek(kRegWindows, vet) || vet.size() < 32) {
        return false;
    }
    const auto [nWidth, nHeight] = _SensorSize();
    // The same four values must appear twice, left then right: a 1280 x 1024 sensor needs 0, 1280,
    // 0, 1024 in each window.
    const int32_t nWant[4] = {0, nWidth, 0, nHeight};
    for (size_t i = 0; i < 8; ++i) {
        if (static_cast<int32_t>(QxWire::GetU32LE(vet.data() + 4 * i)) != nWant[i % 4]) {
            return false;
        }
    }
    return true;
}
