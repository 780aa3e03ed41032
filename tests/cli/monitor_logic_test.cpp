// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a monitor's logic in one process, on two fake lines and a fake clock: bytes forwarded both
// ways before anything is recorded, the records and the summary, a tap that writes nothing, the
// ends (--count, --timeout, a lost side, a side that takes nothing), --reconnect, and the capture.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/monitor.h"
#include "tests/cli/fake_clock.h"
#include "tests/cli/fake_line.h"
#include "tests/support/frame_bytes.h"

using p05a::test::Framed;
using namespace std::string_literals;

namespace p05a {
namespace {

using test::FakeClock;
using test::FakeLine;
using test::RecordingPrinter;

// Keeps the capture's blocks; refuses them while full.
class RecordingCapture final : public CaptureOutput {
 public:
  bool Post(std::string block) override {
    if (full) {
      ++refused;
      return false;
    }
    blocks.push_back(std::move(block));
    return true;
  }
  std::size_t Finish() override {
    ++finished;
    return refused;
  }
  std::vector<std::string> blocks;
  bool full = false;
  std::size_t refused = 0;
  int finished = 0;
};

// Also notes, for each record printed, what each side had been sent by then.
class WatchingPrinter final : public Printer {
 public:
  WatchingPrinter(FakeLine& scale, FakeLine& software) : scale_(scale), software_(software) {}
  void Line(const std::string& line) override {
    lines.push_back(line);
    sentWhenPrinted.push_back({scale_.Sent(), software_.Sent()});
  }
  void Error(const std::string& message) override { errors.push_back(message); }
  std::vector<std::string> lines;
  std::vector<std::string> errors;
  std::vector<std::pair<std::string, std::string>> sentWhenPrinted;

 private:
  FakeLine& scale_;
  FakeLine& software_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The summary line that starts with these words.
std::string SummaryLine(const std::vector<std::string>& errors, const std::string& start) {
  for (const std::string& error : errors)
    if (error.rfind(start, 0) == 0) return error;
  return "<no " + start + ">";
}

class MonitorLogic : public ::testing::Test {
 protected:
  MonitorLogic() {
    // As the program hands the software side's end to the scale side.
    software.endWith = [this](int status, const std::string& message) { scale.Finish(status, message); };
  }
  void Run(MonitorOptions options, CaptureOutput* withCapture = nullptr) {
    monitor = std::make_unique<Monitor>(scale, software, clock, printer, std::move(options), withCapture);
    monitor->Start();
    clock.Advance(0);
  }

