// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/weight_script.h"
#include "tests/support/frame_bytes.h"

#include <gtest/gtest.h>

#include <string>

using p05a::test::Framed;

using namespace std::string_literals;
using p05a::ScriptError;
using p05a::ScriptStep;
using p05a::StepKind;
using p05a::WeightScript;

namespace {

// Pins down how weight texts and scripted weighing steps are read, and what is reported when one
// is refused. Two tables drive the parameterised tests: one pairs a text with accepted or refused,
// the other pairs a script with its expected steps or with the line and part of the message of its
// first fault. The single tests after them feed lines one at a time, turn hangups off, and try
// lines that are very long or cut short. Parser results are variants, so a test either asserts
// which alternative is held or lets std::get throw and fail it.
struct WeightCase {
  const char* name;
  std::string text;
  bool valid;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WeightCase. Without it a failure would print the parameter as raw bytes instead of the case
// name.
void PrintTo(const WeightCase& c, std::ostream* os) { *os << c.name; }

class WeightTextTable : public ::testing::TestWithParam<WeightCase> {};

// WeightError returns a message for a refused text and an empty optional for a good one, hence the
// negation when it is compared with valid.
TEST_P(WeightTextTable, AcceptsDigitsAndTheThreeStatesOnly) {
  const WeightCase& c = GetParam();
  const auto error = p05a::WeightError(c.text);
  // The streamed part runs only on failure. If a bad text was accepted there is no message, so
  // value_or stands in where a dereference would read an empty optional.
  EXPECT_EQ(!error.has_value(), c.valid) << error.value_or("");
  if (error) {
    EXPECT_NE(error->find("invalid weight"), std::string::npos) << *error;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, WeightTextTable,
    ::testing::Values(WeightCase{"OneDigit", "7", true}, WeightCase{"ThreeDigits", "123", true},
                      WeightCase{"FiveDigits", "00123", true}, WeightCase{"Unstable", "IIIII", true},
                      WeightCase{"Negative", "NNNNN", true}, WeightCase{"AboveRange", "SSSSS", true},
                      WeightCase{"SixDigits", "123456", false}, WeightCase{"Letters", "abc", false},
                      WeightCase{"Minus", "-5", false}, WeightCase{"Point", "1.5", false},
                      WeightCase{"Empty", "", false}, WeightCase{"Blank", " ", false},
                      WeightCase{"InnerBlank", "1 2", false}, WeightCase{"LowerCaseState", "iiiii", false},
                      WeightCase{"ShortState", "III", false}, WeightCase{"MixedField", "12N", false},
                      WeightCase{"NulInside", "1\0" "2"s, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is two bytes, 'a' and 01h. The message must spell the second as the four characters
// \x01, so that a control byte can't reach a terminal or log as it is. The rest of the sentence is
// compared word for word.
TEST(WeightError, ShowsTheTextWithEveryByteVisible) {
  EXPECT_EQ(p05a::WeightError("a\x01"),
            "invalid weight 'a\\x01': give 1 to 5 digits, or IIIII (unstable), NNNNN (negative), SSSSS (above range)");
}

// Accepted cases stop after steps and leave the two defaults in place; refused ones pass {} for
// steps, which is then not looked at.
struct ScriptCase {
  const char* name;
  std::string text;
  WeightScript steps;  // expected when error is empty
  std::size_t errorLine = 0;
  // Null selects the accepting branch of the test, so a refused case must give some text here.
  const char* error = nullptr;  // part of the message
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class WeightScriptTable : public ::testing::TestWithParam<ScriptCase> {};

// Limits are tried on both sides: a hold of 2147483647 passes and 2147483648 fails, and 2050 hex
// digits make 1025 pairs, one above the 1024 allowed. In FaultSteps, "raw 0230303103" must give
// the same bytes as Framed("001"): 02h, the three digits, 03h. For wobble, stale and seed the
// number lands in the step's fourth field and the hold stays 0.
TEST_P(WeightScriptTable, ParsesOrNamesTheFirstBadLine) {
  const ScriptCase& c = GetParam();
  const auto result = p05a::ParseWeightScript(c.text);
  if (!c.error) {
    // ASSERT ends the test here, since std::get on the wrong alternative would throw below. The
    // get in the streamed message is evaluated only on failure, when the variant holds the error.
    ASSERT_TRUE(std::holds_alternative<WeightScript>(result)) << std::get<ScriptError>(result).message;
    EXPECT_EQ(std::get<WeightScript>(result), c.steps);
    return;
  }
  ASSERT_TRUE(std::holds_alternative<ScriptError>(result));
  // clang-format on
  const ScriptError& error = std::get<ScriptError>(result);
  EXPECT_EQ(error.line, c.errorLine);
  // Looks for a part of the message, so a case names the words that matter to it and leaves the
  // rest of the sentence free.
  EXPECT_NE(error.message.find(c.error), std::string::npos) << error.message;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, WeightScriptTable,
    ::testing::Values(
        ScriptCase{"Settling", "IIIII 300\n01230 200\n01234 0\n", {{"IIIII", 300}, {"01230", 200}, {"01234", 0}}},
        ScriptCase{"NoFinalLineEnd", "5 10", {{"5", 10}}},
        ScriptCase{"CommentsBlankLinesAndCrLf",
                   "# settle\r\n\r\n   \n  123\t 50  # first\r\nSSSSS 1\r\n",
                   {{"123", 50}, {"SSSSS", 1}}},
        ScriptCase{"LargestHold", "1 2147483647", {{"1", 2147483647}}},
        ScriptCase{"ByteOrderMarkFirst", "\xEF\xBB\xBF" "00123 100\r\n", {{"00123", 100}}},
        ScriptCase{"ByteOrderMarkLaterIsText", "1 1\n\xEF\xBB\xBF" "2 1\n", {}, 2, "invalid weight '\\xEF\\xBB\\xBF2'"},
        ScriptCase{"MissingHold", "123 100\n456\n", {}, 2, "expected WEIGHT MILLISECONDS"},
        ScriptCase{"ThreeWords", "123 100 7", {}, 1, "expected WEIGHT MILLISECONDS"},
        ScriptCase{"BadWeightAfterGoodLines", "# x\n1 1\n\nabc 100\n", {}, 4, "invalid weight 'abc'"},
        ScriptCase{"NegativeWeight", "-5 100", {}, 1, "invalid weight '-5'"},
        ScriptCase{"NegativeHold", "5 -100", {}, 1, "invalid duration '-100'"},
        ScriptCase{"FractionalHold", "5 1.5", {}, 1, "invalid duration '1.5'"},
        ScriptCase{"HoldTooLong", "5 2147483648", {}, 1, "invalid duration"},
        ScriptCase{"HexHold", "5 0x10", {}, 1, "invalid duration"},
        ScriptCase{"FirstBadLineWins", "x 1\ny 1\n", {}, 1, "'x'"},
        ScriptCase{"FaultSteps", "raw 0230303103 200\nSILENT 500\n00007 10\nHangup 1000 # pulled\nraw 41424302 0\n",
                   {{Framed("001"), 200, StepKind::Raw}, {"", 500, StepKind::Silent}, {"00007", 10},
                    {"", 1000, StepKind::Hangup}, {"ABC\x02", 0, StepKind::Raw}}},
        ScriptCase{"RawLowerCaseHexAndNul", "raw 02ff00 1", {{"\x02\xFF\0"s, 1, StepKind::Raw}}},
        ScriptCase{"RawOddDigits", "raw 023 10", {}, 1, "invalid bytes '023'"},
        ScriptCase{"RawNotHex", "00001 5\nraw 02GG 10", {}, 2, "invalid bytes '02GG'"},
        ScriptCase{"RawWithoutHold", "raw 02", {}, 1, "expected raw HEXBYTES MILLISECONDS"},
        ScriptCase{"RawTooLong", "raw " + std::string(2050, 'a') + " 1", {}, 1, "1 to 1024 pairs"},
        ScriptCase{"SilentBadHold", "silent soon", {}, 1, "invalid duration 'soon'"},
        ScriptCase{"HangupTwoHolds", "hangup 1 2", {}, 1, "expected hangup MILLISECONDS"},
        ScriptCase{"WeighingSteps",
                   "Place 01234 300\nflash 800 50\nREBOUND 100\nremove 200\nwobble 3\nstale 2\nseed 4294967295\n"
                   "place SSSSS 0\nwobble 0\n",
                   {{"01234", 300, StepKind::Place}, {"800", 50, StepKind::Flash}, {"", 100, StepKind::Rebound},
                    {"", 200, StepKind::Remove}, {"", 0, StepKind::Wobble, 3}, {"", 0, StepKind::Stale, 2},
                    {"", 0, StepKind::Seed, 4294967295u}, {"SSSSS", 0, StepKind::Place}, {"", 0, StepKind::Wobble, 0}}},
        ScriptCase{"PlaceWithoutHold", "place 100", {}, 1, "expected place WEIGHT MILLISECONDS, got 'place 100'"},
        ScriptCase{"PlaceBadWeight", "1 1\nplace 1.5 100", {}, 2, "invalid weight '1.5'"},
        ScriptCase{"PlaceBadHold", "place 100 soon", {}, 1, "invalid duration 'soon'"},
        ScriptCase{"FlashAState", "flash IIIII 100", {}, 1, "flash shows a stable reading: give 1 to 5 digits"},
        ScriptCase{"RemoveWithWeight", "remove 100 200", {}, 1, "expected remove MILLISECONDS"},
        ScriptCase{"ReboundNegativeHold", "rebound -5", {}, 1, "invalid duration '-5'"},
        ScriptCase{"WobbleTooFar", "wobble 100000", {}, 1, "invalid wobble '100000': give a whole number from 0 to 99999"},
        ScriptCase{"WobbleWithHold", "wobble 2 100", {}, 1, "expected wobble COUNT"},
        ScriptCase{"StaleNegative", "stale -1", {}, 1, "invalid stale '-1'"},
        ScriptCase{"StaleTooMany", "stale 1000001", {}, 1, "from 0 to 1000000"},
        ScriptCase{"SeedBeyond32Bits", "seed 4294967296", {}, 1, "invalid seed '4294967296'"},
        ScriptCase{"SeedMissing", "seed", {}, 1, "expected seed N"},
        ScriptCase{"OnlyComments", "# nothing\n\n", {}, 0, "holds no step"},
        ScriptCase{"Empty", "", {}, 0, "holds no step"}),
    [](const auto& info) { return std::string(info.param.name); });

// The last argument says whether a hangup is possible. With false, a well-formed hangup step
// becomes an error with its own reason.
TEST(WeightScript, AHangupIsRefusedWhereTheLineCannotBeHungUp) {
  const auto refused = p05a::ParseWeightScript("00001 10\n\nhangup 500\n", false);
  ASSERT_TRUE(std::holds_alternative<ScriptError>(refused));
  // clang-format on
  EXPECT_EQ(std::get<ScriptError>(refused).line, 3u);
  EXPECT_NE(std::get<ScriptError>(refused).message.find("a serial device cannot be hung up"), std::string::npos);
  // The flag must refuse nothing but hangups: silence and raw bytes remain valid steps.
  EXPECT_TRUE(std::holds_alternative<WeightScript>(p05a::ParseWeightScript("silent 5\nraw 02 5\n", false)));
  EXPECT_TRUE(std::holds_alternative<ScriptError>(p05a::ParseWeightLine("hangup 5", 1, false)));
}

// A single line takes the same steps as a script, but its weight stands alone and gets a hold of
// 0. The second argument is the line number to report, as one line can't know its own position.
TEST(WeightLine, TakesAWeightAloneOrAStep) {
  EXPECT_EQ(std::get<ScriptStep>(p05a::ParseWeightLine("raw 0203 0", 1)), (ScriptStep{"\x02\x03", 0, StepKind::Raw}));
  EXPECT_EQ(std::get<ScriptStep>(p05a::ParseWeightLine("silent 250", 1)), (ScriptStep{"", 250, StepKind::Silent}));
  EXPECT_EQ(std::get<ScriptStep>(p05a::ParseWeightLine("7", 1)), (ScriptStep{"7", 0, StepKind::Weight}));
  EXPECT_EQ(std::get<ScriptStep>(p05a::ParseWeightLine("place 7 300", 1)), (ScriptStep{"7", 300, StepKind::Place}));
  EXPECT_EQ(std::get<ScriptStep>(p05a::ParseWeightLine("wobble 2", 1)), (ScriptStep{"", 0, StepKind::Wobble, 2}));
  // The caller's 9 must come back in the error unchanged.
  const auto bad = p05a::ParseWeightLine("stale x", 9);
  ASSERT_TRUE(std::holds_alternative<ScriptError>(bad));
  EXPECT_EQ(std::get<ScriptError>(bad).line, 9u);
}

// There are three outcomes: a step, an error, or std::monostate for a line with nothing to do.
// Blank and comment lines give the last, so a caller can skip them without treating them as
// faults.
TEST(WeightLine, TrimsSkipsBlankAndCommentLinesAndNamesBadOnes) {
  EXPECT_EQ(std::get<ScriptStep>(p05a::ParseWeightLine("  123 \r", 1)).text, "123");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(p05a::ParseWeightLine("", 2)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(p05a::ParseWeightLine(" # later", 3)));
  // Two numbers are refused here, though in a script the same line would mean weight 12 held for
  // 34 ms.
  const auto bad = p05a::ParseWeightLine("12 34", 4);
  ASSERT_TRUE(std::holds_alternative<ScriptError>(bad));
  EXPECT_EQ(std::get<ScriptError>(bad).line, 4u);
}

// A line of megabytes is quoted by its first 40 bytes and its size, whichever word is wrong.
TEST(WeightScript, ALongBadLineIsQuotedShortWithItsSize) {
  const std::string zeros(40, '0');
  std::string controls;  // 36 bytes 01h as a message shows them
  // The 40-byte limit counts bytes before they are escaped. "1 1 " uses 4 of them, which leaves 36
  // control bytes at four characters apiece, so the quoted part is 4 + 36 * 4 = 148 characters.
  for (int i = 0; i < 36; ++i) controls += "\\x01";
  // The size in the message is that of the text quoted: a bad word gives its own length, as 999996
  // for the raw bytes, while a wrong number of words gives the whole line, 4 + 999996 = 1000000
  // bytes.
  const struct {
    std::string script;
    std::string quoted;
  } cases[] = {
      {std::string(1'000'000, '0') + " 100\n", "invalid weight '" + zeros + "'... (1000000 bytes)"},
      {"1 " + std::string(1'000'000, '9') + "\n", "invalid duration '" + std::string(40, '9') + "'... (1000000 bytes)"},
      {"raw " + std::string(999'996, 'A') + " 1\n", "invalid bytes '" + std::string(40, 'A') + "'... (999996 bytes)"},
      {"1 1 " + std::string(999'996, '\x01'), "got '1 1 " + controls + "'... (1000000 bytes)"},
      // At 40 bytes nothing is cut.
      {zeros + " 1", "invalid weight '" + zeros + "':"},
  };
  for (const auto& c : cases) {
    const auto result = p05a::ParseWeightScript(c.script);
    ASSERT_TRUE(std::holds_alternative<ScriptError>(result));
    const std::string& message = std::get<ScriptError>(result).message;
    EXPECT_NE(message.find(c.quoted), std::string::npos) << message;
    // A ceiling on the whole message, so that input of a megabyte can't come back through the
    // escapes or the explanation.
    EXPECT_LT(message.size(), 300u);
  }
}

// Standard input keeps the start of a long line: the rest is a comment, or the line is no step.
TEST(WeightLine, ALineCutShortIsAStepOnlyWhenTheCutWasAComment) {
  const std::string kept(4096, '0');
  // The fourth argument is the number of bytes dropped after the kept part. Kept and dropped add
  // up to 20000000, the size the message must report. The kept zeros are not judged as a weight,
  // because the line's end is unknown.
  const auto cut = p05a::ParseWeightLine(kept, 3, true, 20'000'000 - kept.size());
  ASSERT_TRUE(std::holds_alternative<ScriptError>(cut));
  EXPECT_EQ(std::get<ScriptError>(cut),
            (ScriptError{3, "expected a weight or a step, got '" + std::string(40, '0') + "'... (20000000 bytes)"}));
  // 5 digits and 91 + 4000 blanks fill the 4096 kept bytes. Trimming them would leave a good
  // weight, yet 4 unseen bytes follow, so the line must be refused.
  const auto padded = p05a::ParseWeightLine("00123" + std::string(4091, ' '), 4, true, 4);
  EXPECT_TRUE(std::holds_alternative<ScriptError>(padded)) << "what follows the blanks is unknown";
  // The '#' lies inside the kept part, so the 1000 dropped bytes can only continue the comment and
  // the weight before it stands.
  const auto commented = p05a::ParseWeightLine("00123 # " + std::string(4088, 'x'), 5, true, 1000);
  EXPECT_EQ(std::get<ScriptStep>(commented), (ScriptStep{"00123", 0, StepKind::Weight}));
}

}  // namespace
