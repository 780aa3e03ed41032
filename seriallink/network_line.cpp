// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// What the two network lines share: a bounded name lookup, a connect that waits in the event
// loop, and a write past Qt's buffer.
#include <QDeadlineTimer>
#include <QHostInfo>
#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "seriallink/line_backends.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace p05a {

QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

LookedUp LookUpHost(const QString& host, int timeoutMs) {
  // A literal address starts no thread and cannot time out.
  if (QHostAddress literal; literal.setAddress(host)) return {{literal}, {}};
  // The system's resolver takes as long as it likes: it runs on a thread of its own, which is
  // left to finish alone when the time is up.
  auto answer = std::make_shared<std::promise<QHostInfo>>();
  // A future taken from a promise does not block in its destructor, as one from std::async can, so
  // the early return below keeps to the time-out.
  std::future<QHostInfo> result = answer->get_future();
  // The thread holds its own copy of host and a share of the promise. A lookup that ends after the
  // time-out still has a live promise to set, and its result goes unread.
  std::thread([host, answer] { answer->set_value(QHostInfo::fromName(host)); }).detach();
  if (result.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
    return {{}, QStringLiteral("%1 was not found within %2 ms").arg(host).arg(timeoutMs)};
  const QHostInfo info = result.get();
  // A lookup without an error but with no addresses fails too, so an empty list comes with a text,
  // and callers need to test only the list.
  if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
    return {{}, QStringLiteral("%1 was not found (%2)").arg(host, info.errorString())};
  return {info.addresses(), {}};
}

QString SaidBeforeClosing(const QString& where, std::string_view received) {
  // A few words on a line or two: anything longer, or not text, is data of the line's.
  while (!received.empty() && (received.back() == '\r' || received.back() == '\n' || received.back() == ' '))
    received.remove_suffix(1);
  while (!received.empty() && (received.front() == '\r' || received.front() == '\n' || received.front() == ' '))
    received.remove_prefix(1);
  // Measured after trimming: 200 characters followed by "\r\n" still count as words, 201
  // characters do not.
  if (received.empty() || received.size() > kLongestRefusal) return {};
  const bool text = std::all_of(received.begin(), received.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte < 0x7f) || c == '\r' || c == '\n' || c == '\t';
  });
  if (!text) return {};
  // The pair goes first, so that "busy\r\nbye" becomes "busy bye" with one space; replacing the
  // single characters first would leave two.
  const QString words = QString::fromLatin1(received.data(), static_cast<qsizetype>(received.size()))
                            .replace(QLatin1String("\r\n"), QLatin1String(" "))
                            .replace(QLatin1Char('\n'), QLatin1Char(' '))
                            .replace(QLatin1Char('\r'), QLatin1Char(' '));
  return QStringLiteral("%1 closed the connection, saying \"%2\"").arg(where, words);
}

std::string DrainSocket(qintptr descriptor) {
  std::string bytes;
  char buffer[512];
  // At most 8 pieces of 512 bytes, 4096 in all, so a far end that keeps sending cannot hold the
  // caller here.
  for (int pieces = 0; pieces < 8; ++pieces) {
#ifdef Q_OS_WIN
    u_long waiting = 0;
    // The Windows recv has no MSG_DONTWAIT, so it is called only when bytes are known to be
    // waiting.
    if (::ioctlsocket(static_cast<SOCKET>(descriptor), FIONREAD, &waiting) != 0 || waiting == 0) break;
    const int got = ::recv(static_cast<SOCKET>(descriptor), buffer, sizeof buffer, 0);
#else
    const ssize_t got = ::recv(static_cast<int>(descriptor), buffer, sizeof buffer, MSG_DONTWAIT);
#endif
    // Zero is the far end's close, a negative count an error or nothing waiting; what was gathered
    // before it is still returned.
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

namespace {

QString NoAnswer(const QString& where) {
  return QStringLiteral("%1 did not answer within %2 ms").arg(where).arg(kNetworkConnectTimeout);
}

QString Reason(const QTcpSocket& socket, const QString& where) {
  switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
      // Nobody listens there, or a one-client line (a converter, a listening scale) is busy.
      return QStringLiteral(
                 "%1 refused the connection: nothing listens there, or it serves one client at a "
                 "time and has one")
          .arg(where);
    case QAbstractSocket::SocketTimeoutError:
      return NoAnswer(where);
    default:
      return QStringLiteral("%1: %2").arg(where, socket.errorString());
  }
}

}  // namespace

SocketConnector::SocketConnector(QTcpSocket& socket, std::function<void(const QString&)> done)
    : socket_(socket), done_(std::move(done)) {
  time_.setSingleShot(true);
  time_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&time_, &QTimer::timeout, &context_, [this] {
    if (connecting_) TimeUp();
  });
  // The socket belongs to the caller and may outlive this object. With context_ as the receiver,
  // the connections end when this member is destroyed, and no later signal reaches a dead
  // connector.
  QObject::connect(&socket_, &QTcpSocket::connected, &context_, [this] {
    // The connections stay after an attempt has ended, so the flag keeps later signals from ending
    // it twice.
    if (!connecting_) return;
    // A frame goes out as one segment, at once.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    End({});
  });
  QObject::connect(&socket_, &QTcpSocket::errorOccurred, &context_, [this](QAbstractSocket::SocketError error) {
    // A socket time-out does not move the attempt on here; time_ and Wait() watch the overall
    // limit.
    if (connecting_ && error != QAbstractSocket::SocketTimeoutError) Failed();
  });
}

