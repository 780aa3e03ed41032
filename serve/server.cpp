// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "serve/server.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QWebSocket>
#include <algorithm>
#include <unordered_map>

#include "cli/record_format.h"
#include "core/ascii.h"
#include "serve/http_rules.h"

namespace p05a {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Covers the statuses the gate writes by itself; 503 falls to the default, as a status not listed
// would. Answers sent through a responder get their reason from the library, so the 504 of a long
// poll needs no case here.
const char* ReasonOf(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Service Unavailable";
  }
}

// An answer written by the gate, before the library sees the request: the connection ends with it.
QByteArray RawAnswer(int status, const std::string& message) {
  const std::string body = ErrorJson(message);
  return QByteArray("HTTP/1.1 ") + QByteArray::number(status) + ' ' + ReasonOf(status) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(qsizetype(body.size())) +
         "\r\nConnection: close\r\n\r\n" + QByteArray::fromStdString(body);
}

// Names are compared as they stand, so ask in lower case; of repeated headers the first wins. The
// view points into headers and must not outlive them.
std::optional<std::string_view> HeaderOf(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key == name) return std::string_view(value);
  return std::nullopt;
}

// Lower-case names and trimmed values are what lets HeaderOf and Check compare plain strings.
Headers LowerHeaders(const QHttpServerRequest& request) {
  Headers headers;
  for (const auto& [key, value] : request.headers())
    headers.emplace_back(LowerAscii(key.toStdString()), value.trimmed().toStdString());
  return headers;
}

// "/api/scales/truck/weight" -> {"api", "scales", "truck", "weight"}
std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // A trailing slash leaves an empty last part, dropped here: /healthz/ gives one part, healthz,
  // and / gives none. An empty part in the middle stays, so /api//scales matches no path.
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

}  // namespace

// The gate every connection passes: it counts them, closes one whose request does not arrive
// whole in time or whose head passes its bound, and looks at each head before the library does.
class ConnectionGate final : public QTcpServer {
 public:
  // A connection is registered by incomingConnection, and Inspect then reads copies of its bytes
  // while the library serves it. It goes on that way until it becomes a WebSocket, closes, or is
  // ended by Refuse or TimedOut.
  explicit ConnectionGate(Server& server) : QTcpServer(&server), server_(server) {}

