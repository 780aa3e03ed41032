// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using p05a::DataBitsValue;
using p05a::ParityValue;
using p05a::StopBitsValue;

namespace {

// One row: an option's text, and what it must give (a printable value), or the error's start.
struct OptionCase {
  // Becomes the last part of the test's name, as in Cases/OptionTable.AcceptsOrExplains/Com1, so
  // it must be unique in the table and hold only letters, digits and underscores.
  const char* name;
  std::function<std::string(std::string_view, std::string&)> parse;  // "" on refusal
  std::string text;
  // Also selects the checks: an empty value marks the row as a refusal, so a row that should be
  // accepted must never leave it empty.
  std::string value;  // expected value, or empty when refused
  // Searched for anywhere in the message, and only in refused rows; accepted rows leave it empty
  // and their error text is not looked at.
  std::string error;  // part of the message when refused
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the struct's raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

// Wraps parsers with different result types into one signature, so that a single table and a
// single test body can serve them all. The parser is captured by copy, so the returned function
// does not depend on the argument's lifetime.
template <typename Parse>
std::function<std::string(std::string_view, std::string&)> Shown(Parse parse) {
  return [parse](std::string_view text, std::string& error) -> std::string {
    const auto value = parse(text, error);
    // A refusal turns into the empty string. That cannot be mistaken for a result, since both
    // branches below give at least one character.
    if (!value) return {};
    // The branch must be chosen at compile time because a PortName cannot be cast to long long.
    // The decay strips the const and the reference that dereferencing value brings.
    if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, p05a::PortName>)
      return value->comNumber > 0 ? "COM" + std::to_string(value->comNumber) : "path " + value->device;
    else return std::to_string(static_cast<long long>(*value));
  };
}

const auto kPort = Shown(p05a::ParsePortName);
const auto kBaud = Shown(p05a::CheckBaudRate);
const auto kData = Shown(p05a::CheckDataBits);
const auto kParity = Shown(p05a::CheckParity);
const auto kStop = Shown(p05a::CheckStopBits);
const auto kEvery = Shown([](std::string_view t, std::string& e) { return p05a::ParsePositive("--every", t, e); });
// The result is in milliseconds: "0.25" gives 250, and "1.0009" gives 1000 because what lies
// beyond whole milliseconds is cut off.
const auto kTimeout = Shown([](std::string_view t, std::string& e) { return p05a::ParseSeconds("--timeout", t, e); });

// Makes the same cast as Shown, so a row names the enumerator it expects and holds whatever number
// stands behind it.
std::string Num(auto value) { return std::to_string(static_cast<long long>(value)); }

class OptionTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, AcceptsOrExplains) {
  const OptionCase& c = GetParam();
  std::string error;
  // Checks both kinds of row: a refused one expects "", so a parser that wrongly accepts its text
  // fails here.
  EXPECT_EQ(c.parse(c.text, error), c.value);
  if (c.value.empty()) {
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // The text must appear in single quotes, exactly as typed. For "COM18" the message has to
    // contain 'COM18', so a refusal that leaves error empty fails here too.
    EXPECT_NE(error.find("'" + c.text + "'"), std::string::npos) << "the message names the text: " << error;
  }
}

// Rows sit on both sides of the limits: COM17 is accepted while COM0 and COM18 are refused, and
// the baud rate 2147483648 is one more than a signed 32-bit integer holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionTable,
    ::testing::Values(
        OptionCase{"Com1", kPort, "COM1", "COM1", ""}, OptionCase{"LowerCaseCom", kPort, "com17", "COM17", ""},
        OptionCase{"DevicePath", kPort, "/dev/ttyUSB0", "path /dev/ttyUSB0", ""},
        OptionCase{"RelativePath", kPort, "./pty-a", "path ./pty-a", ""},
        OptionCase{"Com0", kPort, "COM0", "", "give COM1 to COM17"},
        OptionCase{"Com18", kPort, "COM18", "", "give COM1 to COM17"},
        OptionCase{"BareName", kPort, "ttyS0", "", "device path"},
        OptionCase{"TcpUpperCase", kPort, "TCP://host:1", "path TCP://host:1", ""},
        OptionCase{"Rfc2217", kPort, "rfc2217://[::1]:2217", "path rfc2217://[::1]:2217", ""},
        OptionCase{"Rfc2217NoPort", kPort, "rfc2217://host", "",
                   "'rfc2217://host' names no port: write rfc2217://HOST:PORT"},
        OptionCase{"UnknownScheme", kPort, "udp://10.0.0.5:4001", "",
                   "no line is known for udp://; the schemes are tcp://, rfc2217://"},
        OptionCase{"UnknownSchemeWithPath", kPort, "file:///dev/ttyS0", "", "no line is known for file://"},
        OptionCase{"PathWithSchemeLaterOn", kPort, "./a://b", "path ./a://b", ""},
        OptionCase{"Baud", kBaud, "9600", "9600", ""}, OptionCase{"OddBaud", kBaud, "115200", "115200", ""},
        OptionCase{"BaudZero", kBaud, "0", "", "invalid baud rate"},
        OptionCase{"BaudHex", kBaud, "0x10", "", "invalid baud rate"},
        OptionCase{"BaudNegative", kBaud, "-4800", "", "invalid baud rate"},
        OptionCase{"BaudTooLarge", kBaud, "2147483648", "", "invalid baud rate"},
        OptionCase{"DataBits5", kData, "5", Num(DataBitsValue::db5BITS), ""},
        OptionCase{"DataBits8", kData, "8", Num(DataBitsValue::db8BITS), ""},
        OptionCase{"DataBits9", kData, "9", "", "give 5, 6, 7 or 8"},
        OptionCase{"ParityEven", kParity, "even", Num(ParityValue::ptEVEN), ""},
        OptionCase{"ParityUpperCase", kParity, "NONE", Num(ParityValue::ptNONE), ""},
        OptionCase{"ParitySpace", kParity, "space", Num(ParityValue::ptSPACE), ""},
        OptionCase{"ParityShort", kParity, "e", "", "give even, mark, odd, none or space"},
        OptionCase{"StopOne", kStop, "1", Num(StopBitsValue::sb1BITS), ""},
        OptionCase{"StopOneAndHalf", kStop, "1.5", Num(StopBitsValue::sb1HALFBITS), ""},
        OptionCase{"StopTwo", kStop, "2", Num(StopBitsValue::sb2BITS), ""},
        OptionCase{"StopThree", kStop, "3", "", "give 1, 1.5 or 2"}, OptionCase{"Every", kEvery, "100", "100", ""},
        OptionCase{"EveryZero", kEvery, "0", "", "invalid --every"},
        OptionCase{"EveryFraction", kEvery, "1.5", "", "invalid --every"},
        OptionCase{"TimeoutSeconds", kTimeout, "2", "2000", ""},
        OptionCase{"TimeoutFraction", kTimeout, "0.25", "250", ""},
        OptionCase{"TimeoutBeyondMilliseconds", kTimeout, "1.0009", "1000", ""},
        OptionCase{"TimeoutZero", kTimeout, "0", "", "invalid --timeout"},
        OptionCase{"TimeoutNegative", kTimeout, "-1", "", "invalid --timeout"},
        OptionCase{"TimeoutWords", kTimeout, "2s", "", "invalid --timeout"},
        OptionCase{"TimeoutHuge", kTimeout, "99999999", "", "invalid --timeout"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
