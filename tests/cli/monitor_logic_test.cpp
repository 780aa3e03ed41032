// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a monitor's logic in one process, on two fake lines and a fake clock: bytes forwarded both
// ways before anything is recorded, the records and the summary, a tap that writes nothing, the
// ends (--count, --timeout, a lost side, a side that takes nothing), --reconnect, and the capture.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/capture_file.h"
#include "cli/help_texts.h"
#include "cli/monitor.h"
#include "cli/pcapng_writer.h"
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
            "time,direction,gap_ms,kind,field,meaning,weight,since_request_ms,split,offset,not_forwarded,hex,text",
            R"(2026-12-16T15:46:00.000000-03:00,software -> scale,,request,"ENQ","",false,,false,0,0,454E51,"ENQ")",
            R"(2026-12-16T15:46:00.001000-03:00,scale -> software,1.000,part,"","",false,,false,0,0,02303031,"<STX>001")",
            R"(2026-12-16T15:46:00.002000-03:00,scale -> software,1.000,frame,"00123","00123",true,2.000,true,0,0,323303,"23<ETX>")",
            R"(2026-12-16T15:46:00.002000-03:00,scale -> software,1.000,stray,"!","",false,,false,3,0,21,"!")"}},
        FormatCase{"Jsonl", RecordFormat::Jsonl, false, {
            R"({"time":"2026-12-16T15:46:00.000000-03:00","direction":"software -> scale","gap_ms":null,"kind":"request","field":"ENQ","meaning":null,"weight":false,"since_request_ms":null,"split":false,"offset":0,"not_forwarded":0,"hex":"454E51","text":"ENQ"})",
            R"({"time":"2026-12-16T15:46:00.001000-03:00","direction":"scale -> software","gap_ms":1.000,"kind":"part","field":null,"meaning":null,"weight":false,"since_request_ms":null,"split":false,"offset":0,"not_forwarded":0,"hex":"02303031","text":"<STX>001"})",
            R"({"time":"2026-12-16T15:46:00.002000-03:00","direction":"scale -> software","gap_ms":1.000,"kind":"frame","field":"00123","meaning":"00123","weight":true,"since_request_ms":2.000,"split":true,"offset":0,"not_forwarded":0,"hex":"323303","text":"23<ETX>"})",
            R"({"time":"2026-12-16T15:46:00.002000-03:00","direction":"scale -> software","gap_ms":1.000,"kind":"stray","field":"!","meaning":null,"weight":false,"since_request_ms":null,"split":false,"offset":3,"not_forwarded":0,"hex":"21","text":"!"})"}}));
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

// An end of the monitor's own (--count met, --timeout) waits until the software has taken what it
// was sent: its line may go with the program (a pty of the monitor's own), the last frame with it.
struct OwnEndCase {
  const char* name;
  std::int32_t count;
  std::int32_t timeoutMs;
};

void PrintTo(const OwnEndCase& c, std::ostream* os) { *os << c.name; }

class MonitorOwnEnd : public MonitorLogic, public ::testing::WithParamInterface<OwnEndCase> {};

TEST_P(MonitorOwnEnd, WaitsUntilTheSoftwareHasTakenTheLastFrame) {
  MonitorOptions options;
  options.count = GetParam().count;
  options.timeoutMs = GetParam().timeoutMs;
  Run(options);
  software.notYetTaken = Framed("00100").size();
  scale.Receive(Framed("00100"));
  clock.Advance(GetParam().timeoutMs);
  EXPECT_FALSE(scale.Status());
  EXPECT_FALSE(software.Finished());
  // The end is decided: what comes meanwhile is not forwarded.
  scale.Receive(Framed("00200"));
  EXPECT_EQ(software.Sent(), Framed("00100"));
  software.TakeAll();
  EXPECT_EQ(scale.Status(), kExitOk);
  EXPECT_TRUE(software.Finished());
  EXPECT_EQ(SummaryLine(printer.errors, "requests:"), "requests: 0, never answered: 0");
}