  int Open() const { return static_cast<int>(connections_.size()); }
  int Upgrading() const {
    return static_cast<int>(
        std::count_if(connections_.begin(), connections_.end(), [](const auto& each) { return each.second->upgrade; }));
  }
  // What the gate let through for the connection the library has just made a WebSocket of, which
  // is a stream from now on; none for one that never passed the gate.
  std::optional<Server::Upgrade> TakeUpgrade(const QHostAddress& address, quint16 port) {
    // The library hands over a QWebSocket, not the QTcpSocket the gate knows, so the two are
    // matched by the peer's address and port.
    for (auto& [socket, state] : connections_) {
      if (!state->upgrade || socket->peerPort() != port || socket->peerAddress() != address) continue;
      // Copied out before the reset, which marks the entry as claimed so that it is not handed
      // over twice.
      const Server::Upgrade upgrade = *state->upgrade;
      state->upgrade.reset();
      state->streaming = true;
      return upgrade;
    }
    return std::nullopt;
  }
  // A connection kept on purpose (a stream, a long poll) is not idle.
  void SetStreaming(QTcpSocket* socket, bool streaming) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    // The timer is left running when streaming starts, as TimedOut sees the flag and does nothing.
    // When streaming ends, the connection gets the full request time again for its next request.
    found->second->streaming = streaming;
    if (!streaming) found->second->timer.start(server_.options_.requestTimeoutMs);
  }

 protected:
  void incomingConnection(qintptr handle) override {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
      delete socket;
      return;
    }
    // The new connection is not in the map yet: with maxClients at 2 and two open, the third is
    // refused. A refused one never enters connections_, so it takes no place from others.
    if (Open() >= server_.options_.maxClients) {
      // Said and closed at once: a full server never queues.
      socket->write(RawAnswer(503, "too many clients at once"));
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      socket->disconnectFromHost();
      return;
    }
    auto connection = std::make_unique<Connection>();
    // The Connection lives on the heap, so this reference survives the move of its owner into the
    // map.
    Connection& state = *connection;
    connections_[socket] = std::move(connection);
    state.timer.setSingleShot(true);
    connect(&state.timer, &QTimer::timeout, socket, [this, socket] { TimedOut(socket); });
    state.timer.start(server_.options_.requestTimeoutMs);
    // The library drops every signal of a connection it upgrades, its destroyed too; a child's
    // destroyed is the child's own and still says when the connection is gone.
    connect(new QObject(socket), &QObject::destroyed, this, [this, socket] { connections_.erase(socket); });
    // Ours first: the library's own reader is connected once it takes the connection.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Inspect(socket); });
    addPendingConnection(socket);
  }

 private:
  struct Connection {
    QTimer timer;
    // The part of a request head that has arrived so far. It is empty between requests, which is
    // how TimedOut tells an idle connection from an unfinished request.
    std::string head;
    bool streaming = false;
    std::optional<Server::Upgrade> upgrade;  // handed to the library, not yet a WebSocket
  };

  void TimedOut(QTcpSocket* socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end() || found->second->streaming) return;
    // An upgrade the library has not made a WebSocket in time is ended, never left to wait on.
    if (found->second->upgrade) {
      socket->abort();
      return socket->deleteLater();
    }
    // An idle connection has asked nothing, so it is closed without an answer; only a request that
    // was begun gets the 408.
    if (found->second->head.empty()) return socket->abort();
    Refuse(socket, 408, "the request did not arrive whole in time");
  }

  void Refuse(QTcpSocket* socket, int status, const std::string& message) {
    // The library does not see what follows: the answer is ours and the connection ends.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (const auto found = connections_.find(socket); found != connections_.end()) {
      // Stopped so that TimedOut can't write a second answer while this one is still going out.
      found->second->timer.stop();
      found->second->head.clear();
    }
    socket->write(RawAnswer(status, message));
    socket->disconnectFromHost();
  }

  void Inspect(QTcpSocket* socket) {
    const auto found = connections_.find(socket);
    if (found == connections_.end()) return;
    Connection& state = *found->second;
    // The library reads all that arrived on each turn; what it has not read is new.
    const QByteArray fresh = socket->peek(socket->bytesAvailable());
    // peek leaves the bytes for the library to read. The gate keeps its own copy because a head
    // may arrive over several reads, with its earlier part already taken by the library.
    state.head.append(fresh.constData(), static_cast<std::size_t>(fresh.size()));
    // One read can bring several requests sent in a row; each head is checked in turn until the
    // rest is not a whole one.
    while (true) {
      const auto end = RequestHeadEnd(state.head);
      if (!end) {
        if (state.head.size() > kMaxRequestHead)
          return Refuse(socket, 431, "the request line and headers are over 16 KB");
        // Blank lines between requests are no request.
        if (state.head.find_first_not_of("\r\n") == std::string::npos) state.head.clear();
        return;
      }
      // The test above bounds a head that is still growing; this one catches a head that passed
      // the bound and ended within the same read.
      if (*end > kMaxRequestHead) return Refuse(socket, 431, "the request line and headers are over 16 KB");
      std::string error;
      const auto head = ParseRequestHead(std::string_view(state.head).substr(0, *end), error);
      if (!head) return Refuse(socket, 400, error);
      state.head.erase(0, *end);
      // Each whole request gives the connection its time again.
      state.timer.start(server_.options_.requestTimeoutMs);
      // The loop takes the byte after a head as the start of the next request, so a body would be
      // parsed as one; that is why requests with a body end here. Content-Length: 0 announces no
      // body and passes.
      if (head->Header("content-length").value_or("0") != "0" || head->Header("transfer-encoding"))
        return Refuse(socket, 405, "this API takes GET, HEAD and OPTIONS, without a body");
      const auto upgrade = head->Header("upgrade");
      if (!upgrade) continue;
      if (!SameIgnoringCase(*upgrade, "websocket")) return Refuse(socket, 400, "only a WebSocket upgrade is taken");
      Server::Upgrade allowed;
      const Server::Verdict verdict =
          server_.CheckUpgrade(std::string(head->Path()), std::string(head->Query()), head->headers, allowed);
      if (verdict.status != 0) return Refuse(socket, verdict.status, verdict.message);
      // From here on the bytes are the WebSocket's, bounded by it; the handshake keeps the time.
      disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
      // Kept for TakeUpgrade: which scale was asked for, and whether the token has already been
      // given.
      state.upgrade = allowed;
      state.head.clear();
      return;
    }
  }

  Server& server_;
  std::unordered_map<QTcpSocket*, std::unique_ptr<Connection>> connections_;
};

Server::Server(ServerOptions options, Clock& clock, QObject* parent)
    : QAbstractHttpServer(parent), options_(std::move(options)), clock_(clock) {
  QFile page(QStringLiteral(":/serve/index.html"));
  if (page.open(QIODevice::ReadOnly)) page_ = page.readAll();
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &Server::TakeWebSocket);
}

