// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a read's logic in one process, on a fake line and a fake clock: its requests and when they go
// out, the records it prints with their times, the conditions that end it, its time-out, and a
// line lost and back. The clock only moves when a test advances it, so every time below is exact.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/reader.h"
#include "tests/cli/fake_clock.h"
#include "tests/cli/fake_line.h"
#include "tests/support/frame_bytes.h"

using p05a::test::Framed;

namespace p05a {
namespace {

using test::FakeClock;
using test::FakeLine;
using test::RecordingPrinter;

// The time of a record at ms after the fake clock's start (15:46:00.000 at -03:00).
std::string At(int ms) {
  char time[40];
  std::snprintf(time, sizeof time, "2026-12-16T15:46:%02d.%03d-03:00", ms / 1000, ms % 1000);
  return time;
}

// The field of a text record: between its first two quotes (a quote inside is escaped).
std::string FieldOf(const std::string& record) {
  const std::size_t open = record.find('"');
  if (open == std::string::npos) return "<no field>";
  return record.substr(open + 1, record.find('"', open + 1) - open - 1);
}

class ReaderLogic : public ::testing::Test {
 protected:
  void Run(ReadOptions options) {
    reader = std::make_unique<Reader>(line, clock, printer, std::move(options));
    reader->Start();
    clock.Advance(0);
  }
  // Times of the writes, each of which must be a request.
  std::vector<int> Requests() {
    std::vector<int> at;
    for (const FakeLine::Write& write : line.writes) {
      EXPECT_EQ(write.bytes, "ENQ");
      at.push_back(static_cast<int>(write.ns / 1'000'000));
    }
    return at;
  }

