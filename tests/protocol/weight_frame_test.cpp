// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "protocol/weight_frame.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

// Checks how typed text becomes the field of a weight frame, first from end to end and then stage
// by stage. The text is cut to a maximum length, characters outside the allowed set are dropped,
// and what remains is limited to the width and filled with zeros on the left. If nothing remains,
// the field stays empty instead of turning into zeros.
struct FrameCase {
  const char* name;
  std::string text;
  std::string field;  // what must stand between STX and ETX
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class BuildWeightFrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(BuildWeightFrameTable, FramesTheNormalisedField) {
  const FrameCase& c = GetParam();
  const std::string frame = p05a::BuildWeightFrame(c.text);
  EXPECT_EQ(frame, p05a::kStx + c.field + p05a::kEtx);
  // With 255 and 5 FormatWeightField must give the same field that BuildWeightFrame puts in its
  // frame, so changing the limits in only one of them fails here.
  EXPECT_EQ(p05a::FormatWeightField(c.text, 255, 5), c.field);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildWeightFrameTable,
    ::testing::Values(
        FrameCase{"ShortWeightIsZeroFilled", "123", "00123"},
        FrameCase{"TrailingBlanks", "12   ", "00012"},
        FrameCase{"LeadingBlanks", "   12", "00012"},
        FrameCase{"InnerBlank", "1 2", "00012"},
        FrameCase{"TabsAndLineEndsAreBlanks", "\t1\r\n2\t", "00012"},
        FrameCase{"LongInputKeepsItsFirstFive", "1234567", "12345"},
        FrameCase{"AllZeros", "00000", "00000"},
        FrameCase{"AllNines", "99999", "99999"},
        FrameCase{"Unstable", "IIIII", "IIIII"},
        FrameCase{"Negative", "NNNNN", "NNNNN"},
        FrameCase{"AboveRange", "SSSSS", "SSSSS"},
        FrameCase{"MixedFieldIsNotRejected", "12N", "0012N"},
        FrameCase{"LowerCaseStateLetterKeptAsTyped", "i", "0000i"},
        FrameCase{"LowerCaseStateCode", "iiiii", "iiiii"},
        FrameCase{"SignAndPointDropped", "-1.5", "00015"},
        FrameCase{"Empty", "", ""},
        FrameCase{"OnlyBlanks", "     ", ""},
        FrameCase{"OnlyControlBytes", "\x01\x02\x1F "s, ""},
        FrameCase{"NoAllowedCharacter", "abc", ""},
        FrameCase{"OnlyMinus", "-", ""},
        FrameCase{"NulIsNotATerminator", "1\0"
                                         "23"s,
                  "00123"},
        FrameCase{"HighBytesAreNeitherBlankNorAllowed", "\xE9"
                                                        "12\xA0",
                  "00012"},
        // The argument is cut at 255 characters before anything else looks at it.
        FrameCase{"CutAt255LeavesOnlyBlanks", std::string(255, ' ') + "12", ""},
        FrameCase{"CutAt255KeepsOneDigit", std::string(254, ' ') + "12", "00001"},
        FrameCase{"LongDigitRun", std::string(300, '7'), "77777"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(KeepAllowedChars, TestsTheUpperCaseButKeepsTheOriginal) {
  // A lower-case n is looked up as N but comes out as n; the blank and the x match nothing and are
  // dropped.
  EXPECT_EQ(p05a::KeepAllowedChars("NIS", "nisNIS x"), "nisNIS");
  EXPECT_EQ(p05a::KeepAllowedChars(p05a::kAllowedWeightChars, "a1i2n3s4z"), "1i2n3s4");
  // Only a to z are upper-cased: E1h is not turned into C1h.
  EXPECT_EQ(p05a::KeepAllowedChars("\xC1", "\xE1\xC1"), "\xC1");
  // NUL is not an allowed character, though a C-string search would find it as the terminator of
  // "0". It is dropped, and the 0 behind it is still reached.
  EXPECT_EQ(p05a::KeepAllowedChars("0",
                                   "0\0"
                                   "0"s),
            "00");
  EXPECT_EQ(p05a::KeepAllowedChars("", "123"), "");
}

TEST(PadLeftZeros, FillsOnTheLeftOnlyWhenThereIsSomethingToPad) {
  EXPECT_EQ(p05a::PadLeftZeros("7", 5), "00007");
  EXPECT_EQ(p05a::PadLeftZeros("12345", 5), "12345");
  // Text longer than the width is not cut here; limiting it to the width is left to
  // FormatWeightField.
  EXPECT_EQ(p05a::PadLeftZeros("123456", 5), "123456");
  EXPECT_EQ(p05a::PadLeftZeros(" 7", 5), "000 7");  // trimming serves only the blank test
  EXPECT_EQ(p05a::PadLeftZeros("", 5), "");
  EXPECT_EQ(p05a::PadLeftZeros("  \t", 5), "");
  // Width 0 is the exception to returning long text whole: the result is empty.
  EXPECT_EQ(p05a::PadLeftZeros("7", 0), "");
  EXPECT_EQ(p05a::PadLeftZeros("\xE9", 3), "00\xE9");  // a byte above 7Fh is no blank
}

// The maximum length applies to the input before blanks are dropped: "    1" cut at 4 is only
// blanks, so its field is empty even though a digit followed.
TEST(FormatWeightField, HonoursWidthAndMaxLength) {
  EXPECT_EQ(p05a::FormatWeightField("12345", 255, 0), "");
  EXPECT_EQ(p05a::FormatWeightField("12345", 255, 3), "123");
  EXPECT_EQ(p05a::FormatWeightField("1", 255, 8), "00000001");
  // No intermediate text outgrows maxLength: neither the input nor the padded field.
  EXPECT_EQ(p05a::FormatWeightField("    1", 4, 5), "");
  // The maximum of 10 wins over the width of 300, leaving nine zeros and the 1.
  EXPECT_EQ(p05a::FormatWeightField("1", 10, 300), "0000000001");
}

TEST(BuildWeightFrame, NormalFrameIsSevenBytesWithoutLineEnd) {
  const std::string frame = p05a::BuildWeightFrame("00123");
  // Seven is STX, five field characters and ETX. The ASSERT also guards front() and back(), which
  // must not be called on an empty string.
  ASSERT_EQ(frame.size(), 7u);
  EXPECT_EQ(frame.front(), '\x02');
  EXPECT_EQ(frame.back(), '\x03');
  // Blank input still gives a frame, made of the two delimiters with no zeros between them.
  EXPECT_EQ(p05a::BuildWeightFrame("  "), "\x02\x03");
}

}  // namespace
