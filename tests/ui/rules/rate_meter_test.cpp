#include "ui/rules/rate_meter.h"

#include <gtest/gtest.h>

namespace dl::ui {
namespace {

TEST(RateMeterTest, NeedsTwoSamplesSpanningASecond) {
  RateMeter meter;
  EXPECT_EQ(meter.BytesPerSecond(), std::nullopt);
  meter.Add(10.0, 0);
  EXPECT_EQ(meter.BytesPerSecond(), std::nullopt);
  meter.Add(10.5, 500);
  EXPECT_EQ(meter.BytesPerSecond(), std::nullopt);  // half a second is too short
  EXPECT_EQ(meter.RemainingSeconds(10'000), std::nullopt);
  meter.Add(11.0, 1000);
  EXPECT_DOUBLE_EQ(*meter.BytesPerSecond(), 1000.0);
  EXPECT_DOUBLE_EQ(*meter.RemainingSeconds(10'000), 9.0);
}

TEST(RateMeterTest, KeepsAboutFiveSecondsOfSamples) {
  RateMeter meter;
  // 1000 bytes/s for ten seconds, then 4000 bytes/s.
  std::int64_t bytes = 0;
  for (int second = 0; second <= 10; ++second) meter.Add(second, bytes += 1000);
  EXPECT_DOUBLE_EQ(*meter.BytesPerSecond(), 1000.0);
  EXPECT_EQ(meter.Size(), 6u);  // the samples of the last five seconds and the new one
  for (int second = 11; second <= 16; ++second) meter.Add(second, bytes += 4000);
  EXPECT_DOUBLE_EQ(*meter.BytesPerSecond(), 4000.0);
}

TEST(RateMeterTest, NeverDropsBelowTwoSamples) {
  RateMeter meter;
  meter.Add(0, 0);
  meter.Add(60, 6000);  // a long pause between two reports
  EXPECT_EQ(meter.Size(), 2u);
  EXPECT_DOUBLE_EQ(*meter.BytesPerSecond(), 100.0);
  meter.Add(61, 6100);
  EXPECT_EQ(meter.Size(), 2u);
  EXPECT_DOUBLE_EQ(*meter.BytesPerSecond(), 100.0);
}

TEST(RateMeterTest, FallingCountStartsOver) {
  RateMeter meter;
  meter.Add(0, 5000);
  meter.Add(2, 9000);
  meter.Add(3, 100);  // a retry restarted the count
  EXPECT_EQ(meter.Size(), 1u);
  EXPECT_EQ(meter.BytesPerSecond(), std::nullopt);
  meter.Clear();
  EXPECT_EQ(meter.Size(), 0u);
}

TEST(RateMeterTest, RemainingTimeIsCappedAndNeverNegative) {
  RateMeter meter;
  meter.Add(0, 0);
  meter.Add(1, 1);  // one byte per second
  EXPECT_DOUBLE_EQ(*meter.RemainingSeconds(INT64_MAX), 604800.0);
  EXPECT_DOUBLE_EQ(*meter.RemainingSeconds(0), 0.0);  // already past the total

  RateMeter stalled;
  stalled.Add(0, 500);
  stalled.Add(3, 500);
  EXPECT_DOUBLE_EQ(*stalled.BytesPerSecond(), 0.0);
  EXPECT_DOUBLE_EQ(*stalled.RemainingSeconds(1000), 604800.0);
  EXPECT_DOUBLE_EQ(*stalled.RemainingSeconds(500), 0.0);  // not 0 / 0
}

}  // namespace
}  // namespace dl::ui