Server::~Server() {
  // Answers owed are dropped with their connections, not written into a closing server.
  while (!waiters_.empty()) RemoveWaiter(&waiters_.front());
  events_.clear();
  // abort() can emit disconnected at once. With the list moved out and the signals cut first,
  // DropSocket is not called in the middle of this walk.
  const std::list<SocketClient> sockets = std::move(sockets_);
  sockets_.clear();
  for (const SocketClient& client : sockets) {
    disconnect(client.socket, nullptr, this, nullptr);
    client.socket->abort();
  }
}

// Only a pointer is kept, so the reader must live as long as the server uses it. Streams and
// waiters remember a scale by its index in scales_, so the order must not change while they exist.
void Server::AddScale(const ScaleReader& reader) {
  scales_.emplace_back();
  scales_.back().reader = &reader;
}

bool Server::Listen(QString& error) {
  gate_ = new ConnectionGate(*this);
  // As many may knock at once as may be served at once (Qt's default is 50); the kernel's own
  // bound still caps it.
  gate_->setListenBacklogSize(options_.maxClients);
  // A failed listen takes the gate away again, so gate_ is set only for a server that listens, and
  // Port() and HttpClients() answer 0 without one.
  if (!gate_->listen(options_.address, options_.port)) {
    error =
        QStringLiteral("cannot listen on %1:%2: %3").arg(options_.host).arg(options_.port).arg(gate_->errorString());
    delete gate_;
    gate_ = nullptr;
    return false;
  }
  // bind() expects a server that is already listening, so it comes after listen().
  bind(gate_);
  return true;
}

quint16 Server::Port() const { return gate_ ? gate_->serverPort() : 0; }

QString Server::Url() const {
  const QString host = options_.host.contains(':') ? '[' + options_.host + ']' : options_.host;
  return QStringLiteral("http://%1:%2/").arg(host).arg(Port());
}

int Server::HttpClients() const { return gate_ ? gate_->Open() : 0; }

int Server::PendingUpgrades() const { return gate_ ? gate_->Upgrading() : 0; }

// The match is exact, unlike the configuration's check for repeated IDs: a scale set up as truck
// is not found as Truck.
std::optional<std::size_t> Server::FindScale(std::string_view id) const {
  for (std::size_t i = 0; i < scales_.size(); ++i)
    if (scales_[i].reader->Config().id == id) return i;
  return std::nullopt;
}

// Looks at Host, then Origin, then the token, and the first failure decides. Status 0 lets the
// request pass. The verdict's origin is filled only for a listed origin, and it is what later puts
// the cross-origin headers on the answer.
Server::Verdict Server::Check(const Headers& headers, bool needsToken) const {
  Verdict verdict;
  const std::string_view host = HeaderOf(headers, "host").value_or("");
  // Without a token, the Host is the guard against a page on another name (DNS rebinding).
  if (!options_.token && !LoopbackHostAllowed(host, options_.host.toStdString(), Port()))
    return {403, "this server answers to its own address and localhost only", {}};
  if (const auto origin = HeaderOf(headers, "origin")) {
    const bool listed = std::find(options_.allowedOrigins.begin(), options_.allowedOrigins.end(), *origin) !=
                        options_.allowedOrigins.end();
    if (listed) verdict.origin = std::string(*origin);
    else if (*origin != "http://" + std::string(host))
      return {403, "origin " + std::string(origin->substr(0, 100)) + " is not allowed", {}};
  }
  if (needsToken && options_.token) {
    const auto given = BearerToken(HeaderOf(headers, "authorization").value_or(""));
    // The 401 carries the origin along so that a listed page can read the answer and ask for a
    // token.
    if (!given || !SameSecret(*given, *options_.token))
      return {401, "a token is needed: Authorization: Bearer TOKEN", verdict.origin};
  }
  return verdict;
}

