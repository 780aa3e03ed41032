// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "protocol/frame_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;
using p05a::FrameParser;
using p05a::FrameRecord;
using p05a::RecordKind;

namespace {

// Checks how the parser cuts a byte stream into records, with a table of reads and the records
// expected from them. Each case runs twice through Parse, once with its reads as given and once
// byte by byte, so a result that depended on where a read ends would fail. The small builders
// below spell out the expected records, and two further tests cover field() and the state after
// Finish().
struct ParserCase {
  const char* name;
  std::vector<std::string> reads;    // fed in this order
  std::vector<FrameRecord> records;  // everything reported, Finish() included
};

void PrintTo(const ParserCase& c, std::ostream* os) { *os << c.name; }

// One parser takes all the reads and appends to the same vector, so a frame may span reads.
// Finish() then gives up whatever is still held as the last record, after which nothing may be
// pending.
std::vector<FrameRecord> Parse(const std::vector<std::string>& reads) {
  FrameParser parser;
  std::vector<FrameRecord> records;
  for (const std::string& read : reads) parser.Feed(read, records);
  if (auto rest = parser.Finish()) records.push_back(*rest);
  EXPECT_EQ(parser.PendingBytes(), 0u);
  return records;
}

// The builders add the framing bytes but check nothing: the caller picks the kind, so a wrong
// field length here shows up as a failed comparison.
FrameRecord Frame(std::string field) { return {RecordKind::Frame, "\x02" + field + "\x03"}; }
FrameRecord Odd(std::string field) { return {RecordKind::OddFrame, "\x02" + field + "\x03"}; }
// No closing \x03, since an unterminated record ends where the input, a new \x02 or the size limit
// cut it.
FrameRecord Open(std::string bytes) { return {RecordKind::Unterminated, "\x02" + bytes}; }
FrameRecord Outside(std::string bytes) { return {RecordKind::Outside, std::move(bytes)}; }

class FrameParserTable : public ::testing::TestWithParam<ParserCase> {};

TEST_P(FrameParserTable, ReportsEveryByteInOneRecord) {
  const ParserCase& c = GetParam();
  EXPECT_EQ(Parse(c.reads), c.records);
}

// The same bytes one at a time give the same records: nothing depends on the reads' boundaries.
TEST_P(FrameParserTable, ByteByByteGivesTheSameRecords) {
  const ParserCase& c = GetParam();
  std::vector<std::string> bytes;
  // Empty reads add nothing here, so a case made only of them feeds the parser nothing at all.
  for (const std::string& read : c.reads)
    for (const char b : read) bytes.emplace_back(1, b);
  EXPECT_EQ(Parse(bytes), c.records);
}

// Long enough to pass the 256-byte limit of a record. Outside a frame, 300 bytes split into 256
// and 44. After a \x02 the open record holds that byte and 255 of these, leaving 45 and the \x03
// outside. A field of 254 still closes, as both framing bytes make it exactly 256.
const std::string kLong(300, 'x');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameParserTable,
    ::testing::Values(
        ParserCase{"OneFrame", {"\x02" "00123\x03"}, {Frame("00123")}},
        ParserCase{"FrameSplitOverReads", {"\x02" "001", "23\x03"}, {Frame("00123")}},
        ParserCase{"TwoFramesInOneRead", {"\x02" "00123\x03\x02" "04560\x03"}, {Frame("00123"), Frame("04560")}},
        ParserCase{"States", {"\x02IIIII\x03\x02NNNNN\x03\x02SSSSS\x03"}, {Frame("IIIII"), Frame("NNNNN"), Frame("SSSSS")}},
        ParserCase{"ShortField", {"\x02" "12\x03"}, {Odd("12")}},
        ParserCase{"LongField", {"\x02" "1234567\x03"}, {Odd("1234567")}},
        ParserCase{"EmptyFrame", {"\x02\x03"}, {Odd("")}},
        ParserCase{"FieldKeepsEveryByte", {"\x02" "0\x00\r\n" "1\x03"s}, {Frame("0\x00\r\n" "1"s)}},
        ParserCase{"CrLfAfterAFrameIsOutsideAndWaitsForTheNextStx",
                   {"\x02" "00123\x03\r\n", "\x02" "00124\x03"},
                   {Frame("00123"), Outside("\r\n"), Frame("00124")}},
        ParserCase{"NoiseBeforeTheFirstFrame", {"ENQ\x05", "\x02" "00001\x03"}, {Outside("ENQ\x05"), Frame("00001")}},
        ParserCase{"LoneEtxIsOutside", {"\x03" "12\x03"}, {Outside("\x03" "12\x03")}},
        ParserCase{"StxInsideAFrameStartsANewOne", {"\x02" "00\x02" "00123\x03"}, {Open("00"), Frame("00123")}},
        ParserCase{"DoubledStx", {"\x02\x02" "00123\x03"}, {Open(""), Frame("00123")}},
        ParserCase{"FrameCutAtTheEnd", {"\x02" "001"}, {Open("001")}},
        ParserCase{"BytesPendingAtTheEnd", {"\x02" "00123\x03" "abc"}, {Frame("00123"), Outside("abc")}},
        ParserCase{"NothingAtAll", {"", ""}, {}},
        ParserCase{"LongRunOutsideComesInPieces", {kLong}, {Outside(kLong.substr(0, 256)), Outside(kLong.substr(256))}},
        ParserCase{"FrameWithoutEtxEndsAtTheLimit",
                   {"\x02" + kLong + "\x03"},
                   {Open(kLong.substr(0, 255)), Outside(kLong.substr(255) + "\x03")}},
        ParserCase{"FieldJustUnderTheLimit", {"\x02" + kLong.substr(0, 254) + "\x03"}, {Odd(kLong.substr(0, 254))}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(FrameRecordField, IsWhatStandsBetweenTheFramingBytes) {
  EXPECT_EQ(Frame("00123").field(), "00123");
  EXPECT_EQ(Odd("").field(), "");
  // Only the leading \x02 is stripped here, as there is no closing byte.
  EXPECT_EQ(Open("12").field(), "12");
  EXPECT_EQ(Outside("\r\n").field(), "\r\n");
}

TEST(FrameParser, FinishStartsOver) {
  FrameParser parser;
  std::vector<FrameRecord> records;
  // clang-format off
  parser.Feed("\x02" "12", records);
  // clang-format on
  ASSERT_TRUE(records.empty());
  // The \x02 counts as pending too: one framing byte and two of the field.
  EXPECT_EQ(parser.PendingBytes(), 3u);
  EXPECT_EQ(parser.Finish(), Open("12"));
  EXPECT_EQ(parser.Finish(), std::nullopt);
  // After Finish the next byte is outside a frame again, not part of the old field.
  parser.Feed("345\x03", records);
  // Had the open frame survived Finish(), these bytes would have completed it as the field
  // "12345".
  EXPECT_EQ(parser.Finish(), Outside("345\x03"));
}

}  // namespace