  FakeClock clock;
  FakeLine scale{clock, "/dev/scale"};
  FakeLine software{clock, "/dev/app"};
  WatchingPrinter printer{scale, software};
  RecordingCapture capture;
  std::unique_ptr<Monitor> monitor;
};

TEST_F(MonitorLogic, ForwardsEachChunkUnchangedBeforeRecordingIt) {
  Run({});
  std::string everyByte;
  for (int byte = 0; byte < 256; ++byte) everyByte.push_back(static_cast<char>(byte));
  software.Receive("ENQ");
  clock.Advance(2);
  scale.Receive(Framed("00123"));
  scale.Receive(everyByte);
  software.Receive(everyByte);

  EXPECT_EQ(scale.Sent(), "ENQ" + everyByte);
  EXPECT_EQ(software.Sent(), Framed("00123") + everyByte);
  ASSERT_EQ(printer.lines.size(), 4u);
  // Each record is printed once its chunk is on the other side.
  EXPECT_EQ(printer.sentWhenPrinted[0], std::pair("ENQ"s, ""s));
  EXPECT_EQ(printer.sentWhenPrinted[1], std::pair("ENQ"s, Framed("00123")));
  EXPECT_TRUE(Has(printer.lines[0], "2026-12-16T15:46:00.000000-03:00  software -> scale")) << printer.lines[0];
  EXPECT_TRUE(Has(printer.lines[0], "request ENQ")) << printer.lines[0];
  EXPECT_TRUE(Has(printer.lines[1], "2026-12-16T15:46:00.002000-03:00  scale -> software")) << printer.lines[1];
  EXPECT_TRUE(Has(printer.lines[1], "frame \"00123\" 00123 after 2.000 ms")) << printer.lines[1];
  EXPECT_FALSE(scale.Status());
}

TEST_F(MonitorLogic, ATapWritesNothingAndReadsTheFirstLineAsTheScale) {
  MonitorOptions options;
  options.tap = true;
  Run(options);
  software.Receive("ENQ");
  clock.Advance(1);
  scale.Receive(Framed("IIIII"));
  EXPECT_TRUE(scale.writes.empty());
  EXPECT_TRUE(software.writes.empty());
  ASSERT_EQ(printer.lines.size(), 2u);
  EXPECT_TRUE(Has(printer.lines[0], "software -> scale")) << printer.lines[0];
  EXPECT_TRUE(Has(printer.lines[1], "scale -> software")) << printer.lines[1];
  EXPECT_TRUE(Has(printer.lines[1], "after 1.000 ms")) << printer.lines[1];
}

struct FormatCase {
  const char* name;
  RecordFormat format;
  bool header;
  std::vector<std::string> lines;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class MonitorFormats : public MonitorLogic, public ::testing::WithParamInterface<FormatCase> {};

// A request, its answer split over two chunks, and a stray byte glued to the next request.
TEST_P(MonitorFormats, CarryTheSameItems) {
  MonitorOptions options;
  options.format = GetParam().format;
  options.header = GetParam().header;
  Run(options);
  software.Receive("ENQ");
  clock.Advance(1);
  scale.Receive(
      "\x02"
      "001");
  clock.Advance(1);
  scale.Receive("23\x03"s + "!");
  EXPECT_EQ(printer.lines, GetParam().lines);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Formats, MonitorFormats,
    ::testing::Values(
        FormatCase{"Csv", RecordFormat::Csv, true, {
            "time,direction,gap_ms,kind,field,meaning,weight,since_request_ms,split,hex,text",
            R"(2026-12-16T15:46:00.000000-03:00,software -> scale,,request,"ENQ","",false,,false,454E51,"ENQ")",
            R"(2026-12-16T15:46:00.001000-03:00,scale -> software,1.000,part,"","",false,,false,02303031,"<STX>001")",
            R"(2026-12-16T15:46:00.002000-03:00,scale -> software,1.000,frame,"00123","00123",true,2.000,true,32330321,"23<ETX>!")",
            R"(2026-12-16T15:46:00.002000-03:00,scale -> software,1.000,stray,"!","",false,,false,32330321,"23<ETX>!")"}},
        FormatCase{"Jsonl", RecordFormat::Jsonl, false, {
            R"({"time":"2026-12-16T15:46:00.000000-03:00","direction":"software -> scale","gap_ms":null,"kind":"request","field":"ENQ","meaning":null,"weight":false,"since_request_ms":null,"split":false,"hex":"454E51","text":"ENQ"})",
            R"({"time":"2026-12-16T15:46:00.001000-03:00","direction":"scale -> software","gap_ms":1.000,"kind":"part","field":null,"meaning":null,"weight":false,"since_request_ms":null,"split":false,"hex":"02303031","text":"<STX>001"})",
            R"({"time":"2026-12-16T15:46:00.002000-03:00","direction":"scale -> software","gap_ms":1.000,"kind":"frame","field":"00123","meaning":"00123","weight":true,"since_request_ms":2.000,"split":true,"hex":"32330321","text":"23<ETX>!"})",
            R"({"time":"2026-12-16T15:46:00.002000-03:00","direction":"scale -> software","gap_ms":1.000,"kind":"stray","field":"!","meaning":null,"weight":false,"since_request_ms":null,"split":false,"hex":"32330321","text":"23<ETX>!"})"}}));
// clang-format on

TEST_F(MonitorLogic, CountEndsOnTheLastFrameWithTheSummary) {
  MonitorOptions options;
  options.count = 2;
  Run(options);
  software.Receive("ENQ");
  scale.Receive(Framed("00100"));
  EXPECT_FALSE(scale.Status());
  scale.Receive(Framed("NNNNN") + Framed("00200"));
  EXPECT_EQ(scale.Status(), kExitOk);
  // The chunk that met the count went through whole, and the software side is closed too.
  EXPECT_EQ(software.Sent(), Framed("00100") + Framed("NNNNN") + Framed("00200"));
  EXPECT_TRUE(software.Finished());
  EXPECT_EQ(SummaryLine(printer.errors, "frames:"),
            "frames: 3 (weights 2, unstable 0, negative 1, above range 0, other fields 0, odd length 0), split over "
            "chunks 0");
  EXPECT_EQ(SummaryLine(printer.errors, "requests:"), "requests: 1, never answered: 0");
}

struct TimeoutCase {
  const char* name;
  std::int32_t count;
  int status;
  std::string message;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

class MonitorTimeout : public MonitorLogic, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(MonitorTimeout, EndsAtItsTime) {
  MonitorOptions options;
  options.count = GetParam().count;
  options.timeoutMs = 1500;
  Run(options);
  scale.Receive(Framed("00100"));
  clock.Advance(1499);
  EXPECT_FALSE(scale.Status());
  clock.Advance(1);
  EXPECT_EQ(scale.Status(), GetParam().status);
  EXPECT_EQ(scale.Message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Ends, MonitorTimeout,
                         ::testing::Values(TimeoutCase{"WithoutCount", 0, kExitOk, ""},
                                           TimeoutCase{"CountNotMet", 3, kExitTimeout,
                                                       "timeout: 1 of 3 frames within 1.5 s"}));

TEST_F(MonitorLogic, ALostScaleSideIsRecordedAfterItsBrokenFrameThenEndsWithStatus5) {
  Run({}, &capture);
  software.Receive("ENQ");
  scale.Receive(
      "\x02"
      "001");
  scale.Lose();
  EXPECT_EQ(scale.Status(), kExitPortLost);
  EXPECT_TRUE(software.Finished());
  ASSERT_EQ(printer.lines.size(), 4u);
  EXPECT_TRUE(Has(printer.lines[2], "broken frame \"001\"")) << printer.lines[2];
  EXPECT_TRUE(Has(printer.lines[3], "scale side")) << printer.lines[3];
  EXPECT_TRUE(Has(printer.lines[3], "lost: /dev/scale")) << printer.lines[3];
  EXPECT_EQ(SummaryLine(printer.errors, "requests:"), "requests: 1, never answered: 1");
  EXPECT_EQ(SummaryLine(printer.errors, "broken frames:"), "broken frames: 1");
  EXPECT_EQ(capture.finished, 1);
}

TEST_F(MonitorLogic, ALostSoftwareSideEndsTheProgramWithItsStatus) {
  MonitorOptions options;
  options.format = RecordFormat::Csv;
  Run(options);
  software.Lose();
  EXPECT_EQ(scale.Status(), kExitPortLost);
  EXPECT_EQ(scale.Message(), "/dev/app was lost while open");
  ASSERT_EQ(printer.lines.size(), 1u);
  EXPECT_EQ(printer.lines[0], R"(2026-12-16T15:46:00.000000-03:00,software side,,lost,"","",false,,false,,"/dev/app")");
}

TEST_F(MonitorLogic, ASideThatTakesNothingEndsItAndItsChunkIsStillRecorded) {
  Run({});
  software.FailWrites(FakeLine::WriteFailure::TimedOut);
  scale.Receive(Framed("00123"));
  EXPECT_EQ(scale.Status(), kExitWriteFailed);
  ASSERT_EQ(printer.lines.size(), 1u);
  EXPECT_TRUE(Has(printer.lines[0], "frame \"00123\"")) << printer.lines[0];
  EXPECT_EQ(SummaryLine(printer.errors, "frames:").substr(0, 9), "frames: 1");
}

TEST_F(MonitorLogic, ReconnectKeepsTheOtherSideAndCountsWhatCouldNotBeForwarded) {
  MonitorOptions options;
  options.reconnect = true;
  Run(options);
  software.Lose();
  scale.Receive(Framed("00100"));
  software.ComeBack();
  scale.Receive(Framed("00200"));
  EXPECT_FALSE(scale.Status());
  EXPECT_EQ(software.Sent(), Framed("00200"));
  ASSERT_EQ(printer.lines.size(), 4u);
  EXPECT_TRUE(Has(printer.lines[0], "lost: /dev/app")) << printer.lines[0];
  EXPECT_TRUE(Has(printer.lines[1], "frame \"00100\"")) << printer.lines[1];
  EXPECT_TRUE(Has(printer.lines[2], "back: /dev/app")) << printer.lines[2];
  EXPECT_TRUE(Has(printer.lines[3], "frame \"00200\"")) << printer.lines[3];
  scale.Finish(kExitOk);
  EXPECT_EQ(SummaryLine(printer.errors, "not forwarded:"), "not forwarded: 7 bytes (the other side was down)");
}

TEST_F(MonitorLogic, CaptureHasOneBlockPerChunkAndSaysWhatItLeftOut) {
  Run({}, &capture);
  ASSERT_EQ(capture.blocks.size(), 2u);  // the section header and the interface
  software.Receive("ENQ");
  scale.Receive(Framed("00123"));
  ASSERT_EQ(capture.blocks.size(), 4u);
  EXPECT_TRUE(Has(capture.blocks[2], "ENQ"));
  EXPECT_TRUE(Has(capture.blocks[3], Framed("00123")));
  capture.full = true;
  scale.Receive(Framed("00124"));
  scale.Receive(Framed("00125"));
  // Forwarded and recorded all the same.
  EXPECT_EQ(software.Sent(), Framed("00123") + Framed("00124") + Framed("00125"));
  EXPECT_EQ(printer.lines.size(), 4u);
  EXPECT_EQ(printer.errors,
            std::vector<std::string>{"the capture file does not keep up: chunks are being left out of it"});
  scale.Finish(kExitOk);
  EXPECT_EQ(printer.errors.back(), "the capture misses 2 chunks: the file did not keep up");
}

}  // namespace
}  // namespace p05a
