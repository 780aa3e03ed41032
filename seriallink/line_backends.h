// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Inside the driver library: the backends of lines other than a serial device, and what the two
// network lines share. Their contract is serial_backend.h.
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/line_address.h"
#include "seriallink/serial_backend.h"

namespace p05a {

std::unique_ptr<SerialBackend> MakeTcpBackend();
std::unique_ptr<SerialBackend> MakeRfc2217Backend();
std::unique_ptr<SerialBackend> MakeListeningBackend();
// On Linux the pty of our own; elsewhere a backend that fails to open and says why.
std::unique_ptr<SerialBackend> MakeOwnPtyBackend();

inline constexpr std::string_view kListenScheme = "listen://";
inline constexpr std::string_view kOwnPtyScheme = "pty:";

// A listening line's client may leave this many bytes untaken (its socket's send buffer, and
// what it has not acknowledged) before the write time-out starts to count against it.
inline constexpr int kClientBacklog = 4096;
// What a listening line keeps for a client beside its socket; past it, the client is dropped.
inline constexpr int kClientQueue = 16 * kClientBacklog;

// The addresses host names, in the order to try; empty with why when there is none within
// timeoutMs (a literal address needs no lookup).
struct LookedUp {
  QList<QHostAddress> addresses;
  QString error;
};
LookedUp LookUpHost(const QString& host, int timeoutMs);

// Writes to a connected socket past Qt's buffer, so that what a stalled peer did not take can
// be dropped (QTcpSocket has no unbuffered mode). The time-out counts from the last progress.
enum class SocketWrite { Done, Stalled, Failed };
SocketWrite WriteToSocket(qintptr descriptor, std::string_view bytes, int timeoutMs, QString& error);

// Has the system hold at most about bytes for a connected socket that its peer has not taken.
// Not through Qt: Qt on Windows leaves a socket's send buffer to the system, which grows it to
// megabytes. False when the system refused.
bool LimitSendBuffer(qintptr descriptor, int bytes);

// Hands a connected socket what it takes now of bytes, past Qt's buffer, without waiting: the
// count taken (0 when it takes nothing now), or -1 with why when the socket failed.
qint64 SendWithoutWaiting(qintptr descriptor, std::string_view bytes, QString& error);

// Connects a socket to each address a host has, in turn, until one answers or the connect time is
// up: in the event loop, so a far end that never answers holds nothing else up, or on this thread
// with Wait (the windows open in place). The socket's own signals move it on.
class SocketConnector {
 public:
  // done gets empty once connected, else why not in words that name where.
  SocketConnector(QTcpSocket& socket, std::function<void(const QString& failure)> done);
  // Looks the host up (bounded) and tries its first address; false with why when it has none.
  // done may come before this returns.
  bool Start(const NetworkAddress& address, const QString& where, QString& why);
  bool Connecting() const { return connecting_; }
  // Until done has come.
  void Wait();
  // Ends the attempt without done.
  void Cancel();

 private:
  void Next();
  void Failed();
  void TimeUp();
  void End(const QString& failure);

  QTcpSocket& socket_;
  std::function<void(const QString&)> done_;
  QObject context_;
  QTimer time_;
  QDeadlineTimer deadline_;
  QList<QHostAddress> addresses_;
  quint16 port_ = 0;
  QString where_;
  QString failure_;
  bool connecting_ = false;
};

// What the system holds of a connected socket's output and has not sent yet; 0 where it cannot
// tell.
qint64 UnsentBytes(qintptr descriptor);
// Why a connected socket's line was lost: the far end closing it, or the system's words.
QString PeerGoneText(const QTcpSocket& socket, const QString& where);

QString Text(const std::string& utf8);

// A port server that will not serve (its device cannot be opened, its port is in use) says why in
// a line of text and closes. When the bytes a line received before its server at where closed are
// such a line: the failure in words that name where and quote it; else empty.
QString SaidBeforeClosing(const QString& where, std::string_view received);
// The longest such words: anything longer is data of the line's.
inline constexpr std::size_t kLongestRefusal = 200;
// What the system holds for a connected socket and Qt has not read, taken without waiting; for
// the last words of a server that has closed.
std::string DrainSocket(qintptr descriptor);

}  // namespace p05a
