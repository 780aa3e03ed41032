// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/record_format.h"
#include "tests/support/frame_bytes.h"

#include <gtest/gtest.h>

#include <string>

using p05a::test::Framed;

using namespace std::string_literals;
using p05a::FrameRecord;
using p05a::RecordFormat;
using p05a::RecordKind;

namespace {

TEST(EscapeBytes, MakesEveryByteVisible) {
  EXPECT_EQ(p05a::EscapeBytes("00123"), "00123");
  // A space is escaped too, so blanks in a field can be counted in the output.
  EXPECT_EQ(p05a::EscapeBytes(Framed("1 2")), "\\x021\\x202\\x03");
  // The s suffix keeps the length of the literal. Without it the string would end at the leading
  // NUL and the test would compare an empty one.
  EXPECT_EQ(p05a::EscapeBytes("\0\r\n\x7F\xE1"s), "\\x00\\x0D\\x0A\\x7F\\xE1");
  // A quote becomes \x22 and not a backslash and a quote, so no raw quote stands inside a quoted
  // field. The backslash is doubled, which keeps an escape apart from the same characters arriving
  // as data. The comma stays, since the fields are quoted.
  EXPECT_EQ(p05a::EscapeBytes("a\\b\"c,d"), "a\\\\b\\x22c,d");
}

struct LineCase {
  const char* name;
  RecordFormat format;
  FrameRecord record;
  std::string line;
};

// Names the case in gtest's messages, where the struct would otherwise be printed as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class RecordLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(RecordLineTable, FormatsOneLine) {
  const LineCase& c = GetParam();
  // The stamp's time is copied into the line as given, so a plain T will do. With no time since a
  // request, csv ends in an empty last column and jsonl gives null.
  EXPECT_EQ(p05a::FormatRecord(c.format, p05a::RecordStamp{"T", std::nullopt}, c.record), c.line);
}

