/*
 * Simulates a belt that carries a box and a cylinder through a laser plane, as a two-camera head
 * sees it. For each frame Shape advances the travel, puts the encoder count into the flag word,
 * and fills in the points through Profile and the side images through Render. Both take the
 * surface from HeightAt and the camera geometry from _Project, so points and pixels describe the
 * same load. m_oLock guards travel and rate, m_oRenderLock the reused pixel buffers.
 * FollowFrameRate ties the rate to the head's register until StopFollowing, which the destructor
 * also calls.
 */
#include "sim/sim_belt_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "head/wire_bytes.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"

namespace {

constexpr uint32_t kRegFrameRate = 0x400014;
constexpr uint32_t kRegQMatrix = 0x300000;
constexpr uint32_t kRegDetectWindows = 0x40006C;  // four {left, right, top, bottom}; the first is the left side's
constexpr uint32_t kRegDataMode = 0x10002C;    // 1: results only; 2, 5: with side images

constexpr uint8_t kBackground = 10;
constexpr uint8_t kBeltShade = 90;
constexpr uint8_t kBoxShade = 250;
constexpr uint8_t kCylinderShade = 190;
constexpr float kStripeSigma = 1.2f;  // pixels across the stripe
constexpr int kStripeReach = 4;

// Folds the travel into one period so that the load comes round again. fmod keeps the sign of its
// input, so -30 with a period of 100 first gives -30 and then 70. Without a positive period the
// travel passes through and the load does not repeat.
double Wrap(double dTravel, double dPeriod)
{
    if (!(dPeriod > 0.0)) {
        return dTravel;
    }
    const double d = std::fmod(dTravel, dPeriod);
    return d < 0.0 ? d + dPeriod : d;
}

// Stripe across one row, brightest at column fU.
void Splat(std::vector<uint8_t>& vetPixels, uint32_t nWidth, int32_t nRow, float fU, uint8_t nShade)
{
    // Nine columns are enough: four pixels from the centre the bell curve is down to about 0.4 %
    // of its peak.
    const auto nCenter = static_cast<int32_t>(std::lround(fU));
    for (int32_t c = nCenter - kStripeReach; c <= nCenter + kStripeReach; ++c) {
        if (c < 0 || c >= static_cast<int32_t>(nWidth)) {
            continue;
        }
        const float d = (static_cast<float>(c) - fU) / kStripeSigma;
        const float fValue = kBackground + (nShade - kBackground) * std::exp(-0.5f * d * d);
        // The row is not checked here, so the caller must pass one inside the image.
        uint8_t& px = vetPixels[size_t(nRow) * nWidth + static_cast<size_t>(c)];
        // Keeping the brighter value lets overlapping splats merge; a plain store would let the
        // dim edge of one erase the centre of another.
        px = std::max<uint8_t>(px, static_cast<uint8_t>(std::lround(fValue)));
    }
}

}  // namespace

// Lets the head's frame-rate register reach the scene and its stream as long as both live.
struct CQxSimBeltScene::SQxRateLink {
    // Guards both pointers, which are set and cleared together. The register hook owns a share of
    // this link, so a write that arrives after the scene is gone finds null pointers instead of a
    // dead scene.
    std::mutex oLock;
    CQxSimBeltScene* pScene = nullptr;
    CQxSimStream* pStream = nullptr;
};

CQxSimBeltScene::CQxSimBeltScene(CQxSimHead& oHead, SQxSimBeltConfig sConfig)
    : m_oHead(oHead), m_sConfig(sConfig), m_dRate(sConfig.dRate), m_pLink(std::make_shared<SQxRateLink>())
{
    const SQxSimHeadConfig& c = oHead.Config();
    // Row-major reprojection matrix: [3] and [7] are the negated image centre, [11] the focal
    // length in pixels and [14] one over the baseline, here 60. A disparity of 100 gives w = 100 /
    // 60 and a depth of 1000 / w = 600.
    const double dDefault[16] = {1, 0, 0, -c.nWidth / 2.0, 0, 1, 0, -c.nHeight / 2.0, 0, 0, 0, 1000.0, 0, 0, 1.0 / 60.0, 0};
    std::memcpy(m_dQ, dDefault, sizeof(m_dQ));
    std::vector<uint8_t> vetQ;
    if (oHead.Registers().Peek(kRegQMatrix, vetQ) && vetQ.size() >= sizeof(m_dQ)) {
        double dQ[16];
        for (int i = 0; i < 16; ++i) {
            const uint64_t nBits = QxWire::GetU64LE(vetQ.data() + 8 * i);
            std::memcpy(&dQ[i], &nBits, 8);
        }
        // _Project divides by [14] and the row-to-belt conversion by [11], so a matrix with a zero
        // in either place is passed over and the default stays.
        if (dQ[11] != 0.0 && dQ[14] != 0.0) {
            std::memcpy(m_dQ, dQ, sizeof(m_dQ));
        }
    }
}

