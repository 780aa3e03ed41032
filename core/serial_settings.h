// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The five choices of the settings panel as one value: what the panel produces, what the
// connect action hands to the driver, and what the driver keeps in force; and each setting as
// text, spelled here for every program. No Qt here.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace p05a {

enum class DataBitsValue { db5BITS, db6BITS, db7BITS, db8BITS };
enum class ParityValue { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
enum class StopBitsValue { sb1BITS, sb1HALFBITS, sb2BITS };

// Port items 1..17 are COM1..COM17; item 0 keeps the current device.
inline constexpr int kLastPort = 17;

struct SerialSettings {
  std::int32_t baudRate = 4800;
  int port = 1;
  DataBitsValue dataBits = DataBitsValue::db8BITS;
  ParityValue parity = ParityValue::ptEVEN;
  StopBitsValue stopBits = StopBitsValue::sb2BITS;

  friend bool operator==(const SerialSettings&, const SerialSettings&) = default;
};

// Why a port could not be opened, or why it closed by itself.
enum class PortFailure {
  None,
  Open,     // missing device, no permission, not a serial device
  Busy,     // held by another program
  Setting,  // the device refused one of the settings
  Lost,     // the device went away while open
};

// Each value with the word people write and read ("8", "even", "1.5") and the panel's item
// name for it, in the panel's order.
template <typename Value>
struct SettingName {
  Value value;
  std::string_view text;
  std::string_view item;
};

inline constexpr std::array<SettingName<DataBitsValue>, 4> kDataBitsNames{{
    {DataBitsValue::db5BITS, "5", "db5BITS"},
    {DataBitsValue::db6BITS, "6", "db6BITS"},
    {DataBitsValue::db7BITS, "7", "db7BITS"},
    {DataBitsValue::db8BITS, "8", "db8BITS"},
}};
inline constexpr std::array<SettingName<ParityValue>, 5> kParityNames{{
    {ParityValue::ptEVEN, "even", "ptEVEN"},
    {ParityValue::ptMARK, "mark", "ptMARK"},
    {ParityValue::ptODD, "odd", "ptODD"},
    {ParityValue::ptNONE, "none", "ptNONE"},
    {ParityValue::ptSPACE, "space", "ptSPACE"},
}};
inline constexpr std::array<SettingName<StopBitsValue>, 3> kStopBitsNames{{
    {StopBitsValue::sb1BITS, "1", "sb1BITS"},
    {StopBitsValue::sb1HALFBITS, "1.5", "sbHALFBITS"},
    {StopBitsValue::sb2BITS, "2", "sb2BITS"},
}};

// What one character costs on the line: a start bit, the data bits, a parity bit unless there is
// none, and the stop bits; in half bits, since there are 1.5 stop bits.
int CharacterHalfBits(const SerialSettings& settings);
// The time one character takes at the settings' baud rate, in nanoseconds.
std::int64_t CharacterNanoseconds(const SerialSettings& settings);

// Parse takes the word in any case; Text gives it back.
std::optional<std::int32_t> ParseBaudRate(std::string_view text);
std::optional<DataBitsValue> ParseDataBits(std::string_view text);
std::optional<ParityValue> ParseParity(std::string_view text);
std::optional<StopBitsValue> ParseStopBits(std::string_view text);
std::string_view DataBitsText(DataBitsValue value);
std::string_view ParityText(ParityValue value);
std::string_view StopBitsText(StopBitsValue value);

}  // namespace p05a
