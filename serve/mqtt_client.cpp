// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "serve/mqtt_client.h"

#include <mosquitto.h>

#include <QHostAddress>
#include <QHostInfo>
#include <cerrno>
#include <cstring>

namespace p05a {
namespace {

// Seconds between keep-alives; a broker that answers none for half as long again is gone.
constexpr int kKeepAliveSeconds = 30;
// An attempt with no CONNACK in this time is given up and tried again later.
constexpr int kAttemptMs = 10000;

void InitLibraryOnce() {
  static const int done = mosquitto_lib_init();
  static_cast<void>(done);
}

// The CONNACK codes of a broker that answered and will not have this login (MQTT 3.1.1):
// a client ID it rejects, a bad user name or password, not authorised.
bool IsRefusal(int code) { return code == 2 || code == 4 || code == 5; }

std::string Reason(int result) {
  if (result == MOSQ_ERR_ERRNO) return std::strerror(errno);
  return mosquitto_strerror(result);
}

}  // namespace

MosquittoClient::MosquittoClient(MqttBroker broker, MqttLogin login, QObject* parent)
    : QObject(parent), broker_(std::move(broker)), login_(std::move(login)) {
  InitLibraryOnce();
  misc_.setInterval(1000);
  connect(&misc_, &QTimer::timeout, this, [this] {
    if (client_) Settle(mosquitto_loop_misc(client_));
  });
  attempt_.setSingleShot(true);
  connect(&attempt_, &QTimer::timeout, this, [this] {
    Close();
    Fail("no answer from the broker in " + std::to_string(kAttemptMs / 1000) + " s");
  });
}

MosquittoClient::~MosquittoClient() {
  ++attemptNumber_;
  Close();
}

void MosquittoClient::Connect(const MqttMessage& will) {
  Close();
  will_ = will;
  const int number = ++attemptNumber_;
  const QString host = QString::fromStdString(broker_.host);
  if (!QHostAddress(host).isNull()) {
    Open(host);
    return;
  }
  QHostInfo::lookupHost(host, this, [this, number](const QHostInfo& info) {
    if (number != attemptNumber_) return;  // an attempt since made, or the client disconnected
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
      Fail("cannot look up " + broker_.host + ": " + info.errorString().toStdString());
      return;
    }
    Open(info.addresses().first().toString());
  });
}

void MosquittoClient::Open(const QString& address) {
  client_ = mosquitto_new(login_.clientId.c_str(), true, this);
  if (!client_) {
    Fail("cannot make an MQTT client: " + std::string(std::strerror(errno)));
    return;
  }
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(client_, &MosquittoClient::OnConnect);
  mosquitto_disconnect_callback_set(client_, &MosquittoClient::OnDisconnect);
  mosquitto_publish_callback_set(client_, &MosquittoClient::OnPublish);
  if (login_.user)
    mosquitto_username_pw_set(client_, login_.user->c_str(), login_.password ? login_.password->c_str() : nullptr);
  mosquitto_will_set(client_, will_.topic.c_str(), static_cast<int>(will_.payload.size()), will_.payload.data(),
                     will_.qos, will_.retain);
  // Without waiting: the socket connects while the loop goes on, and the CONNECT waits in the
  // library until it is writable.
  const int result = mosquitto_connect_async(client_, address.toStdString().c_str(), broker_.port, kKeepAliveSeconds);
  const int socket = mosquitto_socket(client_);
  if (result != MOSQ_ERR_SUCCESS || socket < 0) {
    const std::string reason = Reason(result);
    Close();
    Fail(reason);
    return;
  }
  read_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
  connect(read_.get(), &QSocketNotifier::activated, this, &MosquittoClient::Readable);
  write_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
  connect(write_.get(), &QSocketNotifier::activated, this, &MosquittoClient::Writable);
  misc_.start();
  attempt_.start(kAttemptMs);
}

void MosquittoClient::Readable() {
  if (client_) Settle(mosquitto_loop_read(client_, 1));
}

void MosquittoClient::Writable() {
  if (client_) Settle(mosquitto_loop_write(client_, 1));
}

void MosquittoClient::Settle(int result) {
  // The library may have closed the socket on a loss: its notifiers go first.
  if (result != MOSQ_ERR_SUCCESS && !refusedNoted_) lostNoted_ = true;
  if (refusedNoted_) {
    const int code = *refusedNoted_;
    Close();
    Fail(std::string("the broker refused the connection: ") + mosquitto_connack_string(code), IsRefusal(code));
    return;
  }
  if (lostNoted_) {
    const std::string reason = result != MOSQ_ERR_SUCCESS ? Reason(result) : "the broker closed the connection";
    Close();
    Fail(reason);
    return;
  }
  if (write_) write_->setEnabled(mosquitto_want_write(client_));
  const std::vector<int> acknowledged = std::move(acknowledgedNoted_);
  acknowledgedNoted_.clear();
  if (connectedNoted_) {
    connectedNoted_ = false;
    attempt_.stop();
    if (handlers_.connected) handlers_.connected();
  }
  for (const int id : acknowledged)
    if (handlers_.acknowledged) handlers_.acknowledged(id);
}

std::optional<int> MosquittoClient::Publish(const MqttMessage& message) {
  if (!client_) return std::nullopt;
  int id = 0;
  const int result = mosquitto_publish(client_, &id, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                       message.payload.data(), message.qos, message.retain);
  if (result != MOSQ_ERR_SUCCESS) {
    // Told from the loop, not from inside the publisher's call.
    QMetaObject::invokeMethod(
        this,
        [this, result, number = attemptNumber_] {
          if (number == attemptNumber_ && client_) Settle(result);
        },
        Qt::QueuedConnection);
    return std::nullopt;
  }
  if (write_) write_->setEnabled(mosquitto_want_write(client_));
  return id;
}

bool MosquittoClient::Busy() const { return client_ && mosquitto_want_write(client_); }

void MosquittoClient::Disconnect() {
  if (client_) {
    mosquitto_disconnect(client_);
    // What the socket did not take at once is not waited for: the will says the rest.
  }
  ++attemptNumber_;  // nothing of this connection is told any more
  Close();
}

void MosquittoClient::Close() {
  misc_.stop();
  attempt_.stop();
  read_.reset();
  write_.reset();
  if (client_) mosquitto_destroy(client_);
  client_ = nullptr;
  connectedNoted_ = false;
  refusedNoted_.reset();
  lostNoted_ = false;
  acknowledgedNoted_.clear();
}

void MosquittoClient::Fail(const std::string& reason, bool refused) {
  QMetaObject::invokeMethod(
      this,
      [this, reason, refused, number = attemptNumber_] {
        if (number == attemptNumber_ && handlers_.down) handlers_.down(reason, refused);
      },
      Qt::QueuedConnection);
}

void MosquittoClient::OnConnect(mosquitto*, void* self, int code) {
  auto* client = static_cast<MosquittoClient*>(self);
  if (code == 0) client->connectedNoted_ = true;
  else client->refusedNoted_ = code;
}

void MosquittoClient::OnDisconnect(mosquitto*, void* self, int) {
  static_cast<MosquittoClient*>(self)->lostNoted_ = true;
}

void MosquittoClient::OnPublish(mosquitto*, void* self, int id) {
  static_cast<MosquittoClient*>(self)->acknowledgedNoted_.push_back(id);
}

}  // namespace p05a
