// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// A recorded session read back from each kind of file the monitor and read write, whole or in
// pieces, and every kind of bad file refused with where it went wrong.
#include "cli/recorded_session.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/cli/session_files.h"
#include "tests/support/frame_bytes.h"

namespace p05a {

// For gtest's messages, found beside the type.
void PrintTo(const SessionError& e, std::ostream* os);
void PrintTo(const SessionError& e, std::ostream* os) { *os << e.where << ": " << e.message; }

namespace {

using test::Framed;

constexpr std::int64_t kStartUs = 1'797'446'760'000'000;

using Seen = std::vector<std::tuple<Direction, std::int64_t, std::string>>;

// A request answered by a frame split over two chunks, a request answered by stray bytes and a
// frame of odd length in one chunk, then a silence and a frame nobody asked for.
// clang-format off
const std::vector<Chunk> kSession = {
    {Direction::ToScale, kStartUs, "ENQ"},
    {Direction::FromScale, kStartUs + 2'100, "\x02" "001"},
    {Direction::FromScale, kStartUs + 3'050, "23\x03"},
    {Direction::ToScale, kStartUs + 100'000, "\x05"},
    {Direction::FromScale, kStartUs + 104'000, "AB\x02" "01\x03"},
    {Direction::FromScale, kStartUs + 900'000, Framed("IIIII")},
};
// clang-format on

Seen AsChunks(const std::vector<Chunk>& chunks) {
  Seen seen;
  for (const Chunk& chunk : chunks) seen.emplace_back(chunk.direction, chunk.timeUs, chunk.bytes);
  return seen;
}

// read records the scale's side frame by frame, to the millisecond.
// clang-format off
const Seen kReadSide = {
    {Direction::FromScale, kStartUs + 3'000, Framed("00123")},
    {Direction::FromScale, kStartUs + 104'000, "AB"},
    {Direction::FromScale, kStartUs + 104'000, "\x02" "01\x03"},
    {Direction::FromScale, kStartUs + 900'000, Framed("IIIII")},
};
// clang-format on

// The chunks of a parsed session, each with its bytes: a parse of a whole file, not a read from a line.
Seen ChunksOf(const std::variant<RecordedSession, SessionError>& result, SessionFormat* format = nullptr) {
  if (const auto* error = std::get_if<SessionError>(&result)) {
    ADD_FAILURE() << error->where << ": " << error->message;
    return {};
  }
  const auto& session = std::get<RecordedSession>(result);
  if (format) *format = session.format;
  Seen seen;
  for (const RecordedChunk& chunk : session.chunks)
    seen.emplace_back(chunk.direction, chunk.timeUs, std::string(session.Bytes(chunk)));
  return seen;
}

struct FileCase {
  const char* name;
  std::string file;
  SessionFormat format;
  Seen chunks;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class SessionFiles : public ::testing::TestWithParam<FileCase> {};

// The same chunks, whole or fed a few bytes at a time (as a file is read in pieces).
TEST_P(SessionFiles, ReadBackAsRecordedWholeOrInPieces) {
  const FileCase& c = GetParam();
  SessionFormat format{};
  EXPECT_EQ(ChunksOf(ReadRecordedSession(c.file), &format), c.chunks);
  EXPECT_EQ(format, c.format);
  SessionReader reader;
  for (std::size_t at = 0; at < c.file.size(); at += 3)
    ASSERT_TRUE(reader.Feed(std::string_view(c.file).substr(at, 3)));
  EXPECT_EQ(ChunksOf(reader.Finish()), c.chunks);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Kinds, SessionFiles,
    ::testing::Values(
        FileCase{"Capture", test::CaptureOf(kSession), SessionFormat::Capture, AsChunks(kSession)},
        FileCase{"MonitorCsv", test::MonitorRecordsOf(RecordFormat::Csv, kSession), SessionFormat::MonitorCsv,
                 AsChunks(kSession)},
        FileCase{"MonitorCsvWithoutHeader", test::MonitorRecordsOf(RecordFormat::Csv, kSession, false),
                 SessionFormat::MonitorCsv, AsChunks(kSession)},
        FileCase{"MonitorJsonl", test::MonitorRecordsOf(RecordFormat::Jsonl, kSession), SessionFormat::MonitorJsonl,
                 AsChunks(kSession)},
        FileCase{"ReadCsv", test::ReadRecordsOf(RecordFormat::Csv, kSession), SessionFormat::ReadCsv, kReadSide},
        FileCase{"ReadCsvWithHeaderAndCrLf", [] {
                   std::string file = test::ReadRecordsOf(RecordFormat::Csv, kSession, true);
                   for (std::size_t at = 0; (at = file.find('\n', at)) != std::string::npos; at += 2) file.insert(at, "\r");
                   return file;
                 }(), SessionFormat::ReadCsv, kReadSide},
        FileCase{"ReadJsonl", test::ReadRecordsOf(RecordFormat::Jsonl, kSession), SessionFormat::ReadJsonl, kReadSide}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// read's records of the line lost and back are a hang-up of the session's line.
TEST(SessionFiles, ReadsLostAndBackAreAHangup) {
  for (const RecordFormat format : {RecordFormat::Csv, RecordFormat::Jsonl}) {
    auto event = [&](std::int64_t us, const char* kind) {
      return FormatLineEvent(
                 format,
                 RecordStamp{FormatTimeStamp(us, test::kSiteOffsetSeconds, TimeDigits::Milliseconds), std::nullopt},
                 kind) +
             "\n";
    };
    const std::string file =
        test::ReadRecordsOf(format, {kSession[2]}) + event(kStartUs + 200'000, "lost") +
        event(kStartUs + 3'200'000, "back") +
        test::ReadRecordsOf(format, {{Direction::FromScale, kStartUs + 3'300'000, Framed("00007")}});
    const auto result = ReadRecordedSession(file);
    ASSERT_TRUE(std::holds_alternative<RecordedSession>(result)) << std::get<SessionError>(result).message;
    const RecordedSession& session = std::get<RecordedSession>(result);
    ASSERT_EQ(session.hangups.size(), 1u);
    EXPECT_EQ(session.hangups[0].timeUs, kStartUs + 200'000);
    EXPECT_EQ(session.hangups[0].durationUs, 3'000'000);
    EXPECT_EQ(session.chunks.size(), 1u) << "the first chunk completes no record";
  }
}

// A file of the first chunk, both sides lost and back (the scale's from 250 ms to 1.25 s), and a
// frame after: one hang-up of a second, between the two chunks.
void ExpectTheScaleSideHungUpForASecond(const std::string& file) {
  const auto result = ReadRecordedSession(file);
  ASSERT_TRUE(std::holds_alternative<RecordedSession>(result)) << std::get<SessionError>(result).message;
  const RecordedSession& session = std::get<RecordedSession>(result);
  ASSERT_EQ(session.hangups.size(), 1u);
  EXPECT_EQ(session.hangups[0].timeUs, kStartUs + 250'000);
  EXPECT_EQ(session.hangups[0].durationUs, 1'000'000);
  EXPECT_EQ(session.chunks.size(), 2u);
}

// The monitor's scale side lost and back is a hang-up too; its software side is not the scale's.
TEST(SessionFiles, AMonitorsScaleSideLostAndBackIsAHangup) {
  for (const RecordFormat format : {RecordFormat::Csv, RecordFormat::Jsonl}) {
    auto event = [&](std::int64_t us, Direction side, const char* kind) {
      return FormatSideEvent(format, FormatTimeStamp(us, test::kSiteOffsetSeconds, TimeDigits::Microseconds), side,
                             kind, "/dev/ttyUSB0") +
             "\n";
    };
    const std::string file =
        test::MonitorRecordsOf(format, {kSession[0]}) + event(kStartUs + 200'000, Direction::ToScale, "lost") +
        event(kStartUs + 250'000, Direction::FromScale, "lost") +
        event(kStartUs + 300'000, Direction::ToScale, "back") +
        event(kStartUs + 1'250'000, Direction::FromScale, "back") +
        test::MonitorRecordsOf(format, {{Direction::FromScale, kStartUs + 1'300'000, Framed("00007")}}, false);
    SCOPED_TRACE(format == RecordFormat::Csv ? "csv" : "jsonl");
    ExpectTheScaleSideHungUpForASecond(file);
  }
}

// Two chunks alike at one moment are two chunks, whatever a line of several items repeats.
TEST(SessionFiles, AMonitorChunkOfSeveralItemsIsOneChunk) {
  const std::string file = test::MonitorRecordsOf(RecordFormat::Csv, kSession);
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 8) << "the chunk of stray bytes and a frame has two lines";
  EXPECT_EQ(ChunksOf(ReadRecordedSession(file)).size(), kSession.size());
}

// Records from before each line carried its own bytes (every line of a chunk had the whole chunk's
// hex) are read as they were: stored files keep replaying.
TEST(SessionFiles, OlderMonitorRecordsAreReadStill) {
  const std::string csv =
      "time,direction,gap_ms,kind,field,meaning,weight,since_request_ms,split,hex,text\n"
      "2026-12-16T15:46:00.000000-03:00,software -> scale,,request,\"ENQ\",\"\",false,,false,454E51,\"ENQ\"\n"
      "2026-12-16T15:46:00.002100-03:00,scale -> software,2.100,stray,\"AB\",\"\",false,,false,41420230310"
      "3,\"AB<STX>01<ETX>\"\n"
      "2026-12-16T15:46:00.002100-03:00,scale -> software,2.100,odd-frame,\"01\",\"01\",false,2.100,false,4142023031"
      "03,\"AB<STX>01<ETX>\"\n";
  const std::string jsonl =
      "{\"time\":\"2026-12-16T15:46:00.000000-03:00\",\"direction\":\"software -> scale\",\"gap_ms\":null,"
      "\"kind\":\"request\",\"hex\":\"454E51\"}\n"
      "{\"time\":\"2026-12-16T15:46:00.002100-03:00\",\"direction\":\"scale -> software\",\"gap_ms\":2.100,"
      "\"kind\":\"stray\",\"hex\":\"4142023031"
      "03\"}\n"
      "{\"time\":\"2026-12-16T15:46:00.002100-03:00\",\"direction\":\"scale -> software\",\"gap_ms\":2.100,"
      "\"kind\":\"odd-frame\",\"hex\":\"4142023031"
      "03\"}\n";
  const Seen want = {{Direction::ToScale, kStartUs, "ENQ"},
                     {Direction::FromScale, kStartUs + 2'100,
                      "AB\x02"
                      "01\x03"}};
  EXPECT_EQ(ChunksOf(ReadRecordedSession(csv)), want);
  EXPECT_EQ(ChunksOf(ReadRecordedSession(jsonl)), want);
}

// What the other side did not take is not the session's: a request that never reached the scale
// asks for nothing, a frame the software never got is not played; from every kind of file.
TEST(SessionFiles, OnlyWhatTheOtherSideTookIsTheSessions) {
  // clang-format off
  const std::vector<Chunk> chunks = {
      {Direction::ToScale, kStartUs, "ENQ", 3},
      {Direction::ToScale, kStartUs + 1'000, "ENQ"},
      {Direction::FromScale, kStartUs + 3'000, "\x02" "00", 2},
      {Direction::FromScale, kStartUs + 4'000, "123\x03" + Framed("00124"), 9},
      {Direction::FromScale, kStartUs + 5'000, Framed("00125")},
  };
  const Seen want = {{Direction::ToScale, kStartUs + 1'000, "ENQ"},
                     {Direction::FromScale, kStartUs + 3'000, "\x02"},
                     {Direction::FromScale, kStartUs + 4'000, "12"},
                     {Direction::FromScale, kStartUs + 5'000, Framed("00125")}};
  // clang-format on
  EXPECT_EQ(ChunksOf(ReadRecordedSession(test::CaptureOf(chunks))), want);
  EXPECT_EQ(ChunksOf(ReadRecordedSession(test::MonitorRecordsOf(RecordFormat::Csv, chunks))), want);
  EXPECT_EQ(ChunksOf(ReadRecordedSession(test::MonitorRecordsOf(RecordFormat::Jsonl, chunks))), want);
}

// A capture keeps the monitor's lost and back: the scale side's are a hang-up, as in its records.
TEST(SessionFiles, ACapturesScaleSideLostAndBackIsAHangup) {
  std::string file;
  PcapngWriter writer([&file](std::string block) { file += block; });
  writer.Begin();
  writer.Write(kSession[0]);
  writer.WriteSideEvent(Direction::ToScale, kStartUs + 200'000, "lost");
  writer.WriteSideEvent(Direction::FromScale, kStartUs + 250'000, "lost");
  writer.WriteSideEvent(Direction::ToScale, kStartUs + 300'000, "back");
  writer.WriteSideEvent(Direction::FromScale, kStartUs + 1'250'000, "back");
  writer.Write({Direction::FromScale, kStartUs + 1'300'000, Framed("00007")});
  ExpectTheScaleSideHungUpForASecond(file);
}

struct BadCase {
  const char* name;
  std::string file;
  SessionError error;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadSessionFiles : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadSessionFiles, AreRefusedSayingWhere) {
  const BadCase& c = GetParam();
  const auto result = ReadRecordedSession(c.file);
  ASSERT_TRUE(std::holds_alternative<SessionError>(result));
  EXPECT_EQ(std::get<SessionError>(result), c.error);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "no " << from;
  else text.replace(at, from.size(), to);
  return text;
}

// The chunk at 104 ms a second earlier, before the one before it.
std::string TimeBack(std::string file, const char* digits) {
  return Replaced(std::move(file), std::string("15:46:00.") + digits, std::string("15:45:59.") + digits);
}

// A capture whose block number (from 1) claims another length.
std::string WithBlockLength(std::string capture, int block, std::uint32_t length) {
  std::size_t at = 0;
  for (int i = 1; i < block; ++i)
    at += static_cast<unsigned char>(capture[at + 4]) | static_cast<unsigned char>(capture[at + 5]) << 8;
  for (int i = 0; i < 4; ++i) capture[at + 4 + static_cast<std::size_t>(i)] = static_cast<char>(length >> (8 * i));
  return capture;
}

const std::string kCapture = test::CaptureOf(kSession);
constexpr char kNotASession[] = "neither a capture nor a record file of p05a monitor or p05a read";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSessionFiles,
    ::testing::Values(
        BadCase{"Empty", "", {"", kNotASession}},
        BadCase{"AScript", "00123 100\n", {"line 1", kNotASession}},
        BadCase{"OtherJson", "{\"weight\":1}\n", {"line 1", kNotASession}},
        BadCase{"CaptureCutShort", kCapture.substr(0, kCapture.size() - 10),
                {"block 10", "the capture is cut short: the file ends inside this block"}},
        BadCase{"CaptureBlockLength", WithBlockLength(kCapture, 3, 7),
                {"block 3", "its length (7) is not a block's"}},
        BadCase{"CaptureOfAnotherLine", Replaced(kCapture, std::string("\x98\0\0\0", 4), std::string("\x01\0\0\0", 4)),
                {"block 2", "its link type is 1, not a P05a line's (152)"}},
        BadCase{"CaptureWithoutDirection",
                Replaced(kCapture, std::string("\x02\0\x04\0\x02\0\0\0", 8), std::string("\x02\0\x04\0\0\0\0\0", 8)),
                {"packet 1", "it does not say which way it went (inbound: from the scale; outbound: to it)"}},
        BadCase{"MonitorBadHex", Replaced(test::MonitorRecordsOf(RecordFormat::Csv, kSession), ",323303,", ",32G303,"),
                {"line 4", "invalid hex '32G303'"}},
        BadCase{"MonitorTimeGoesBack", TimeBack(test::MonitorRecordsOf(RecordFormat::Jsonl, kSession), "104000"),
                {"line 5", "its time is before the time of the chunk before it"}},
        BadCase{"ReadTimeGoesBack", TimeBack(test::ReadRecordsOf(RecordFormat::Csv, kSession), "104"),
                {"line 2", "its time is before the time of the chunk before it"}},
        BadCase{"ReadColumnMissing", test::ReadRecordsOf(RecordFormat::Csv, kSession) + "2026-12-16T15:46:01.000-03:00,frame\n",
                {"line 5", "expected 7 csv columns, as read csv records have"}},
        BadCase{"ReadBadTime", Replaced(test::ReadRecordsOf(RecordFormat::Jsonl, kSession), "15:46:00.900", "15:46:00.9"),
                {"line 4", "invalid time '2026-12-16T15:46:00.9-03:00'"}},
        BadCase{"NoScaleSide", test::CaptureOf({kSession[0], kSession[3]}), {"", "the session holds nothing the scale sent"}},
        // Hand edits: a kind no record has, a gap that is no number, a frame without its bytes.
        BadCase{"MonitorUnknownKind", Replaced(test::MonitorRecordsOf(RecordFormat::Csv, kSession), ",frame,", ",fram,"),
                {"line 4", "invalid kind 'fram'"}},
        BadCase{"ReadUnknownKind", Replaced(test::ReadRecordsOf(RecordFormat::Jsonl, kSession), "\"frame\"", "\"weight\""),
                {"line 1", "invalid kind 'weight'"}},
        BadCase{"MonitorGapNotANumber", Replaced(test::MonitorRecordsOf(RecordFormat::Jsonl, kSession), "\"gap_ms\":0.950", "\"gap_ms\":\"soon\""),
                {"line 3", "invalid gap_ms 'soon'"}},
        BadCase{"MonitorFrameWithoutHex", Replaced(test::MonitorRecordsOf(RecordFormat::Csv, kSession), ",323303,", ",,"),
                {"line 4", "a frame without its bytes (no hex)"}},
        BadCase{"ReadFrameWithoutHex", Replaced(test::ReadRecordsOf(RecordFormat::Csv, kSession), ",02303031323303,", ",,"),
                {"line 1", "a frame without its bytes (no hex)"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(TimeStamps, ReadBackAsWritten) {
  for (const std::int64_t us : {kStartUs, kStartUs + 123'456, std::int64_t{0}, std::int64_t{951'782'400'000'001}}) {
    for (const int offset : {0, test::kSiteOffsetSeconds, 5 * 3600 + 45 * 60}) {
      EXPECT_EQ(ParseTimeStamp(FormatTimeStamp(us, offset, TimeDigits::Microseconds)), us);
      EXPECT_EQ(ParseTimeStamp(FormatTimeStamp(us, offset, TimeDigits::Milliseconds)), us / 1000 * 1000);
    }
  }
  for (const char* bad :
       {"", "2026-12-16T15:46:00-03:00", "2026-12-16T15:46:00.1234-03:00", "2026-12-16 15:46:00.123-03:00",
        "2026-13-16T15:46:00.123-03:00", "2026-12-16T15:46:00.123Z", "2026-12-16T15:46:00.123-03:00 "})
    EXPECT_EQ(ParseTimeStamp(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace p05a