Server::Verdict Server::CheckUpgrade(const std::string& path, const std::string& query, const Headers& headers,
                                     Upgrade& upgrade) const {
  if (path != "/api/ws") return {404, "WebSocket is at /api/ws", {}};
  // The token is not demanded yet, because a browser's WebSocket can't send an Authorization
  // header. Such a client is let in unauthenticated and has to send the token as a message.
  Verdict verdict = Check(headers, false);
  if (verdict.status != 0) return verdict;
  // What the library needs to take the handshake: anything less it would leave unanswered or refuse.
  if (!ListHasToken(HeaderOf(headers, "connection").value_or(""), "upgrade") ||
      HeaderOf(headers, "sec-websocket-version") != "13" || HeaderOf(headers, "sec-websocket-key").value_or("").empty())
    return {
        400, "a WebSocket handshake needs Connection: Upgrade, Sec-WebSocket-Version: 13 and a Sec-WebSocket-Key", {}};
  std::string error;
  const auto scale = ParseStreamQuery(query, error);
  if (!scale) return {400, error, {}};
  // An empty name asks for the whole set: upgrade.scale stays unset, which Welcome and Publish
  // take as no filter.
  if (!scale->empty()) {
    upgrade.scale = FindScale(*scale);
    if (!upgrade.scale) return {404, "no scale " + scale->substr(0, 64), {}};
  }
  const auto given = BearerToken(HeaderOf(headers, "authorization").value_or(""));
  // Without a configured token each client counts as authenticated. An unauthenticated one
  // therefore means that options_.token is set, which TakeWebSocket relies on when it dereferences
  // it.
  upgrade.authenticated = !options_.token || (given && SameSecret(*given, *options_.token));
  // A header with a wrong token is a wrong token; none leaves the first message to bring it.
  if (options_.token && given && !upgrade.authenticated) return {401, "wrong token", {}};
  return verdict;
}

void Server::TakeWebSocket() {
  while (hasPendingWebSocketConnections()) {
    // release() gives up the library's unique_ptr; the server becomes the QObject parent, and
    // DropSocket deletes the socket once it disconnects.
    QWebSocket* socket = nextPendingWebSocketConnection().release();
    socket->setParent(this);
    const auto upgrade = gate_ ? gate_->TakeUpgrade(socket->peerAddress(), socket->peerPort()) : std::nullopt;
    if (!upgrade) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // A client sends nothing but its token: a few kilobytes is plenty.
    socket->setMaxAllowedIncomingFrameSize(4096);
    socket->setMaxAllowedIncomingMessageSize(4096);
    sockets_.push_back({socket, upgrade->scale, upgrade->authenticated});
    SocketClient& client = sockets_.back();
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { DropSocket(socket); });
    // queued holds what sendTextMessage reported less what has been written since. The floor at 0
    // keeps the count from going negative where the two totals differ.
    connect(socket, &QWebSocket::bytesWritten, this, [this, socket](qint64 bytes) {
      for (SocketClient& each : sockets_)
        if (each.socket == socket) each.queued = std::max<qint64>(0, each.queued - bytes);
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& message) {
      auto it =
          std::find_if(sockets_.begin(), sockets_.end(), [socket](const auto& each) { return each.socket == socket; });
      // The client is looked up again for each message, since it may have left the list. Once it
      // is authenticated, whatever else it sends is ignored.
      if (it == sockets_.end() || it->authenticated) return;
      const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
      const std::string token = object.value(QStringLiteral("token")).toString().toStdString();
      // The key must be present as well as match: toString() on a missing value gives an empty
      // string, which would hide that no token was sent.
      if (!object.contains(QStringLiteral("token")) || !SameSecret(token, *options_.token))
        return socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("wrong token"));
      it->authenticated = true;
      Welcome(*it);
    });
    if (client.authenticated) {
      Welcome(client);
    } else {
      // With the socket as context, the timer does nothing once the socket is destroyed. The list
      // is searched again because the client reference may no longer be valid by then.
      QTimer::singleShot(options_.tokenWaitMs, socket, [this, socket] {
        const bool waiting = std::any_of(sockets_.begin(), sockets_.end(), [socket](const SocketClient& each) {
          return each.socket == socket && !each.authenticated;
        });
        if (waiting) socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no token in time"));
      });
    }
  }
}

// Gives a client the present readings as soon as it is admitted, since Publish brings it only
// later events. A client bound to one scale gets one message, an unbound one gets one per scale.
void Server::Welcome(SocketClient& client) {
  const std::int64_t now = clock_.Nanoseconds();
  for (std::size_t i = 0; i < scales_.size(); ++i)
    if (!client.scale || *client.scale == i)
      SendTo(client, EventJson({EventKind::Reading, scales_[i].reader->Current()}, now));
}

void Server::SendTo(SocketClient& client, const std::string& json) {
  if (client.dropped) return;
  // The test comes before the send, so the queue can pass the bound by one message: at a bound of
  // 1000, a client with 990 bytes queued still gets 300 more, and the next message finds it over.
  if (client.queued > options_.maxQueuedBytes) {
    // It stopped reading: dropped, never waited for (and not inside the loop over the clients).
    client.dropped = true;
    QMetaObject::invokeMethod(client.socket, &QWebSocket::abort, Qt::QueuedConnection);
    return;
  }
  client.queued += client.socket->sendTextMessage(QString::fromStdString(json));
}

