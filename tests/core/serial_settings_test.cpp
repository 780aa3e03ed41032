// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// Every setting's text goes back to the same value, in any case; nothing else is taken.
#include <gtest/gtest.h>

#include "core/serial_settings.h"

namespace p05a {
namespace {

// Checks one table in both directions. A parse that finds nothing also fails the second check,
// since an empty result never equals a value.
template <typename Names, typename Parse, typename Text>
void ExpectRoundTrips(const Names& names, Parse parse, Text text) {
  for (const auto& name : names) {
    EXPECT_EQ(text(name.value), name.text);
    EXPECT_EQ(parse(name.text), name.value) << name.text;
    std::string upper(name.text);
    // Only a to z move, so "even" becomes "EVEN" while digits and points stay as they are,
    // whatever the locale.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_EQ(parse(upper), name.value) << upper;
  }
}

TEST(SerialSettingsText, EveryValueRoundTripsInAnyCase) {
  ExpectRoundTrips(kDataBitsNames, ParseDataBits, DataBitsText);
  ExpectRoundTrips(kParityNames, ParseParity, ParityText);
  ExpectRoundTrips(kStopBitsNames, ParseStopBits, StopBitsText);
}

TEST(SerialSettingsText, RefusesWhatIsNotASettingWord) {
  // 4 and 9 lie just outside the sizes 5 to 8. A space on either side is not trimmed, and an
  // enumerator's own name is no setting text.
  for (const char* text : {"", "4", "9", " 8", "8 ", "db8BITS"}) EXPECT_FALSE(ParseDataBits(text)) << text;
  for (const char* text : {"", "e", "evenx", "ptEVEN", "no"}) EXPECT_FALSE(ParseParity(text)) << text;
  for (const char* text : {"", "0", "1,5", "1.50", "3"}) EXPECT_FALSE(ParseStopBits(text)) << text;
}

TEST(SerialSettingsText, BaudRatesAreWholePositiveNumbersThatFit) {
  EXPECT_EQ(ParseBaudRate("4800"), 4800);
  // The largest 32-bit signed value. One more, 2147483648, is in the refused list below, so it
  // must not wrap to a negative rate.
  EXPECT_EQ(ParseBaudRate("2147483647"), 2147483647);
  for (const char* text : {"", "0", "-4800", "+4800", "0x10", "4800 ", "2147483648", "48k"})
    EXPECT_FALSE(ParseBaudRate(text)) << text;
}

TEST(CharacterTime, CountsStartDataParityAndStopBitsAtTheRate) {
  struct Case {
    SerialSettings settings;
    // Counting in halves keeps one and a half stop bits whole: 1 start, 7 data, 1 parity and 1.5
    // stop bits are 10.5 bits, or 21 halves.
    int halfBits;
    std::int64_t nanoseconds;
  };
  // The time is halfBits * 1e9 / (2 * baudRate). 20 halves at 9600 give 1041666.67, expected as
  // 1041667, so the fraction must not be cut off.
  const Case cases[] = {
      {{4800, 1, DataBitsValue::db8BITS, ParityValue::ptEVEN, StopBitsValue::sb2BITS}, 24, 2'500'000},
      {{9600, 1, DataBitsValue::db8BITS, ParityValue::ptNONE, StopBitsValue::sb1BITS}, 20, 1'041'667},
      {{1200, 1, DataBitsValue::db7BITS, ParityValue::ptODD, StopBitsValue::sb1HALFBITS}, 21, 8'750'000},
      {{300, 1, DataBitsValue::db5BITS, ParityValue::ptSPACE, StopBitsValue::sb1BITS}, 16, 26'666'667},
      {{115200, 1, DataBitsValue::db6BITS, ParityValue::ptMARK, StopBitsValue::sb2BITS}, 20, 86'806},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharacterHalfBits(c.settings), c.halfBits) << c.settings.baudRate;
    EXPECT_EQ(CharacterNanoseconds(c.settings), c.nanoseconds) << c.settings.baudRate;
  }
  // A seven-byte frame at 4800 8E2 takes 17.5 ms on the line.
  EXPECT_EQ(7 * CharacterNanoseconds(SerialSettings{}), 17'500'000);
}

}  // namespace
}  // namespace p05a