const FrameRecord kWeight{RecordKind::Frame, Framed("00123")};
const FrameRecord kUnstable{RecordKind::Frame, "\x02IIIII\x03"};
// clang-format off
const FrameRecord kShort{RecordKind::OddFrame, "\x02" "1,\"\x03"};
// clang-format on
const FrameRecord kNoise{RecordKind::Outside, "\r\n"};
// clang-format off
const FrameRecord kCut{RecordKind::Unterminated, "\x02" "12"};
// clang-format on

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordLineTable,
    ::testing::Values(
        LineCase{"TextWeight", RecordFormat::Text, kWeight, "T frame \"00123\" 00123"},
        LineCase{"TextStateInPesolentesWords", RecordFormat::Text, kUnstable, "T frame \"IIIII\" Peso inst\u00e1vel"},
        LineCase{"TextOutside", RecordFormat::Text, kNoise, "T outside \"\\x0D\\x0A\""},
        LineCase{"TextUnterminated", RecordFormat::Text, kCut, "T unterminated \"12\""},
        LineCase{"CsvWeight", RecordFormat::Csv, kWeight, "T,frame,\"00123\",\"00123\",true,02303031323303,"},
        LineCase{"CsvCommaAndQuote", RecordFormat::Csv, kShort,
                 "T,odd-frame,\"1,\\x22\",\"1,\\x22\",false,02312C2203,"},
        LineCase{"CsvOutsideHasNoMeaning", RecordFormat::Csv, kNoise, "T,outside,\"\\x0D\\x0A\",\"\",false,0D0A,"},
        LineCase{"CsvFiveCharactersThatAreNoWeight", RecordFormat::Csv, FrameRecord{RecordKind::Frame, "\x02-0012\x03"},
                 "T,frame,\"-0012\",\"-0012\",false,022D3030313203,"},
        LineCase{"CsvLowerCaseStateIsNoWeight", RecordFormat::Csv, FrameRecord{RecordKind::Frame, "\x02iiiii\x03"},
                 "T,frame,\"iiiii\",\"iiiii\",false,02696969696903,"},
        LineCase{"JsonWeight", RecordFormat::Jsonl, kWeight,
                 "{\"time\":\"T\",\"kind\":\"frame\",\"field\":\"00123\",\"meaning\":\"00123\",\"weight\":true,"
                 "\"hex\":\"02303031323303\",\"since_request_ms\":null}"},
        LineCase{"JsonState", RecordFormat::Jsonl, FrameRecord{RecordKind::Frame, "\x02SSSSS\x03"},
                 "{\"time\":\"T\",\"kind\":\"frame\",\"field\":\"SSSSS\",\"meaning\":\"Peso acima\",\"weight\":true,"
                 "\"hex\":\"02535353535303\",\"since_request_ms\":null}"},
        LineCase{"JsonBackslashes", RecordFormat::Jsonl, kNoise,
                 "{\"time\":\"T\",\"kind\":\"outside\",\"field\":\"\\\\x0D\\\\x0A\",\"meaning\":null,"
                 "\"weight\":false,\"hex\":\"0D0A\",\"since_request_ms\":null}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordLine, CarriesTheTimeSinceTheLastRequest) {
  const p05a::RecordStamp stamp{"T", 37};
  EXPECT_EQ(p05a::FormatRecord(RecordFormat::Csv, stamp, kWeight),
            "T,frame,\"00123\",\"00123\",true,02303031323303,37");
  // The closing brace in the searched text also pins since_request_ms as the last key, written as
  // a bare number without quotes.
  EXPECT_NE(p05a::FormatRecord(RecordFormat::Jsonl, stamp, kUnstable).find(",\"since_request_ms\":37}"),
            std::string::npos);
  // Text has no place for the time since the request: the line is the same as without one.
  EXPECT_EQ(p05a::FormatRecord(RecordFormat::Text, stamp, kWeight), "T frame \"00123\" 00123");
}

TEST(RecordLine, LineEventsKeepTheColumns) {
  const p05a::RecordStamp stamp{"T", std::nullopt};
  EXPECT_EQ(p05a::FormatLineEvent(RecordFormat::Text, stamp, "lost"), "T lost");
  // An event fills the same seven columns as a record: the quoted field and meaning are empty,
  // weight is false, and hex and since_request_ms are left blank.
  EXPECT_EQ(p05a::FormatLineEvent(RecordFormat::Csv, stamp, "back"), "T,back,\"\",\"\",false,,");
  EXPECT_EQ(p05a::FormatLineEvent(RecordFormat::Jsonl, stamp, "lost"),
            "{\"time\":\"T\",\"kind\":\"lost\",\"field\":\"\",\"meaning\":null,\"weight\":false,\"hex\":\"\","
            "\"since_request_ms\":null}");
}

// The header names csv's columns as jsonl names its keys, one name for each column of a record.
TEST(RecordLine, TheCsvHeaderNamesEveryColumnAsJsonlDoes) {
  EXPECT_EQ(p05a::CsvHeader(), "time,kind,field,meaning,weight,hex,since_request_ms");
  const p05a::RecordStamp stamp{"T", 5};
  const std::string json = p05a::FormatRecord(RecordFormat::Jsonl, stamp, kWeight);
  std::string keys;
  // Each key ends where a quote is followed by a colon, and rfind goes back from there to its
  // opening quote. For {"time":"T" the match is at 6 and the opening quote at 1, so the four
  // characters from 2 are taken. This works as long as no value holds a quote followed by a colon;
  // ++at steps past the match so that the search moves on.
  for (std::size_t at = 0; (at = json.find("\":", at)) != std::string::npos; ++at) {
    const std::size_t open = json.rfind('"', at - 1);
    keys += (keys.empty() ? "" : ",") + json.substr(open + 1, at - open - 1);
  }
  EXPECT_EQ(keys, p05a::CsvHeader());
  // Five characters, two of them commas, so a plain count of commas would find too many columns.
  const std::string csv = p05a::FormatRecord(RecordFormat::Csv, stamp, FrameRecord{RecordKind::Frame, Framed("0,1,2")});
  // Commas inside the quoted field do not count.
  std::size_t cells = 1;
  // Turning over at each quote is enough, because a quote inside a field is written as \x22 and
  // the raw ones come in pairs.
  bool quoted = false;
  for (const char c : csv) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++cells;
  }
  EXPECT_EQ(cells, 7u) << csv;
}

TEST(SentLine, NamesTimeFieldAndReason) { EXPECT_EQ(p05a::FormatSentLine("T", "00123", "request"), "T 00123 request"); }

// The local time with its offset: the date turns with the offset, a zero offset is "+00:00" and
// never "Z", offsets of part hours keep their minutes.
TEST(TimeStamp, LocalTimeWithMillisecondsAndTheOffset) {
  struct Case {
    // Milliseconds since the epoch in UTC, then the offset from UTC in seconds, negative to the
    // west.
    p05a::WallTime wall;
    const char* stamp;
  };
  // The first three cases are one moment: 18:46 in UTC is 15:46 at -03:00, and at +05:30 it is
  // 00:16 on the next day. The two after them cross the year's end by offset alone. The epoch at
  // -09:30 makes the local time negative, which must still give a time of day on the date before,
  // and the last case is the leap day of a year divisible by 400.
  const Case cases[] = {
      {{1'797'446'760'331, -3 * 3600}, "2026-12-16T15:46:00.331-03:00"},
      {{1'797'446'760'331, 0}, "2026-12-16T18:46:00.331+00:00"},
      {{1'797'446'760'331, 5 * 3600 + 30 * 60}, "2026-12-17T00:16:00.331+05:30"},
      {{1'798'761'599'999, 0}, "2026-12-31T23:59:59.999+00:00"},
      {{1'798'761'599'999, 3600}, "2027-01-01T00:59:59.999+01:00"},
      {{0, -9 * 3600 - 30 * 60}, "1969-12-31T14:30:00.000-09:30"},
      {{951'782'400'000, 0}, "2000-02-29T00:00:00.000+00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(p05a::FormatTimeStamp(c.wall), c.stamp) << c.wall.msSinceEpoch;
}

}  // namespace
