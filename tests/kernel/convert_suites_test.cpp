#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/convert_suites.h"
#include "kernel/safe.h"
#include "support/log_capture.h"

namespace {

struct WrapCase {
    const char* szName;
    uint32_t nMax;
    std::vector<uint32_t> vetRaw;
    std::vector<uint64_t> vetTotals;
};

// Both suites share the wrap rule: the first value counts whole, a wrap adds max - last + raw + 1.
const WrapCase kWrapCases[] = {
    {"16-bit wrap", 0xFFFF, {65534, 65535, 0, 1}, {65534, 65535, 65536, 65537}},
    {"32-bit wrap", 0xFFFFFFFE, {0xFFFFFFFD, 0xFFFFFFFE, 0, 2}, {0xFFFFFFFDull, 0xFFFFFFFEull, 0xFFFFFFFFull, 0x100000001ull}},
    {"first value whole", 0xFFFF, {500}, {500}},
    {"empty marker restarts", 0xFFFFFFFF, {10, 0xFFFFFFFF, 7}, {10, 10 + 0xFFFFFFF5ull, 10 + 0xFFFFFFF5ull + 7}},
};

TEST(ValueConvertSuite, AccumulatesAcrossWraps)
{
    for (const WrapCase& c : kWrapCases) {
        SCOPED_TRACE(c.szName);
        QxRef<IQxValueConvertSuite> suite;
        ASSERT_TRUE(QxCreateValueConvertSuite("Frame", suite.Out()));
        suite->SetMaxValue(c.nMax);
        for (size_t i = 0; i < c.vetRaw.size(); ++i) {
            EXPECT_EQ(suite->Convert(c.vetRaw[i]), c.vetTotals[i]) << i;
        }
    }
}

// A head that restarts its stream counts from 0 again: announced, the first step back
// continues from the last total; steps forward before it (frames of the old run) count as usual.
TEST(ValueConvertSuite, AnAnnouncedRestartContinuesFromTheLastTotal)
{
    struct Step {
        uint32_t nRaw;
        uint64_t nTotal;
        bool bAnnounce = false;  // ExpectRestart before this value
        bool bReset = false;     // Reset before it
    };
    struct Case {
        const char* szName;
        uint32_t nMax;
        std::vector<Step> vetSteps;
    };
    const Case aCases[] = {
        {"restart at 0", 0xFFFFFFFF, {{319896, 319896}, {319897, 319897}, {0, 319898, true}, {1, 319899}}},
        {"old frames first", 0xFFFFFFFF, {{10, 10}, {11, 11, true}, {12, 12}, {0, 13}, {1, 14}}},
        {"frames of the new run lost", 0xFFFF, {{100, 100}, {2, 103, true}, {3, 104}}},
        {"the same raw value", 0xFFFF, {{0, 0}, {0, 1, true}}},
        {"only the first step back", 0xFFFF, {{10, 10}, {0, 11, true}, {65535, 65546}, {0, 65547}}},
        {"a reset forgets it", 0xFFFFFFFF, {{10, 10, true}, {0xFFFFFFF0, 0xFFFFFFF0, false, true}, {2, 0x100000002ull}}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        QxRef<IQxValueConvertSuite> suite;
        ASSERT_TRUE(QxCreateValueConvertSuite("Frame", suite.Out()));
        suite->SetMaxValue(c.nMax);
        for (size_t i = 0; i < c.vetSteps.size(); ++i) {
            const Step& s = c.vetSteps[i];
            if (s.bReset) {
                suite->Reset();
            }
            if (s.bAnnounce) {
                suite->ExpectRestart();
            }
            EXPECT_EQ(suite->Convert(s.nRaw), s.nTotal) << i;
        }
    }
}

// A step back is a wrap only from near the counter's maximum to near 0 (value counters: a
// quarter of the range each; time stamps: half, so a long stall across the wrap still counts
// as time); any other step back is a counter that started again: the total goes on by one
// and one line says so. Frame and encoder counters are value suites, time stamps their own.
TEST(ConvertSuites, AStepBackIsAWrapOnlyFromNearTheMaximumToNearZero)
{
    enum class EKind { Frame, Encoder, Stamp };
    struct Case {
        const char* szName;
        EKind eKind;
        std::vector<uint32_t> vetRaw;
        std::vector<uint64_t> vetTotals;
        int nRestartLines;
    };
    const Case aCases[] = {
        {"frame counter starts again", EKind::Frame, {55, 56, 0, 1}, {55, 56, 57, 58}, 1},
        {"frame counter starts again at a small value", EKind::Frame, {1000, 3, 4}, {1000, 1001, 1002}, 1},
        {"frame counter wraps", EKind::Frame, {0xFFFFFFF0u, 5}, {0xFFFFFFF0ull, 0x100000005ull}, 0},
        {"frame counter near its maximum falls to the middle", EKind::Frame, {0xFFFFFFF0u, 0x80000000u},
         {0xFFFFFFF0ull, 0xFFFFFFF1ull}, 1},
        {"encoder starts again", EKind::Encoder, {30000, 100, 110}, {30000, 30001, 30011}, 1},
        {"encoder wraps", EKind::Encoder, {60000, 100}, {60000, 65636}, 0},
        {"encoder at the quarter edges wraps", EKind::Encoder, {49152, 16383}, {49152, 49152 + 32767}, 0},
        {"encoder just outside the windows starts again", EKind::Encoder, {49151, 16383}, {49151, 49152}, 1},
        {"encoder falls into the low window from the middle", EKind::Encoder, {49152, 16384}, {49152, 49153}, 1},
        {"time stamp counter starts again", EKind::Stamp, {1000000000u, 5, 10}, {1000000000, 1000000001, 1000000006}, 1},
        {"time stamp wraps after a long stall", EKind::Stamp, {3000000000u, 500000000u},
         {3000000000ull, 3000000000ull + 0xFFFFFFFFull - 3000000000ull + 500000000ull + 1}, 0},
        {"two restarts, two lines", EKind::Frame, {10, 2, 20, 1}, {10, 11, 29, 30}, 2},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        qxtest::LogCapture log;
        QxRef<IQxValueConvertSuite> value;
        QxRef<IQxTimeStampConvertSuite> stamp;
        if (c.eKind == EKind::Stamp) {
            ASSERT_TRUE(QxCreateTimeStampConvertSuite("Stamp", stamp.Out()));
            stamp->SetMaxValue(0xFFFFFFFF);
            stamp->EnableDeltaCheck(true);
        } else {
            ASSERT_TRUE(QxCreateValueConvertSuite("Count", value.Out()));
            value->SetMaxValue(c.eKind == EKind::Encoder ? 0xFFFF : 0xFFFFFFFF);
        }
        for (size_t i = 0; i < c.vetRaw.size(); ++i) {
            const uint64_t nTotal = stamp ? stamp->Convert(c.vetRaw[i]) : value->Convert(c.vetRaw[i]);
            EXPECT_EQ(nTotal, c.vetTotals[i]) << i;
        }
        EXPECT_EQ(log.Count("started again"), c.nRestartLines);
        // A restart is no frame timing to warn about.
        EXPECT_EQ(log.Count("TimeStamp Delta"), 0);
    }
}

TEST(TimeStampConvertSuite, AccumulatesAcrossWrapsAndScales)
{
    for (const WrapCase& c : kWrapCases) {
        SCOPED_TRACE(c.szName);
        QxRef<IQxTimeStampConvertSuite> suite;
        ASSERT_TRUE(QxCreateTimeStampConvertSuite("Stamp", suite.Out()));
        suite->SetMaxValue(c.nMax);
        for (size_t i = 0; i < c.vetRaw.size(); ++i) {
            EXPECT_EQ(suite->Convert(c.vetRaw[i]), c.vetTotals[i]) << i;
        }
    }
    QxRef<IQxTimeStampConvertSuite> scaled;
    ASSERT_TRUE(QxCreateTimeStampConvertSuite("Stamp", scaled.Out()));
    scaled->SetScale(2.5);
    EXPECT_EQ(scaled->Convert(500), 1250u);
}

TEST(ValueConvertSuite, LogsStepsAboveTheThresholdOnly)
{
    qxtest::LogCapture log;
    QxRef<IQxValueConvertSuite> suite;
    ASSERT_TRUE(QxCreateValueConvertSuite("PXR Frame Check", suite.Out()));
    suite->SetMaxValue(0xFFFFFFFF);
    for (uint32_t n : {10u, 11u, 13u}) {
        suite->Convert(n);
    }
    EXPECT_EQ(log.Count("Delta"), 0);  // the initial threshold logs nothing
    suite->SetDeltaThreshold(1);
    suite->Reset();
    for (uint32_t n : {10u, 11u, 13u}) {
        suite->Convert(n);
    }
    EXPECT_EQ(log.Count("PXR Frame Check Delta 2"), 1);
    EXPECT_EQ(log.Count("Delta"), 1);
    suite->Stop();
    EXPECT_EQ(suite->Convert(14), 14u);  // Stop changes nothing
}

TEST(TimeStampConvertSuite, JitterCheckLogsStepsThatDifferByMoreThanHalf)
{
    struct Case {
        std::vector<uint32_t> vetRaw;
        int nLogged;
    } aCases[] = {{{0, 100, 200, 360}, 1}, {{0, 100, 200, 350}, 0}};
    for (const Case& c : aCases) {
        qxtest::LogCapture log;
        QxRef<IQxTimeStampConvertSuite> suite;
        ASSERT_TRUE(QxCreateTimeStampConvertSuite("TS", suite.Out()));
        suite->SetMaxValue(0xFFFFFFFF);
        suite->EnableDeltaCheck(true);
        for (uint32_t n : c.vetRaw) {
            suite->Convert(n);
        }
        EXPECT_EQ(log.Count("TS TimeStamp Delta"), c.nLogged);
    }
}

TEST(TimeStampConvertSuite, ResetWithValueAndConvertWithoutUpdate)
{
    QxRef<IQxTimeStampConvertSuite> suite;
    ASSERT_TRUE(QxCreateTimeStampConvertSuite("TS", suite.Out()));
    suite->SetMaxValue(0xFFFFFFFF);
    suite->SetScale(2.0);
    EXPECT_EQ(suite->ConvertWithoutUpdate(77), 77u);  // before any value: raw, unscaled
    suite->Convert(1000);
    EXPECT_EQ(suite->ConvertWithoutUpdate(995), (1000u - 5u) * 2u);
    EXPECT_EQ(suite->ConvertWithoutUpdate(1010), 1010u * 2u);
    EXPECT_EQ(suite->Convert(1000), 2000u);  // the total did not move

    suite->ResetWithValue(1000);
    EXPECT_EQ(suite->Convert(1010), 10u);  // scale is now 0.01
}

}  // namespace