  FakeClock clock;
  FakeLine line{clock};
  RecordingPrinter printer;
  std::unique_ptr<Reader> reader;
};

// --- requests ----------------------------------------------------------------------------------

struct RequestCase {
  const char* name;
  bool enq;
  std::int32_t requestEveryMs;
  std::vector<int> requestedAt;  // in the first 350 ms
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class ReaderRequests : public ReaderLogic, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ReaderRequests, GoOutAtTheStartAndAtEachInterval) {
  const RequestCase& c = GetParam();
  ReadOptions options;
  options.enq = c.enq;
  options.requestEveryMs = c.requestEveryMs;
  Run(options);
  clock.Advance(350);
  EXPECT_EQ(Requests(), c.requestedAt);
  EXPECT_FALSE(line.Status());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderRequests,
                         ::testing::Values(RequestCase{"EnqAtTheStartOnly", true, 0, {0}},
                                           RequestCase{"NoEnqWritesNothing", false, 0, {}},
                                           RequestCase{"NoEnqButPolling", false, 100, {100, 200, 300}},
                                           RequestCase{"EnqThenPolling", true, 100, {0, 100, 200, 300}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- records -----------------------------------------------------------------------------------

// Every record of a chunk, in order, with the time it arrived and the time since the last request;
// the header first and once; a frame split over chunks is one record.
TEST_F(ReaderLogic, PrintsEachRecordWithItsTimeAndTheTimeSinceTheLastRequest) {
  ReadOptions options;
  options.format = RecordFormat::Csv;
  options.header = true;
  options.requestEveryMs = 100;
  Run(options);
  clock.Advance(25);
  // clang-format off
  line.Receive("noise\x02" "00123\x03\x02" "12\x03\x02IIIII\x03\x02" "9");
  // clang-format on
  clock.Advance(105);
  line.Receive("1\x03");
  EXPECT_EQ(printer.lines, (std::vector<std::string>{
                               "time,kind,field,meaning,weight,hex,since_request_ms",
                               At(25) + ",outside,\"noise\",\"\",false,6E6F697365,25",
                               At(25) + ",frame,\"00123\",\"00123\",true,02303031323303,25",
                               At(25) + ",odd-frame,\"12\",\"12\",false,02313203,25",
                               At(25) + ",frame,\"IIIII\",\"Peso inst\u00e1vel\",true,02494949494903,25",
                               At(130) + ",odd-frame,\"91\",\"91\",false,02393103,30",
                           }));
  EXPECT_EQ(Requests(), (std::vector<int>{0, 100}));
  EXPECT_FALSE(line.Status());
}

// Polled faster than the scale answers: each frame answers the oldest request still waiting, so
// each is timed from its own request (25 ms), not from the latest one (5 ms).
TEST_F(ReaderLogic, AFrameIsTimedFromTheOldestRequestStillWaiting) {
  ReadOptions options;
  options.format = RecordFormat::Csv;
  options.requestEveryMs = 20;
  Run(options);
  for (int k = 0; k < 5; ++k) clock.After(20 * k + 25, [this, k] { line.Receive(Framed(std::to_string(10000 + k))); });
  clock.Advance(110);
  ASSERT_EQ(printer.lines.size(), 5u);
  for (const std::string& record : printer.lines) EXPECT_EQ(record.substr(record.rfind(',')), ",25") << record;
}

TEST_F(ReaderLogic, WithoutARequestNoTimeSinceOneIsGiven) {
  ReadOptions options;
  options.format = RecordFormat::Csv;
  options.enq = false;
  Run(options);
  clock.Advance(40);
  line.Receive(Framed("00042"));
  EXPECT_EQ(printer.lines, std::vector<std::string>{At(40) + ",frame,\"00042\",\"00042\",true,02303030343203,"});
}

// --- the conditions that end a read --------------------------------------------------------------

// A read that ends on its condition prints the records up to the one that met it, and nothing
// after: not even a part-frame that came in the same chunk.
struct EndCase {
  const char* name;
  std::function<void(ReadOptions&)> condition;
  std::string chunk;
  std::vector<std::string> fields;  // of the printed records, in order
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ReaderEnds : public ReaderLogic, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ReaderEnds, OnItsConditionWithNothingPrintedAfter) {
  const EndCase& c = GetParam();
  ReadOptions options;
  options.timeoutMs = 30000;
  c.condition(options);
  Run(options);
  clock.Advance(10);
  line.Receive(c.chunk);
  EXPECT_EQ(line.Status(), kExitOk);
  EXPECT_EQ(line.Message(), "");
  std::vector<std::string> fields;
  for (const std::string& record : printer.lines) fields.push_back(FieldOf(record));
  EXPECT_EQ(fields, c.fields);
  // Nothing more once it has ended: not the rest, not the time-out.
  line.Receive(Framed("00001"));
  clock.Advance(60000);
  EXPECT_EQ(printer.lines.size(), c.fields.size());
  EXPECT_EQ(line.Status(), kExitOk);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderEnds,
    ::testing::Values(
        EndCase{"CountThenAPartFrame", [](ReadOptions& o) { o.count = 1; }, "\x02" "00001\x03\x02" "12", {"00001"}},
        EndCase{"CountOnlyWeights", [](ReadOptions& o) { o.count = 2; },
                "\x02-0012\x03\x02iiiii\x03\x02" "12\"4,\x03\x02" "00005\x03\x02NNNNN\x03\x02" "00009\x03",
                {"-0012", "iiiii", "12\\x224,", "00005", "NNNNN"}},
        EndCase{"UntilZeroFilled", [](ReadOptions& o) { o.until = "01234"; },
                "\x02IIIII\x03\x02" "01230\x03\x02" "01234\x03\x02" "01234\x03\x02", {"IIIII", "01230", "01234"}},
        EndCase{"UntilAState", [](ReadOptions& o) { o.until = "SSSSS"; }, Framed("00001") + Framed("SSSSS"),
                {"00001", "SSSSS"}},
        EndCase{"StableRunBrokenByAState", [](ReadOptions& o) { o.stable = 2; },
                Framed("00100") + Framed("IIIII") + Framed("00100") + Framed("00100") + Framed("00100"),
                {"00100", "IIIII", "00100", "00100"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// --- the time-out --------------------------------------------------------------------------------

struct TimeoutCase {
  const char* name;
  std::function<void(ReadOptions&)> options;
  bool notThereYet;
  std::string chunk;  // at 10 ms
  int status;
  std::string message;
  std::size_t records;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

class ReaderTimeout : public ReaderLogic, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(ReaderTimeout, EndsTheReadAtItsMomentWithWhatWasMissing) {
  const TimeoutCase& c = GetParam();
  ReadOptions options;
  c.options(options);
  if (c.notThereYet) line.NotThereYet();
  Run(options);
  clock.Advance(10);
  line.Receive(c.chunk);
  clock.Advance(options.timeoutMs - 11);
  ASSERT_FALSE(line.Status()) << "ended before its time-out";
  clock.Advance(1);
  EXPECT_EQ(line.Status(), c.status);
  EXPECT_EQ(line.Message(), c.message);
  EXPECT_EQ(printer.lines.size(), c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderTimeout,
    ::testing::Values(TimeoutCase{"CountNotMet",
                                  [](ReadOptions& o) {
                                    o.count = 1;
                                    o.timeoutMs = 300;
                                  },
                                  false, "", kExitTimeout, "timeout: 0 of 1 weights arrived on /dev/fake within 0.3 s",
                                  0},
                      TimeoutCase{"UntilNotMet",
                                  [](ReadOptions& o) {
                                    o.until = "01234";
                                    o.timeoutMs = 3000;
                                  },
                                  false, Framed("01230"), kExitTimeout,
                                  "timeout: no frame with the weight 01234 arrived on /dev/fake within 3 s", 1},
                      TimeoutCase{"StableNotMet",
                                  [](ReadOptions& o) {
                                    o.stable = 2;
                                    o.timeoutMs = 1000;
                                  },
                                  false, Framed("00100") + Framed("IIIII") + Framed("00100"), kExitTimeout,
                                  "timeout: no 2 equal weights in a row arrived on /dev/fake within 1 s", 3},
                      TimeoutCase{"NoConditionAndNothingArrived", [](ReadOptions& o) { o.timeoutMs = 200; }, false, "",
                                  kExitTimeout, "timeout: no frame arrived on /dev/fake within 0.2 s", 0},
                      TimeoutCase{"NoConditionAnyFrameWillDo", [](ReadOptions& o) { o.timeoutMs = 200; }, false,
                                  Framed("00012"), kExitOk, "", 1},
                      TimeoutCase{"ALineThatNeverOpened",
                                  [](ReadOptions& o) {
                                    o.reconnect = true;
                                    o.timeoutMs = 2000;
                                  },
                                  true, "", kExitTimeout, "timeout: /dev/fake never opened within 2 s", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a lost line ---------------------------------------------------------------------------------

// Without --reconnect a lost line ends the read (status 5), and what was pending is reported.
TEST_F(ReaderLogic, ALostLineEndsTheReadAndWhatWasPendingIsReported) {
  ReadOptions options;
  Run(options);
  clock.Advance(10);
  // clang-format off
  line.Receive("\x02" "00123\x03\x02" "12");
  // clang-format on
  clock.Advance(10);
  line.Lose();
  EXPECT_EQ(line.Status(), kExitPortLost);
  EXPECT_EQ(printer.lines,
            (std::vector<std::string>{At(10) + " frame \"00123\" 00123", At(20) + " unterminated \"12\""}));
}

// With --reconnect a lost line is a record, the pending bytes before it; its return is another,
// a request follows it, and the read goes on to its condition.
TEST_F(ReaderLogic, ReconnectRecordsLostAndBackAndReadsOn) {
  ReadOptions options;
  options.reconnect = true;
  options.count = 2;
  options.format = RecordFormat::Csv;
  Run(options);
  clock.Advance(10);
  // clang-format off
  line.Receive("\x02" "00001\x03\x02" "9");
  // clang-format on
  clock.Advance(10);
  line.Lose();
  EXPECT_FALSE(line.Status());
  clock.Advance(980);
  line.ComeBack();
  clock.Advance(15);
  line.Receive(Framed("00002"));
  EXPECT_EQ(printer.lines, (std::vector<std::string>{
                               At(10) + ",frame,\"00001\",\"00001\",true,02303030303103,10",
                               At(20) + ",unterminated,\"9\",\"\",false,0239,20",
                               At(20) + ",lost,\"\",\"\",false,,",
                               At(1000) + ",back,\"\",\"\",false,,",
                               At(1015) + ",frame,\"00002\",\"00002\",true,02303030303203,15",
                           }));
  EXPECT_EQ(Requests(), (std::vector<int>{0, 1000}));
  EXPECT_EQ(line.Status(), kExitOk);
}

// A line not there at the start is waited for: its first open is no "back", and the request goes
// out then.
TEST_F(ReaderLogic, ReconnectWaitsForALineNotThereYet) {
  ReadOptions options;
  options.reconnect = true;
  options.count = 1;
  line.NotThereYet();
  Run(options);
  clock.Advance(500);
  EXPECT_TRUE(line.writes.empty());
  line.ComeBack();
  clock.Advance(5);
  line.Receive(Framed("00007"));
  EXPECT_EQ(printer.lines, std::vector<std::string>{At(505) + " frame \"00007\" 00007"});
  EXPECT_EQ(Requests(), std::vector<int>{500});
  EXPECT_EQ(line.Status(), kExitOk);
}

}  // namespace
}  // namespace p05a
