// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The serial port component of both windows and of the command-line tool. It keeps the
// settings in force, opens the device through a backend that its factory makes for the resolved
// name (serial_backend.h), and hands received bytes to OnReceiveData: from a 50 ms poll on the
// UI thread (the windows), or as soon as they arrive.
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/serial_settings.h"
#include "seriallink/port_map.h"
#include "seriallink/serial_backend.h"

namespace p05a {

class CommPortDriver;
using TReceiveDataEvent = std::function<void(CommPortDriver* sender, const char* DataPtr, std::uint32_t DataSize)>;

class CommPortDriver : public QObject {
  Q_OBJECT
 public:
  using Failure = PortFailure;

  static constexpr int PollingDelay = 50;
  static constexpr int OutputTimeout = 500;
  static constexpr int InBufSize = 2048;

  // The factory is called at every Connect with the resolved name; by default MakeBackendFor.
  explicit CommPortDriver(DeviceResolver resolver, QObject* parent = nullptr);
  CommPortDriver(DeviceResolver resolver, BackendFactory factory, QObject* parent = nullptr);
  ~CommPortDriver() override;

  // Kept for the next Connect; refused (false) while open. Port 0 keeps the current COM number.
  bool setSettings(const SerialSettings& settings);
  const SerialSettings& Settings() const { return settings_; }
  // The COM number the device comes from: 1..17.
  int PortNumber() const { return portNumber_; }
  // The device of the open port, or of the last Connect attempt.
  const QString& DeviceName() const { return device_; }
  // The open device is a pseudo-terminal, so only the baud rate was applied.
  bool PseudoTerminal() const;
  // The open line took the settings as a record only: a pseudo-terminal (the baud rate aside),
  // a network line.
  bool FramingNotApplied() const;
  // Where the open line can be reached, where that is not its name (serial_backend.h).
  QString LineName() const;
  // The open line waits for someone to take it up (serial_backend.h); PeerArrived once someone does.
  bool AwaitingPeer() const { return backend_ && backend_->AwaitingPeer(); }
  // Drops the open line and brings it back after milliseconds; false where the line has no
  // such thing (serial_backend.h).
  bool Hangup(int milliseconds);

  bool Connect();
  // Connect without a wait in place: where the line's open waits for the far end (an RFC 2217
  // handshake) it waits in the event loop, Connecting() meanwhile, and ConnectFinished comes once
  // it has ended. False when it failed at once; true when open at once (Connected()) or going on.
  bool BeginConnect();
  bool Connecting() const;
  void Disconnect();
  bool Connected() const;
  // Blocks until every byte is written; false when closed, or after the output time-out
  // without progress (unsent bytes are dropped).
  bool SendString(std::string_view bytes);
  // How many bytes of the last SendString the line took (serial_backend.h: WriteCounted).
  qint64 LastSendTaken() const { return lastSendTaken_; }

  // Someone is on the open line to take what is written (serial_backend.h); false when closed.
  bool PeerPresent() const;
  // Bytes written but not yet on the line (serial_backend.h); 0 when closed.
  qint64 BytesNotYetSent() const;
  // Bytes on the line that its far end has not taken and a close would lose, -1 when the line
  // cannot tell (serial_backend.h); 0 when closed.
  qint64 BytesNotYetTaken();

  void setOutputTimeout(int milliseconds) { outputTimeout_ = milliseconds; }
  int outputTimeout() const { return outputTimeout_; }
  // For the next Connect: a listening line drops a client silent this long (0: never).
  void setIdleTimeout(int milliseconds) { idleTimeout_ = milliseconds; }
  // For the next Connect: a listening line answers RFC 2217 clients, and may refuse their settings.
  void setComPortServer(bool on, bool refuseSettings) {
    comPortServer_ = on;
    refuseSettings_ = refuseSettings;
  }

  // Off: OnReceiveData comes from the poll, every PollingDelay ms (the timer is this object's
  // child named "poll"). On: as soon as the backend tells of arriving bytes, with no timer
  // running at all.
  void setImmediateDelivery(bool immediate);

  // Why the last Connect failed, or why the port closed by itself.
  Failure LastFailure() const { return failure_; }
  const QString& FailureText() const { return failureText_; }

  // Raised with 1 to InBufSize bytes; with no handler the bytes are dropped. When the device is
  // lost, what had arrived is delivered before the port closes.
  TReceiveDataEvent OnReceiveData;

 signals:
  // The device went away while open; the port is already closed when this arrives.
  void DeviceLost();
  // What a person watching the line would want to know (a network client came or went).
  void LineNotice(const QString& text);
  // What only a person looking closely wants to know about the line.
  void LineDetail(const QString& text);
  // The far end set the line (an RFC 2217 client): these settings are in force now, and Settings()
  // says so too.
  void FarEndSettings(const p05a::SerialSettings& settings);
  // A connect that BeginConnect left going on has ended: open, or LastFailure says why not.
  void ConnectFinished(bool open);
  void PeerArrived();

 private:
  void Deliver();
  void LoseDevice();

  void Retire(std::unique_ptr<SerialBackend> backend);
  // A fresh backend for the name, wired to this driver; false when no kind of line is known.
  bool MakeBackend();
  bool Opened(PortFailure failure);

  DeviceResolver resolver_;
  BackendFactory factory_;
  std::unique_ptr<SerialBackend> backend_;
  QTimer poll_;
  SerialSettings settings_;
  int portNumber_ = 1;
  QString device_;
  int outputTimeout_ = OutputTimeout;
  int idleTimeout_ = 0;
  bool comPortServer_ = false;
  bool refuseSettings_ = false;
  bool immediate_ = false;
  bool sending_ = false;
  bool deliveryDeferred_ = false;
  Failure failure_ = Failure::None;
  QString failureText_;
  qint64 lastSendTaken_ = 0;
};

}  // namespace p05a
