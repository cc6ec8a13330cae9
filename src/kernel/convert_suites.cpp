#include "kernel/convert_suites.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "kernel/arrival_floor.h"
#include "kernel/log.h"

namespace {

// A step back from L to R is a wrap only when L lies within the window below the counter's
// maximum M and R within the window above 0; any other step back is a counter that started
// again (a head restarted, another host started its capture). Value counters (frame index,
// encoder) take a quarter of the range: a wrap is seen for every step across it of up to a
// quarter. Time stamps take half: a clock of 5 ns ticks wraps every 21 s, and a head stalled
// for seconds must still read as time that went on.
constexpr uint32_t kValueWrapWindowDivisor = 4;
constexpr uint32_t kTimeWrapWindowDivisor = 2;

bool IsWrap(uint32_t nRaw, uint32_t nLast, uint32_t nMax, uint32_t nDivisor)
{
    const uint32_t nWindow = nMax / nDivisor;
    return nLast <= nMax && nLast >= nMax - nWindow && nRaw <= nWindow;
}

// Step from the last raw value L to R around a counter whose largest value is M; a restart
// steps by one (*pbRestart set).
uint32_t WrapStep(uint32_t nRaw, uint32_t nLast, uint32_t nMax, uint32_t nDivisor, bool* pbRestart)
{
    *pbRestart = false;
    if (nLast == kConvertEmptyMarker) {
        return nRaw;
    }
    if (nRaw >= nLast) {
        return nRaw - nLast;
    }
    if (IsWrap(nRaw, nLast, nMax, nDivisor)) {
        return nMax - nLast + nRaw + 1u;
    }
    *pbRestart = true;
    return 1;
}

void LogRestart(const std::string& strName, uint32_t nRaw, uint32_t nLast, uint64_t nTotal)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s counter started again (%u after %u), total goes on from %llu",
                         strName.c_str(), nRaw, nLast, static_cast<unsigned long long>(nTotal));
}

uint64_t Scaled(uint64_t nTotal, double dScale)
{
    const double d = static_cast<double>(nTotal) * dScale;
    return d <= 0.0 ? 0 : static_cast<uint64_t>(d);
}

class CQxValueConvertSuite final : public IQxValueConvertSuite {
public:
    explicit CQxValueConvertSuite(const char* szName) : m_strName(szName != nullptr ? szName : "") {}

    void SetMaxValue(uint32_t nMax) override { m_nMax = nMax; }
    void SetDeltaThreshold(uint32_t nThreshold) override { m_nDeltaThreshold = nThreshold; }
    void Reset() override
    {
        m_nLast = kConvertEmptyMarker;
        m_nTotal = 0;
        m_bRestartExpected = false;
    }

    void ExpectRestart() override { m_bRestartExpected = true; }

    uint64_t Convert(uint32_t nRaw) override
    {
        uint32_t nStep = 0;
        bool bRestart = false;
        if (m_bRestartExpected && m_nLast != kConvertEmptyMarker && nRaw <= m_nLast) {
            // The restarted counter's 0 follows the last value.
            nStep = nRaw + 1u;
            m_bRestartExpected = false;
        } else {
            nStep = WrapStep(nRaw, m_nLast, m_nMax, kValueWrapWindowDivisor, &bRestart);
        }
        if (bRestart) {
            LogRestart(m_strName, nRaw, m_nLast, m_nTotal);
        }
        if (m_nLast != kConvertEmptyMarker && nStep > m_nDeltaThreshold) {
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "%s Delta %d", m_strName.c_str(), static_cast<int>(nStep));
        }
        m_nTotal += nStep;
        m_nLast = nRaw;
        return m_nTotal;
    }

    void Stop() override {}

private:
    uint32_t m_nMax = 0;
    uint32_t m_nLast = kConvertEmptyMarker;
    uint64_t m_nTotal = 0;
    uint32_t m_nDeltaThreshold = kConvertEmptyMarker;
    bool m_bRestartExpected = false;
    std::string m_strName;
};

class CQxTimeStampConvertSuite final : public IQxTimeStampConvertSuite {
public:
    explicit CQxTimeStampConvertSuite(const char* szName) : m_strName(szName != nullptr ? szName : "") {}

    void EnableDeltaCheck(bool bEnable) override { m_bDeltaCheck = bEnable; }
    void SetMaxValue(uint32_t nMax) override { m_nMax = nMax; }
    void SetScale(double dScale) override { m_dScale = dScale; }

    void Reset() override
    {
        m_nLast = kConvertEmptyMarker;
        m_nTotal = 0;
        m_nLastDelta = kConvertEmptyMarker;
        m_oFloor.Reset();
    }

    void ResetWithValue(uint64_t nValue) override
    {
        m_nLast = static_cast<uint32_t>(nValue);
        m_nTotal = nValue;
        m_nLastDelta = kConvertEmptyMarker;
        m_dScale = 0.01;
        m_oFloor.Reset();
    }

    uint64_t Convert(uint32_t nRaw) override
    {
        bool bRestart = false;
        const uint32_t nStep = WrapStep(nRaw, m_nLast, m_nMax, kTimeWrapWindowDivisor, &bRestart);
        if (bRestart) {
            LogRestart(m_strName, nRaw, m_nLast, m_nTotal);
        }
        return _Take(nRaw, nStep, nStep, bRestart);
    }

