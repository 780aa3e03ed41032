// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a scale's logic in one process, on a fake line and a fake clock: what goes out for each
// request, interval and script step, at which moment, and what the log says of it. The clock only
// moves when a test advances it, so every time below is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/scale.h"
#include "tests/cli/fake_clock.h"
#include "tests/cli/fake_line.h"
#include "tests/support/frame_bytes.h"

using p05a::test::Framed;

namespace p05a {
namespace {

using test::FakeClock;
using test::FakeLine;
using test::RecordingPrinter;

const std::string kFrame123 = Framed("00123");
// 1200 baud, 8 data bits, even parity, 2 stop bits: 12 bits, 10 ms a character.
constexpr std::int64_t kCharacterNs = 10'000'000;

// What went out: the write's time in ms and its bytes.
using Writes = std::vector<std::pair<std::int64_t, std::string>>;

// A log line as the scale prints it at ms after the fake clock's start (15:46:00.000 at -03:00).
std::string Logged(int ms, const std::string& rest) {
  char time[40];
  std::snprintf(time, sizeof time, "2026-12-16T15:46:%02d.%03d-03:00 ", ms / 1000, ms % 1000);
  return time + rest;
}

WeightScript Script(const char* text) {
  auto script = ParseWeightScript(text);
  if (const auto* error = std::get_if<ScriptError>(&script)) ADD_FAILURE() << "bad script: " << error->message;
  return std::get<WeightScript>(script);
}

// The clock every command test runs on: timers fire in the order they fall due, each seeing its
// own moment, what a timer starts within an advance fires in it when due, and a stopped or
// destroyed timer never fires.
TEST(FakeClock, FiresWhatFallsDueInTimeOrderEachAtItsMoment) {
  FakeClock clock;
  std::vector<std::pair<std::string, std::int64_t>> fired;
  auto note = [&](const char* what) { fired.emplace_back(what, clock.Nanoseconds() / 1'000'000); };
  auto every = clock.MakeTimer(true, TimerPrecision::Precise, [&] { note("every"); });
  auto stopped = clock.MakeTimer(false, TimerPrecision::Coarse, [&] { note("stopped"); });
  auto gone = clock.MakeTimer(false, TimerPrecision::Precise, [&] { note("gone"); });
  std::unique_ptr<Timer> once;
  once = clock.MakeTimer(false, TimerPrecision::Precise, [&] {
    note("once");
    clock.After(5, [&] { note("after"); });
  });
  every->Start(40);
  once->Start(50);
  stopped->Start(10);
  stopped->Stop();
  gone->Start(20);
  gone.reset();
  clock.Advance(100);
  EXPECT_EQ(fired, (std::vector<std::pair<std::string, std::int64_t>>{
                       {"every", 40}, {"once", 50}, {"after", 55}, {"every", 80}}));
  EXPECT_EQ(clock.Milliseconds(), 100);
  EXPECT_FALSE(once->Active());
  EXPECT_TRUE(every->Active());
  EXPECT_EQ(clock.Wall().msSinceEpoch - FakeClock().Wall().msSinceEpoch, 100);
}

class ScaleLogic : public ::testing::Test {
 protected:
  // Starts the scale as the program does once its line is open, and runs what is due at once.
  void Run(ScaleOptions options) {
    scale = std::make_unique<Scale>(line, clock, printer, std::move(options));
    scale->Start();
    clock.Advance(0);
  }
  Writes Written() const {
    Writes writes;
    for (const FakeLine::Write& write : line.writes) writes.emplace_back(write.ns / 1'000'000, write.bytes);
    return writes;
  }
  // Each byte with its time, for paced output.
  Writes Bytes() const {
    Writes bytes;
    for (const auto& [ms, text] : Written())
      for (const char c : text) bytes.emplace_back(ms, std::string(1, c));
    return bytes;
  }

