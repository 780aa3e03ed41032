// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The monitor's analysis: chunks fed in order, what each chunk's record says; its lines in the
// three formats; the summary; memory that stays bounded.
#include "cli/monitor_records.h"
#include "tests/support/frame_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using p05a::test::Framed;

using namespace std::string_literals;

namespace {

using p05a::Chunk;
using p05a::ChunkRecord;
using p05a::Direction;
using p05a::RecordFormat;

constexpr Direction kToScale = Direction::ToScale;
constexpr Direction kFromScale = Direction::FromScale;

// What a record says, items joined as the text line joins them.
std::string Words(const ChunkRecord& record) {
  // A record that completes nothing has no items and gives "", which the tables use for a chunk
  // that leaves a frame or request still open.
  std::string words;
  for (const p05a::ChunkItem& item : record.items) words += (words.empty() ? "" : "; ") + p05a::ItemWords(item);
  return words;
}

// The analysis carries state from chunk to chunk, so the order within a row matters as much as the
// bytes: the same frame reads "after 2.104 ms" behind a request and has no time without one.
struct AnalysisCase {
  const char* name;
  // Each chunk is a direction, a time in microseconds and the bytes, then optionally how many of
  // its last bytes the other side did not take.
  std::vector<Chunk> chunks;
  // One per chunk, then one per record that Finish gives.
  std::vector<std::string> words;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name for a
// parameter. Without it a failure would show the struct as raw bytes.
void PrintTo(const AnalysisCase& c, std::ostream* os) { *os << c.name; }

class AnalysisTable : public ::testing::TestWithParam<AnalysisCase> {};

// Each row starts from a fresh analysis. In the first row the request at 1'000 and the frame at
// 3'104 give 3'104 - 1'000 = 2'104 µs, written as 2.104 ms.
TEST_P(AnalysisTable, SaysWhatEachChunkCompletes) {
  const AnalysisCase& c = GetParam();
  p05a::MonitorAnalysis analysis;
  std::vector<std::string> words;
  for (const Chunk& chunk : c.chunks) words.push_back(Words(analysis.Take(chunk)));
  // The end time, 99 s, lies after every chunk in the table. Finish gives records for what is
  // still held: "\x02" "12" from the scale and "EN" from the software end as two extra records,
  // the software's first. A request still waiting adds none.
  for (const ChunkRecord& record : analysis.Finish(99'000'000)) words.push_back(Words(record));
  // Whole vectors are compared, so a record too many from Finish fails the row just as a wrong
  // word does.
  EXPECT_EQ(words, c.words);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalysisTable,
    ::testing::Values(
        AnalysisCase{"AnswerTimedFromRequestToFramesLastByte",
                     {{kToScale, 1'000, "ENQ"}, {kFromScale, 3'104, Framed("00123")}},
                     {"request ENQ", "frame \"00123\" 00123 after 2.104 ms"}},
        AnalysisCase{"ControlByteRequestAndStateInPesolentesWords",
                     {{kToScale, 0, "\x05"}, {kFromScale, 40, "\x02IIIII\x03"}},
                     {"request <ENQ>", "frame \"IIIII\" Peso inst\u00e1vel after 0.040 ms"}},
        AnalysisCase{"TwoFramesGluedTheSecondUnasked",
                     {{kToScale, 0, "ENQ"}, {kFromScale, 5'000, Framed("00123") + Framed("NNNNN")}},
                     {"request ENQ", "frame \"00123\" 00123 after 5.000 ms; frame \"NNNNN\" Peso negativo"}},
        AnalysisCase{"SplitFrameSaidOnceWhenComplete",
                     {{kToScale, 0, "ENQ"},
                      {kFromScale, 1'000, "\x02" "00"},
                      {kFromScale, 2'000, "12"},
                      {kFromScale, 3'500, "3\x03"}},
                     {"request ENQ", "", "", "frame \"00123\" 00123 after 3.500 ms, split over chunks"}},
        AnalysisCase{"StrayBytesSaidAsTheyArriveNotAtTheNextStx",
                     {{kFromScale, 0, "\r\n"}, {kFromScale, 10, "AB\x02" "00007\x03\x03"}, {kFromScale, 20, "x"}},
                     {"stray 2 bytes", "stray 2 bytes; frame \"00007\" 00007; stray 1 byte", "stray 1 byte"}},
        AnalysisCase{"BrokenFrameEndedByTheNextStxAnswersNothing",
                     {{kToScale, 0, "ENQ"}, {kFromScale, 1'000, "\x02" "12"}, {kFromScale, 2'000, Framed("00123")}},
                     {"request ENQ", "", "broken frame \"12\"; frame \"00123\" 00123 after 2.000 ms"}},
        AnalysisCase{"BrokenFrameAndRequestLettersAtTheEnd",
                     {{kFromScale, 0, "\x02" "12"}, {kToScale, 10, "EN"}},
                     {"", "", "stray 2 bytes", "broken frame \"12\""}},
        AnalysisCase{"OddFrameAnswersToo",
                     {{kToScale, 0, "ENQ"}, {kFromScale, 1'234, Framed("123")}},
                     {"request ENQ", "odd frame \"123\" 123 after 1.234 ms"}},
        AnalysisCase{"RequestSplitOverChunks",
                     {{kToScale, 0, "E"}, {kToScale, 10, "N"}, {kToScale, 20, "Q"}},
                     {"", "", "request ENQ, split over chunks"}},
        AnalysisCase{"SoftwareBytesThatAreNoRequest",
                     {{kToScale, 0, "enq\r\n"},
                      {kToScale, 10, "EN\x05"},
                      {kToScale, 20, "EENQ"},
                      {kToScale, 30, "ENX"}},
                     {"stray 5 bytes", "stray 2 bytes; request <ENQ>", "stray 1 byte; request ENQ", "stray 3 bytes"}},
        AnalysisCase{"LettersOfAnEarlierChunkGivenUpAreStrayWhenKnown",
                     {{kToScale, 0, "EN"}, {kToScale, 10, "x\x05"}},
                     {"", "stray 3 bytes; request <ENQ>"}},
        // A scale answers in order: each frame answers the oldest request still waiting.
        AnalysisCase{"AFrameAnswersTheOldestRequestStillWaiting",
                     {{kToScale, 0, "ENQ"}, {kToScale, 500'000, "ENQ"}, {kFromScale, 502'000, Framed("00050")},
                      {kFromScale, 600'000, Framed("00051")}, {kFromScale, 700'000, Framed("00052")}},
                     {"request ENQ", "request ENQ", "frame \"00050\" 00050 after 502.000 ms",
                      "frame \"00051\" 00051 after 100.000 ms", "frame \"00052\" 00052"}},
        AnalysisCase{"RequestsInOneChunkAnsweredInTheirOrder",
                     {{kToScale, 0, "ENQENQ"}, {kFromScale, 25'000, Framed("01234")},
                      {kFromScale, 50'000, Framed("01236")}},
                     {"request ENQ; request ENQ", "frame \"01234\" 01234 after 25.000 ms",
                      "frame \"01236\" 01236 after 50.000 ms"}},
        // Bytes the scale's side did not take: a request that never reached it waits for nothing.
        AnalysisCase{"ARequestNotForwardedWaitsForNoAnswer",
                     {{kToScale, 0, "ENQ", 3}, {kToScale, 10'000, "ENQ"}, {kFromScale, 12'000, Framed("00007")}},
                     {"request ENQ", "request ENQ", "frame \"00007\" 00007 after 2.000 ms"}}));
// clang-format on

TEST(MonitorAnalysis, GapIsSincePreviousChunkInEitherDirection) {
  p05a::MonitorAnalysis analysis;
  // The first chunk has nothing before it, so its gap is an empty optional and not zero.
  EXPECT_FALSE(analysis.Take({kToScale, 1'000'000, "ENQ"}).gapUs);
  // The gap crosses directions: 1'002'500 - 1'000'000 = 2'500. Comparing the optional itself means
  // that a missing gap fails the check instead of being dereferenced.
  EXPECT_EQ(analysis.Take({kFromScale, 1'002'500, "\x02"}).gapUs, 2'500);
  // The time counts from the chunk just before, 1'002'500, and not from the request, although
  // these bytes complete the frame that answers it.
  EXPECT_EQ(analysis.Take({kFromScale, 1'002'600, "00000\x03"}).gapUs, 100);
  EXPECT_EQ(analysis.Take({kToScale, 1'502'600, "ENQ"}).gapUs, 500'000);
}

// The totals behind the summary, and its lines as standard error shows them.
TEST(MonitorAnalysis, SummaryCountsEveryKind) {
  p05a::MonitorAnalysis analysis;
  // Worked through: the answers take 2'000, 3'000 and 24'500 - 20'000 = 4'500 µs, the last timed
  // to the chunk that ends the split SSSSS frame. NNNNN comes with no request waiting, so it
  // counts as a frame but not as an answer. The request at 30'000 gets only the opening of a
  // frame.
  const std::vector<Chunk> chunks{
      // clang-format off
      {kToScale, 0, "ENQ"},          {kFromScale, 2'000, Framed("00123")},
      {kToScale, 10'000, "\x05"},    {kFromScale, 13'000, "\x02IIIII\x03\x02NNNNN\x03"},
      {kToScale, 20'000, "ENQ"},     {kFromScale, 24'000, "\x02SSS"},
      {kFromScale, 24'500, "SS\x03"}, {kFromScale, 25'000, "\r\n\x02-0012\x03\x02" "12\x03"},
      {kToScale, 30'000, "ENQx"},    {kFromScale, 31'000, "\x02" "1"},
  };
  // clang-format on
  for (const Chunk& chunk : chunks) analysis.Take(chunk);
  // Finish has to come before the totals are checked: it closes the open "\x02" "1" as the one
  // broken frame and counts the request of 30'000 as never answered.
  analysis.Finish(40'000);
  const p05a::MonitorTotals& totals = analysis.Totals();
  // Finish is not a chunk: the ten are those in the list above.
  EXPECT_EQ(totals.chunks, 10);
  // The six kinds in brackets add up to the six frames, since each frame falls into one kind. A
  // split is counted beside the kinds, so SSSSS appears both as above range and as split. With
  // three answers, p50 is the middle one, 3.000 ms.
  EXPECT_EQ(p05a::SummaryLines(totals),
            (std::vector<std::string>{
                "requests: 4, never answered: 1",
                "frames: 6 (weights 1, unstable 1, negative 1, above range 1, other fields 1, odd length 1), split "
                "over chunks 1",
                "broken frames: 1",
                "stray bytes: 2 from the scale, 1 from the software",
                "answer time: p50 3.000 ms, p99 4.500 ms, max 4.500 ms (3 answers)",
            }));
  // Totals without an answer have no percentile to show, so the last line says so in words.
  EXPECT_EQ(p05a::SummaryLines(p05a::MonitorTotals{}).back(), "answer time: no answers");
}

// A software that asks and asks of a scale that never answers: at most kMaxWaitingRequests wait,
// the older ones are given up as never answered at once, and a frame answers the oldest kept.
TEST(MonitorAnalysis, RequestsWaitingBeyondTheBoundAreGivenUpOldestFirst) {
  p05a::MonitorAnalysis analysis;
  const std::int64_t beyond = 10;
  // Ten more than the bound, so the requests sent at 0 to 9 ms are pushed out and the one sent at
  // 10 ms is the oldest kept.
  const auto requests = static_cast<std::int64_t>(p05a::kMaxWaitingRequests) + beyond;
  for (std::int64_t n = 0; n < requests; ++n) analysis.Take({kToScale, n * 1'000, "ENQ"});
  // Read before Finish, which shows that the ten were given up as later requests came in and not
  // only at the end.
  EXPECT_EQ(analysis.Totals().unansweredRequests, beyond);
  const p05a::ChunkRecord answer = analysis.Take({kFromScale, requests * 1'000, Framed("00123")});
  // An assertion that stops the test, because the next check indexes the first item and an empty
  // vector must not be indexed.
  ASSERT_EQ(answer.items.size(), 1u);
  // The frame comes at requests ms and the oldest kept request went out at 10 ms, so the
  // difference is the bound itself in milliseconds. Matching the newest request would give 1 ms.
  EXPECT_EQ(answer.items[0].sinceRequestUs, (requests - beyond) * 1'000);
  analysis.Finish(requests * 1'000);
  // Finish adds those still waiting to the ten already given up. One frame came, so all requests
  // but one end unanswered.
  EXPECT_EQ(analysis.Totals().unansweredRequests, requests - 1);
}

// A burst without a frame in it: what is held between chunks stays within a frame's worth per
// direction, and every byte is still counted.
TEST(MonitorAnalysis, TenMegabyteBurstKeepsMemoryBounded) {
  p05a::MonitorAnalysis analysis;
  const std::string noise(4096, 'A');
  // One STX and 4095 digits make 4096 bytes, the size of the noise chunk, and no ETX ever closes
  // the frame.
  const std::string openFrame = "\x02"s + std::string(4095, '7');
  // This gives 2560, an even number, so the chunks form 1280 pairs of open frame and noise and the
  // halving below loses nothing.
  const std::int64_t chunks = 10 * 1024 * 1024 / 4096;
  std::size_t mostPending = 0;
  for (std::int64_t i = 0; i < chunks; ++i) {
    analysis.Take({kFromScale, i, i % 2 ? noise : openFrame});
    // "EN" could still become ENQ, so its two letters are held until the next chunk in this
    // direction decides.
    analysis.Take({kToScale, i, "EN"});
    // Sampled after both directions were fed, so the peak covers the bytes held for the scale and
    // for the software together.
    mostPending = std::max(mostPending, analysis.PendingBytes());
  }
  // The extra 2 is the "EN" held in the software's direction; the rest is the most that an
  // unfinished frame may hold.
  EXPECT_LE(mostPending, p05a::kMaxRecordBytes + 2);
  // A frame is broken off at the parser's length limit; what follows it is outside any frame.
  const auto limit = static_cast<std::int64_t>(p05a::kMaxRecordBytes);
  // Each pair brings 4096 + 4096 bytes, of which the broken frame takes the limit and the rest is
  // stray. The product runs from left to right, so chunks / 2 is the number of pairs.
  EXPECT_EQ(analysis.Totals().strayBytesFromScale, chunks / 2 * (4096 + 4096 - limit));
  // "EN" after "EN" gives the first up: all but the last two letters are stray.
  EXPECT_EQ(analysis.Totals().strayBytesToScale, chunks * 2 - 2);
  // Finish is not called, so each of the 1280 open frames, the last one included, has to be broken
  // off by the length limit alone.
  EXPECT_EQ(analysis.Totals().brokenFrames, chunks / 2);
}

// Each byte is written once, with its item's keys: the jsonl records of a 10 MB random burst (every
// byte value, in chunks as a line delivers them) stay within 12 times its size.
TEST(MonitorAnalysis, RecordsOfARandomBurstStayWithinTwelveTimesItsSize) {
  constexpr std::size_t kBurst = 10'000'000;
  constexpr std::size_t kChunk = 2048;
  p05a::MonitorAnalysis analysis;
  // A fixed seed makes the burst the same on every run, so the measured ratio can only change when
  // the code does.
  std::uint32_t state = 2026;
  std::size_t recordBytes = 0;
  std::size_t hexBytes = 0;
  for (std::size_t sent = 0; sent < kBurst; sent += kChunk) {
    // The burst is no multiple of 2048: after 4882 full chunks the last one holds 1664 bytes.
    std::string chunk(std::min(kChunk, kBurst - sent), '\0');
    for (char& c : chunk) {
      // Unsigned arithmetic wraps by definition. The byte comes from the top eight bits, because
      // the low bits of such a generator repeat after short periods.
      state = state * 1664525u + 1013904223u;
      c = static_cast<char>(state >> 24);
    }
    // The time is passed at its full length of 32 characters, since it is repeated on each line
    // and weighs on the ratio.
    const auto lines = p05a::FormatChunkRecord(RecordFormat::Jsonl, "2026-12-16T15:46:00.000000-03:00",
                                               analysis.Take({kFromScale, static_cast<std::int64_t>(sent), chunk}));
    for (const std::string& line : lines) {
      // The added byte is the line's newline, which the formatter leaves out.
      recordBytes += line.size() + 1;
      // The key with its colon and quotes is 7 characters long, so this lands on the first hex
      // digit; the next quote ends the digits.
      const std::size_t hex = line.find("\"hex\":\"") + 7;
      hexBytes += line.find('"', hex) - hex;
    }
  }
  // Two digits stand for a byte. The sum holds without Finish because bytes of an unfinished frame
  // are already written in their own chunk's record, as a part.
  EXPECT_EQ(hexBytes, 2 * kBurst) << "every byte once";
  const double ratio = static_cast<double>(recordBytes) / static_cast<double>(kBurst);
  ::testing::Test::RecordProperty("jsonl_bytes_per_line_byte", std::to_string(ratio));
  std::printf("jsonl records of a %zu-byte random burst: %zu bytes, %.2f times\n", kBurst, recordBytes, ratio);
  EXPECT_LE(ratio, 12.0);
}

// Percentiles from the histogram against the exact ones from sorted times: never below, less than
// one bucket width above (10 µs under 10 ms, then a tenth of the decade's start), the maximum exact.
TEST(AnswerTimes, PercentilesWithinOneBucketOfTheExactOnes) {
  // The spreads move the times through the decades, so that each bucket width below is put to use.
  for (const std::int64_t spread : {20'000, 300'000, 3'000'000, 30'000'000}) {
    p05a::AnswerTimes times;
    std::vector<std::int64_t> exact;
    std::uint32_t state = 12345;
    for (int i = 0; i < 5000; ++i) {
      state = state * 1664525u + 1013904223u;
      // The cast applies before the remainder, which keeps it in 64 bits. As state >> 8 is below
      // 16'777'216, times under the largest spread reach about 16.8 s, past the 10 s where the
      // last width begins.
      const std::int64_t us = 500 + static_cast<std::int64_t>(state >> 8) % spread;
      times.Add(us);
      exact.push_back(us);
    }
    std::sort(exact.begin(), exact.end());
    for (const double percent : {50.0, 99.0, 100.0}) {
      // The rank counts from one and the index from zero: of 5000 times, p50 is at index 2499, p99
      // at 4949 and p100 at 4999.
      const std::int64_t want = exact[static_cast<std::size_t>(percent * 5000 / 100) - 1];
      // Dereferencing needs at least one time added; with none, Percentile gives an empty
      // optional, as the last check shows.
      const std::int64_t got = *times.Percentile(percent);
      // Widths in µs by the exact time: 25'030 lies between 10'000 and 100'000, so the result may
      // be 25'030 up to 25'129. From 10 s on, the limit is the exact maximum plus one, so the
      // result may not exceed the longest time.
      const std::int64_t width = want < 10'000       ? 10
                                 : want < 100'000    ? 100
                                 : want < 1'000'000  ? 1'000
                                 : want < 10'000'000 ? 10'000
                                                     : exact.back() - want + 1;
      EXPECT_GE(got, want) << spread << " p" << percent;
      EXPECT_LT(got, want + width) << spread << " p" << percent;
    }
    EXPECT_EQ(times.Maximum(), exact.back());
  }
  EXPECT_FALSE(p05a::AnswerTimes().Percentile(50));
}

TEST(NamedBytes, NamesControlBytesAndShowsOthersInHex) {
  EXPECT_EQ(p05a::NamedBytes(Framed("00123")), "<STX>00123<ETX>");
  // The s suffix keeps the zero byte: a plain literal would be measured up to its first zero and
  // <NUL> would be missing.
  EXPECT_EQ(p05a::NamedBytes("ENQ\x05\r\n\0"s), "ENQ<ENQ><CR><LF><NUL>");
  // A "<" in the data is itself written in hex, so a bare "<" in the output opens a name or a hex
  // code. The bytes "<STX>" would read "<3C>STX>" and cannot pass for the control byte.
  EXPECT_EQ(p05a::NamedBytes("\x01\x1B\x7F\xE1<a b>"), "<01><1B><7F><E1><3C>a b>");
}

struct FormatCase {
  const char* name;
  RecordFormat format;
  ChunkRecord record;
  // Text puts the whole chunk on one line. Csv and Jsonl give a line per item, and one of kind
  // "part" for bytes that complete nothing yet.
  std::vector<std::string> lines;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTable, FormatsTheRecord) {
  const FormatCase& c = GetParam();
  // The time is handed in as finished text, so a plain "T" is enough and the expected lines depend
  // on no clock or time zone.
  EXPECT_EQ(p05a::FormatChunkRecord(c.format, "T", c.record), c.lines);
}

// Records as the analysis makes them.
ChunkRecord Analysed(std::vector<Chunk> chunks) {
  // Only the last chunk's record is returned; the chunks before it set the state, such as a
  // waiting request or the first half of a frame.
  p05a::MonitorAnalysis analysis;
  ChunkRecord last{};
  // The vector was taken by value, so its chunks are this function's own and can be moved from.
  for (Chunk& chunk : chunks) last = analysis.Take(std::move(chunk));
  return last;
}

// These constants are built during static initialisation, so the analysis runs for them outside
// any test. It must not lean on another source file's dynamically initialised globals, whose order
// is not fixed.
const ChunkRecord kRequest = Analysed({{kToScale, 0, "ENQ"}});
// The request is also the previous chunk, so the gap and the answer time are both 2.104 ms.
const ChunkRecord kAnswer = Analysed({{kToScale, 0, "ENQ"}, {kFromScale, 2'104, Framed("00123")}});
// clang-format off
const ChunkRecord kGlued = Analysed({{kFromScale, 0, "\x02IIIII\x03\x02" "1,\"\x03"}});
// The literal is split because a hex escape takes in every hex digit that follows: "\x020" would
// be one character, a space, and not STX and "0".
const ChunkRecord kPart = Analysed({{kFromScale, 0, "\x02" "0"}});
// The second chunk has six bytes: three end the frame 00123 and three begin the next. The 2 marks
// the last two as not taken, so 4 of 6 were forwarded, and in the Jsonl lines they count against
// the part at offset 3 and not against the frame.
const ChunkRecord kEndAndBeginning = Analysed({{kFromScale, 0, "\x02" "001"}, {kFromScale, 1'000, "23\x03\x02" "00", 2}});
// clang-format on

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTable,
    ::testing::Values(
        FormatCase{"TextRequestFirstChunkHasNoGap",
                   RecordFormat::Text,
                   kRequest,
                   {"T  software -> scale                 ENQ                       request ENQ"
                    "                               45 4E 51"}},
        FormatCase{"TextAnswerColumnsAligned",
                   RecordFormat::Text,
                   kAnswer,
                   {"T  scale -> software      +2.104 ms  <STX>00123<ETX>           "
                    "frame \"00123\" 00123 after 2.104 ms        02 30 30 31 32 33 03"}},
        FormatCase{"TextGluedFramesOnOneLine",
                   RecordFormat::Text,
                   kGlued,
                   {"T  scale -> software                 <STX>IIIII<ETX><STX>1,\"<ETX>  frame \"IIIII\" Peso "
                    "inst\u00e1vel; odd frame \"1,\\x22\" 1,\\x22  02 49 49 49 49 49 03 02 31 2C 22 03"}},
        FormatCase{"TextIncompleteChunk",
                   RecordFormat::Text,
                   kPart,
                   {"T  scale -> software                 <STX>0                    (incomplete)"
                    "                              02 30"}},
        FormatCase{"CsvAnswer",
                   RecordFormat::Csv,
                   kAnswer,
                   {"T,scale -> software,2.104,frame,\"00123\",\"00123\",true,2.104,false,0,0,02303031323303,"
                    "\"<STX>00123<ETX>\""}},
        // Each item's own bytes, once, with where they sit in the chunk.
        FormatCase{"CsvOneLinePerItemQuotesDoubled",
                   RecordFormat::Csv,
                   kGlued,
                   {"T,scale -> software,,frame,\"IIIII\",\"Peso inst\u00e1vel\",true,,false,0,0,"
                    "02494949494903,\"<STX>IIIII<ETX>\"",
                    "T,scale -> software,,odd-frame,\"1,\\x22\",\"1,\\x22\",false,,false,7,0,"
                    "02312C2203,\"<STX>1,\"\"<ETX>\""}},
        FormatCase{"CsvRequestHasNoMeaning",
                   RecordFormat::Csv,
                   kRequest,
                   {"T,software -> scale,,request,\"ENQ\",\"\",false,,false,0,0,454E51,\"ENQ\""}},
        FormatCase{"JsonAnswer",
                   RecordFormat::Jsonl,
                   kAnswer,
                   {"{\"time\":\"T\",\"direction\":\"scale -> software\",\"gap_ms\":2.104,\"kind\":\"frame\","
                    "\"field\":\"00123\",\"meaning\":\"00123\",\"weight\":true,\"since_request_ms\":2.104,"
                    "\"split\":false,\"offset\":0,\"not_forwarded\":0,\"hex\":\"02303031323303\",\"text\":\"<STX>00123<"
                    "ETX>\"}"}},
        FormatCase{"JsonIncompleteIsOnePartLine",
                   RecordFormat::Jsonl,
                   kPart,
                   {"{\"time\":\"T\",\"direction\":\"scale -> software\",\"gap_ms\":null,\"kind\":\"part\","
                    "\"field\":null,\"meaning\":null,\"weight\":false,\"since_request_ms\":null,\"split\":false,"
                    "\"offset\":0,\"not_forwarded\":0,\"hex\":\"0230\",\"text\":\"<STX>0\"}"}},
        // The end of one frame, and the beginning of the next, which the other side did not take.
        FormatCase{"JsonItemThenPartNotForwarded",
                   RecordFormat::Jsonl,
                   kEndAndBeginning,
                   {"{\"time\":\"T\",\"direction\":\"scale -> software\",\"gap_ms\":1.000,\"kind\":\"frame\","
                    "\"field\":\"00123\",\"meaning\":\"00123\",\"weight\":true,\"since_request_ms\":null,"
                    "\"split\":true,\"offset\":0,\"not_forwarded\":0,\"hex\":\"323303\",\"text\":\"23<ETX>\"}",
                    "{\"time\":\"T\",\"direction\":\"scale -> software\",\"gap_ms\":1.000,\"kind\":\"part\","
                    "\"field\":null,\"meaning\":null,\"weight\":false,\"since_request_ms\":null,\"split\":false,"
                    "\"offset\":3,\"not_forwarded\":2,\"hex\":\"023030\",\"text\":\"<STX>00\"}"}},
        FormatCase{"TextSaysHowMuchWasForwarded",
                   RecordFormat::Text,
                   kEndAndBeginning,
                   {"T  scale -> software      +1.000 ms  23<ETX><STX>00            frame \"00123\" 00123, split "
                    "over chunks; forwarded 4 of 6 bytes  32 33 03 02 30 30"}}));

// The Csv rows carry no keys, so their 13 values rely on this order. A column added or moved has
// to change here, in the rows and in the Jsonl keys together.
TEST(MonitorCsvHeader, NamesTheJsonKeysInOrder) {
  EXPECT_EQ(p05a::MonitorCsvHeader(),
            "time,direction,gap_ms,kind,field,meaning,weight,since_request_ms,split,offset,not_forwarded,hex,text");
}

}  // namespace
