#include "protocol/reception.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

const std::string STX = "\x02";
const std::string ETX = "\x03";
const std::string CRLF = "\r\n";

std::string Frame(const std::string& field) { return STX + field + ETX; }

// count digits 0123456789012... starting at first.
std::string Digits(std::size_t count, int first = 0) {
  std::string digits;
  for (std::size_t i = 0; i < count; ++i) digits.push_back(static_cast<char>('0' + (first + i) % 10));
  return digits;
}

// A chunk of length bytes of digits with a removed byte (cycling through all five) at every
// position where a 16-, 32- or 64-byte SIMD block begins or ends.
std::string WithRemovedAtBlockBorders(std::size_t length) {
  const char removed[] = {'\0', '\x02', '\x03', '\n', '\r'};
  std::string chunk = Digits(length);
  std::size_t n = 0;
  for (std::size_t border = 0; border <= length; border += 16) {
    if (border > 0) chunk[border - 1] = removed[n++ % 5];
    if (border < length) chunk[border] = removed[n++ % 5];
  }
  return chunk;
}

std::string WithoutRemoved(const std::string& chunk) {
  std::string kept;
  for (char c : chunk) {
    if (c != '\0' && c != '\x02' && c != '\x03' && c != '\n' && c != '\r') kept.push_back(c);
  }
  return kept;
}

// One chunk and what must come of it.
struct Step {
  std::string chunk;
  std::optional<std::string> field;           // nullopt: nothing emitted
  std::optional<std::string> interpretation;  // nullopt: the field itself
  std::string pendingAfter;
};

struct ChunkSequence {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const ChunkSequence& c, std::ostream* os) { *os << c.name; }

class ReceiveChunkTable : public ::testing::TestWithParam<ChunkSequence> {};