CQxSimBeltScene::~CQxSimBeltScene() { StopFollowing(); }

float CQxSimBeltScene::HeightAt(double dTravel, float fY, uint8_t* pnShade) const
{
    const SQxSimBeltConfig& c = m_sConfig;
    const auto fX = static_cast<float>(Wrap(dTravel, c.fPeriod));
    float fHeight = 0.0f;
    uint8_t nShade = kBeltShade;
    if (fX >= c.fBoxBegin && fX < c.fBoxEnd && fY >= c.fBoxLeft && fY <= c.fBoxRight) {
        fHeight = c.fBoxHeight;
        nShade = kBoxShade;
    }
    const float fAcross = fY - c.fCylinderY;
    if (fX >= c.fCylinderBegin && fX < c.fCylinderEnd && std::fabs(fAcross) < c.fCylinderRadius) {
        // The cylinder lies along the belt and rests on it, so its top is one radius plus the half
        // chord: radius 50 at 30 from the axis gives 50 + 40 = 90. Where it overlaps the box, the
        // higher surface wins.
        const float fTop = c.fCylinderRadius + std::sqrt(c.fCylinderRadius * c.fCylinderRadius - fAcross * fAcross);
        if (fTop > fHeight) {
            fHeight = fTop;
            nShade = kCylinderShade;
        }
    }
    if (pnShade != nullptr) {
        *pnShade = nShade;
    }
    return fHeight;
}

// Projects a point given in the left camera's frame; fZ must not be zero. Both cameras share the
// row, and the right column is the left one minus the disparity: with the default matrix a depth
// of 600 shifts it by 100 pixels.
void CQxSimBeltScene::_Project(float fX, float fY, float fZ, bool bRight, float* pfU, float* pfV) const
{
    const double* q = m_dQ;
    const double dFocal = q[11];
    const double dU = -q[3] + dFocal * fX / fZ;
    // Disparity from w = q14 d + q15 and z = q11 / w.
    const double dDisparity = (dFocal / fZ - q[15]) / q[14];
    *pfU = static_cast<float>(bRight ? dU - dDisparity : dU);
    *pfV = static_cast<float>(-q[7] + dFocal * fY / fZ);
}

std::vector<SQxSimPoint> CQxSimBeltScene::Profile(double dTravel, int32_t nLeft, int32_t nRight, int32_t nTop,
                                                  int32_t nBottom) const
{
    const SQxSimBeltConfig& c = m_sConfig;
    const int32_t nRows = m_oHead.Config().nHeight;
    // Clamping to the sensor rows makes a window wholly outside them give an empty profile.
    nTop = std::max<int32_t>(nTop, 0);
    nBottom = std::min<int32_t>(nBottom, nRows);
    std::vector<SQxSimPoint> vetPoints;
    vetPoints.reserve(static_cast<size_t>(std::max<int32_t>(nBottom - nTop, 0)));
    // A row 100 below the image centre, with the belt 600 away and a focal length of 1000, samples
    // Y = 60.
    for (int32_t v = nTop; v < nBottom; ++v) {
        // Sampled where the row meets the belt: across the window at an even spacing.
        const auto fY = static_cast<float>((v - (-m_dQ[7])) * c.fBeltZ / m_dQ[11]);
        uint8_t nShade = 0;
        const float fZ = c.fBeltZ - HeightAt(dTravel, fY, &nShade);
        float fU = 0.0f;
        float fV = 0.0f;
        _Project(c.fLaserX, fY, fZ, false, &fU, &fV);
        if (fU < static_cast<float>(nLeft) || fU >= static_cast<float>(nRight)) {
            continue;  // the stripe is outside the window: the head finds no line there
        }
        vetPoints.push_back({c.fLaserX, fY, fZ, nShade});
    }
    return vetPoints;
}

