/*
 * Adds up the differences between successive raw counts, undoing their wrap-around, and multiplies
 * the sum by the travel of one count. Setters work the step out afresh when a value it depends on
 * changes; Convert only reads the finished step. The sum is kept in counts and not in distance, so
 * a new step or direction applies to the whole travel since the last Reset, not just to later
 * counts.
 */
#include "capture/encoder_suite.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <string>

#include "kernel/convert_suites.h"
#include "kernel/log.h"

namespace {

// Hosts set the travel values at any time while the capture thread converts counts: each
// value is atomic and the setters share one lock (a step is worked out from several values), so
// a frame takes the step once without a lock. The count itself belongs to the converting thread.
class CQxEncoderSuite final : public IQxEncoderSuite {
public:
    explicit CQxEncoderSuite(const char* szName) : m_strName(szName != nullptr ? szName : "") {}

    void SetParamType(int nType) override
    {
        std::lock_guard<std::mutex> guard(m_oSetLock);
        m_nParamType = nType;
        _UpdateStep();
    }
    int GetParamType() override { return m_nParamType; }

    void SetRollerRadius(double dRadius) override
    {
        std::lock_guard<std::mutex> guard(m_oSetLock);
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
        std::lock_guard<std::mutex> guard(m_oSetLock);
        if (nResolution == m_nResolution) {
            return;
        }
        m_nResolution = nResolution;
        _UpdateStep();
    }
    uint32_t GetResolution() override { return m_nResolution; }

    void SetDistancePerPulse(double dDistance) override
    {
        std::lock_guard<std::mutex> guard(m_oSetLock);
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
    double GetStep() override
    {
        const double dStep = m_dStep.load(std::memory_order_relaxed);
        // The sign is applied on reading, so SetReverse need not work out the step again.
        return m_bReverse.load(std::memory_order_relaxed) != 0 ? -dStep : dStep;
    }
    void Start() override { Reset(); }

    double Convert(uint32_t nRaw) override
    {
        uint32_t nCount = 0;
        // Right after Reset there is no earlier count, so the raw value itself is the first
        // difference: a first count of 500 makes the total 500. Later counts add the gap; with a
        // maximum of 65535, going from 65530 to 4 adds 65535 - 65530 + 4 = 9.
        if (m_nLast == kConvertEmptyMarker) {
            nCount = nRaw;
        } else if (nRaw >= m_nLast) {
            nCount = nRaw - m_nLast;
        } else {
            // No + 1: the head counts the wrap itself.
            nCount = m_nMax.load(std::memory_order_relaxed) - m_nLast + nRaw;
        }
        m_nTotal += nCount;
        m_nLast = nRaw;
        return static_cast<double>(m_nTotal) * GetStep();
    }

    void Stop() override {}

private:
    // m_oSetLock held.
    void _UpdateStep()
    {
        // Type 0 spreads the roller's circumference over the counts of one turn: radius 50 and
        // resolution 1000 give 3.1415926 x 50 x 2 / 1000 = 0.31415926. A type other than 0 and 1
        // leaves the step as it was.
        if (m_nParamType == 0) {
            m_dStep = 3.1415926 * m_dRollerRadius * 2.0 / static_cast<double>(m_nResolution);
        } else if (m_nParamType == 1) {
            m_dStep = m_dDistancePerPulse.load();
        }
    }

    std::mutex m_oSetLock;
    std::atomic<double> m_dRollerRadius{0.0};
    std::atomic<uint32_t> m_nResolution{1};
    std::atomic<uint32_t> m_nMax{0xFFFF};
    std::atomic<double> m_dDistancePerPulse{0.0};
    // Stays 0 until a setter supplies a travel value, so Convert answers 0 before that.
    std::atomic<double> m_dStep{0.0};
    std::atomic<int> m_bReverse{0};
    std::atomic<int> m_nParamType{0};
    uint32_t m_nLast = kConvertEmptyMarker;
    uint64_t m_nTotal = 0;
    std::string m_strName;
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
