// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "seriallink/comm_port_driver.h"

#include "seriallink/serial_backend.h"

namespace p05a {

CommPortDriver::CommPortDriver(DeviceResolver resolver, QObject* parent)
    : QObject(parent), resolver_(std::move(resolver)), backend_(MakeSerialBackend()) {
  poll_.setInterval(PollingDelay);
  poll_.setTimerType(Qt::PreciseTimer);
  connect(&poll_, &QTimer::timeout, this, &CommPortDriver::Deliver);
  backend_->onReadyRead = [this] {
    if (immediate_) Deliver();
  };
  backend_->onLost = [this] { LoseDevice(); };
}

CommPortDriver::~CommPortDriver() { Disconnect(); }

bool CommPortDriver::setSettings(const SerialSettings& settings) {
  if (Connected() || settings.port < 0 || settings.port > LastPort) return false;
  settings_ = settings;
  if (settings.port > 0) portNumber_ = settings.port;
  return true;
}

bool CommPortDriver::PseudoTerminal() const { return backend_->IsOpen() && backend_->PseudoTerminal(); }

bool CommPortDriver::Connected() const { return backend_->IsOpen(); }

bool CommPortDriver::Connect() {
  if (Connected()) return true;
  device_ = resolver_ ? resolver_(portNumber_) : DefaultPortDevice(portNumber_);
  failure_ = backend_->Open(device_, settings_);
  failureText_ = backend_->FailureText();
  if (failure_ != Failure::None) return false;
  if (!immediate_) poll_.start();
  return true;
}

void CommPortDriver::Disconnect() {
  poll_.stop();
  backend_->Close();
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
  if (!Connected()) return false;
  if (bytes.empty()) return true;
  // The write may serve the port's own notifiers; arriving bytes wait until it has returned.
  sending_ = true;
  const bool complete = backend_->Write(bytes, outputTimeout_);
  sending_ = false;
  if (backend_->Lost()) {
    LoseDevice();
    return false;
  }
  if (deliveryDeferred_) {
    deliveryDeferred_ = false;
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
    if (!Connected() || backend_->BytesAvailable() == 0) return;
    const qint64 count = backend_->Read(buffer, InBufSize);
    if (count <= 0) return;
    if (OnReceiveData) OnReceiveData(this, buffer, static_cast<std::uint32_t>(count));
  } while (immediate_);
}

void CommPortDriver::LoseDevice() {
  failure_ = Failure::Lost;
  failureText_ = backend_->FailureText();
  Disconnect();
  // Listeners may open a modal box; let the port's own call stack unwind first.
  QMetaObject::invokeMethod(this, &CommPortDriver::DeviceLost, Qt::QueuedConnection);
}

}  // namespace p05a