// Draws one side's stripe, shifted by the image's origin so that a cut-out shows its own part of
// the scene. The buffer is replaced while an earlier frame still holds it, which keeps that
// frame's pixels unchanged. Calls that share a buffer must not overlap; Shape holds m_oRenderLock
// for this.
void CQxSimBeltScene::Render(double dTravel, const SQxSimImage& sImage, bool bRight,
                             std::shared_ptr<std::vector<uint8_t>>* ppPixels) const
{
    const SQxSimBeltConfig& c = m_sConfig;
    // Fresh pages cost more than the drawing: a buffer nobody else holds is drawn again.
    if (*ppPixels == nullptr || ppPixels->use_count() != 1) {
        *ppPixels = std::make_shared<std::vector<uint8_t>>();
    }
    std::vector<uint8_t>* pPixels = ppPixels->get();
    pPixels->assign(size_t(sImage.nWidth) * sImage.nHeight, kBackground);
    bool bHavePrevious = false;
    float fPrevU = 0.0f;
    float fPrevV = 0.0f;
    for (uint32_t r = 0; r < sImage.nHeight; ++r) {
        const auto fY = static_cast<float>((sImage.nOriY + r - (-m_dQ[7])) * c.fBeltZ / m_dQ[11]);
        uint8_t nShade = 0;
        const float fZ = c.fBeltZ - HeightAt(dTravel, fY, &nShade);
        float fU = 0.0f;
        float fV = 0.0f;
        _Project(c.fLaserX, fY, fZ, bRight, &fU, &fV);
        fU -= static_cast<float>(sImage.nOriX);
        fV -= static_cast<float>(sImage.nOriY);
        // A line from the last point, so the stripe stays whole where it climbs the load.
        const float fFromU = bHavePrevious ? fPrevU : fU;
        const float fFromV = bHavePrevious ? fPrevV : fV;
        // One step per pixel of the larger gap, so a jump of 12.3 columns takes 13 steps and
        // leaves no hole. The cap of 64 bounds the work at tall edges.
        const int nSteps = std::min(64, static_cast<int>(std::ceil(std::max(std::fabs(fU - fFromU), std::fabs(fV - fFromV)))));
        for (int k = 0; k <= nSteps; ++k) {
            // The first row, or one that did not move, has no steps; t = 1 then draws the point
            // itself and avoids dividing zero by zero.
            const float t = nSteps == 0 ? 1.0f : static_cast<float>(k) / static_cast<float>(nSteps);
            const auto nRow = static_cast<int32_t>(std::lround(fFromV + (fV - fFromV) * t));
            // Raised surfaces project to other rows than the one sampled, possibly outside the
            // image.
            if (nRow >= 0 && nRow < static_cast<int32_t>(sImage.nHeight)) {
                Splat(*pPixels, sImage.nWidth, nRow, fFromU + (fU - fFromU) * t, nShade);
            }
        }
        bHavePrevious = true;
        fPrevU = fU;
        fPrevV = fV;
    }
}

bool CQxSimBeltScene::_Window(int32_t* pnWindow) const
{
    std::vector<uint8_t> vetBlock;
    if (!m_oHead.Registers().Peek(kRegDetectWindows, vetBlock) || vetBlock.size() < 16) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        pnWindow[i] = static_cast<int32_t>(QxWire::GetU32LE(vetBlock.data() + 4 * i));
    }
    // An empty or reversed window counts as no window, and Shape then reports no points.
    return pnWindow[0] < pnWindow[1] && pnWindow[2] < pnWindow[3];
}