    uint64_t ConvertAt(uint32_t nRaw, uint64_t nHostUs) override
    {
        if (!(m_dScale > 0.0) || !std::isfinite(m_dScale)) {
            return Convert(nRaw);
        }
        bool bRestart = false;
        const uint32_t nStep = WrapStep(nRaw, m_nLast, m_nMax, kTimeWrapWindowDivisor, &bRestart);
        CQxArrivalFloor::SQxFrame f;
        f.dHost = static_cast<double>(nHostUs) / m_dScale;
        f.nTotalBefore = m_nTotal;
        f.nStep = nStep;
        const bool bHasLast = m_nLast != kConvertEmptyMarker;
        f.bRestartRead = bRestart;
        f.bModKnown = bHasLast && m_nLast <= m_nMax && nRaw <= m_nMax;
        if (f.bModKnown) {
            f.nModStep = nRaw >= m_nLast ? nRaw - m_nLast : uint64_t{m_nMax} - m_nLast + nRaw + 1u;
        }
        // Per tick of the counter: microseconds per second over the scale.
        m_oFloor.Configure(static_cast<double>(m_nMax) + 1.0, 1e6 / m_dScale);
        if (bRestart && !m_oFloor.Judging()) {
            LogRestart(m_strName, nRaw, m_nLast, m_nTotal);  // the floor is not learned yet
        }
        CQxArrivalFloor::SQxOutcome sOutcome;
        const uint64_t nTaken = m_oFloor.Step(f, &sOutcome);
        _LogOutcome(sOutcome);
        return _Take(nRaw, nStep, nTaken, bRestart);
    }

    void Stop() override {}

    uint64_t ConvertWithoutUpdate(uint32_t nRaw) override
    {
        if (m_nLast == kConvertEmptyMarker) {
            return nRaw;
        }
        uint32_t nForward = 0;
        uint32_t nBackward = 0;
        if (m_nLast > nRaw) {
            nForward = m_nMax - m_nLast + nRaw;
            nBackward = m_nLast - nRaw;
        } else {
            nForward = nRaw - m_nLast;
            nBackward = m_nMax - nRaw + m_nLast;
        }
        const uint64_t nValue =
            (nForward > nBackward && nBackward < m_nTotal) ? m_nTotal - nBackward : m_nTotal + nForward;
        return Scaled(nValue, m_dScale);
    }

private:
    // Adds the step taken; the jitter check compares the steps as read.
    uint64_t _Take(uint32_t nRaw, uint32_t nStepRead, uint64_t nStepTaken, bool bRestart)
    {
        if (bRestart) {
            // No step of frame timing to compare the next one with.
            m_nLastDelta = kConvertEmptyMarker;
        } else if (m_nLast != kConvertEmptyMarker && m_bDeltaCheck) {
            if (m_nLastDelta != kConvertEmptyMarker) {
                const int32_t nDiff = static_cast<int32_t>(nStepRead - m_nLastDelta);
                const uint32_t nAbs = nDiff < 0 ? 0u - static_cast<uint32_t>(nDiff) : static_cast<uint32_t>(nDiff);
                if (nAbs > m_nLastDelta / 2) {
                    QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s TimeStamp Delta %u %u [%u,%u]",
                                         m_strName.c_str(), nStepRead, m_nLastDelta, nRaw, m_nLast);
                }
            }
            m_nLastDelta = nStepRead;
        }
        m_nTotal += nStepTaken;
        m_nLast = nRaw;
        return Scaled(m_nTotal, m_dScale);
    }

    void _LogOutcome(const CQxArrivalFloor::SQxOutcome& s) const
    {
        const double dSeconds = m_dScale / 1e6;  // per tick
        using EFound = CQxArrivalFloor::EFound;
        switch (s.eFound) {
        case EFound::Nothing:
        case EFound::Late:
            return;  // frames delivered late keep their stamps: nothing to say
        case EFound::Periods:
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                 "%s time stamp counter wrapped %llu more times across a pause of %.3f s; the total "
                                 "gains them",
                                 m_strName.c_str(), static_cast<unsigned long long>(s.nPeriods), s.dGap * dSeconds);
            return;
        case EFound::Paused:
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                 "%s time stamp stepped back across a pause of %.3f s; the total gains the %.3f s "
                                 "that passed",
                                 m_strName.c_str(), s.dGap * dSeconds, static_cast<double>(s.nAdded) * dSeconds);
            return;
        case EFound::Restarted:
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                 "%s counter started again, total goes on from the host's time (%.3f s after the frame "
                                 "before)",
                                 m_strName.c_str(), s.dStep * dSeconds);
            return;
        }
    }

    uint32_t m_nMax = 0;
    double m_dScale = 1.0;
    uint32_t m_nLast = kConvertEmptyMarker;
    uint64_t m_nTotal = 0;
    bool m_bDeltaCheck = false;
    uint32_t m_nLastDelta = kConvertEmptyMarker;
    std::string m_strName;
    CQxArrivalFloor m_oFloor;
};

}  // namespace

bool QxCreateValueConvertSuite(const char* szName, IQxValueConvertSuite** ppISuite)
{
    if (ppISuite == nullptr) {
        return false;
    }
    *ppISuite = new (std::nothrow) CQxValueConvertSuite(szName);
    return *ppISuite != nullptr;
}

bool QxCreateTimeStampConvertSuite(const char* szName, IQxTimeStampConvertSuite** ppISuite)
{
    if (ppISuite == nullptr) {
        return false;
    }
    *ppISuite = new (std::nothrow) CQxTimeStampConvertSuite(szName);
    return *ppISuite != nullptr;
}
