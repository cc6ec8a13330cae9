/*
 * Totals how far successive profiles fall below a reference area, each shortfall weighted by its
 * travel. Reset turns the current settings into a base area and a threshold, and CalcIntegral
 * measures each profile against those, so the settings come first, then Reset, then the profiles.
 */
#include "capture/laser_line_integral_meter.h"

#include <algorithm>
#include <new>
#include <vector>

#include "kernel/log.h"

namespace {

class CQxLaserLineIntegralMeter final : public IQxLaserLineIntegralMeter {
public:
    void SetBaseHeight(double dHeight) override { m_dBaseHeight = dHeight; }

    void SetRange(double dLow, double dHigh) override
    {
        // The bounds apply to the next profile at once, while the base area and threshold keep
        // their old values until Reset.
        m_dLower = dLow;
        m_dUpper = dHigh;
    }

    void SetBaseProfile(const SQxLd3DPosition* pPoints, int nCount) override
    {
        // No method sets this back, so from here on the base height has no effect, even if the
        // profile given is empty and its area therefore 0.
        m_bFixedBase = false;
        m_vetBaseProfile.clear();
        if (pPoints != nullptr && nCount > 0) {
            m_vetBaseProfile.assign(pPoints, pPoints + nCount);
        }
    }

    void Reset(double dStart) override
    {
        m_dTotal = dStart;
        // A range of 0 to 10 with base height 5 gives a threshold of 2 and a base area of 50.
        m_dThreshold = (m_dUpper - m_dLower) * 0.2;
        m_dBaseArea = m_bFixedBase ? (m_dUpper - m_dLower) * m_dBaseHeight : _ProfileArea(m_vetBaseProfile);
    }

    double CalcIntegral(const SQxLd3DPosition* pPoints, int nCount, double dStep) override
    {
        // Copied because the area calculation sorts its input and the caller's points are const.
        std::vector<SQxLd3DPosition> vetPoints;
        if (pPoints != nullptr && nCount > 0) {
            vetPoints.assign(pPoints, pPoints + nCount);
        }
        double dShortfall = m_dBaseArea - _ProfileArea(vetPoints);
        // With base 50 and threshold 2, an area of 49 adds nothing; an area of 40 at step 0.5 adds
        // 5.
        if (dShortfall < 0.0 || dShortfall < m_dThreshold) {
            dShortfall = 0.0;
        }
        m_dTotal += dShortfall * dStep;
        return m_dTotal;
    }

private:
    // Rectangles at the nearest point's height at both ends, trapezoids in between. Sorts in
    // place. No point above the lower bound: 0.
    double _ProfileArea(std::vector<SQxLd3DPosition>& vetPoints) const
    {
        std::sort(vetPoints.begin(), vetPoints.end(),
                  [](const SQxLd3DPosition& a, const SQxLd3DPosition& b) { return a.dY < b.dY; });
        size_t i = 0;
        while (i < vetPoints.size() && vetPoints[i].dY <= m_dLower) {
            ++i;
        }
        if (i == vetPoints.size()) {
            return 0.0;
        }
        // Over 0 to 10, points (2, 4) and (6, 6) give 8 + 20 + 24 = 52.
        double dArea = (vetPoints[i].dY - m_dLower) * vetPoints[i].dZ;
        for (++i; i < vetPoints.size() && vetPoints[i].dY <= m_dUpper; ++i) {
            dArea += (vetPoints[i].dY - vetPoints[i - 1].dY) * (vetPoints[i].dZ + vetPoints[i - 1].dZ) / 2.0;
        }
        // If the first point already lies past the upper bound, this term is negative and trims
        // the first rectangle back to the range.
        dArea += (m_dUpper - vetPoints[i - 1].dY) * vetPoints[i - 1].dZ;
        return dArea;
    }

    double m_dTotal = 0.0;
    double m_dLower = 0.0;
    double m_dUpper = 0.0;
    double m_dThreshold = 0.0;
    bool m_bFixedBase = true;
    double m_dBaseHeight = 0.0;
    double m_dBaseArea = 0.0;
    std::vector<SQxLd3DPosition> m_vetBaseProfile;
};

}  // namespace

bool QxCreateLaserLineIntegralMeter(IQxLaserLineIntegralMeter** ppIMeter)
{
    if (ppIMeter == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateLaserLineIntegralMeter: null out-parameter");
        return false;
    }
    *ppIMeter = new (std::nothrow) CQxLaserLineIntegralMeter();
    return *ppIMeter != nullptr;
}
