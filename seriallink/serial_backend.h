// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The one place that knows the operating system's serial interface. CommPortDriver owns one
// backend and keeps the settings, the polling and the reporting; a backend only opens, applies,
// reads and writes.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <string_view>

#include "core/serial_settings.h"

namespace p05a {

class SerialBackend {
 public:
  virtual ~SerialBackend() = default;

  // Opens device for reading and writing, exclusively, applies every setting (no flow control,
  // DTR raised, parity generated on output only), and empties both buffers. A pseudo-terminal
  // gets the baud rate alone: it has no framing or modem lines to set.
  virtual PortFailure Open(const QString& device, const SerialSettings& settings) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool PseudoTerminal() const = 0;
  // The system's words for the last failure, for messages that name a reason.
  virtual QString FailureText() const = 0;

  // Both return at once.
  virtual qint64 BytesAvailable() = 0;
  virtual qint64 Read(char* buffer, qint64 maxSize) = 0;
  // True when every byte went out. False when timeoutMs pass without progress (the unsent rest
  // is discarded, so a late half frame never reaches the peer) or when the device goes away.
  virtual bool Write(std::string_view bytes, int timeoutMs) = 0;
  // The device went away while open; the backend stops raising errors until closed.
  virtual bool Lost() const = 0;

  // Raised on the owner's thread. onReadyRead only where the platform tells of arriving bytes.
  // onLost is never raised from inside Write: Write returns false and Lost() tells why.
  std::function<void()> onReadyRead;
  std::function<void()> onLost;
};

// The backend of the platform the program was built for.
std::unique_ptr<SerialBackend> MakeSerialBackend();

}  // namespace p05a