  FakeClock clock;
  FakeLine line{clock};
  RecordingPrinter printer;
  std::unique_ptr<Scale> scale;
};

// --- requests ----------------------------------------------------------------------------------

struct RequestCase {
  const char* name;
  std::vector<std::pair<int, std::string>> chunks;  // arriving at ms
  std::int32_t answerDelayMs;
  std::vector<int> answeredAt;  // ms of each frame
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class ScaleRequests : public ScaleLogic, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ScaleRequests, EachRequestIsAnsweredByOneFrameAtItsMoment) {
  const RequestCase& c = GetParam();
  ScaleOptions options;
  options.onRequest = true;
  options.weight = "123";
  options.answerDelayMs = c.answerDelayMs;
  Run(options);
  int now = 0;
  for (const auto& [at, bytes] : c.chunks) {
    clock.Advance(at - now);
    now = at;
    line.Receive(bytes);
  }
  clock.Advance(1000);
  Writes expected;
  std::vector<std::string> log;
  for (const int at : c.answeredAt) {
    expected.emplace_back(at, kFrame123);
    log.push_back(Logged(at, "00123 request"));
  }
  EXPECT_EQ(Written(), expected);
  EXPECT_EQ(printer.lines, log);
  EXPECT_TRUE(printer.errors.empty());
  EXPECT_FALSE(line.Status()) << "a scale on request runs until it is stopped";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleRequests,
    ::testing::Values(
        RequestCase{"TheLetters", {{5, "ENQ"}}, 0, {5}},
        RequestCase{"TheControlByte", {{5, "\x05"}}, 0, {5}},
        RequestCase{"BothInOneChunk", {{5, "ENQ\x05"}}, 0, {5, 5}},
        RequestCase{"SplitOverChunksOnceWhenWhole", {{5, "E"}, {8, "N"}, {40, "Q"}}, 0, {40}},
        RequestCase{"OtherBytesIgnored", {{5, "enq \x02" "00001\x03 E N Q EN"}, {9, "ENQ"}}, 0, {9}},
        RequestCase{"AnswerDelayedEachFromItsOwnRequest", {{5, "ENQ"}, {20, "\x05"}}, 250, {255, 270}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ScaleLogic, ARequestBeforeAnyWeightIsLeftUnansweredAndSaidSo) {
  ScaleOptions options;
  options.onRequest = true;
  options.script = Script("raw 2A 100\n00005 600000\n");
  Run(options);
  line.Receive("ENQ");
  clock.Advance(100);
  line.Receive("ENQ");
  EXPECT_EQ(Written(), (Writes{{0, "*"}, {100, Framed("00005")}}));
  EXPECT_EQ(printer.errors, std::vector<std::string>{"request left unanswered: no weight yet"});
  EXPECT_EQ(printer.lines, (std::vector<std::string>{Logged(0, "* raw"), Logged(100, "00005 request")}));
}

// --- new weights and the interval ----------------------------------------------------------------

struct NewWeightCase {
  const char* name;
  const char* weight;
  std::string field;
};

void PrintTo(const NewWeightCase& c, std::ostream* os) { *os << c.name; }

class ScaleNewWeight : public ScaleLogic, public ::testing::WithParamInterface<NewWeightCase> {};

// Without requests and an interval, one frame for the weight, then the end.
TEST_P(ScaleNewWeight, SendsOnceThroughTheFrameBuilderAndEnds) {
  const NewWeightCase& c = GetParam();
  ScaleOptions options;
  options.weight = c.weight;
  Run(options);
  EXPECT_EQ(Written(), (Writes{{0, "\x02" + c.field + "\x03"}}));
  EXPECT_EQ(printer.lines, std::vector<std::string>{Logged(0, c.field + " new-weight")});
  EXPECT_EQ(line.Status(), kExitOk);
}

// The scale's own end waits until the line has taken its last frame.
TEST_F(ScaleLogic, TheEndOfItsWeightsWaitsUntilTheLineHasTakenTheLastFrame) {
  line.notYetTaken = 7;
  ScaleOptions options;
  options.weight = "123";
  Run(options);
  EXPECT_EQ(Written(), (Writes{{0, Framed("00123")}}));
  EXPECT_FALSE(line.Status());
  line.TakeAll();
  EXPECT_EQ(line.Status(), kExitOk);
}

INSTANTIATE_TEST_SUITE_P(Weights, ScaleNewWeight,
                         ::testing::Values(NewWeightCase{"ThreeDigits", "123", "00123"},
                                           NewWeightCase{"OneDigit", "7", "00007"},
                                           NewWeightCase{"Unstable", "IIIII", "IIIII"},
                                           NewWeightCase{"Negative", "NNNNN", "NNNNN"},
                                           NewWeightCase{"AboveRange", "SSSSS", "SSSSS"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An interval that falls while the line still holds bytes it has not sent is skipped, not queued.
TEST_F(ScaleLogic, SendsAtEachIntervalAndSkipsOneThatFallsWhileTheLineIsBusy) {
  ScaleOptions options;
  options.everyMs = 100;
  options.weight = "NNNNN";
  Run(options);
  clock.Advance(150);
  line.notYetSent = 3;
  clock.Advance(100);
  line.notYetSent = 0;
  clock.Advance(100);
  const std::string frame = "\x02NNNNN\x03";
  EXPECT_EQ(Written(), (Writes{{100, frame}, {300, frame}}));
  EXPECT_EQ(printer.lines, (std::vector<std::string>{Logged(100, "NNNNN interval"), Logged(300, "NNNNN interval")}));
  EXPECT_FALSE(line.Status());
}

// --- script steps and their holds ----------------------------------------------------------------

struct StepsCase {
  const char* name;
  const char* script;
  bool onRequest;
  std::int32_t everyMs;
  bool loop;
  std::vector<std::pair<int, std::string>> requests;  // at ms
  int runMs;                                          // how long the test lets the scale run
  Writes sent;
  std::vector<std::pair<int, std::string>> log;  // ms, "FIELD WHY"
  std::vector<std::pair<int, int>> hangups;      // at ms, for ms
  std::optional<int> status;                     // none: still running
};

void PrintTo(const StepsCase& c, std::ostream* os) { *os << c.name; }

class ScaleSteps : public ScaleLogic, public ::testing::WithParamInterface<StepsCase> {};

TEST_P(ScaleSteps, EachStepActsAtItsMomentAndHoldsWhatFollows) {
  const StepsCase& c = GetParam();
  ScaleOptions options;
  options.script = Script(c.script);
  options.onRequest = c.onRequest;
  options.everyMs = c.everyMs;
  options.loop = c.loop;
  options.hangupAllowed = true;
  Run(options);
  int now = 0;
  for (const auto& [at, bytes] : c.requests) {
    clock.Advance(at - now);
    now = at;
    line.Receive(bytes);
  }
  clock.Advance(c.runMs - now);
  EXPECT_EQ(Written(), c.sent);
  std::vector<std::string> log;
  for (const auto& [at, rest] : c.log) log.push_back(Logged(at, rest));
  EXPECT_EQ(printer.lines, log);
  std::vector<std::pair<int, int>> hangups;
  for (const FakeLine::HangupAt& hangup : line.hangups)
    hangups.emplace_back(static_cast<int>(hangup.ns / 1'000'000), hangup.milliseconds);
  EXPECT_EQ(hangups, c.hangups);
  EXPECT_EQ(line.Status(), c.status);
  EXPECT_TRUE(printer.errors.empty());
}

const std::string k1 = Framed("00001");
const std::string k2 = Framed("00002");

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleSteps,
    ::testing::Values(
        StepsCase{"WeightsInOrderThenTheEnd", "# settling\nIIIII 30\n01230 30\n\n01234 0\n", false, 0, false, {}, 1000,
                  {{0, "\x02IIIII\x03"}, {30, Framed("01230")}, {60, Framed("01234")}},
                  {{0, "IIIII new-weight"}, {30, "01230 new-weight"}, {60, "01234 new-weight"}}, {}, kExitOk},
        StepsCase{"ALoopStartsAgain", "1 10\n2 10\n", false, 0, true, {}, 35,
                  {{0, k1}, {10, k2}, {20, k1}, {30, k2}},
                  {{0, "00001 new-weight"}, {10, "00002 new-weight"}, {20, "00001 new-weight"},
                   {30, "00002 new-weight"}},
                  {}, std::nullopt},
        StepsCase{"RawBytesExactlyBetweenFrames",
                  "raw 0230303103 5\nraw 023031 0\nraw 41424302 0\n00007 0\nRAW 0d0A 0\n", false, 0, false, {}, 1000,
                  {{0, Framed("001")}, {5, "\x02" "01"}, {5, "ABC\x02"}, {5, Framed("00007")}, {5, "\r\n"}},
                  {{0, "\\x02001\\x03 raw"}, {5, "\\x0201 raw"}, {5, "ABC\\x02 raw"}, {5, "00007 new-weight"},
                   {5, "\\x0D\\x0A raw"}},
                  {}, kExitOk},
        // Requests in the silence go unanswered; the weight after it is in place before its mark.
        StepsCase{"ASilenceAnswersNothingUntilItEnds", "00005 0\nsilent 1500\n00006 0\nraw 2A 600000\n", true, 0,
                  false, {{100, "ENQ\x05"}, {1499, "ENQ"}, {1600, "ENQ"}}, 2000,
                  {{1500, "*"}, {1600, Framed("00006")}}, {{1500, "* raw"}, {1600, "00006 request"}}, {},
                  std::nullopt},
        // A silence keeps back the intervals too, and lasts exactly its step.
        StepsCase{"ASilenceSendsNothingAtItsIntervals", "00001 250\nsilent 200\n00002 600000\n", false, 100, false, {},
                  800, {{100, k1}, {200, k1}, {500, k2}, {600, k2}, {700, k2}, {800, k2}},
                  {{100, "00001 interval"}, {200, "00001 interval"}, {500, "00002 interval"},
                   {600, "00002 interval"}, {700, "00002 interval"}, {800, "00002 interval"}},
                  {}, std::nullopt},
        // Nothing goes out while the line is down; the step after the hangup waits for it.
        StepsCase{"AHangupDropsTheLineForItsHold", "00001 100\nhangup 300\n00002 0\n", false, 70, false, {}, 500,
                  {{70, k1}, {420, k2}, {490, k2}},
                  {{70, "00001 interval"}, {420, "00002 interval"}, {490, "00002 interval"}}, {{100, 300}},
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// --- weighing --------------------------------------------------------------------------------

const std::string kUnstable = Framed("IIIII");

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Weighing, ScaleSteps,
    ::testing::Values(
        // Without requests each reading goes out as it comes, and the end waits for the settled one.
        StepsCase{"PlaceIsUnstableThenReads", "00100 0\nplace 250 300\n", false, 0, false, {}, 1000,
                  {{0, Framed("00100")}, {0, kUnstable}, {300, Framed("00250")}},
                  {{0, "00100 new-weight"}, {0, "IIIII new-weight"}, {300, "00250 new-weight"}}, {}, kExitOk},
        // A request at the moment the load settles already gets the weight.
        StepsCase{"PlaceAnsweredUnstableUntilItSettles", "place 01234 300\n", true, 0, false,
                  {{100, "ENQ"}, {299, "ENQ"}, {300, "ENQ"}, {500, "\x05"}}, 1000,
                  {{100, kUnstable}, {299, kUnstable}, {300, Framed("01234")}, {500, Framed("01234")}},
                  {{100, "IIIII request"}, {299, "IIIII request"}, {300, "01234 request"}, {500, "01234 request"}},
                  {}, std::nullopt},
        StepsCase{"ReboundBelowZeroThenRemoveSettlesAtZero", "00500 0\nrebound 100\nremove 200\n", true, 0, false,
                  {{50, "ENQ"}, {150, "ENQ"}, {299, "ENQ"}, {350, "ENQ"}}, 1000,
                  {{50, Framed("NNNNN")}, {150, kUnstable}, {299, kUnstable}, {350, Framed("00000")}},
                  {{50, "NNNNN request"}, {150, "IIIII request"}, {299, "IIIII request"}, {350, "00000 request"}},
                  {}, std::nullopt},
        StepsCase{"RemoveAloneEndsAtZero", "00500 0\nremove 40\n", false, 0, false, {}, 1000,
                  {{0, Framed("00500")}, {0, kUnstable}, {40, Framed("00000")}},
                  {{0, "00500 new-weight"}, {0, "IIIII new-weight"}, {40, "00000 new-weight"}}, {}, kExitOk},
        // A reader that takes the first stable frame takes a weight that was never there to stay.
        StepsCase{"FlashIsStableOnlyForItsHold", "IIIII 0\nflash 00800 50\n", false, 20, false, {}, 70,
                  {{20, Framed("00800")}, {40, Framed("00800")}, {60, kUnstable}},
                  {{20, "00800 interval"}, {40, "00800 interval"}, {60, "IIIII interval"}}, {}, std::nullopt},
        // The old weight arrives after the new one, for as many answers as asked, then the new again.
        StepsCase{"StaleAnswersRepeatTheFrameBeforeTheCurrentOne", "00100 100\n00200 50\nstale 2\n", true, 0,
                  false, {{50, "ENQ"}, {120, "ENQ"}, {160, "ENQ"}, {170, "ENQ"}, {180, "ENQ"}}, 1000,
                  {{50, Framed("00100")}, {120, Framed("00200")}, {160, Framed("00100")}, {170, Framed("00100")},
                   {180, Framed("00200")}},
                  {{50, "00100 request"}, {120, "00200 request"}, {160, "00100 request"}, {170, "00100 request"},
                   {180, "00200 request"}},
                  {}, std::nullopt},
        // A new weight not sent yet: the buffer still holds the last one that went out.
        StepsCase{"StaleBeforeTheNewWeightWasSent", "00100 100\n00200 0\nstale 1\n", true, 0, false,
                  {{50, "ENQ"}, {150, "ENQ"}, {160, "ENQ"}}, 1000,
                  {{50, Framed("00100")}, {150, Framed("00100")}, {160, Framed("00200")}},
                  {{50, "00100 request"}, {150, "00100 request"}, {160, "00200 request"}}, {}, std::nullopt},
        StepsCase{"StaleZeroCancelsWhatWasLeft", "00100 100\n00200 0\nstale 5\nstale 0\n", true, 0, false,
                  {{50, "ENQ"}, {150, "ENQ"}}, 1000,
                  {{50, Framed("00100")}, {150, Framed("00200")}},
                  {{50, "00100 request"}, {150, "00200 request"}}, {}, std::nullopt},
        // With nothing older sent there is nothing stale: the current frame goes, and counts.
        StepsCase{"StaleWithNothingOlderSendsTheCurrentFrame", "stale 1\n00100 10\n00200 0\n", false, 0, false,
                  {}, 1000, {{0, Framed("00100")}, {10, Framed("00200")}},
                  {{0, "00100 new-weight"}, {10, "00200 new-weight"}}, {}, kExitOk}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The fields a scale sends at every interval for runMs with this script, on a line of its own.
std::vector<std::string> FieldsSent(const char* script, int everyMs, int runMs) {
  FakeClock clock;
  FakeLine line{clock};
  RecordingPrinter printer;
  ScaleOptions options;
  options.script = Script(script);
  options.everyMs = everyMs;
  Scale scale(line, clock, printer, std::move(options));
  scale.Start();
  clock.Advance(runMs);
  std::vector<std::string> fields;
  for (const FakeLine::Write& write : line.writes) fields.push_back(write.bytes.substr(1, write.bytes.size() - 2));
  return fields;
}

std::set<std::string> Distinct(const std::vector<std::string>& fields) { return {fields.begin(), fields.end()}; }

// A wobbling reading takes every value within its reach and none beyond, and a seed makes the
// same frames again; another seed makes others.
TEST(ScaleWobble, StaysWithinItsReachAndRepeatsWithItsSeed) {
  const std::vector<std::string> first = FieldsSent("seed 7\nwobble 2\n01000 0\n", 10, 2000);
  ASSERT_EQ(first.size(), 200u);
  EXPECT_EQ(Distinct(first), (std::set<std::string>{"00998", "00999", "01000", "01001", "01002"}));
  EXPECT_EQ(FieldsSent("seed 7\nwobble 2\n01000 0\n", 10, 2000), first);
  EXPECT_NE(FieldsSent("seed 8\nwobble 2\n01000 0\n", 10, 2000), first);
  // Without a seed step, the documented one.
  EXPECT_EQ(FieldsSent("wobble 2\n01000 0\n", 10, 2000),
            FieldsSent(("seed " + std::to_string(kDefaultSeed) + "\nwobble 2\n01000 0\n").c_str(), 10, 2000));
}

// The same seed must give the same frames on every system and in every release (a CI job compares
// runs). The engine's first outputs for seed 5489 are fixed by the standard (3499211612, 581869302,
// ...); wobble 3 takes each modulo 7, less 3, off the reading.
TEST(ScaleWobble, TheDefaultSeedGivesTheSameFramesEverywhere) {
  EXPECT_EQ(FieldsSent("wobble 3\n01000 0\n", 10, 80),
            (std::vector<std::string>{"00998", "00997", "00998", "00998", "00999", "01003", "00999", "01002"}));
}

struct WobbleCase {
  const char* name;
  const char* script;
  std::set<std::string> fields;  // every field sent from 1 s on, over 100 frames
};

void PrintTo(const WobbleCase& c, std::ostream* os) { *os << c.name; }

class ScaleWobbleReach : public ::testing::TestWithParam<WobbleCase> {};

TEST_P(ScaleWobbleReach, SendsOnlyWhatTheReadingCanShow) {
  const WobbleCase& c = GetParam();
  const std::vector<std::string> fields = FieldsSent(c.script, 10, 2000);
  ASSERT_EQ(fields.size(), 200u);
  EXPECT_EQ(Distinct(std::vector<std::string>(fields.begin() + 100, fields.end())), c.fields);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleWobbleReach,
    ::testing::Values(
        WobbleCase{"StoppedByWobbleZero", "wobble 4\n01000 1000\nwobble 0\n", {"01000"}},
        WobbleCase{"StatesHoldStill", "wobble 4\nIIIII 0\n", {"IIIII"}},
        WobbleCase{"NeverBelowZero", "wobble 2\n1 0\n", {"00000", "00001", "00002", "00003"}},
        WobbleCase{"NeverAboveFiveDigits", "wobble 1\n99999 0\n", {"99998", "99999"}},
        WobbleCase{"FromPlaceOn", "wobble 1\nplace 500 1000\n", {"00499", "00500", "00501"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A request heard in a silence is let go, even when its late answer would fall after the silence.
TEST_F(ScaleLogic, ARequestInASilenceIsNotAnsweredLateAfterIt) {
  ScaleOptions options;
  options.onRequest = true;
  options.answerDelayMs = 50;
  options.script = Script("00005 0\nsilent 100\n00006 600000\n");
  Run(options);
  clock.Advance(80);
  line.Receive("ENQ");
  clock.Advance(40);
  line.Receive("ENQ");
  clock.Advance(1000);
  EXPECT_EQ(Written(), (Writes{{170, Framed("00006")}}));
  EXPECT_EQ(printer.lines, std::vector<std::string>{Logged(170, "00006 request")});
}

// --- pacing --------------------------------------------------------------------------------------

class ScalePacing : public ScaleLogic {
 protected:
  void SetUp() override { line.characterNs = kCharacterNs; }
  // The bytes of frames, one a character time from start.
  static Writes Paced(int start, const std::string& bytes) {
    Writes out;
    for (std::size_t i = 0; i < bytes.size(); ++i)
      out.emplace_back(start + 10 * static_cast<int>(i), std::string(1, bytes[i]));
    return out;
  }
  static Writes Join(std::vector<Writes> parts) {
    Writes all;
    for (Writes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }
};

TEST_F(ScalePacing, EachByteGoesOutAtItsCharacterTimeAndTheFrameIsLoggedWhenWhole) {
  ScaleOptions options;
  options.pace = true;
  options.weight = "123";
  Run(options);
  clock.Advance(59);
  EXPECT_FALSE(line.Status()) << "the end waits for the last byte";
  EXPECT_TRUE(printer.lines.empty());
  clock.Advance(1000);
  EXPECT_EQ(line.writes.size(), 7u) << "one byte a write";
  EXPECT_EQ(Bytes(), Paced(0, kFrame123));
  EXPECT_EQ(printer.lines, std::vector<std::string>{Logged(60, "00123 new-weight")});
  EXPECT_EQ(line.Status(), kExitOk);
  EXPECT_EQ(clock.SleptNanoseconds(), 0) << "whole milliseconds are left to the timer";
}

// A client that sets the line (RFC 2217) while a frame is going out: the byte already due keeps its
// time, the rest and every later frame go at the new speed.
TEST_F(ScalePacing, ALineSetByItsFarEndPacesAtTheNewSpeedFromTheNextByte) {
  ScaleOptions options;
  options.pace = true;
  options.onRequest = true;
  options.weight = "123";
  Run(options);
  line.Receive("ENQ");
  clock.Advance(25);
  line.SetCharacterTime(2 * kCharacterNs);
  clock.Advance(500);
  line.Receive("ENQ");
  clock.Advance(500);
  Writes slower = Paced(0, kFrame123.substr(0, 4));
  for (int i = 4; i < 7; ++i) slower.emplace_back(30 + 20 * (i - 3), kFrame123.substr(i, 1));
  for (int i = 0; i < 7; ++i) slower.emplace_back(525 + 20 * i, kFrame123.substr(i, 1));
  EXPECT_EQ(Bytes(), slower);
  EXPECT_EQ(printer.lines, (std::vector<std::string>{Logged(90, "00123 request"), Logged(645, "00123 request")}));
}

// Requests while a frame is on the line get one frame after it, never a queue; a request long
// after shows that nothing else was waiting.
TEST_F(ScalePacing, RequestsDuringAFrameGetOneFrameAfterIt) {
  ScaleOptions options;
  options.pace = true;
  options.onRequest = true;
  options.weight = "123";
  Run(options);
  for (int i = 0; i < 10; ++i) line.Receive("ENQ");
  clock.Advance(500);
  line.Receive("\x05");
  clock.Advance(500);
  EXPECT_EQ(Bytes(), Join({Paced(0, kFrame123), Paced(70, kFrame123), Paced(500, kFrame123)}));
  EXPECT_EQ(printer.lines, (std::vector<std::string>{Logged(60, "00123 request"), Logged(130, "00123 request"),
                                                     Logged(560, "00123 request")}));
}

// Intervals far shorter than a frame: each that falls while a frame is on the line is skipped and
// never logged; the new weight goes out with the first frame that starts after it.
TEST_F(ScalePacing, IntervalsThatFallWhileAFrameIsOnTheLineAreSkipped) {
  ScaleOptions options;
  options.pace = true;
  options.everyMs = 1;
  options.script = Script("00001 300\n00002 600000\n");
  Run(options);
  clock.Advance(420);
  EXPECT_EQ(Bytes(),
            Join({Paced(1, k1), Paced(71, k1), Paced(141, k1), Paced(211, k1), Paced(281, k1), Paced(351, k2)}));
  EXPECT_EQ(printer.lines, (std::vector<std::string>{Logged(61, "00001 interval"), Logged(131, "00001 interval"),
                                                     Logged(201, "00001 interval"), Logged(271, "00001 interval"),
                                                     Logged(341, "00001 interval"), Logged(411, "00002 interval")}));
}

// A late answer and pacing change when bytes leave, never which.
TEST_F(ScalePacing, ADelayedAnswerIsPacedFromItsMoment) {
  ScaleOptions options;
  options.pace = true;
  options.onRequest = true;
  options.answerDelayMs = 50;
  options.weight = "123";
  Run(options);
  line.Receive("ENQ");
  line.Receive("\x05");
  clock.Advance(1000);
  EXPECT_EQ(Bytes(), Join({Paced(50, kFrame123), Paced(120, kFrame123)}));
  EXPECT_EQ(printer.lines, (std::vector<std::string>{Logged(110, "00123 request"), Logged(180, "00123 request")}));
}

// A hangup cuts the frame on the line: the bytes that went out stay out, and it is not logged.
TEST_F(ScalePacing, AFrameCutByAHangupIsNotLogged) {
  ScaleOptions options;
  options.pace = true;
  options.hangupAllowed = true;
  options.script = Script("00001 25\nhangup 100\n00002 0\n");
  Run(options);
  clock.Advance(1000);
  // clang-format off
  EXPECT_EQ(Bytes(), Join({Paced(0, "\x02" "00"), Paced(125, k2)}));
  // clang-format on
  EXPECT_EQ(printer.lines, std::vector<std::string>{Logged(185, "00002 new-weight")});
  EXPECT_EQ(line.Status(), kExitOk);
}

// A character time that is not whole milliseconds: the timer wakes before the byte is due and the
// rest is waited, so each byte leaves at its exact time.
TEST_F(ScalePacing, PartsOfAMillisecondAreWaitedSoEachByteKeepsItsTime) {
  line.characterNs = 1'250'000;  // 9600 baud, 12 bits
  ScaleOptions options;
  options.pace = true;
  options.weight = "1";
  Run(options);
  clock.Advance(100);
  ASSERT_EQ(line.writes.size(), 7u);
  for (std::size_t i = 0; i < line.writes.size(); ++i)
    EXPECT_EQ(line.writes[i].ns, static_cast<std::int64_t>(i) * 1'250'000) << "byte " << i;
  // From each byte the timer keeps the whole millisecond of the next 1.25 and the quarter is waited: six times.
  EXPECT_EQ(clock.SleptNanoseconds(), 6 * 250'000);
  EXPECT_EQ(line.Status(), kExitOk);
}

// --- a line that takes nothing -----------------------------------------------------------------

TEST_F(ScaleLogic, AFrameTheLineDidNotTakeIsNotLogged) {
  line.FailWrites(FakeLine::WriteFailure::TimedOut);
  ScaleOptions options;
  options.weight = "123";
  Run(options);
  EXPECT_EQ(line.Status(), kExitWriteFailed);
  EXPECT_TRUE(line.writes.empty());
  EXPECT_TRUE(printer.lines.empty());
}

// A line of the scale's own with nobody on it (no --listen client, no reader on the --pty link)
// carries nothing: what is sent meanwhile is not logged as sent, and its count is said once at the
// end. Paced frames too, judged when they have gone out whole.
TEST_F(ScaleLogic, WhatIsSentWithNobodyOnTheLineIsCountedNotLogged) {
  for (const bool pace : {false, true}) {
    SCOPED_TRACE(pace ? "paced" : "at once");
    FakeClock clock;
    FakeLine line{clock, "--listen 4001"};
    line.characterNs = kCharacterNs;
    RecordingPrinter printer;
    ScaleOptions options;
    options.everyMs = 200;
    options.pace = pace;
    options.weight = "00001";
    Scale scale(line, clock, printer, options);
    scale.Start();
    // Frames at 200, 400, 600 and 800 ms, each whole within 70 ms when paced.
    line.peerPresent = false;
    clock.Advance(500);
    line.peerPresent = true;
    clock.Advance(200);
    line.peerPresent = false;
    clock.Advance(250);
    line.Finish(kExitOk);
    EXPECT_EQ(printer.lines.size(), 1u) << "only the frame sent while someone was there";
    EXPECT_EQ(std::count(printer.errors.begin(), printer.errors.end(),
                         "3 sends went to nobody: no client or reader was on --listen 4001 (not logged as sent)"),
              1);
  }
}

}  // namespace
}  // namespace p05a
