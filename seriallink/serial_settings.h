// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The five choices of the settings panel as one value: what the panel produces, what the
// connect action hands to the driver, and what the driver keeps in force. No Qt here.
#include <cstdint>

namespace p05a {

enum class DataBitsValue { db5BITS, db6BITS, db7BITS, db8BITS };
enum class ParityValue { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
enum class StopBitsValue { sb1BITS, sb1HALFBITS, sb2BITS };

// Port items 1..17 are COM1..COM17; item 0 keeps the current device.
inline constexpr int LastPort = 17;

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

}  // namespace p05a