// Runs from the socket's own disconnected signal, so the socket is deleted later, not while it is
// still emitting.
void Server::DropSocket(QWebSocket* socket) {
  sockets_.remove_if([socket](const SocketClient& each) { return each.socket == socket; });
  socket->deleteLater();
}

void Server::Publish(const ScaleEvent& event) {
  const auto index = FindScale(event.reading.scale);
  if (!index) return;
  ScaleEntry& entry = scales_[*index];
  const std::int64_t now = clock_.Nanoseconds();
  // Who waits for the next frame or capture is answered first, then the streams.
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    const bool mine = it->scale == *index;
    const bool gone = event.kind == EventKind::Offline;
    // A stable wait is due on Captured alone, a plain one on the next Reading or Online. Offline
    // ends both kinds with a 503, because waiting on would only run into the time-out.
    const bool due = it->stable ? event.kind == EventKind::Captured
                                : event.kind == EventKind::Reading || event.kind == EventKind::Online;
    // The iterator moves on before RemoveWaiter erases the element it stood on, which would make
    // it invalid.
    Waiter* waiter = &*it++;
    if (mine && gone) Answer(*waiter, 503, ErrorJson("scale " + event.reading.scale + " is offline"));
    else if (mine && due && event.reading.Online()) Answer(*waiter, 200, ReadingJson(event.reading, now));
    else continue;
    RemoveWaiter(waiter);
  }
  // A repeated event can answer a waiter, but it gets no ID, enters no history and is not
  // streamed.
  if (event.repeated) return;
  if (event.kind == EventKind::Reading || event.kind == EventKind::Online) ++entry.readings;
  // Each scale numbers its own events, and the newest history entry carries lastEventId. With
  // historyEvents at 3 and event 7 just added, the history holds 5, 6 and 7.
  const std::uint64_t id = ++entry.lastEventId;
  entry.history.emplace_back(id, event);
  while (entry.history.size() > options_.historyEvents) entry.history.pop_front();
  const std::string json = EventJson(event, now);
  for (auto it = events_.begin(); it != events_.end();) {
    if (it->scale == *index) SendEvent(*it, id, event);
    // An entry whose socket has become null is taken out during the walk; SendEvent has already
    // skipped it.
    it = it->socket ? std::next(it) : events_.erase(it);
  }
  for (SocketClient& client : sockets_)
    if (client.authenticated && (!client.scale || *client.scale == *index)) SendTo(client, json);
}

// The abort is queued because the callers are still in the middle of a loop or a request on this
// socket. They must stop writing when this returns true; a connection exactly at the bound is
// kept.
bool Server::DropIfStalled(QTcpSocket& socket) const {
  if (socket.bytesToWrite() <= options_.maxQueuedBytes) return false;
  QMetaObject::invokeMethod(&socket, &QTcpSocket::abort, Qt::QueuedConnection);
  return true;
}

void Server::SendEvent(EventClient& client, std::uint64_t id, const ScaleEvent& event) {
  if (!client.socket || DropIfStalled(*client.socket)) return;
  // The blank line ends the event. A browser's EventSource sends the id back as Last-Event-ID when
  // it reconnects, which StartEvents reads.
  const std::string text = "id: " + std::to_string(id) + "\nevent: " + std::string(EventName(event.kind)) +
                           "\ndata: " + EventJson(event, clock_.Nanoseconds()) + "\n\n";
  client.responder->writeBody(text.data(), static_cast<qint64>(text.size()));
}

// Finds the waiter by its address and does nothing when it is gone, since Publish, the time-out
// and the end of the socket may each ask for its removal.
void Server::RemoveWaiter(Waiter* waiter) {
  for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
    if (&*it != waiter) continue;
    // Its timer may be the one firing now.
    if (it->timeout) it->timeout->deleteLater();
    waiters_.erase(it);
    return;
  }
}

// Writes the answer but leaves the waiter in the list: the caller removes it afterwards. With no
// socket left there is nobody to answer, and only the removal remains.
void Server::Answer(Waiter& waiter, int status, const std::string& body) {
  if (!waiter.socket) return;
  if (waiter.timeout) waiter.timeout->stop();
  waiter.responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
  waiter.responder->writeHeader("Content-Type", "application/json");
  waiter.responder->writeHeader("Cache-Control", "no-store");
  if (!waiter.origin.empty()) {
    waiter.responder->writeHeader("Access-Control-Allow-Origin", QByteArray::fromStdString(waiter.origin));
    waiter.responder->writeHeader("Vary", "Origin");
  }
  waiter.responder->writeHeader("Content-Length", QByteArray::number(qsizetype(body.size())));
  // HEAD is told the length the body would have, but gets no body.
  if (waiter.head) waiter.responder->writeBody("", 0);
  else waiter.responder->writeBody(body.data(), static_cast<qint64>(body.size()));
  // The long poll is over, so the connection falls under the request time-out again.
  if (gate_) gate_->SetStreaming(waiter.socket, false);
}

