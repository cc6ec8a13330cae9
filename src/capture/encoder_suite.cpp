#include "capture/encoder_suite.h"

#include <cmath>
#include <new>
#include <string>

#include "kernel/convert_suites.h"
#include "kernel/log.h"

namespace {

class CQxEncoderSuite final : public IQxEncoderSuite {
public:
    explicit CQxEncoderSuite(const char* szName) : m_strName(szName != nullptr ? szName : "") {}

    void SetParamType(int nType) override
    {
        m_nParamType = nType;
        _UpdateStep();
    }
    int GetParamType() override { return m_nParamType; }

    void SetRollerRadius(double dRadius) override
    {
        if (std::fabs(dRadius - m_dRollerRadius) < 1e-7) {
            return;
        }
        m_dRollerRadius = dRadius;
        _UpdateStep();
    }
    double GetRollerRadius() override { return m_dRollerRadius; }

    void SetResolution(uint32_t nResolution) override
    {
        if (nResolution == 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s resolution 0 ignored", m_strName.c_str());
            return;
        }
        if (nResolution == m_nResolution) {
            return;
        }
        m_nResolution = nResolution;
        _UpdateStep();
    }
    uint32_t GetResolution() override { return m_nResolution; }

    void SetDistancePerPulse(double dDistance) override
    {
        m_dDistancePerPulse = dDistance;
        _UpdateStep();
    }
    double GetDistancePerPulse() override { return m_dDistancePerPulse; }

    int SetMaxValue(uint32_t nMax) override
    {
        if (nMax == 0) {
            return -1;
        }
        m_nMax = nMax;
        return 0;
    }
    uint32_t GetMaxValue() override { return m_nMax; }

    void SetReverse(int bReverse) override { m_bReverse = bReverse; }
    int IsReverse() override { return m_bReverse; }

    void Reset() override
    {
        m_nLast = kConvertEmptyMarker;
        m_nTotal = 0;
    }
    double GetStep() override { return m_bReverse ? -m_dStep : m_dStep; }
    void Start() override { Reset(); }

    double Convert(uint32_t nRaw) override
    {
        uint32_t nCount = 0;
        if (m_nLast == kConvertEmptyMarker) {
            nCount = nRaw;
        } else if (nRaw >= m_nLast) {
            nCount = nRaw - m_nLast;
        } else {
            nCount = m_nMax - m_nLast + nRaw;  // no + 1: the head counts the wrap itself
        }
        m_nTotal += nCount;
        m_nLast = nRaw;
        return static_cast<double>(m_nTotal) * GetStep();
    }

    void Stop() override {}

private:
    void _UpdateStep()
    {
        if (m_nParamType == 0) {
            m_dStep = 3.1415926 * m_dRollerRadius * 2.0 / static_cast<double>(m_nResolution);
        } else if (m_nParamType == 1) {
            m_dStep = m_dDistancePerPulse;
        }
    }

    double m_dRollerRadius = 0.0;
    uint32_t m_nResolution = 1;
    uint32_t m_nMax = 0xFFFF;
    double m_dDistancePerPulse = 0.0;
    uint32_t m_nLast = kConvertEmptyMarker;
    double m_dStep = 0.0;
    uint64_t m_nTotal = 0;
    std::string m_strName;
    int m_bReverse = 0;
    int m_nParamType = 0;
};

}  // namespace

bool QxCreateEncoderSuite(const char* szName, IQxEncoderSuite** ppISuite)
{
    if (ppISuite == nullptr) {
        return false;
    }
    *ppISuite = new (std::nothrow) CQxEncoderSuite(szName);
    return *ppISuite != nullptr;
}