INSTANTIATE_TEST_SUITE_P(Ends, MonitorOwnEnd,
                         ::testing::Values(OwnEndCase{"CountMet", 1, 0}, OwnEndCase{"TimeoutWithoutCount", 0, 1500}));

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
  EXPECT_EQ(printer.lines[0],
            R"(2026-12-16T15:46:00.000000-03:00,software side,,lost,"","",false,,false,,,,"/dev/app")");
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
  EXPECT_EQ(SummaryLine(printer.errors, "not forwarded:"),
            "not forwarded: 0 requests and 0 bytes to the scale, 1 frames and 7 bytes to the software (the other "
            "side was down or did not take them)");
}

TEST_F(MonitorLogic, CaptureHasOneBlockPerChunkAndSaysWhatItLeftOut) {
  Run({}, &capture);
  ASSERT_EQ(capture.blocks.size(), 4u);  // the section header and the three interfaces
  software.Receive("ENQ");
  scale.Receive(Framed("00123"));
  ASSERT_EQ(capture.blocks.size(), 6u);
  EXPECT_TRUE(Has(capture.blocks[4], "ENQ"));
  EXPECT_TRUE(Has(capture.blocks[5], Framed("00123")));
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

// The capture counts the chunks it misses, whatever packets each became: one partly taken (two
// packets), one longer than a packet (two), and none for a side lost and back; on a device that
// takes nothing, as a full disk.
TEST_F(MonitorLogic, ACaptureCountsTheChunksItMissesNotTheirPackets) {
  std::mutex mutex;
  std::vector<std::string> said;
  CaptureFile file([&](const QString& message) {
    const std::lock_guard<std::mutex> lock(mutex);
    said.push_back(message.toStdString());
  });
  ASSERT_EQ(file.Open(QStringLiteral("/dev/full"), false), QString());
  MonitorOptions options;
  options.reconnect = true;
  Run(options, &file);
  software.takeAtMost = 3;
  scale.Receive(Framed("00321"));
  software.takeAtMost.reset();
  scale.Receive(std::string(kMaxCapturedBytes + 10, '7'));
  scale.Lose();
  scale.ComeBack();
  software.Receive("ENQ");
  scale.Finish(kExitOk);
  const std::lock_guard<std::mutex> lock(mutex);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "the capture misses 3 chunks after its write failed");
}

// A scale answers in order: a reader that asks every 20 ms of a scale that answers 25 ms after
// each request has every answer timed at 25 ms, and none of its requests goes unanswered, however
// they are written (two in one write, the letters and the control byte mixed).
TEST_F(MonitorLogic, EachFrameAnswersTheOldestRequestStillWaiting) {
  Run({});
  constexpr int kPollMs = 20;
  constexpr int kAnswerMs = 25;
  for (int k = 0; k < 50; ++k) {
    clock.AdvanceTo(std::int64_t{k} * kPollMs * 1'000'000);
    software.Receive("ENQ");
    clock.After(kAnswerMs, [this, k] { scale.Receive(Framed(std::to_string(10000 + k))); });
  }
  clock.Advance(100);
  scale.Finish(kExitOk);
  const std::string answers = SummaryLine(printer.errors, "answer time:");
  const double p50 = std::stod(answers.substr(std::string("answer time: p50 ").size()));
  EXPECT_NEAR(p50, kAnswerMs, 1.0) << answers;
  EXPECT_TRUE(Has(answers, "(50 answers)")) << answers;
  EXPECT_EQ(SummaryLine(printer.errors, "requests:"), "requests: 50, never answered: 0");
}

TEST_F(MonitorLogic, RequestsWrittenTogetherAreEachAnswered) {
  Run({});
  int weight = 0;
  for (const std::string& requests : {"ENQENQ"s,
                                      "\x05"
                                      "ENQ\x05"s,
                                      "ENQENQ"s,
                                      "\x05"
                                      "ENQ"s}) {
    clock.Advance(10);
    software.Receive(requests);
    for (std::size_t n = requests.size() == 6 ? 2 : requests.size() - 2; n > 0; --n) {
      clock.Advance(5);
      scale.Receive(Framed(std::to_string(20000 + ++weight)));
    }
  }
  scale.Finish(kExitOk);
  EXPECT_EQ(weight, 9);
  EXPECT_EQ(SummaryLine(printer.errors, "requests:"), "requests: 9, never answered: 0");
  EXPECT_TRUE(Has(SummaryLine(printer.errors, "answer time:"), "(9 answers)"));
}

