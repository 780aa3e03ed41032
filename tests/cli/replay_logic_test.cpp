// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a scale --replay's logic in one process, on a fake line and a fake clock: which recorded chunk
// goes out for which request, at which moment, in which pieces; and when the replay ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/replay.h"
#include "tests/cli/fake_clock.h"
#include "tests/cli/fake_line.h"
#include "tests/cli/session_files.h"
#include "tests/support/frame_bytes.h"

namespace p05a {
namespace {

using test::FakeClock;
using test::FakeLine;
using test::Framed;
using test::RecordingPrinter;

constexpr std::int64_t kStartUs = 1'797'446'760'000'000;

Chunk At(int ms, Direction direction, std::string bytes) {
  return {direction, kStartUs + ms * 1000LL, std::move(bytes)};
}

// A frame nobody asked for; a request answered by a frame in two pieces; a request left
// unanswered; a request answered by stray bytes and an odd frame, and a frame long after it.
// clang-format off
const std::vector<Chunk> kSession = {
    At(0, Direction::FromScale, Framed("00001")),
    At(100, Direction::ToScale, "ENQ"),
    At(105, Direction::FromScale, "\x02" "001"),
    At(107, Direction::FromScale, "23\x03"),
    At(300, Direction::ToScale, "ENQ"),
    At(500, Direction::ToScale, "\x05"),
    At(503, Direction::FromScale, "AB\x02" "01\x03"),
    At(900, Direction::FromScale, Framed("IIIII")),
};
// clang-format on

template <typename Change>
ReplaySettings With(Change change) {
  ReplaySettings settings;
  change(settings);
  return settings;
}

// What went out: microseconds on the clock and the bytes.
using Writes = std::vector<std::pair<std::int64_t, std::string>>;

class ReplayLogic : public ::testing::Test {
 protected:
  void Run(ReplaySettings settings, const std::vector<Chunk>& chunks = kSession) {
    auto read = ReadRecordedSession(test::CaptureOf(chunks));
    ASSERT_TRUE(std::holds_alternative<RecordedSession>(read));
    session = std::get<RecordedSession>(std::move(read));
    replay = std::make_unique<Replay>(line, clock, printer, session, settings);
    replay->Start();
    clock.Advance(0);
  }
  // Requests from the software at these ms on the clock, then the clock runs to untilMs.
  void Requests(const std::vector<std::pair<int, std::string>>& requests, int untilMs) {
    for (const auto& [at, bytes] : requests) {
      clock.AdvanceTo(at * 1'000'000LL);
      line.Receive(bytes);
    }
    clock.AdvanceTo(untilMs * 1'000'000LL);
  }
  Writes Written() const {
    Writes writes;
    for (const FakeLine::Write& write : line.writes) writes.emplace_back(write.ns / 1000, write.bytes);
    return writes;
  }

