// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "seriallink/comm_port_driver.h"

namespace p05a {

CommPortDriver::CommPortDriver(DeviceResolver resolver, QObject* parent)
    : CommPortDriver(std::move(resolver), MakeBackendFor, parent) {}

CommPortDriver::CommPortDriver(DeviceResolver resolver, BackendFactory factory, QObject* parent)
    : QObject(parent), resolver_(std::move(resolver)), factory_(std::move(factory)), poll_(this) {
  poll_.setObjectName(QStringLiteral("poll"));
  poll_.setInterval(PollingDelay);
  poll_.setTimerType(Qt::PreciseTimer);
  connect(&poll_, &QTimer::timeout, this, &CommPortDriver::Deliver);
}

// Closing here, before any member is destroyed, means a callback the backend raises while closing
// still finds a whole driver.
CommPortDriver::~CommPortDriver() { Disconnect(); }

// With port 0 the stored settings keep the 0 while portNumber_ stays: after port 4 and then port
// 0, the next connect still resolves 4.
bool CommPortDriver::setSettings(const SerialSettings& settings) {
  if (Connected() || settings.port < 0 || settings.port > kLastPort) return false;
  settings_ = settings;
  if (settings.port > 0) portNumber_ = settings.port;
  return true;
}

bool CommPortDriver::PseudoTerminal() const { return Connected() && backend_->PseudoTerminal(); }

bool CommPortDriver::FramingNotApplied() const { return Connected() && !backend_->FramingApplied(); }

QString CommPortDriver::LineName() const { return Connected() ? backend_->LineName() : QString(); }

bool CommPortDriver::Hangup(int milliseconds) { return Connected() && backend_->Hangup(milliseconds); }

bool CommPortDriver::PeerPresent() const { return Connected() && backend_->PeerPresent(); }

qint64 CommPortDriver::BytesNotYetSent() const { return Connected() ? backend_->BytesNotYetSent() : 0; }

qint64 CommPortDriver::BytesNotYetTaken() { return Connected() ? backend_->BytesNotYetTaken() : 0; }

bool CommPortDriver::Connected() const { return backend_ && backend_->IsOpen(); }

bool CommPortDriver::Connect() {
  if (Connected()) return true;
  if (!MakeBackend()) return false;
  return Opened(backend_->Open(device_, settings_));
}

// Ends in Opened on both paths: directly when the open is settled at once, otherwise through the
// onOpened callback.
bool CommPortDriver::BeginConnect() {
  if (Connected() || Connecting()) return true;
  if (!MakeBackend()) return false;
  const PortFailure failure = backend_->BeginOpen(device_, settings_);
  // Opening() is asked before the returned failure is used, because a line still opening has no
  // result to record and must not start the poll yet.
  if (backend_->Opening()) return true;
  return Opened(failure);
}

bool CommPortDriver::Connecting() const { return backend_ && backend_->Opening(); }

// Records the outcome of either kind of connect. A success resets LastFailure to None, and the
// poll starts only here, so it never runs for an open that failed.
bool CommPortDriver::Opened(PortFailure failure) {
  failure_ = failure;
  failureText_ = backend_->FailureText();
  if (failure_ != Failure::None) return false;
  if (!immediate_) poll_.start();
  return true;
}

bool CommPortDriver::MakeBackend() {
  // An empty resolver falls back to the default device name for the COM number.
  device_ = resolver_ ? resolver_(portNumber_) : DefaultPortDevice(portNumber_);
  // A fresh backend for every connect: the name may now mean another kind of line.
  Retire(std::move(backend_));
  backend_ = factory_ ? factory_(device_) : nullptr;
  if (!backend_) {
    failure_ = Failure::Open;
    failureText_ = QStringLiteral("no kind of line is known for %1").arg(device_);
    return false;
  }
  // A retired backend may still be unwinding from a callback of its own; it speaks for nobody.
  backend_->onReadyRead = [this, self = backend_.get()] {
    // Without immediate delivery this does nothing; the bytes stay with the backend until the next
    // poll tick.
    if (self == backend_.get() && immediate_) Deliver();
  };
  backend_->onLost = [this, self = backend_.get()] {
    if (self == backend_.get()) LoseDevice();
  };
  backend_->onNotice = [this, self = backend_.get()](const QString& text) {
    if (self == backend_.get()) emit LineNotice(text);
  };
  backend_->onDetail = [this, self = backend_.get()](const QString& text) {
    if (self == backend_.get()) emit LineDetail(text);
  };
  backend_->onSettings = [this, self = backend_.get()](const SerialSettings& settings) {
    if (self != backend_.get()) return;
    // The far end decides the line's parameters, not which local port this is, so the port number
    // survives the overwrite.
    const int port = settings_.port;
    settings_ = settings;
    settings_.port = port;
    emit FarEndSettings(settings_);
  };
  backend_->onOpened = [this, self = backend_.get()](PortFailure failure) {
    if (self != backend_.get()) return;
    // Opened runs before the signal goes out, so listeners already see the final LastFailure and a
    // running poll.
    emit ConnectFinished(Opened(failure));
  };
  backend_->onPeer = [this, self = backend_.get()] {
    if (self == backend_.get()) emit PeerArrived();
  };
  backend_->SetIdleTimeout(idleTimeout_);
  backend_->SetComPortServer(comPortServer_, refuseSettings_);
  return true;
}

// The closed backend stays in backend_ until the next connect retires it; Connected() turns false
// through its IsOpen.
void CommPortDriver::Disconnect() {
  poll_.stop();
  if (backend_) backend_->Close();
}

void CommPortDriver::setImmediateDelivery(bool immediate) {
  immediate_ = immediate;
  if (immediate_) {
    poll_.stop();
  } else if (Connected()) {
    poll_.start();
  }
}

bool CommPortDriver::SendString(std::string_view bytes) {
  // Cleared first, so a refused or empty send reports 0 rather than the previous count.
  lastSendTaken_ = 0;
  if (!Connected()) return false;
  if (bytes.empty()) return true;
  // The write may serve the port's own notifiers; arriving bytes wait until it has returned.
  sending_ = true;
  const SerialBackend::Written written = backend_->WriteCounted(bytes, outputTimeout_);
  const bool complete = written.complete;
  lastSendTaken_ = written.taken;
  sending_ = false;
  if (backend_->Lost()) {
    LoseDevice();
    return false;
  }
  if (deliveryDeferred_) {
    deliveryDeferred_ = false;
    // Queued, so the receive handler never runs inside the caller's SendString; several deferrals
    // during one write collapse into one delivery.
    QMetaObject::invokeMethod(this, &CommPortDriver::Deliver, Qt::QueuedConnection);
  }
  return complete;
}

void CommPortDriver::Deliver() {
  if (sending_) {
    deliveryDeferred_ = true;
    return;
  }
  char buffer[InBufSize];
  // The poll takes one buffer's worth; immediate delivery empties what is waiting.
  do {
    // Checked on every round, since the handler may have closed the port. With 5000 bytes waiting
    // and full reads, immediate delivery hands over 2048, 2048 and 904 in one call, while the poll
    // needs three ticks.
    if (!Connected() || backend_->BytesAvailable() == 0) return;
    const qint64 count = backend_->Read(buffer, InBufSize);
    if (count <= 0) return;
    if (OnReceiveData) OnReceiveData(this, buffer, static_cast<std::uint32_t>(count));
  } while (immediate_);
}

void CommPortDriver::LoseDevice() {
  if (!Connected()) return;
  // Bytes that came before the loss are the last the line said; the handler may close the port.
  char buffer[InBufSize];
  while (Connected() && backend_->BytesAvailable() > 0) {
    const qint64 count = backend_->Read(buffer, InBufSize);
    if (count <= 0) break;
    if (OnReceiveData) OnReceiveData(this, buffer, static_cast<std::uint32_t>(count));
  }
  // The reason is stored before the close and the queued signal, so a DeviceLost listener can read
  // it.
  failure_ = Failure::Lost;
  failureText_ = backend_->FailureText();
  Disconnect();
  // Listeners may open a modal box; let the port's own call stack unwind first.
  QMetaObject::invokeMethod(this, &CommPortDriver::DeviceLost, Qt::QueuedConnection);
}

void CommPortDriver::Retire(std::unique_ptr<SerialBackend> backend) {
  if (!backend) return;
  // Closed at once, though destroyed later, so the old line has let go of the device before the
  // new backend opens it.
  backend->Close();
  // A connect can come from inside the old backend's own callback: it goes once that returned.
  QMetaObject::invokeMethod(
      this, [old = std::shared_ptr<SerialBackend>(std::move(backend))] {}, Qt::QueuedConnection);
}

}  // namespace p05a