// What a side did not take is recorded as such: a request written while the scale's side was
// down reached no scale and waits for no answer; a frame that a reader which stopped reading took
// only in part says how much it took; the records, the capture and the summary agree.
TEST_F(MonitorLogic, RecordsWhatTheOtherSideDidNotTake) {
  MonitorOptions options;
  options.reconnect = true;
  options.format = RecordFormat::Jsonl;
  Run(options, &capture);
  scale.Lose();
  clock.Advance(10);
  software.Receive("ENQ");
  scale.ComeBack();
  clock.Advance(10);
  software.Receive("ENQ");
  software.takeAtMost = 3;
  clock.Advance(10);
  scale.Receive(Framed("00321"));
  software.takeAtMost = 0;
  scale.Receive(Framed("00322"));
  EXPECT_EQ(scale.Sent(), "ENQ");
  EXPECT_EQ(software.Sent(), Framed("00321").substr(0, 3));
  scale.Finish(kExitOk);
  std::vector<std::string> chunks;
  for (const std::string& line : printer.lines)
    if (Has(line, "\"kind\":\"request\"") || Has(line, "\"kind\":\"frame\"")) chunks.push_back(line);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_TRUE(Has(chunks[0], "\"not_forwarded\":3")) << chunks[0];
  EXPECT_TRUE(Has(chunks[1], "\"not_forwarded\":0")) << chunks[1];
  EXPECT_TRUE(Has(chunks[2], "\"not_forwarded\":4")) << chunks[2];
  EXPECT_TRUE(Has(chunks[2], "\"since_request_ms\":10.000")) << chunks[2];
  EXPECT_TRUE(Has(chunks[3], "\"not_forwarded\":7")) << chunks[3];
  EXPECT_EQ(SummaryLine(printer.errors, "requests:"), "requests: 2, never answered: 0");
  EXPECT_EQ(SummaryLine(printer.errors, "not forwarded:"),
            "not forwarded: 1 requests and 3 bytes to the scale, 2 frames and 11 bytes to the software (the other "
            "side was down or did not take them)");
  // The capture: the lost and back, and what was taken apart from what was not.
  std::string packets;
  for (std::size_t i = 4; i < capture.blocks.size(); ++i) {
    // A chunk's packets come as one post.
    for (std::string_view block = capture.blocks[i]; !block.empty(); block.remove_prefix(Get32(block, 4))) {
      const auto interface = static_cast<unsigned char>(block[8]);
      const auto size = static_cast<unsigned char>(block[20]);
      packets += std::to_string(interface) + ":" + std::string(block.substr(28, size)) + "|";
    }
  }
  EXPECT_EQ(packets, "2:lost|1:ENQ|2:back|0:ENQ|0:" + Framed("00321").substr(0, 3) + "|1:" + Framed("00321").substr(3) +
                         "|1:" + Framed("00322") + "|");
}

TEST(MonitorHelp, NamesEachColumnOfTheHeaderWhole) {
  for (const auto& [help, header] :
       {std::pair{MonitorHelp(), MonitorCsvHeader()}, std::pair{ReadHelp(), CsvHeader()}}) {
    QStringList words;
    for (QString word : help.simplified().split(QLatin1Char(' ')))
      words.append(
          word.remove(QLatin1Char('(')).remove(QLatin1Char(')')).remove(QLatin1Char(',')).remove(QLatin1Char('.')));
    std::string rest = header;
    for (std::size_t at = 0; at != std::string::npos;) {
      const std::size_t comma = rest.find(',', at);
      const QString column = QString::fromStdString(rest.substr(at, comma == std::string::npos ? comma : comma - at));
      EXPECT_TRUE(words.contains(column)) << column.toStdString();
      at = comma == std::string::npos ? comma : comma + 1;
    }
  }
}

}  // namespace
}  // namespace p05a
