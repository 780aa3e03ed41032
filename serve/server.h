// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The HTTP side of p05a serve, on Qt's HTTP server and WebSockets: the API's routes, Server-Sent
// Events, long polls and WebSocket clients, fed by the scales' readers. Every connection passes a
// gate of ours first, which bounds how many there are, how long a request may take to arrive and
// how large its head may be, and refuses a WebSocket upgrade that is not allowed before the
// library sees it. No client is ever waited for: one whose queue passes its bound is dropped.
#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/clock.h"
#include "serve/reading.h"
#include "serve/scale_reader.h"

class QHttpServerResponder;
class QTcpSocket;
class QWebSocket;

namespace p05a {

struct ServerOptions {
  QHostAddress address = QHostAddress(QHostAddress::LocalHost);
  QString host = QStringLiteral("127.0.0.1");  // as named: for the Host check and the address said
  quint16 port = 8405;
  std::optional<std::string> token;          // every request but a preflight and the page needs it
  std::vector<std::string> allowedOrigins;   // exact: scheme, host and port
  int maxClients = 1000;                     // connections at once
  int requestTimeoutMs = 5000;               // for a request to arrive whole, or an idle connection
  qint64 maxQueuedBytes = 256 * 1024;        // a stream's bytes not yet taken by its client
  int tokenWaitMs = 5000;                    // for a WebSocket's first message to bring the token
  std::size_t historyEvents = 256;           // per scale, for Last-Event-ID
  std::function<std::string()> moreMetrics;  // lines of other parts of the bridge for /metrics
};

class ConnectionGate;

class Server : public QAbstractHttpServer {
  Q_OBJECT
 public:
  Server(ServerOptions options, Clock& clock, QObject* parent = nullptr);
  ~Server() override;

  // The scales, in the order the API lists them; each must outlive the server.
  void AddScale(const ScaleReader& reader);
  // A scale's event: to the streams, the waiting requests and the counts.
  void Publish(const ScaleEvent& event);
  // Starts listening; false, with the reason, when the address cannot be had.
  bool Listen(QString& error);
  quint16 Port() const;
  // http://HOST:PORT/
  QString Url() const;
  // Connections open now, of each kind.
  int HttpClients() const;
  int EventClients() const { return static_cast<int>(events_.size()); }
  int WebSocketClients() const { return static_cast<int>(sockets_.size()); }
  // Upgrades let through the gate that the library has not yet made WebSockets.
  int PendingUpgrades() const;

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  friend class ConnectionGate;
  struct ScaleEntry {
    const ScaleReader* reader = nullptr;
    std::uint64_t lastEventId = 0;
    std::deque<std::pair<std::uint64_t, ScaleEvent>> history;
    std::uint64_t readings = 0;
  };
  struct EventClient {
    QPointer<QTcpSocket> socket;
    std::unique_ptr<QHttpServerResponder> responder;
    std::size_t scale;
  };
  struct Waiter {
    QPointer<QTcpSocket> socket;
    std::unique_ptr<QHttpServerResponder> responder;
    std::size_t scale;
    bool stable;
    bool head;
    std::string origin;  // an allowed other origin, for its CORS headers
    QPointer<QTimer> timeout;
  };
  struct SocketClient {
    QWebSocket* socket;
    std::optional<std::size_t> scale;  // none: every scale
    bool authenticated;
    qint64 queued = 0;
    bool dropped = false;
  };
  struct Upgrade {
    std::optional<std::size_t> scale;
    bool authenticated;
  };

  std::optional<std::size_t> FindScale(std::string_view id) const;
  // Whether the request passes Host, Origin and token; else the refusal's status and message.
  struct Verdict {
    int status = 0;  // 0: allowed
    std::string message;
    std::string origin;  // an allowed other origin, for its CORS headers
  };
  Verdict Check(const std::vector<std::pair<std::string, std::string>>& headers, bool needsToken) const;
  // Checks of a WebSocket upgrade before the library takes it: status 0 to let it through.
  Verdict CheckUpgrade(const std::string& path, const std::string& query,
                       const std::vector<std::pair<std::string, std::string>>& headers, Upgrade& upgrade) const;

  void TakeWebSocket();
  void Welcome(SocketClient& client);
  void SendTo(SocketClient& client, const std::string& json);
  void DropSocket(QWebSocket* socket);
  // Whether a client has stopped taking what is written to it: then it is dropped, never waited
  // for (and not inside the loop that found it).
  bool DropIfStalled(QTcpSocket& socket) const;
  void SendEvent(EventClient& client, std::uint64_t id, const ScaleEvent& event);
  void Answer(Waiter& waiter, int status, const std::string& body);
  void RemoveWaiter(Waiter* waiter);
  void StartEvents(const QHttpServerRequest& request, QTcpSocket* socket, std::size_t scale, bool head,
                   const std::string& origin);
  void StartWait(const QHttpServerRequest& request, QTcpSocket* socket, std::size_t scale, bool stable, int timeoutMs,
                 bool head, const std::string& origin);
  std::string MetricsText() const;
  std::string HealthJson(bool& allOnline) const;

  ServerOptions options_;
  Clock& clock_;
  ConnectionGate* gate_ = nullptr;
  std::vector<ScaleEntry> scales_;
  std::list<EventClient> events_;
  std::list<Waiter> waiters_;
  std::list<SocketClient> sockets_;
  QByteArray page_;
};

}  // namespace p05a
