// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Checks of p05a's option values, each a small function that says what is wrong in a message
// fit for the terminal. No Qt here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/serial_settings.h"

namespace p05a {

// The statuses p05a ends with; --help and the man page list them.
enum ExitStatus : int {
  kExitOk = 0,
  kExitTimeout = 1,     // read: the frames asked for did not arrive in time
  kExitUsage = 2,       // a bad option, weight or script; nothing was opened
  kExitCannotOpen = 3,  // the port is missing, not allowed, or in use
  kExitSettingRefused = 4,
  kExitPortLost = 5,     // the device went away while open
  kExitWriteFailed = 6,  // bytes not written within the output time-out
};

// --port: COM1 to COM17 (case-insensitive) through the port map, tcp://HOST:PORT (checked), or a
// device path (holds "/").
struct PortName {
  int comNumber = 0;   // 1..17, or 0 for a device path
  std::string device;  // the path when comNumber is 0
};

std::optional<PortName> ParsePortName(std::string_view text, std::string& error);
// The words of a settings table, "5, 6, 7 or 8", in the panel's order: for help texts and messages.
template <typename Names>
std::string Choices(const Names& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i].text;
  }
  return text;
}

// The line settings, with a message that lists the values taken.
std::optional<std::int32_t> CheckBaudRate(std::string_view text, std::string& error);
std::optional<DataBitsValue> CheckDataBits(std::string_view text, std::string& error);
std::optional<ParityValue> CheckParity(std::string_view text, std::string& error);
std::optional<StopBitsValue> CheckStopBits(std::string_view text, std::string& error);
// Whole positive numbers: an interval in milliseconds, a count of frames.
std::optional<std::int32_t> ParsePositive(std::string_view option, std::string_view text, std::string& error);
// Seconds with an optional fraction ("2", "0.5"), as milliseconds, 1 ms to 24 days.
std::optional<std::int32_t> ParseSeconds(std::string_view option, std::string_view text, std::string& error);

}  // namespace p05a