namespace {

// One answer, with the headers every answer of ours carries.
void Respond(QHttpServerResponder& responder, int status, const QByteArray& type, const std::string& body, bool head,
             const std::string& origin, const std::vector<std::pair<QByteArray, QByteArray>>& extra = {}) {
  responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
  responder.writeHeader("Content-Type", type);
  responder.writeHeader("Cache-Control", "no-store");
  responder.writeHeader("X-Content-Type-Options", "nosniff");
  if (!origin.empty()) {
    responder.writeHeader("Access-Control-Allow-Origin", QByteArray::fromStdString(origin));
    responder.writeHeader("Vary", "Origin");
  }
  for (const auto& [key, value] : extra) responder.writeHeader(key, value);
  responder.writeHeader("Content-Length", QByteArray::number(qsizetype(body.size())));
  if (head) responder.writeBody("", 0);
  else responder.writeBody(body.data(), static_cast<qint64>(body.size()));
}

}  // namespace

void Server::StartEvents(const QHttpServerRequest& request, QTcpSocket* socket, std::size_t scale, bool head,
                         const std::string& origin) {
  // Held by pointer because the response outlives this call: SendEvent goes on writing to it for
  // as long as the stream lasts.
  auto responder = std::make_unique<QHttpServerResponder>(makeResponder(request, socket));
  responder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
  responder->writeHeader("Content-Type", "text/event-stream");
  responder->writeHeader("Cache-Control", "no-store");
  if (!origin.empty()) {
    responder->writeHeader("Access-Control-Allow-Origin", QByteArray::fromStdString(origin));
    responder->writeHeader("Vary", "Origin");
  }
  // HEAD asks for the stream's headers only: it is no stream, and the connection goes on.
  if (head) return responder->writeBody("", 0);
  responder->writeBody(": p05a serve\n\n");
  if (gate_) gate_->SetStreaming(socket, true);
  events_.push_back({socket, std::move(responder), scale});
  EventClient& client = events_.back();
  const ScaleEntry& entry = scales_[scale];
  // A client back with the last event it had gets what it missed, never older; a new one starts
  // with the present reading.
  bool number = false;
  // A missing or malformed header leaves number false. With 5 to 7 in the history, a last of 5
  // gets 6 and 7, a last of 7 gets nothing yet, and a last of 2 gets all three. A number above
  // lastEventId can't be placed, so that client starts with the present reading.
  const std::uint64_t last = request.value("Last-Event-ID").trimmed().toULongLong(&number);
  if (number && last <= entry.lastEventId) {
    for (const auto& [id, event] : entry.history)
      if (id > last) SendEvent(client, id, event);
  } else {
    // Sent under the newest ID, so a client that loses the line right after this resumes from
    // here.
    SendEvent(client, entry.lastEventId, {EventKind::Reading, entry.reader->Current()});
  }
  connect(socket, &QObject::destroyed, this, [this, socket] {
    events_.remove_if([socket](const EventClient& each) { return !each.socket || each.socket == socket; });
  });
}

void Server::StartWait(const QHttpServerRequest& request, QTcpSocket* socket, std::size_t scale, bool stable,
                       int timeoutMs, bool head, const std::string& origin) {
  auto responder = std::make_unique<QHttpServerResponder>(makeResponder(request, socket));
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  waiters_.push_back({socket, std::move(responder), scale, stable, head, origin, timer});
  // Both handlers below keep this address, so waiters_ must never move its elements while a wait
  // is open.
  Waiter* waiter = &waiters_.back();
  connect(timer, &QTimer::timeout, this, [this, waiter] {
    Answer(*waiter, 504, ErrorJson("no reading within the time-out"));
    RemoveWaiter(waiter);
  });
  // The timer is the context, so this connection goes away with it once the wait is over, and a
  // kept-alive socket doesn't gather handlers from earlier waits.
  connect(socket, &QObject::destroyed, timer, [this, waiter] { RemoveWaiter(waiter); });
  if (gate_) gate_->SetStreaming(socket, true);
  waiter->timeout->start(timeoutMs);
}

