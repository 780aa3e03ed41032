// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "core/serial_settings.h"

#include <algorithm>
#include <charconv>

#include "core/ascii.h"

namespace p05a {
namespace {

// Turns settings between words and values by scanning the header's name tables, and works out how
// long one character takes on the line. CharacterHalfBits counts in half bits so that 1.5 stop
// bits stay an integer, and CharacterNanoseconds divides that count by twice the baud rate.
template <typename Value, std::size_t N>
std::optional<Value> Parse(const std::array<SettingName<Value>, N>& names, std::string_view text) {
  for (const auto& name : names)
    if (SameIgnoringCase(name.text, text)) return name.value;
  return std::nullopt;
}

template <typename Value, std::size_t N>
std::string_view Text(const std::array<SettingName<Value>, N>& names, Value value) {
  for (const auto& name : names)
    if (name.value == value) return name.text;
  // A value outside the table gives an empty view.
  return {};
}

}  // namespace

std::optional<std::int32_t> ParseBaudRate(std::string_view text) {
  // from_chars takes a leading minus, so only digits are let through; signs, blanks and empty text
  // give nullopt.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects zero and numbers past 32 bits; "0009600" still reads as 9600.
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

int CharacterHalfBits(const SerialSettings& settings) {
  // Relies on the enumerators running from db5BITS upwards without a gap.
  const int data = 5 + static_cast<int>(settings.dataBits);
  const int parity = settings.parity == ParityValue::ptNONE ? 0 : 1;
  const int stopHalves = settings.stopBits == StopBitsValue::sb1BITS       ? 2
                         : settings.stopBits == StopBitsValue::sb1HALFBITS ? 3
                                                                           : 4;
  // The defaults, 8 data bits, even parity and 2 stop bits, give 2 * (1 + 8 + 1) + 4 = 24.
  return 2 * (1 + data + parity) + stopHalves;
}

std::int64_t CharacterNanoseconds(const SerialSettings& settings) {
  if (settings.baudRate <= 0) return 0;
  // Half bits over twice the rate; rounded to the nearest nanosecond.
  const std::int64_t numerator = std::int64_t{CharacterHalfBits(settings)} * 1'000'000'000;
  const std::int64_t denominator = std::int64_t{2} * settings.baudRate;
  // Adding half the denominator rounds: 20 half bits at 9600 baud give 1041667.
  return (numerator + denominator / 2) / denominator;
}

std::optional<DataBitsValue> ParseDataBits(std::string_view text) { return Parse(kDataBitsNames, text); }
std::optional<ParityValue> ParseParity(std::string_view text) { return Parse(kParityNames, text); }
std::optional<StopBitsValue> ParseStopBits(std::string_view text) { return Parse(kStopBitsNames, text); }
std::string_view DataBitsText(DataBitsValue value) { return Text(kDataBitsNames, value); }
std::string_view ParityText(ParityValue value) { return Text(kParityNames, value); }
std::string_view StopBitsText(StopBitsValue value) { return Text(kStopBitsNames, value); }

}  // namespace p05a