bool SocketConnector::Start(const NetworkAddress& address, const QString& where, QString& why) {
  Cancel();
  // Set before the lookup, so lookup and connecting share one limit: of 3000 ms, a lookup that
  // takes 1000 leaves 2000 for all the addresses together.
  deadline_.setRemainingTime(kNetworkConnectTimeout);
  const LookedUp found = LookUpHost(Text(address.host), kNetworkConnectTimeout);
  if (found.addresses.isEmpty()) {
    why = found.error;
    return false;
  }
  addresses_ = found.addresses;
  port_ = address.port;
  where_ = where;
  failure_.clear();
  // Must come before Next(): connectToHost may signal at once, and the handlers ignore signals
  // while this is false.
  connecting_ = true;
  // Each address the name has, while the time lasts.
  time_.start(std::max<qint64>(deadline_.remainingTime(), 0));
  Next();
  return true;
}

void SocketConnector::Wait() {
  while (connecting_) {
    const qint64 left = deadline_.remainingTime();
    // Success ends the loop through the connected handler, which clears connecting_. On a refusal
    // the error handler has already begun the next address, so with two addresses, the first
    // refused, the following pass waits for the second.
    if (left > 0 && socket_.waitForConnected(static_cast<int>(left))) continue;
    if (!connecting_) break;
    // The socket's error moved the attempt on already, unless it failed without a word.
    if (deadline_.hasExpired()) {
      TimeUp();
    } else if (socket_.state() == QAbstractSocket::UnconnectedState) {
      Failed();
    }
  }
}

// Leaves the socket alone, because End() also comes here after a success, when the connection must
// survive. Whoever wants it closed calls abort() as well.
void SocketConnector::Cancel() {
  connecting_ = false;
  time_.stop();
}

void SocketConnector::Next() {
  // The last address tried gives the reason. The conditional yields a copy of failure_, so a
  // Start() made from within done_ can clear the field without changing the text being passed.
  if (addresses_.isEmpty()) return End(failure_.isEmpty() ? NoAnswer(where_) : failure_);
  // Taking the address off the list means each is tried once, which also ends the chain of Next()
  // and Failed().
  socket_.connectToHost(addresses_.takeFirst(), port_);
}

void SocketConnector::Failed() {
  // Read before the abort and the next connect, since the socket keeps only its latest error.
  failure_ = Reason(socket_, where_);
  socket_.abort();
  Next();
}

// The limit covers the whole attempt, so addresses still in the list are not tried.
void SocketConnector::TimeUp() {
  // Ended before the socket goes, so nothing it says on the way moves the attempt on.
  Cancel();
  socket_.abort();
  if (done_) done_(NoAnswer(where_));
}

void SocketConnector::End(const QString& failure) {
  Cancel();
  // Last, with connecting_ already false, so an attempt started from within done_ is not cancelled
  // here.
  if (done_) done_(failure);
}

QString PeerGoneText(const QTcpSocket& socket, const QString& where) {
  const QAbstractSocket::SocketError error = socket.error();
  // UnknownSocketError is also what a socket reports when no error was recorded, so it is worded
  // as a plain close.
  return error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError
             ? QStringLiteral("%1 closed the connection").arg(where)
             : QStringLiteral("%1: %2").arg(where, socket.errorString());
}

