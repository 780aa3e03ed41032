// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// When a read ends: fields fed in order, the index of the record that meets the condition.
#include "cli/read_condition.h"
#include "tests/support/frame_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using p05a::test::Framed;

namespace {

using p05a::FrameRecord;
using p05a::RecordKind;

// Puts STX and ETX round the field and always marks the record Frame. The length is not checked,
// so a case must pass the five characters itself; a record of another kind is built by hand, as
// kOdd and kNoise are.
FrameRecord Frame(const std::string& field) { return {RecordKind::Frame, "\x02" + field + "\x03"}; }

struct ConditionCase {
  const char* name;
  // For count and stable 0 means not asked for, as an empty optional does for until.
  std::int32_t count;
  std::optional<std::string> until;
  std::int32_t stable;
  std::vector<FrameRecord> records;
  int metAt;  // index of the record that ends the read, or -1
};

// gtest finds this by argument-dependent lookup and shows the case's name in its messages instead
// of a dump of the struct's bytes.
void PrintTo(const ConditionCase& c, std::ostream* os) { *os << c.name; }

class ConditionTable : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(ConditionTable, EndsAtTheRightRecord) {
  const ConditionCase& c = GetParam();
  p05a::ReadCondition condition(c.count, c.until, c.stable);
  int metAt = -1;
  // Feeding stops at the first record for which Take returns true, so metAt is the earliest index
  // that ends the read and later records are never taken.
  for (std::size_t i = 0; i < c.records.size() && metAt < 0; ++i)
    if (condition.Take(c.records[i])) metAt = static_cast<int>(i);
  EXPECT_EQ(metAt, c.metAt);
}

const FrameRecord kOdd{RecordKind::OddFrame, Framed("123")};
const FrameRecord kNoise{RecordKind::Outside, "\r\n"};

// In CountOnlyWeights the negative field, the odd frame, the lower-case field and the noise add
// nothing: 00100 at index 3 is the first weight and the state IIIII at index 5 the second. A state
// counts as a weight there, yet it breaks a stable run, while -0012 leaves the run standing. In
// StableRun the change to 00200 starts again at one, so the third equal weight is at index 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionTable,
    ::testing::Values(
        ConditionCase{"CountOnlyWeights",
                      2,
                      {},
                      0,
                      {Frame("-0012"), kOdd, Frame("iiiii"), Frame("00100"), kNoise, Frame("IIIII")},
                      5},
        ConditionCase{"UntilExactField", 0, "01234", 0, {Frame("IIIII"), Frame("01230"), Frame("01234")}, 2},
        ConditionCase{"UntilState", 0, "SSSSS", 0, {Frame("00001"), Frame("SSSSS")}, 1},
        ConditionCase{"UntilNeverMet", 0, "01234", 0, {Frame("1234 "), Frame("01235")}, -1},
        ConditionCase{
            "StableRun", 0, {}, 3, {Frame("00100"), Frame("00100"), Frame("00200"), Frame("00200"), Frame("00200")}, 4},
        ConditionCase{
            "StateBreaksTheRun", 0, {}, 2, {Frame("00100"), Frame("IIIII"), Frame("00100"), Frame("00100")}, 3},
        ConditionCase{"StatesNeverMakeARun", 0, {}, 2, {Frame("IIIII"), Frame("IIIII"), Frame("IIIII")}, -1},
        ConditionCase{"NoiseNeitherCountsNorBreaks", 0, {}, 2, {Frame("00100"), Frame("-0012"), Frame("00100")}, 2},
        ConditionCase{"FirstConditionMetWins", 10, "00007", 0, {Frame("00001"), Frame("00007")}, 1},
        ConditionCase{"NothingAskedNeverEndsEarly", 0, {}, 0, {Frame("00001"), Frame("00001")}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadCondition, AtTheTimeoutOnlyAnUnaskedReadWithAFrameIsDone) {
  p05a::ReadCondition none(0, {}, 0);
  EXPECT_FALSE(none.DoneAtTimeout());
  EXPECT_EQ(none.Missing(), "no frame arrived");
  // Five characters that are no weight still make a frame, and that is enough when nothing was
  // asked.
  none.Take(Frame("-0012"));
  EXPECT_TRUE(none.DoneAtTimeout());

  p05a::ReadCondition counted(3, {}, 0);
  counted.Take(Frame("00001"));
  // A frame without a weight leaves the count at 1, which the message below shows.
  counted.Take(Frame("xxxxx"));
  EXPECT_FALSE(counted.DoneAtTimeout());
  EXPECT_EQ(counted.Missing(), "1 of 3 weights arrived");
  EXPECT_EQ(p05a::ReadCondition(0, "00123", 0).Missing(), "no frame with the weight 00123 arrived");
  EXPECT_EQ(p05a::ReadCondition(0, {}, 4).Missing(), "no 4 equal weights in a row arrived");
}

}  // namespace