// Only the Offline state counts against health: one such scale of three makes the whole answer a
// 503 in handleRequest, while a scale in another state leaves the status ok even if its online
// field is false.
std::string Server::HealthJson(bool& allOnline) const {
  allOnline = true;
  std::string json = "{\"scales\": [";
  for (std::size_t i = 0; i < scales_.size(); ++i) {
    const Reading& reading = scales_[i].reader->Current();
    const bool offline = reading.state == ReadingState::Offline;
    allOnline = allOnline && !offline;
    json += (i ? ", " : "") + std::string("{\"scale\": ") + JsonString(reading.scale) +
            ", \"online\": " + (reading.Online() ? "true" : "false") +
            ", \"state\": " + JsonString(ReadingStateName(reading.state)) + "}";
  }
  return json + "], \"status\": " + (allOnline ? "\"ok\"" : "\"offline\"") + "}";
}

std::string Server::MetricsText() const {
  std::string text;
  // Writes the HELP and TYPE lines once and then one sample per scale, as the Prometheus text
  // format groups them. value picks the number from an entry; for a scale truck with 42 frames the
  // sample ends in {scale="truck"} 42.
  const auto family = [&](const char* name, const char* type, const char* help, auto value) {
    text += std::string("# HELP p05a_serve_") + name + " " + help + "\n# TYPE p05a_serve_" + name + " " + type + "\n";
    for (const ScaleEntry& entry : scales_)
      text += std::string("p05a_serve_") + name + "{scale=" + JsonString(entry.reader->Config().id) + "} " +
              std::to_string(value(entry)) + "\n";
  };
  family("frames_total", "counter", "Frames that parsed.",
         [](const ScaleEntry& e) { return e.reader->Counters().frames; });
  family("readings_total", "counter", "Readings that differed from the one before.",
         [](const ScaleEntry& e) { return e.readings; });
  family("captured_total", "counter", "Weights captured.",
         [](const ScaleEntry& e) { return e.reader->Counters().captured; });
  family("bad_frames_total", "counter", "Frames that did not parse.",
         [](const ScaleEntry& e) { return e.reader->Counters().badFrames; });
  family("reconnects_total", "counter", "Times the line came back after a loss.",
         [](const ScaleEntry& e) { return e.reader->Counters().reconnects; });
  family("online", "gauge", "1 while the scale sends frames.",
         [](const ScaleEntry& e) { return std::uint64_t{e.reader->Current().Online()}; });
  text += "# HELP p05a_serve_clients Connections open now.\n# TYPE p05a_serve_clients gauge\n";
  // The gate's count includes streams and waits, so the plain connections are what is left: 10
  // open with 2 event streams, 3 WebSockets and 1 waiter give 4.
  const int waiting = static_cast<int>(waiters_.size());
  text += "p05a_serve_clients{kind=\"http\"} " +
          std::to_string(HttpClients() - EventClients() - WebSocketClients() - waiting) + "\n";
  text += "p05a_serve_clients{kind=\"waiting\"} " + std::to_string(waiting) + "\n";
  text += "p05a_serve_clients{kind=\"events\"} " + std::to_string(EventClients()) + "\n";
  text += "p05a_serve_clients{kind=\"websocket\"} " + std::to_string(WebSocketClients()) + "\n";
  if (options_.moreMetrics) text += options_.moreMetrics();
  return text;
}

