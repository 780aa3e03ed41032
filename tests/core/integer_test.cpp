// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "core/integer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace std::string_literals;

namespace {

// Checks the conversion of text to a 32-bit integer through its two entry points, which must agree
// on what is a number. One table feeds both: TryStrToInt answers with an optional, and StrToInt
// gives the same value or throws ConvertError with the text quoted. The cases allow leading
// spaces, then one sign, then decimal digits or hex digits after $, 0x or x. Values outside the
// signed range are rejected, also in hex, where they might otherwise wrap to negative numbers.
struct IntegerCase {
  const char* name;
  // A std::string, not a C string, so that a case can hold byte 0: "12\0"s has three bytes and
  // must be rejected, not read as 12.
  std::string text;
  std::optional<std::int32_t> value;  // nullopt: rejected
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }

class IntegerTable : public ::testing::TestWithParam<IntegerCase> {};

// The optional is compared whole, so a rejected case fails if a value comes back, and an accepted
// one fails if none does.
TEST_P(IntegerTable, ConvertsOrRejects) {
  const IntegerCase& c = GetParam();
  EXPECT_EQ(p05a::TryStrToInt(c.text), c.value);
  if (c.value) {
    EXPECT_EQ(p05a::StrToInt(c.text), *c.value);
  } else {
    // ADD_FAILURE is reached only if StrToInt returns. It records the failure without throwing, so
    // the handler below does not see it.
    try {
      p05a::StrToInt(c.text);
      ADD_FAILURE() << "no ConvertError";
    } catch (const p05a::ConvertError& e) {
      // what() is a C string: a text holding byte 0 ends there, as it would in any message box.
      EXPECT_STREQ(e.what(), ("'" + c.text + "' is not a valid integer value").c_str());
    }
  }
}

// Makes rejected rows readable and converts to an empty optional. The lowest value is written
// -2147483647 - 1 in the table, because 2147483648 doesn't fit a 32-bit int literal before the
// minus applies.
constexpr std::nullopt_t Rejected = std::nullopt;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerTable,
    ::testing::Values(
        IntegerCase{"Zero", "0", 0}, IntegerCase{"Decimal", "9600", 9600}, IntegerCase{"PlusSign", "+12", 12},
        IntegerCase{"MinusSign", "-1", -1}, IntegerCase{"MinusZero", "-0", 0},
        IntegerCase{"LeadingZeros", "0000000000000000000017", 17},
        IntegerCase{"LeadingSpaces", " 12", 12}, IntegerCase{"LeadingSpacesThenSign", "   -12", -12},
        IntegerCase{"Max", "2147483647", 2147483647}, IntegerCase{"Min", "-2147483648", -2147483647 - 1},
        IntegerCase{"DollarHex", "$7FFFFFFF", 2147483647}, IntegerCase{"ZeroXHex", "0x10", 16},
        IntegerCase{"UpperZeroXMixedDigits", "0XaF", 175}, IntegerCase{"NegativeDollarHex", "-$10", -16},
        IntegerCase{"PlusZeroXHex", "+0x7fffffff", 2147483647},
        IntegerCase{"NegativeHexMin", "-$80000000", -2147483647 - 1},
        IntegerCase{"OverflowByOne", "2147483648", Rejected}, IntegerCase{"UnderflowByOne", "-2147483649", Rejected},
        IntegerCase{"HexAboveMaxIsNotWrapped", "$80000000", Rejected},
        IntegerCase{"HexAllOnesIsNotMinusOne", "0xFFFFFFFF", Rejected},
        IntegerCase{"HugeDecimal", "99999999999999999999999", Rejected}, IntegerCase{"Empty", "", Rejected},
        IntegerCase{"OnlySpaces", "   ", Rejected}, IntegerCase{"TrailingSpace", "12 ", Rejected},
        IntegerCase{"LeadingTab", "\t12", Rejected}, IntegerCase{"Letters", "abc", Rejected},
        IntegerCase{"Fraction", "9600.5", Rejected}, IntegerCase{"Exponent", "1e3", Rejected},
        IntegerCase{"Thousands", "1,000", Rejected}, IntegerCase{"OnlySign", "-", Rejected},
        IntegerCase{"OnlyPlus", "+", Rejected}, IntegerCase{"SignTwice", "--1", Rejected},
        IntegerCase{"SpaceAfterSign", "- 1", Rejected}, IntegerCase{"OnlyDollar", "$", Rejected},
        IntegerCase{"OnlyZeroX", "0x", Rejected}, IntegerCase{"SignAfterPrefix", "$-1", Rejected},
        IntegerCase{"NonHexDigit", "$1G", Rejected}, IntegerCase{"HexDigitInDecimal", "1A", Rejected},
        IntegerCase{"XHex", "x10", 16},
        IntegerCase{"UpperXHex", "XfF", 255}, IntegerCase{"NegativeXHex", "-x10", -16},
        IntegerCase{"PlusXHexMax", "+x7FFFFFFF", 2147483647}, IntegerCase{"XHexAboveMax", "x80000000", Rejected},
        IntegerCase{"OnlyX", "x", Rejected}, IntegerCase{"OnlySignAndX", "-x", Rejected},
        IntegerCase{"XTwice", "xx1", Rejected}, IntegerCase{"ZeroXX", "0xx1", Rejected},
        IntegerCase{"DollarX", "$x1", Rejected}, IntegerCase{"TrailingNul", "12\0"s, Rejected},
        IntegerCase{"NulInside", "1\0"
                                 "2"s,
                    Rejected}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(StrToInt, ErrorReachesAGenericHandlerWithItsOwnText) {
  // The application's default error box catches std::exception and shows what() as it stands.
  try {
    // The leading 4800 must not be taken as a partial result: text after the digits rejects the
    // whole.
    p05a::StrToInt("4800 baud");
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    // Caught by reference to the base class, so what() is reached through the virtual call; a copy
    // by value would lose the message.
    EXPECT_STREQ(e.what(), "'4800 baud' is not a valid integer value");
  }
}

}  // namespace
