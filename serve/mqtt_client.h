// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The publisher's client on libmosquitto, driven from the Qt event loop: the library's socket is
// watched by socket notifiers and its keep-alive by a timer, so no thread of its own runs and
// nothing waits on the broker. A host name is looked up by Qt first (its resolver does not hold
// the loop), then the connection is made without waiting. Each attempt is a fresh, clean
// session: what was not acknowledged is the publisher's to send again.
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serve/mqtt_publisher.h"

struct mosquitto;

namespace p05a {

struct MqttLogin {
  std::string clientId;
  std::optional<std::string> user;
  std::optional<std::string> password;
};

class MosquittoClient final : public QObject, public MqttClient {
  Q_OBJECT
 public:
  MosquittoClient(MqttBroker broker, MqttLogin login, QObject* parent = nullptr);
  ~MosquittoClient() override;

  void SetHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }
  void Connect(const MqttMessage& will) override;
  std::optional<int> Publish(const MqttMessage& message) override;
  bool Busy() const override;
  void Disconnect() override;

 private:
  void Open(const QString& address);
  void Readable();
  void Writable();
  // After each turn of the library: the write watch as needed, and what its callbacks noted.
  void Settle(int result);
  void Close();
  // Reports the attempt or connection down, from the event loop.
  void Fail(const std::string& reason, bool refused = false);

  static void OnConnect(mosquitto* client, void* self, int code);
  static void OnDisconnect(mosquitto* client, void* self, int code);
  static void OnPublish(mosquitto* client, void* self, int id);

  MqttBroker broker_;
  MqttLogin login_;
  Handlers handlers_;
  MqttMessage will_;
  mosquitto* client_ = nullptr;
  std::unique_ptr<QSocketNotifier> read_;
  std::unique_ptr<QSocketNotifier> write_;
  QTimer misc_;     // keep-alive and the library's own timing
  QTimer attempt_;  // an attempt that gets no answer
  int attemptNumber_ = 0;
  // Noted by the callbacks, acted on once the library returns.
  bool connectedNoted_ = false;
  std::optional<int> refusedNoted_;
  bool lostNoted_ = false;
  std::vector<int> acknowledgedNoted_;
};

}  // namespace p05a