  FakeClock clock;
  FakeLine line{clock};
  RecordingPrinter printer;
  RecordedSession session;
  std::unique_ptr<Replay> replay;
};

// clang-format off
const Writes kAnswered = {
    {0, Framed("00001")},
    {1'005'000, "\x02" "001"}, {1'007'000, "23\x03"},
    {1'303'000, "AB\x02" "01\x03"}, {1'700'000, Framed("IIIII")},
};
// clang-format on

TEST_F(ReplayLogic, AnswersEachRequestWithItsRecordedChunksAndDelaysThenEnds) {
  Run({});
  EXPECT_EQ(replay->Timing(), ReplayTiming::Answering);
  Requests({{1000, "ENQ"}, {1200, "ENQ"}, {1300, "\x05"}}, 1699);
  EXPECT_FALSE(line.Status()) << "the last chunk is still due";
  clock.Advance(1000);
  EXPECT_EQ(Written(), kAnswered);
  EXPECT_EQ(line.Status(), kExitOk);
  EXPECT_TRUE(printer.errors.empty());
  ASSERT_EQ(printer.lines.size(), 5u);
  EXPECT_EQ(printer.lines[0], "2026-12-16T15:46:00.000-03:00 \\x0200001\\x03 unprompted");
  EXPECT_EQ(printer.lines[1], "2026-12-16T15:46:01.005-03:00 \\x02001 answer");
}

// Played out, the replay ends once the line has taken the last answer (a reader on a pty would
// lose what it had not read with the line), answering or as recorded.
TEST(ReplayEnd, WaitsUntilTheLineHasTakenTheLastAnswer) {
  auto read = ReadRecordedSession(test::CaptureOf(kSession));
  ASSERT_TRUE(std::holds_alternative<RecordedSession>(read));
  const RecordedSession session = std::get<RecordedSession>(std::move(read));
  for (const ReplayTiming timing : {ReplayTiming::Answering, ReplayTiming::Recorded}) {
    SCOPED_TRACE(timing == ReplayTiming::Answering ? "answering" : "as recorded");
    FakeClock clock;
    FakeLine line(clock);
    RecordingPrinter printer;
    line.notYetTaken = 7;
    Replay replay(line, clock, printer, session, With([&](ReplaySettings& s) { s.timing = timing; }));
    replay.Start();
    for (const int at : {1000, 1200, 1300}) {
      clock.AdvanceTo(at * 1'000'000LL);
      line.Receive("ENQ");
    }
    clock.AdvanceTo(5'000'000'000LL);
    ASSERT_FALSE(line.writes.empty());
    EXPECT_EQ(line.writes.back().bytes, Framed("IIIII"));
    EXPECT_FALSE(line.Status()) << "ended before the line took the last answer";
    line.TakeAll();
    EXPECT_EQ(line.Status(), kExitOk);
  }
}

// Half the delays at speed 2: the half milliseconds are waited, not rounded.
TEST_F(ReplayLogic, SpeedDividesEveryDelay) {
  Run(With([](ReplaySettings& s) { s.speed = 2; }));
  Requests({{1000, "ENQ"}, {1200, "ENQ"}, {1300, "ENQ"}}, 5000);
  // clang-format off
  EXPECT_EQ(Written(), (Writes{{0, Framed("00001")}, {1'002'500, "\x02" "001"}, {1'003'500, "23\x03"},
                               {1'301'500, "AB\x02" "01\x03"}, {1'500'000, Framed("IIIII")}}));
  // clang-format on
}

// The answer begins after the given delay; its pieces keep their recorded gaps.
TEST_F(ReplayLogic, AnAnswerDelayMovesTheAnswerAndKeepsItsGaps) {
  Run(With([](ReplaySettings& s) { s.answerDelayMs = 50; }));
  Requests({{1000, "ENQ"}, {1200, "ENQ"}, {1300, "ENQ"}}, 5000);
  // clang-format off
  EXPECT_EQ(Written(), (Writes{{0, Framed("00001")}, {1'050'000, "\x02" "001"}, {1'052'000, "23\x03"},
                               {1'350'000, "AB\x02" "01\x03"}, {1'747'000, Framed("IIIII")}}));
  // clang-format on
}

// A request the session has no answer for: said once, what is due still goes out, then the end.
TEST_F(ReplayLogic, ARequestBeyondTheSessionEndsItOnceWhatIsDueIsOut) {
  Run({}, {kSession[1], kSession[2], kSession[3]});
  Requests({{1000, "ENQENQENQ"}}, 1006);
  EXPECT_FALSE(line.Status());
  clock.Advance(100);
  // clang-format off
  EXPECT_EQ(Written(), (Writes{{1'005'000, "\x02" "001"}, {1'007'000, "23\x03"}}));
  // clang-format on
  EXPECT_EQ(line.Status(), kExitOk);
  EXPECT_EQ(printer.errors,
            std::vector<std::string>{"a request came that the session has no answer for: the session is played out"});
}

TEST_F(ReplayLogic, HoldAnswersBeyondTheSessionWithItsLastChunk) {
  Run(With([](ReplaySettings& s) { s.hold = true; }));
  Requests({{1000, "ENQ"}, {1200, "ENQ"}, {1300, "ENQ"}, {2000, "ENQ"}, {2100, "\x05"}}, 5000);
  Writes expected = kAnswered;
  expected.emplace_back(2'000'000, Framed("IIIII"));
  expected.emplace_back(2'100'000, Framed("IIIII"));
  EXPECT_EQ(Written(), expected);
  EXPECT_FALSE(line.Status());
  EXPECT_TRUE(printer.errors.empty());
}

TEST_F(ReplayLogic, LoopAnswersFromTheFirstRequestAgain) {
  Run(With([](ReplaySettings& s) { s.loop = true; }));
  Requests({{1000, "ENQ"}, {1200, "ENQ"}, {1300, "ENQ"}, {2000, "ENQ"}}, 5000);
  Writes expected = kAnswered;
  // clang-format off
  expected.emplace_back(2'005'000, "\x02" "001");
  // clang-format on
  expected.emplace_back(2'007'000, "23\x03");
  EXPECT_EQ(Written(), expected);
  EXPECT_FALSE(line.Status());
}

// As recorded: every chunk of the scale at its offset from the start, requests or not.
TEST_F(ReplayLogic, AsRecordedSendsEachChunkAtItsOffsetWhateverComes) {
  Run(With([](ReplaySettings& s) { s.timing = ReplayTiming::Recorded; }));
  Requests({{50, "ENQ"}, {60, "ENQ"}}, 5000);
  // clang-format off
  const Writes pass = {{0, Framed("00001")}, {105'000, "\x02" "001"}, {107'000, "23\x03"},
                       {503'000, "AB\x02" "01\x03"}, {900'000, Framed("IIIII")}};
  // clang-format on
  EXPECT_EQ(Written(), pass);
  EXPECT_EQ(line.Status(), kExitOk);
}

// A line of the program's own that no reader has opened yet: the session's clock starts when one
// does, so its first chunks do not go to nobody.
TEST_F(ReplayLogic, AsRecordedStartsWhenAReaderFirstHasTheLine) {
  line.awaitingPeer = true;
  Run(With([](ReplaySettings& s) { s.timing = ReplayTiming::Recorded; }));
  clock.Advance(3000);
  EXPECT_TRUE(line.writes.empty());
  EXPECT_FALSE(line.Status());
  line.TakeUp();
  clock.Advance(5000);
  // clang-format off
  const Writes pass = {{3'000'000, Framed("00001")}, {3'105'000, "\x02" "001"}, {3'107'000, "23\x03"},
                       {3'503'000, "AB\x02" "01\x03"}, {3'900'000, Framed("IIIII")}};
  // clang-format on
  EXPECT_EQ(Written(), pass);
  EXPECT_EQ(line.Status(), kExitOk);
}

TEST_F(ReplayLogic, AsRecordedLoopsFromWhereThePassEnded) {
  Run(With([](ReplaySettings& s) {
    s.timing = ReplayTiming::Recorded;
    s.speed = 0.5;
    s.loop = true;
  }));
  clock.Advance(2100);
  ASSERT_GE(line.writes.size(), 7u);
  EXPECT_EQ(Written()[4], (std::pair<std::int64_t, std::string>{1'800'000, Framed("IIIII")}));
  EXPECT_EQ(Written()[5], (std::pair<std::int64_t, std::string>{1'800'000, Framed("00001")}));
  // clang-format off
  EXPECT_EQ(Written()[6], (std::pair<std::int64_t, std::string>{2'010'000, "\x02" "001"}));
  // clang-format on
  EXPECT_FALSE(line.Status());
}

// The session's line lost and back: the line drops for as long where it can, and stays where it
// cannot, said once.
TEST_F(ReplayLogic, AsRecordedTheLineDropsWhereTheSessionsDid) {
  for (const bool allowed : {true, false}) {
    FakeClock clock;
    FakeLine line{clock};
    RecordingPrinter printer;
    RecordedSession session;
    session.format = SessionFormat::ReadCsv;
    session.bytes = Framed("00001") + Framed("00002");
    session.chunks = {{kStartUs, 0, 7, Direction::FromScale}, {kStartUs + 500'000, 7, 7, Direction::FromScale}};
    session.hangups = {{kStartUs + 100'000, 300'000}};
    ReplaySettings settings;
    settings.hangupAllowed = allowed;
    Replay replay(line, clock, printer, session, settings);
    replay.Start();
    clock.Advance(1000);
    std::vector<std::pair<std::int64_t, int>> hangups;
    for (const FakeLine::HangupAt& hangup : line.hangups) hangups.emplace_back(hangup.ns / 1000, hangup.milliseconds);
    EXPECT_EQ(hangups, (allowed ? std::vector<std::pair<std::int64_t, int>>{{100'000, 300}}
                                : std::vector<std::pair<std::int64_t, int>>{}));
    EXPECT_EQ(line.writes.size(), 2u);
    EXPECT_EQ(printer.errors.size(), allowed ? 0u : 1u);
    EXPECT_EQ(line.Status(), kExitOk);
  }
}

// Answering, the session's line lost and back drops the line where it fell in the answer: the
// monitor's scale side lost between a request's answer and the next request.
TEST_F(ReplayLogic, AnsweringTheLineDropsWhereItFellInTheAnswer) {
  FakeClock clock;
  FakeLine line{clock};
  RecordingPrinter printer;
  RecordedSession session;
  session.format = SessionFormat::MonitorCsv;
  session.bytes = "ENQ" + Framed("00001") + "ENQ" + Framed("00002");
  session.chunks = {{kStartUs, 0, 3, Direction::ToScale},
                    {kStartUs + 2'000, 3, 7, Direction::FromScale},
                    {kStartUs + 900'000, 10, 3, Direction::ToScale},
                    {kStartUs + 903'000, 13, 7, Direction::FromScale}};
  session.hangups = {{kStartUs + 50'000, 400'000}};
  ReplaySettings settings;
  settings.hangupAllowed = true;
  Replay replay(line, clock, printer, session, settings);
  replay.Start();
  clock.Advance(10);
  line.Receive("ENQ");
  clock.Advance(100);
  ASSERT_EQ(line.hangups.size(), 1u);
  // 50 ms after the request that came at 10 ms, for as long as the session's line was down.
  EXPECT_EQ(line.hangups[0].ns, 60'000'000);
  EXPECT_EQ(line.hangups[0].milliseconds, 400);
  EXPECT_EQ(line.Sent(), Framed("00001"));
  clock.Advance(400);
  line.Receive("ENQ");
  clock.Advance(10);
  EXPECT_EQ(line.Sent(), Framed("00001") + Framed("00002"));
  EXPECT_EQ(line.Status(), kExitOk);
}

// The site's answers in its order: the second request was answered sooner than the first, so a
// replay that times each answer from its own request alone would send them the other way round.
// clang-format off
const std::vector<Chunk> kQuickSecondAnswer = {
    At(100, Direction::ToScale, "ENQ"),
    At(130, Direction::FromScale, Framed("01234")),
    At(300, Direction::ToScale, "ENQ"),
    At(310, Direction::FromScale, Framed("01236")),
};
// clang-format on

struct OrderCase {
  const char* name;
  double speed;
  // The software's writes, at ms on the clock.
  std::vector<std::pair<int, std::string>> requests;
  // A stopped process: the clock moves on this long after the requests before any timer runs.
  int stalledMs;
};

// Whatever the file, the requests' pace, the speed or a stop: each answer after the one before.
TEST(ReplayAnswerOrder, AnswersGoOutInTheOrderOfTheirRequests) {
  const std::vector<OrderCase> cases = {
      {"two requests in one write", 1, {{1000, "ENQENQ"}}, 0},
      {"two requests 2 ms apart", 1, {{1000, "ENQ"}, {1002, "ENQ"}}, 0},
      {"two requests waiting through a stop", 1, {{1000, "ENQ"}, {1000, "\x05"}}, 200},
      {"at speed 2", 2, {{1000, "ENQ"}, {1001, "ENQ"}}, 0},
  };
  const std::vector<std::pair<const char*, std::string>> files = {
      {"capture", test::CaptureOf(kQuickSecondAnswer)},
      {"monitor csv", test::MonitorRecordsOf(RecordFormat::Csv, kQuickSecondAnswer)},
      {"monitor jsonl", test::MonitorRecordsOf(RecordFormat::Jsonl, kQuickSecondAnswer)},
  };
  for (const auto& [format, file] : files) {
    for (const OrderCase& c : cases) {
      SCOPED_TRACE(std::string(format) + ", " + c.name);
      auto read = ReadRecordedSession(file);
      ASSERT_TRUE(std::holds_alternative<RecordedSession>(read));
      const RecordedSession session = std::get<RecordedSession>(std::move(read));
      FakeClock clock;
      FakeLine line{clock};
      RecordingPrinter printer;
      ReplaySettings settings;
      settings.speed = c.speed;
      Replay replay(line, clock, printer, session, settings);
      replay.Start();
      for (const auto& [at, bytes] : c.requests) {
        clock.AdvanceTo(at * 1'000'000LL);
        line.Receive(bytes);
      }
      clock.Sleep(c.stalledMs * 1'000'000LL);
      clock.Advance(1000);
      EXPECT_EQ(line.Sent(), Framed("01234") + Framed("01236"));
      ASSERT_EQ(line.writes.size(), 2u);
      // The first answer keeps its own delay; the second goes with it or after it.
      const std::int64_t firstAnswerNs = std::max<std::int64_t>(
          static_cast<std::int64_t>(1'000'000'000 + 30'000'000 / c.speed), (1000 + c.stalledMs) * 1'000'000LL);
      EXPECT_EQ(line.writes[0].ns, firstAnswerNs);
      EXPECT_EQ(line.writes[1].ns, firstAnswerNs);
      EXPECT_EQ(line.Status(), kExitOk);
    }
  }
}

// A session without requests (read's records) plays as recorded; nothing goes out while the
// line is down.
TEST_F(ReplayLogic, ASessionWithoutRequestsPlaysAsRecorded) {
  Run({}, {kSession[0], kSession[7]});
  EXPECT_EQ(replay->Timing(), ReplayTiming::Recorded);
  line.Hangup(1000);
  clock.Advance(2000);
  EXPECT_EQ(Written(), (Writes{{0, Framed("00001")}}));
  EXPECT_EQ(line.Status(), kExitOk);
}

}  // namespace
}  // namespace p05a
