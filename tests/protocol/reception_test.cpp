// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "protocol/reception.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Feeds chunks to the reception functions and compares what comes out with texts written here,
// both for the whole path through ReceiveChunk and for cleaning, accumulating and interpreting on
// their own. Between calls the ReceptionState carries the characters still waiting in PendingText.
// Once those and the new cleaned characters number five or more, all of them leave as one field
// and PendingText is empty again. The order of chunks therefore matters, and the table tests
// replay their steps against a single state.
const std::string STX = "\x02";
const std::string ETX = "\x03";
const std::string CRLF = "\r\n";

// Neither pads nor checks the length: Frame("") is the two delimiters alone, and Frame("12") stays
// a short frame that must wait for more characters.
std::string Frame(const std::string& field) { return STX + field + ETX; }

// count digits 0123456789012... starting at first.
std::string Digits(std::size_t count, int first = 0) {
  std::string digits;
  // The digits wrap after 9: Digits(2045, 3) begins 3456789012 and ends with 7, since (3 + 2044) %
  // 10 is 7. The sum is computed as std::size_t, so first must not be negative.
  for (std::size_t i = 0; i < count; ++i) digits.push_back(static_cast<char>('0' + (first + i) % 10));
  return digits;
}

// Tab, ENQ and bytes above 7Fh are not in this set, so they count as field characters.
// EachByteValueAlone spells the same five values as numbers; the two must stay in step.
bool IsRemoved(char c) { return c == '\0' || c == '\x02' || c == '\x03' || c == '\n' || c == '\r'; }

// Written out on its own rather than shared with the code under test.
std::string WithoutRemoved(const std::string& chunk) {
  std::string kept;
  // Goes by the string's length, so a NUL in the middle is dropped and the bytes after it are
  // still examined.
  for (char c : chunk) {
    if (!IsRemoved(c)) kept.push_back(c);
  }
  return kept;
}

// Every byte value in turn, length bytes.
std::string EveryByteValue(std::size_t length) {
  std::string chunk;
  // Each full round of 256 holds the five removed values once, so 2048 bytes are eight rounds and
  // keep 8 * 251 = 2008.
  for (std::size_t i = 0; i < length; ++i) chunk.push_back(static_cast<char>(i % 256));
  return chunk;
}

// One chunk and what must come of it.
struct Step {
  std::string chunk;
  // When this is nullopt, interpretation is not looked at.
  std::optional<std::string> field;           // nullopt: nothing emitted
  std::optional<std::string> interpretation;  // nullopt: the field itself
  // Compared after every step, whether or not a field came out; it is also what the next step
  // starts with.
  std::string pendingAfter;
};

struct ChunkSequence {
  // Becomes part of the GoogleTest test name, so it must be unique in its table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<Step> steps;
};

// GoogleTest finds this overload through the argument's namespace and uses it in messages; without
// it the parameter would be shown as raw bytes.
void PrintTo(const ChunkSequence& c, std::ostream* os) { *os << c.name; }

class ReceiveChunkTable : public ::testing::TestWithParam<ChunkSequence> {};

TEST_P(ReceiveChunkTable, EmitsFieldsAsTheyComplete) {
  // Declared outside the loop on purpose: a fresh state for each chunk would lose the pending text
  // that split frames need.
  p05a::ReceptionState state;
  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("chunk " + std::to_string(index++));
    const auto received = p05a::ReceiveChunk(state, step.chunk);
    if (step.field) {
      // Must be an ASSERT: the next lines dereference the optional, and later steps would start
      // from a wrong state anyway.
      ASSERT_TRUE(received.has_value());
      EXPECT_EQ(received->field, *step.field);
      EXPECT_EQ(received->interpretation(), step.interpretation.value_or(*step.field));
    } else {
      // The streamed message is evaluated only when the expectation fails, which is exactly when
      // received holds a field to read.
      EXPECT_FALSE(received.has_value()) << "emitted '" << received->field << "'";
    }
    EXPECT_EQ(state.PendingText, step.pendingAfter);
  }
}

