// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The paced writer in one process, on a line that records what it took and a fake clock: which
// frames and bytes go out and in what order, what a hang-up or a failed write cuts, and what is
// said to have been sent.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/paced_writer.h"
#include "tests/cli/fake_clock.h"

namespace p05a {
namespace {

// Moves the clock on, a character at a time, until done() holds or a minute has passed.
bool WaitUntil(test::FakeClock& clock, const std::function<bool()>& done) {
  for (int i = 0; i < 600 && !done(); ++i) clock.Advance(100);
  return done();
}

class PacedWriterTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kCharacterNs = 100'000'000;

  test::FakeClock clock;
  std::string written;                      // every byte the line took, in order
  std::size_t lineTakes = SIZE_MAX;         // bytes the line takes before it fails
  std::optional<std::string> weight = "1";  // none: no frame is made (no weight, a silence)
  std::vector<std::string> sent;            // "why:bytes" for each that went out whole
  int idles = 0;
  PacedWriter writer{clock,
                     [this](std::string_view bytes) {
                       if (written.size() >= lineTakes) return false;
                       written.append(bytes);
                       return true;
                     },
                     [this]() -> std::optional<std::string> {
                       if (!weight) return std::nullopt;
                       return "\x02" + *weight + "\x03";
                     },
                     [this](const std::string& bytes, const char* why, bool) { sent.push_back(why + (":" + bytes)); },
                     [this] { ++idles; }};

  void SetUp() override { writer.Start(kCharacterNs); }
};

TEST_F(PacedWriterTest, AFrameNeverQueuesBehindAFrameAndIsMadeWhenItStarts) {
  writer.Add({}, "request", true);   // on the line
  writer.Add({}, "request", true);   // waits
  writer.Add({}, "interval", true);  // the waiting frame answers it too
  writer.Add("AB", "raw", false);    // raw bytes wait their turn
  writer.Add({}, "new-weight", true);
  weight = "2";  // while the first frame is on the line
  EXPECT_TRUE(writer.Busy());
  ASSERT_TRUE(WaitUntil(clock, [&] { return idles > 0; }));
  EXPECT_FALSE(writer.Busy());
  // clang-format off
  EXPECT_EQ(sent, (std::vector<std::string>{"request:\x02" "1\x03", "request:\x02" "2\x03", "raw:AB"}));
  EXPECT_EQ(written, "\x02" "1\x03\x02" "2\x03" "AB");
  // clang-format on
  EXPECT_EQ(idles, 1);
}

TEST_F(PacedWriterTest, AHangupCutsWhatIsOnTheLineAndWhatWaitsAndNoneIsSaidSent) {
  writer.Add({}, "request", true);
  writer.Add("Z", "raw", false);
  writer.Drop();
  EXPECT_FALSE(writer.Busy());
  // Goes out after anything the drop left behind would have.
  writer.Add("M", "raw", false);
  ASSERT_TRUE(WaitUntil(clock, [&] { return !writer.Busy(); }));
  EXPECT_EQ(sent, std::vector<std::string>{"raw:M"});
  EXPECT_EQ(written, "\x02M");
}

TEST_F(PacedWriterTest, ALineThatTakesNoMoreEndsThePacingWithNothingSaidSent) {
  lineTakes = 2;
  writer.Add({}, "request", true);
  writer.Add("Z", "raw", false);
  ASSERT_TRUE(WaitUntil(clock, [&] { return idles > 0; }));
  EXPECT_FALSE(writer.Busy());
  EXPECT_TRUE(sent.empty());
  // clang-format off
  EXPECT_EQ(written, "\x02" "1");
  // clang-format on
  EXPECT_EQ(idles, 1);
}

TEST_F(PacedWriterTest, AFrameWithNothingToCarryIsLetGoAndWhatWaitsBehindItGoesOut) {
  weight.reset();
  writer.Add({}, "request", true);
  writer.Add("R", "raw", false);
  ASSERT_TRUE(WaitUntil(clock, [&] { return idles > 0; }));
  EXPECT_EQ(sent, std::vector<std::string>{"raw:R"});
  EXPECT_EQ(written, "R");
}

}  // namespace
}  // namespace p05a