TEST_P(ReceiveChunkTable, EmitsFieldsAsTheyComplete) {
  p05a::ReceptionState state;
  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("chunk " + std::to_string(index++));
    const auto received = p05a::ReceiveChunk(state, step.chunk);
    if (step.field) {
      ASSERT_TRUE(received.has_value());
      EXPECT_EQ(received->field, *step.field);
      EXPECT_EQ(received->interpretation(), step.interpretation.value_or(*step.field));
    } else {
      EXPECT_FALSE(received.has_value()) << "emitted '" << received->field << "'";
    }
    EXPECT_EQ(state.PendingText, step.pendingAfter);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveChunkTable,
    ::testing::Values(
        ChunkSequence{"OneFrame", {{Frame("00123"), "00123", std::nullopt, ""}}},
        ChunkSequence{"FrameSplitOverTwoChunks",
                      {{STX + "001", std::nullopt, std::nullopt, "001"}, {"23" + ETX, "00123", std::nullopt, ""}}},
        ChunkSequence{"TwoFramesInOneChunkGiveOneTenCharField",
                      {{Frame("00123") + Frame("04560"), "0012304560", std::nullopt, ""}}},
        ChunkSequence{"Unstable", {{Frame("IIIII"), "IIIII", "Peso inst\xE1vel", ""}}},
        ChunkSequence{"Negative", {{Frame("NNNNN"), "NNNNN", "Peso negativo", ""}}},
        ChunkSequence{"AboveRange", {{Frame("SSSSS"), "SSSSS", "Peso acima", ""}}},
        ChunkSequence{"StateFollowedByWeightIsShownUnchanged",
                      {{Frame("IIIII") + Frame("00123"), "IIIII00123", std::nullopt, ""}}},
        ChunkSequence{"EmptyFrameLeavesPendingAlone",
                      {{STX + "12", std::nullopt, std::nullopt, "12"},
                       {Frame(""), std::nullopt, std::nullopt, "12"}}},
        ChunkSequence{"CrLfAfterFrameIsRemoved",
                      {{Frame("00123") + CRLF, "00123", std::nullopt, ""},
                       {"7", std::nullopt, std::nullopt, "7"},
                       {CRLF, std::nullopt, std::nullopt, "7"}}},
        ChunkSequence{"NulBetweenDigitsIsRemovedAndTheRestCounts",
                      {{STX + "00\0"s + "123" + ETX, "00123", std::nullopt, ""}}},
        ChunkSequence{"EnqIsAFieldCharacter", {{"\x05" "1234", "\x05" "1234", std::nullopt, ""}}},
        ChunkSequence{"ShortFrameWaitsThenJoinsTheNextFrame",
                      {{Frame("12"), std::nullopt, std::nullopt, "12"},
                       {"", std::nullopt, std::nullopt, "12"},
                       {Frame("00123"), "1200123", std::nullopt, ""}}},
        ChunkSequence{"TrailingPartialFrameJoinsTheField",
                      {{Frame("00123") + STX + "00", "0012300", std::nullopt, ""},
                       {"456" + ETX, std::nullopt, std::nullopt, "456"}}},
        ChunkSequence{"PendingSurvivesChunksOfOnlyRemovedBytes",
                      {{"12", std::nullopt, std::nullopt, "12"},
                       {STX + ETX + CRLF + "\0"s, std::nullopt, std::nullopt, "12"},
                       {"\n\n\n", std::nullopt, std::nullopt, "12"},
                       {"34", std::nullopt, std::nullopt, "1234"},
                       {"5", "12345", std::nullopt, ""}}},
        ChunkSequence{"FourThenOneCharacter",
                      {{"IIII", std::nullopt, std::nullopt, "IIII"}, {"I", "IIIII", "Peso inst\xE1vel", ""}}},
        ChunkSequence{"StateCodeOnlyAsTheWholeField",
                      {{Frame("IIIIII"), "IIIIII", std::nullopt, ""},
                       {Frame("iiiii"), "iiiii", std::nullopt, ""},
                       {Frame(" NNNNN"), " NNNNN", std::nullopt, ""},
                       {Frame("SSSS") + "\t", "SSSS\t", std::nullopt, ""}}},
        ChunkSequence{"HighBytesPassThrough", {{"\xFF\x80\xE1\x7F\x01", "\xFF\x80\xE1\x7F\x01", std::nullopt, ""}}},
        // Lengths around the SIMD widths (16 and 64 bytes), control bytes on the block borders.
        ChunkSequence{"FrameFillingOneSixtyFourByteBlock", {{Frame(Digits(62)), Digits(62), std::nullopt, ""}}},
        ChunkSequence{"FrameOneByteLongerThanABlock", {{Frame(Digits(63)), Digits(63), std::nullopt, ""}}},
        ChunkSequence{"FrameOneByteShorterThanABlock", {{Frame(Digits(61)), Digits(61), std::nullopt, ""}}},
        ChunkSequence{"SixteenBytesWithFourKeptAtTheEndWait",
                      {{std::string(12, '\r') + "IIII", std::nullopt, std::nullopt, "IIII"},
                       {std::string(63, '\0') + "I", "IIIII", "Peso inst\xE1vel", ""}}},
        ChunkSequence{"LongChunksOfOnlyRemovedBytesKeepPending",
                      {{"NN", std::nullopt, std::nullopt, "NN"},
                       {std::string(64, '\0'), std::nullopt, std::nullopt, "NN"},
                       {std::string(65, '\x02'), std::nullopt, std::nullopt, "NN"},
                       {std::string(2048, '\n'), std::nullopt, std::nullopt, "NN"},
                       {STX + "NNN" + std::string(127, '\r'), "NNNNN", "Peso negativo", ""}}},
        ChunkSequence{"RemovedBytesOnBlockBorders",
                      {{WithRemovedAtBlockBorders(17), WithoutRemoved(WithRemovedAtBlockBorders(17)), std::nullopt, ""},
                       {WithRemovedAtBlockBorders(33), WithoutRemoved(WithRemovedAtBlockBorders(33)), std::nullopt, ""},
                       {WithRemovedAtBlockBorders(65), WithoutRemoved(WithRemovedAtBlockBorders(65)), std::nullopt, ""},
                       {WithRemovedAtBlockBorders(128), WithoutRemoved(WithRemovedAtBlockBorders(128)), std::nullopt, ""},
                       {WithRemovedAtBlockBorders(2047), WithoutRemoved(WithRemovedAtBlockBorders(2047)), std::nullopt,
                        ""},
                       {WithRemovedAtBlockBorders(2048), WithoutRemoved(WithRemovedAtBlockBorders(2048)), std::nullopt,
                        ""}}},
        ChunkSequence{"PendingJoinsALongChunk",
                      {{STX + "12", std::nullopt, std::nullopt, "12"},
                       {Digits(2045, 3) + ETX, "12" + Digits(2045, 3), std::nullopt, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StripControlChars, RemovesExactlyFiveByteValues) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const bool removed = b == 0 || b == 2 || b == 3 || b == 10 || b == 13;
    EXPECT_EQ(p05a::StripControlChars(one), removed ? "" : one) << "byte " << b;
  }
  EXPECT_EQ(p05a::StripControlChars("\x02" "0\r0\n1\0" "2\x03" "3"s), "00123");
  EXPECT_EQ(p05a::StripControlChars(""), "");
}

TEST(InterpretWeight, ReplacesOnlyTheThreeWholeStateFields) {
  EXPECT_EQ(p05a::InterpretWeight("IIIII"), "Peso inst\xE1vel");
  EXPECT_EQ(p05a::InterpretWeight("NNNNN"), "Peso negativo");
  EXPECT_EQ(p05a::InterpretWeight("SSSSS"), "Peso acima");
  const std::string nearFields[] = {"IIII",      "IIIIII", "iiiii", "nnnnn",         "sSSSS", "IIIII ", "IIIII\0"s,
                                    "NNNNNSSSSS", "00000", "",      "Peso instável"};
  for (const std::string& near : nearFields) {
    EXPECT_EQ(p05a::InterpretWeight(near), near);
  }
}

TEST(ReceiveChunk, ExaminesA2048ByteChunkWhole) {
  std::string chunk;
  std::string expected;
  for (int i = 0; i < 2048; ++i) {
    const char c = static_cast<char>(i % 256);
    chunk.push_back(c);
    if (c != '\0' && c != '\x02' && c != '\x03' && c != '\n' && c != '\r') expected.push_back(c);
  }
  p05a::ReceptionState state{"abcd"};  // the most that can wait between chunks
  const auto received = p05a::ReceiveChunk(state, chunk);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->field.size(), 4u + 8u * 251u);
  EXPECT_EQ(received->field, "abcd" + expected);
  EXPECT_EQ(received->interpretation(), received->field);
  EXPECT_EQ(state.PendingText, "");
}

TEST(AccumulateWeight, TakesTheCleanedTextAsItIs) {
  // Cleaning is the caller's step: whatever reaches accumulation counts as field characters.
  p05a::ReceptionState state;
  EXPECT_FALSE(p05a::AccumulateWeight(state, "\x02" "12").has_value());
  const auto received = p05a::AccumulateWeight(state, "\x03" "4");
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->field, "\x02" "12\x03" "4");
  EXPECT_TRUE(state.PendingText.empty());
}

}  // namespace
