// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The contract between CommPortDriver and a line. The driver keeps the settings, the polling,
// the deferral of arriving bytes during a send and the one report of a loss; a backend only
// opens, applies, reads and writes. The driver is handed its backends by a factory that looks
// at the resolved port name, so tests hand it a fake and other kinds of line fit behind it.
//
// Arrival: every backend raises onReadyRead on the owner's thread when bytes that it had not
// announced yet can be read. The driver's immediate delivery has no other source (it runs no
// timer then), so a backend that cannot tell of arriving bytes does not meet this contract.
// The Linux backend has it from QSerialPort's own notifier; the Win32 backend reads on a thread
// of its own (overlapped ReadFile) into a buffer of at most 2048 bytes and posts the notice to
// the owner's thread. onReadyRead may come from inside Write (QSerialPort serves its notifiers
// while it waits there): the driver delivers nothing until Write has returned.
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
  // DTR raised, parity generated on output only), and empties both buffers, so nothing that
  // arrived before the open is ever read. A pseudo-terminal gets the baud rate alone: it has no
  // framing or modem lines to set.
  virtual PortFailure Open(const QString& device, const SerialSettings& settings) = 0;
  // Idempotent; after it nothing is raised and nothing can be read.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual bool PseudoTerminal() const = 0;
  // The system's words for the last failure, for messages that name a reason.
  virtual QString FailureText() const = 0;

  // Both return at once. What arrived before a loss stays readable until Close.
  virtual qint64 BytesAvailable() = 0;
  virtual qint64 Read(char* buffer, qint64 maxSize) = 0;
  // True when every byte went out. False when timeoutMs pass without progress (the unsent rest
  // is discarded, so a late half frame never reaches the peer) or when the device goes away.
  virtual bool Write(std::string_view bytes, int timeoutMs) = 0;
  // The device went away while open; the backend stops raising errors until closed.
  virtual bool Lost() const = 0;

  // Raised on the owner's thread. onLost is raised once per loss and never from inside Write:
  // Write returns false and Lost() tells why.
  std::function<void()> onReadyRead;
  std::function<void()> onLost;
};

// Makes the backend for a resolved port name; the driver calls it at every Connect.
using BackendFactory = std::function<std::unique_ptr<SerialBackend>(const QString& device)>;

// The serial backend of the platform the program was built for.
std::unique_ptr<SerialBackend> MakeSerialBackend();
// The driver's default factory: the operating system's serial backend for a device path or
// \\.\COM<n>.
std::unique_ptr<SerialBackend> MakeBackendFor(const QString& device);

}  // namespace p05a
