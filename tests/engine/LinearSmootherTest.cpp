/*
 * Checks the smoother's linear ramp. After setCurrentAndTarget places it at a value with no ramp,
 * each setTarget starts a ramp of the length given to reset, and next advances one sample per
 * call.
 */
#include "engine/LinearSmoother.h"

#include <gtest/gtest.h>

using kestrum::LinearSmoother;

TEST(LinearSmoother, RampsLinearlyAndLandsExactlyOnTarget)
{
    LinearSmoother s;
    s.reset(4);
    s.setCurrentAndTarget(0.0f);
    s.setTarget(1.0f);
    // Length 4 from 0 to 1 adds 0.25 per sample; the fifth call holds at the target.
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (float e : expected)
        EXPECT_FLOAT_EQ(s.next(), e);
    EXPECT_FALSE(s.isRamping());
}

TEST(LinearSmoother, IgnoresTargetsWithinFloatToleranceAndJumpsWithoutRamp)
{
    LinearSmoother s;
    s.reset(10);
    s.setCurrentAndTarget(0.5f);
    s.setTarget(0.5f + 1e-9f);
    EXPECT_FALSE(s.isRamping());

    // A retarget mid-ramp starts a fresh ramp of full length from where it is.
    s.setTarget(1.0f);
    for (int i = 0; i < 5; ++i)
        s.next();
    s.setTarget(0.0f);
    // Five of ten steps from 0.5 toward 1 reach 0.75; the new ramp to 0 moves 0.75 / 10 = 0.075
    // per sample, giving 0.675.
    EXPECT_NEAR(s.next(), 0.75f - 0.075f, 1e-6f);

    LinearSmoother jump;
    // A length of 0 makes setTarget land at once on the next call.
    jump.reset(0);
    jump.setCurrentAndTarget(0.2f);
    jump.setTarget(0.9f);
    EXPECT_FLOAT_EQ(jump.next(), 0.9f);
}
