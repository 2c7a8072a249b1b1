// With a display reachable the beep is the X bell, not the terminal bell.
#include <gtest/gtest.h>

#include <cstdlib>

#include "capture.h"

TEST(Beep, XBellWhenDisplayIsReachable)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    testing::internal::CaptureStderr();
    capture::beep();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