void CQxSimBeltScene::Shape(uint32_t nIndex, SQxSimLaserFrame& f)
{
    double dTravel = 0.0;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // The first frame, or an index that does not rise, is taken as a new run and puts the belt
        // back at zero.
        if (!m_bStarted || nIndex <= m_nLastIndex) {
            m_dTravel = 0.0;
        } else if (m_dRate > 0.0) {
            // Skipped frames still move the belt: from index 10 to 13 at rate 1000 and speed 500
            // it advances 1.5.
            const double dSeconds = static_cast<double>(nIndex - m_nLastIndex) / m_dRate;
            m_dTravel += m_sConfig.dSpeed * dSeconds;
        }
        m_bStarted = true;
        m_nLastIndex = nIndex;
        dTravel = m_dTravel;
        // The small addend keeps a quotient such as 2.9999999999 from being floored to 2. Only the
        // low 16 bits go out, so count 65537 is sent as 1, and the upper half of the flag word is
        // preserved.
        const auto nCounts = static_cast<int64_t>(std::floor(m_dTravel / m_sConfig.dDistancePerCount + 1e-9));
        f.nFlagWord = (f.nFlagWord & 0xFFFF0000u) | static_cast<uint32_t>(nCounts & 0xFFFF);
    }
    if ((m_oHead.Registers().PeekU32(kRegDataMode) & 0xF) == 1) {
        // The host asked for results only: the side images stay on the head.
        f.sLeft.nWidth = 0;
        f.sRight.nWidth = 0;
    }
    int32_t nWindow[4] = {};
    f.vetPoints = _Window(nWindow) ? Profile(dTravel, nWindow[0], nWindow[1], nWindow[2], nWindow[3])
                                   : std::vector<SQxSimPoint>{};
    // A lock of its own, so Travel and Rate need not wait for the drawing.
    std::lock_guard<std::mutex> guard(m_oRenderLock);
    if (f.sLeft.nWidth != 0) {
        Render(dTravel, f.sLeft, false, &m_pLeftPixels);
        // The frame now shares the buffer, which is how the next Render learns whether it may draw
        // there again.
        f.sLeft.pPixels = m_pLeftPixels;
    }
    if (f.sRight.nWidth != 0) {
        Render(dTravel, f.sRight, true, &m_pRightPixels);
        f.sRight.pPixels = m_pRightPixels;
    }
}

void CQxSimBeltScene::_SetRate(double dRate)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_dRate = dRate;
}

double CQxSimBeltScene::Travel()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_dTravel;
}

double CQxSimBeltScene::Rate()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_dRate;
}

// The stream must stay alive until StopFollowing, since the hook keeps using it through the link.
void CQxSimBeltScene::FollowFrameRate(CQxSimStream& oStream)
{
    {
        std::lock_guard<std::mutex> guard(m_pLink->oLock);
        m_pLink->pScene = this;
        m_pLink->pStream = &oStream;
    }
    // The host reads the rate the scene streams at; it writes {rate, flag}.
    std::vector<uint8_t> vetRate(8, 0);
    // The register holds whole rates: a scene at 59.6 reads back as 60 but goes on running at
    // 59.6.
    QxWire::PutU32LE(vetRate.data(), static_cast<uint32_t>(std::lround(Rate())));
    m_oHead.Registers().Poke(kRegFrameRate, 0, vetRate);
    oStream.SetRate(Rate());
    m_oHead.Registers().SetWriteHook(kRegFrameRate, [pLink = m_pLink](const uint8_t* pData, uint32_t nLength) {
        // Only the low 16 bits are the rate. A zero rate or a write shorter than four bytes
        // changes nothing, yet is still answered with 0.
        const uint32_t nRate = nLength >= 4 ? QxWire::GetU32LE(pData) & 0xFFFFu : 0;
        std::lock_guard<std::mutex> guard(pLink->oLock);
        if (nRate != 0 && pLink->pStream != nullptr) {
            pLink->pScene->_SetRate(nRate);
            pLink->pStream->SetRate(nRate);
        }
        return 0;
    });
}

void CQxSimBeltScene::StopFollowing()
{
    // A hook call in progress holds this lock, so once it is taken here and the pointers are
    // cleared, no later call can reach the scene or the stream.
    std::lock_guard<std::mutex> guard(m_pLink->oLock);
    // A scene that is not following leaves the register's hook alone, so a second call does
    // nothing.
    if (m_pLink->pStream != nullptr) {
        m_oHead.Registers().SetWriteHook(kRegFrameRate, nullptr);
    }
    m_pLink->pScene = nullptr;
    m_pLink->pStream = nullptr;
}