// Method, preflight and Check come before the paths, so a refused caller doesn't learn which
// scales exist. Returning true tells the library that the request is taken care of, even when
// StartWait answers it later.
bool Server::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  const Headers headers = LowerHeaders(request);
  // The path stays percent-encoded, so an escaped slash doesn't become a separator in Segments.
  const std::string path = request.url().path(QUrl::FullyEncoded).toStdString();
  const std::string query = request.url().query(QUrl::FullyEncoded).toStdString();
  const auto method = request.method();
  const bool head = method == QHttpServerRequest::Method::Head;
  // The library hands a WebSocket upgrade here before it upgrades: the gate has checked it, and
  // the answer is the library's 101.
  if (SameIgnoringCase(HeaderOf(headers, "upgrade").value_or(""), "websocket")) return true;
  // A client that asks on and does not read its answers gets no more of them.
  if (DropIfStalled(*socket)) return true;
  const std::int64_t now = clock_.Nanoseconds();
  QHttpServerResponder responder = makeResponder(request, socket);
  // HTTP requires a 405 to name the methods that are allowed, hence the extra header for that
  // status alone.
  const auto fail = [&](int status, const std::string& message, const std::string& origin = {}) {
    Respond(responder, status, "application/json", ErrorJson(message), head, origin,
            status == 405 ? std::vector<std::pair<QByteArray, QByteArray>>{{"Allow", "GET, HEAD, OPTIONS"}}
                          : std::vector<std::pair<QByteArray, QByteArray>>{});
    return true;
  };
  if (method != QHttpServerRequest::Method::Get && !head && method != QHttpServerRequest::Method::Options)
    return fail(405, "this API takes GET, HEAD and OPTIONS");
  // A preflight carries no credentials: Host and Origin decide.
  if (method == QHttpServerRequest::Method::Options) {
    const Verdict verdict = Check(headers, false);
    if (verdict.status != 0) return fail(verdict.status, verdict.message);
    // Check also passes a request with no Origin or with the server's own, and both leave
    // verdict.origin empty. Only a listed page has a use for a preflight.
    if (verdict.origin.empty()) return fail(403, "no allowed origin asks");
    std::vector<std::pair<QByteArray, QByteArray>> extra{{"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
                                                         {"Access-Control-Allow-Headers", "Authorization"},
                                                         {"Access-Control-Max-Age", "600"}};
    // Granted only when the browser asks, as it may before a page from a public address reaches a
    // server on a private network.
    if (HeaderOf(headers, "access-control-request-private-network") == "true")
      extra.emplace_back("Access-Control-Allow-Private-Network", "true");
    Respond(responder, 204, "text/plain", {}, true, verdict.origin, extra);
    return true;
  }
  // The page is no secret: it asks for the token itself.
  const bool page = path == "/" || path == "/index.html";
  const Verdict verdict = Check(headers, !page);
  if (verdict.status != 0) return fail(verdict.status, verdict.message, verdict.origin);
  const std::string& origin = verdict.origin;
  std::string error;
  if (page) {
    if (!CheckNoQuery(query, error)) return fail(400, error, origin);
    Respond(responder, 200, "text/html; charset=utf-8", page_.toStdString(), head, origin,
            {{"Content-Security-Policy", "default-src 'self' 'unsafe-inline'; connect-src 'self'"}});
    return true;
  }
  const std::vector<std::string> parts = Segments(path);
  if (parts.size() == 1 && parts[0] == "healthz") {
    if (!CheckNoQuery(query, error)) return fail(400, error, origin);
    bool allOnline = true;
    const std::string body = HealthJson(allOnline);
    Respond(responder, allOnline ? 200 : 503, "application/json", body, head, origin);
    return true;
  }
  if (parts.size() == 1 && parts[0] == "metrics") {
    if (!CheckNoQuery(query, error)) return fail(400, error, origin);
    Respond(responder, 200, "text/plain; version=0.0.4", MetricsText(), head, origin);
    return true;
  }
  // A real upgrade has already returned near the top, so what arrives here is an ordinary request
  // for the WebSocket's path.
  if (parts.size() == 2 && parts[0] == "api" && parts[1] == "ws")
    return fail(400, "/api/ws is a WebSocket: ask for the upgrade", origin);
  if (parts.size() < 2 || parts[0] != "api" || parts[1] != "scales") return fail(404, "no such path", origin);
  if (parts.size() == 2) {
    if (!CheckNoQuery(query, error)) return fail(400, error, origin);
    std::string body = "{\"scales\": [";
    for (std::size_t i = 0; i < scales_.size(); ++i)
      body += (i ? ", " : "") + ReadingJson(scales_[i].reader->Current(), now);
    Respond(responder, 200, "application/json", body + "]}", head, origin);
    return true;
  }
  const auto scale = FindScale(parts[2]);
  if (!scale) return fail(404, "no scale " + parts[2].substr(0, 64), origin);
  // Current() returns by value, and the reference keeps that one copy alive, so the offline test
  // and the answer see the same reading.
  const Reading& current = scales_[*scale].reader->Current();
  if (parts.size() == 3) {
    if (!CheckNoQuery(query, error)) return fail(400, error, origin);
    Respond(responder, 200, "application/json", ReadingJson(current, now), head, origin);
    return true;
  }
  if (parts.size() == 4 && parts[3] == "weight") {
    const auto wait = ParseWeightQuery(query, error);
    if (!wait) return fail(400, error, origin);
    // Publish ends waits when the Offline event arrives, but for this scale it may already have
    // passed, so a wait begun now could only run out.
    if (current.state == ReadingState::Offline) return fail(503, "scale " + current.scale + " is offline", origin);
    StartWait(request, socket, *scale, wait->stable, wait->timeoutMs, head, origin);
    return true;
  }
  if (parts.size() == 4 && parts[3] == "events") {
    if (!CheckNoQuery(query, error)) return fail(400, error, origin);
    StartEvents(request, socket, *scale, head, origin);
    return true;
  }
  return fail(404, "no such path", origin);
}

// The library calls this when handleRequest returns false. Check has not run on this path, so the
// answer names no origin.
void Server::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  Respond(*std::make_unique<QHttpServerResponder>(makeResponder(request, socket)), 404, "application/json",
          ErrorJson("no such path"), false, {});
}

}  // namespace p05a
