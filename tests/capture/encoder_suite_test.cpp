/*
 * Checks how an encoder suite turns raw counter values into distances: the count is multiplied by
 * a step that comes either from roller radius and resolution or straight from a distance per
 * pulse. The suite keeps its last count, so the order of Convert calls matters when the counter
 * wraps, and Start clears that history.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "capture/encoder_suite.h"
#include "kernel/safe.h"
#include "support/log_capture.h"

namespace {

TEST(EncoderSuite, StepFromRadiusAndResolution)
{
    QxRef<IQxEncoderSuite> enc;
    ASSERT_TRUE(QxCreateEncoderSuite("Laser Encode Suite", enc.Out()));
    EXPECT_EQ(enc->Convert(100), 0.0);  // no step until a parameter is set
    enc->Reset();
    enc->SetRollerRadius(50);
    enc->SetResolution(1000);
    // The circumference over the pulses, 2 * 3.1415926 * 50 / 1000; the shortened pi is part of
    // the expected value.
    EXPECT_DOUBLE_EQ(enc->GetStep(), 0.31415926);
    EXPECT_NEAR(enc->Convert(100), 31.415926, 1e-9);
    EXPECT_NEAR(enc->Convert(110), 34.5575186, 1e-9);
    enc->SetReverse(1);
    EXPECT_EQ(enc->IsReverse(), 1);
    EXPECT_DOUBLE_EQ(enc->GetStep(), -0.31415926);
    EXPECT_NEAR(enc->Convert(110), -34.5575186, 1e-9);
}

TEST(EncoderSuite, SettersThatChangeNothing)
{
    QxRef<IQxEncoderSuite> enc;
    ASSERT_TRUE(QxCreateEncoderSuite("E", enc.Out()));
    enc->SetRollerRadius(50);
    enc->SetResolution(1000);
    const double dStep = enc->GetStep();
    // A change of 5e-8 is ignored as equal, while 2e-7 below is taken.
    enc->SetRollerRadius(50 + 5e-8);
    EXPECT_EQ(enc->GetStep(), dStep);
    enc->SetRollerRadius(50 + 2e-7);
    EXPECT_NE(enc->GetStep(), dStep);

    qxtest::LogCapture log;
    enc->SetResolution(0);  // no infinite step
    EXPECT_EQ(enc->GetResolution(), 1000u);
    EXPECT_TRUE(std::isfinite(enc->GetStep()));
    EXPECT_EQ(log.Count("resolution 0"), 1);

    enc->SetDistancePerPulse(0.5);
    enc->SetParamType(1);
    EXPECT_EQ(enc->GetStep(), 0.5);
    enc->SetParamType(2);
    EXPECT_EQ(enc->GetStep(), 0.5);

    EXPECT_EQ(enc->SetMaxValue(0), -1);
    EXPECT_EQ(enc->GetMaxValue(), 0xFFFFu);
}

TEST(EncoderSuite, WrapHasNoPlusOneAndStartCountsWholeAgain)
{
    QxRef<IQxEncoderSuite> enc;
    ASSERT_TRUE(QxCreateEncoderSuite("E", enc.Out()));
    enc->SetDistancePerPulse(1.0);
    enc->SetParamType(1);
    enc->Convert(65530);
    // From 65530 up to the maximum 65535 is 5, plus the new 5 makes 10, not 11.
    EXPECT_EQ(enc->Convert(5), 65530.0 + 10.0);
    enc->Start();
    EXPECT_EQ(enc->Convert(7), 7.0);
}

}  // namespace