// clang-format off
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
        ChunkSequence{"LongChunksOfOnlyRemovedBytesKeepPending",
                      {{"NN", std::nullopt, std::nullopt, "NN"},
                       {std::string(64, '\0'), std::nullopt, std::nullopt, "NN"},
                       {std::string(65, '\x02'), std::nullopt, std::nullopt, "NN"},
                       {std::string(2048, '\n'), std::nullopt, std::nullopt, "NN"},
                       {STX + "NNN" + std::string(127, '\r'), "NNNNN", "Peso negativo", ""}}},
        ChunkSequence{"PendingJoinsALongChunk",
                      {{STX + "12", std::nullopt, std::nullopt, "12"},
                       {Digits(2045, 3) + ETX, "12" + Digits(2045, 3), std::nullopt, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct StripCase {
  const char* name;
  std::string chunk;
  // For the two long cases this comes from WithoutRemoved. EveryByteValue(5000) has 19 full rounds
  // and 136 bytes of a twentieth, which also reaches 13, so 20 * 5 = 100 bytes go and 4900 stay.
  std::string kept;
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class StripControlCharsTable : public ::testing::TestWithParam<StripCase> {};

// Chunks and results are compared as std::string with their full length, so a NUL left in or bytes
// lost after one would show up as a difference.
TEST_P(StripControlCharsTable, RemovesExactlyFiveByteValues) {
  EXPECT_EQ(p05a::StripControlChars(GetParam().chunk), GetParam().kept);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, StripControlCharsTable,
    ::testing::Values(StripCase{"Empty", "", ""},
                      StripCase{"FrameWithEveryRemovedByte", "\x02" "0\r0\n1\0" "2\x03" "3"s, "00123"},
                      StripCase{"OnlyRemovedBytes", "\0\x02\x03\n\r"s, ""},
                      StripCase{"OtherControlBytesStay", "\x01\x04\x05\x06\t\x0B\x0C\x0E\x1B\x7F",
                                "\x01\x04\x05\x06\t\x0B\x0C\x0E\x1B\x7F"},
                      StripCase{"LargestChunkOfTheDriver", EveryByteValue(2048), WithoutRemoved(EveryByteValue(2048))},
                      StripCase{"LongerThanAnyChunkOfTheDriver", EveryByteValue(5000),
                                WithoutRemoved(EveryByteValue(5000))}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(StripControlChars, EachByteValueAlone) {
  for (int b = 0; b < 256; ++b) {
    // Built from a count and a character so that byte 0 gives a string of length one; a C string
    // would be empty and test nothing.
    const std::string one(1, static_cast<char>(b));
    // Listed as numbers instead of calling IsRemoved, so a slip in that helper cannot hide here.
    const bool removed = b == 0 || b == 2 || b == 3 || b == 10 || b == 13;
    EXPECT_EQ(p05a::StripControlChars(one), removed ? "" : one) << "byte " << b;
  }
}

// The comparison must cover the entire field, including its length and letter case.
TEST(InterpretWeight, ReplacesOnlyTheThreeWholeStateFields) {
  EXPECT_EQ(p05a::InterpretWeight("IIIII"), "Peso inst\xE1vel");
  EXPECT_EQ(p05a::InterpretWeight("NNNNN"), "Peso negativo");
  EXPECT_EQ(p05a::InterpretWeight("SSSSS"), "Peso acima");
  // Each text misses a state field narrowly: one letter fewer or more, lower case, a blank behind.
  // "IIIII\0"s has six bytes and would pass for the state code if it were compared as a C string.
  const std::string nearFields[] = {"IIII",     "IIIIII",     "iiiii", "nnnnn", "sSSSS",        "IIIII ",
                                    "IIIII\0"s, "NNNNNSSSSS", "00000", "",      "Peso instável"};
  for (const std::string& near : nearFields) {
    EXPECT_EQ(p05a::InterpretWeight(near), near);
  }
}

TEST(ReceiveChunk, ExaminesA2048ByteChunkWhole) {
  const std::string chunk = EveryByteValue(2048);
  // Four characters are one short of a field, so "abcd" would still be waiting when the chunk
  // arrives.
  p05a::ReceptionState state{"abcd"};  // the most that can wait between chunks
  const auto received = p05a::ReceiveChunk(state, chunk);
  ASSERT_TRUE(received.has_value());
  // Four pending characters plus eight rounds of 251 kept bytes, 2012 in all. A chunk cut short
  // anywhere would give a smaller number.
  EXPECT_EQ(received->field.size(), 4u + 8u * 251u);
  EXPECT_EQ(received->field, "abcd" + WithoutRemoved(chunk));
  EXPECT_EQ(received->interpretation(), received->field);
  EXPECT_EQ(state.PendingText, "");
}

TEST(AccumulateWeight, TakesTheCleanedTextAsItIs) {
  // Cleaning is the caller's step: whatever reaches accumulation counts as field characters.
  p05a::ReceptionState state;
  // clang-format off
  EXPECT_FALSE(p05a::AccumulateWeight(state, "\x02" "12").has_value());
  // The first call left three characters waiting, 02h among them; these two bring the total to
  // exactly five. The literals are split because a hex escape takes in every hex digit that
  // follows, so "\x034" would be one character.
  const auto received = p05a::AccumulateWeight(state, "\x03" "4");
  // clang-format on
  ASSERT_TRUE(received.has_value());
  // clang-format off
  EXPECT_EQ(received->field, "\x02" "12\x03" "4");
  // clang-format on
  EXPECT_TRUE(state.PendingText.empty());
}

TEST(AccumulateWeight, PendingTextOfFiveOrMoreSetByTheCallerIsEmittedWhole) {
  // Only the reception path itself keeps pending text under five characters; a caller may start
  // with more, and then the next chunk, even an empty one, emits it all.
  p05a::ReceptionState state{std::string(5000, 'q')};
  // The decision rests on the total length and not on the chunk's, so an empty chunk is enough to
  // release text that is already long enough.
  auto received = p05a::ReceiveChunk(state, "");
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->field, std::string(5000, 'q'));
  EXPECT_TRUE(state.PendingText.empty());

  // Reuses the state just emptied, this time calling AccumulateWeight directly to show that the
  // rule belongs to that step and not to the cleaning before it.
  state.PendingText = std::string(10, 'z');
  received = p05a::AccumulateWeight(state, "");
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->field, std::string(10, 'z'));
  EXPECT_TRUE(state.PendingText.empty());
}

TEST(AccumulateWeight, CleanedTextMayBeThePendingTextItself) {
  p05a::ReceptionState state{"ab"};
  // The argument is the very string the call changes. The result must be as if the text had been
  // read before the change: 2 + 2 characters make four, which still wait.
  EXPECT_FALSE(p05a::AccumulateWeight(state, state.PendingText).has_value());
  EXPECT_EQ(state.PendingText, "abab");
  // Now 4 + 4 characters make eight, so this call also empties the string it was given. The field
  // must still hold both halves.
  const auto received = p05a::AccumulateWeight(state, state.PendingText);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->field, "abababab");
  EXPECT_TRUE(state.PendingText.empty());
}

}  // namespace