qint64 UnsentBytes(qintptr descriptor) {
#ifdef Q_OS_LINUX
  // What the system holds and has not sent yet; sent but unacknowledged bytes are on the way.
  int unsent = 0;
  if (::ioctl(static_cast<int>(descriptor), SIOCOUTQNSD, &unsent) == 0) return unsent;
#else
  Q_UNUSED(descriptor);
#endif
  // A failed query also gives 0, so callers cannot tell it from an empty buffer.
  return 0;
}

namespace {

#ifdef Q_OS_WIN
QString SocketErrorText(int error) { return qt_error_string(error).trimmed(); }
#else
QString SocketErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
#endif

}  // namespace

bool LimitSendBuffer(qintptr descriptor, int bytes) {
#ifdef Q_OS_WIN
  return ::setsockopt(static_cast<SOCKET>(descriptor), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                      sizeof bytes) == 0;
#else
  // Linux doubles the value to cover its own bookkeeping: 4096 reads back as 8192. The limit is
  // therefore approximate.
  return ::setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
#endif
}

// Returns a partial count when the buffer fills: if 3000 of 5000 bytes fit, the result is 3000 and
// the caller keeps the last 2000. A failure gives -1 even if earlier rounds sent something.
qint64 SendWithoutWaiting(qintptr descriptor, std::string_view bytes, QString& error) {
  qint64 taken = 0;
  while (!bytes.empty()) {
#ifdef Q_OS_WIN
    // The length is an int on Windows, so large data goes in pieces of at most 1 MiB: 2.5 MiB
    // takes at least three calls.
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    const int sent = ::send(static_cast<SOCKET>(descriptor), bytes.data(), chunk, 0);
    if (sent == SOCKET_ERROR) {
      const int failure = WSAGetLastError();
      if (failure == WSAEWOULDBLOCK) break;
      error = SocketErrorText(failure);
      return -1;
    }
#else
    const ssize_t sent = ::send(static_cast<int>(descriptor), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Interrupted before anything was sent, so the same bytes are offered again.
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (sent < 0) {
      error = SocketErrorText(errno);
      return -1;
    }
#endif
    if (sent == 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
    taken += sent;
  }
  return taken;
}

// Blocks the calling thread until the system has taken everything. After Stalled or Failed a
// leading part may have gone out, and its length is not reported, so sending the same bytes again
// could repeat some.
SocketWrite WriteToSocket(qintptr descriptor, std::string_view bytes, int timeoutMs, QString& error) {
  while (!bytes.empty()) {
#ifdef Q_OS_WIN
    const auto socket = static_cast<SOCKET>(descriptor);
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    const int sent = ::send(socket, bytes.data(), chunk, 0);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    const int failure = WSAGetLastError();
    if (sent == SOCKET_ERROR && failure != WSAEWOULDBLOCK) {
      error = SocketErrorText(failure);
      return SocketWrite::Failed;
    }
    WSAPOLLFD writable{};
    writable.fd = socket;
    writable.events = POLLWRNORM;
    // Each wait gets the full timeoutMs. With 500 ms, a peer that makes room every 400 ms never
    // stalls, though ten such rounds take 4 seconds.
    const int ready = WSAPoll(&writable, 1, timeoutMs);
    if (ready == 0) return SocketWrite::Stalled;
    if (ready < 0) {
      error = SocketErrorText(WSAGetLastError());
      return SocketWrite::Failed;
    }
#else
    // MSG_NOSIGNAL: a peer gone is an error to report, not a SIGPIPE that ends the program.
    const ssize_t sent = ::send(static_cast<int>(descriptor), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      error = SocketErrorText(errno);
      return SocketWrite::Failed;
    }
    pollfd writable{static_cast<int>(descriptor), POLLOUT, 0};
    const int ready = ::poll(&writable, 1, timeoutMs);
    if (ready == 0) return SocketWrite::Stalled;
    // An interrupted wait goes back to send, and a further wait starts with the full time again.
    if (ready < 0 && errno != EINTR) {
      error = SocketErrorText(errno);
      return SocketWrite::Failed;
    }
#endif
    // Writable, or an error that the next send reports.
  }
  // The system has taken the bytes; the peer need not have received them yet.
  return SocketWrite::Done;
}

}  // namespace p05a
