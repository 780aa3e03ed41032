// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// A scale on the network ("listen://[HOST:]PORT"): it serves one client at a time, and nothing a
// client does stops the scale. Bytes with no client to take them are dropped. While a client is
// connected, and during a hang-up, it does not listen, so the system refuses anyone else at once,
// as a converter that is busy or powered off does. As an RFC 2217 server it is a port server: the
// client sets the line, and is told what is in force.
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "core/telnet_com_port.h"
#include "files/latin1.h"
#include "seriallink/line_backends.h"

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

namespace p05a {
namespace {

QString Peer(const QTcpSocket* socket) {
  return Text(FormatHostPort({socket->peerAddress().toString().toStdString(), socket->peerPort()}));
}

// What the client has not acknowledged yet, sent or still queued; -1 where the system does not
// say (there the small send buffer and the write time-out alone bound it).
qint64 NotTaken(qintptr descriptor) {
#ifdef Q_OS_LINUX
  int queued = 0;
  if (::ioctl(static_cast<int>(descriptor), SIOCOUTQ, &queued) == 0) return queued;
#else
  Q_UNUSED(descriptor);
#endif
  return -1;
}

// How soon what waits is offered to the socket again.
constexpr int kFlushMs = 10;

QString Seconds(int milliseconds) { return QStringLiteral("%1 s").arg(milliseconds / 1000.0); }

class ListeningBackend final : public SerialBackend {
 public:
  ListeningBackend() {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { Accept(); });
    hangup_.setSingleShot(true);
    QObject::connect(&hangup_, &QTimer::timeout, [this] {
      if (ListenAgain()) Notify(QStringLiteral("the hang-up is over: a client may connect"));
    });
    // Neither drops a client before its time is up; a coarse timer may fire 5 % early.
    idle_.setSingleShot(true);
    idle_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&idle_, &QTimer::timeout, [this] {
      if (!client_) return;
      Drop(KeepingUp() ? QStringLiteral("client %1 sent nothing for %2: dropped").arg(clientName_, Seconds(idleMs_))
                       : QStringLiteral("client %1 took nothing for %2: dropped").arg(clientName_, Seconds(idleMs_)));
    });
    lag_.setSingleShot(true);
    lag_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&lag_, &QTimer::timeout, [this] {
      if (client_) Taking();
    });
    flush_.setInterval(kFlushMs);
    flush_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&flush_, &QTimer::timeout, [this] { Flush(); });
  }

  ~ListeningBackend() override { Close(); }

  PortFailure Open(const QString& device, const SerialSettings& settings) override {
    Close();
    inForce_ = settings;
    ClearFailure();
    const ParsedAddress parsed =
        ParseListenAddress(device.mid(static_cast<qsizetype>(kListenScheme.size())).toStdString());
    if (!parsed.address) return Fail(PortFailure::Open, Text(parsed.error));
    QHostAddress address(QHostAddress::LocalHost);
    if (!parsed.address->host.empty()) {
      const LookedUp found = LookUpHost(Text(parsed.address->host), kNetworkConnectTimeout);
      if (found.addresses.isEmpty()) return Fail(PortFailure::Open, found.error);
      address = found.addresses.front();
    }
    if (const PortFailure failure = ListenOn(address, parsed.address->port); failure != PortFailure::None)
      return failure;
    // A port the system chose is given back when listening stops; the same one must be there to
    // listen on again, so it is taken by its number.
    if (parsed.address->port == 0) {
      const quint16 chosen = server_.serverPort();
      server_.close();
      if (const PortFailure failure = ListenOn(address, chosen); failure != PortFailure::None) return failure;
    }
    address_ = server_.serverAddress();
    port_ = server_.serverPort();
    where_ = Text(FormatHostPort({address_.toString().toStdString(), port_}));
    listening_ = true;
    open_ = true;
    return PortFailure::None;
  }

  void Close() override {
    hangup_.stop();
    DropClient();
    server_.close();
    listening_ = false;
    open_ = false;
  }

  bool IsOpen() const override { return open_; }
  bool PseudoTerminal() const override { return false; }
  bool FramingApplied() const override { return false; }
  QString LineName() const override { return IsOpen() ? where_ : QString(); }
  qint64 BytesAvailable() override {
    if (!client_) return 0;
    return comPort_ ? static_cast<qint64>(data_.size()) : client_->bytesAvailable();
  }
  qint64 Read(char* buffer, qint64 maxSize) override {
    if (!client_) return 0;
    if (!comPort_) return client_->read(buffer, maxSize);
    const std::size_t count = std::min(data_.size(), static_cast<std::size_t>(maxSize));
    std::copy_n(data_.begin(), count, buffer);
    data_.erase(0, count);
    return static_cast<qint64>(count);
  }
  void SetComPortServer(bool on, bool refuseSettings) override {
    comPort_ = on;
    refuseSettings_ = refuseSettings;
  }

  bool Write(std::string_view bytes, int timeoutMs) override {
    if (Lost()) return false;
    // With no client the bytes go nowhere; a client dropped during the write is not known to
    // have taken any of them.
    if (!client_) {
      Took(0);
      return true;
    }
    writeTimeoutMs_ = timeoutMs;
    const Writing writing(*this);
    WriteToClient(comPort_ ? telnet::EscapeData(bytes) : std::string(bytes));
    if (!client_) Took(0);
    return !Lost();
  }

  bool PeerPresent() const override { return IsOpen() && client_; }
  // What waits for a client beside its socket: a scale skips a frame due meanwhile.
  qint64 BytesNotYetSent() const override { return client_ ? static_cast<qint64>(waiting_.size()) : 0; }

  bool Hangup(int milliseconds) override {
    if (!IsOpen() || Lost()) return false;
    if (client_) {
      Notify(QStringLiteral("hang-up: client %1 closed; no client for %2 ms").arg(clientName_).arg(milliseconds));
      DropClient();
    } else {
      Notify(QStringLiteral("hang-up: no client for %1 ms").arg(milliseconds));
    }
    StopListening();
    hangup_.start(milliseconds);
    return true;
  }

  void SetIdleTimeout(int milliseconds) override { idleMs_ = milliseconds; }

 private:
  // Bytes as they go on the wire, never waited for: what the client's socket does not take now
  // waits beside it, within kClientQueue, and goes as it takes; a client that does not take it
  // is dropped.
  void WriteToClient(const std::string& bytes) {
    if (!Taking()) return;
    if (waiting_.size() + bytes.size() > static_cast<std::size_t>(kClientQueue))
      return Drop(QStringLiteral("client %1 has not taken %2 bytes for %3 ms: dropped")
                      .arg(clientName_)
                      .arg(static_cast<qint64>(waiting_.size() + bytes.size()) + std::max<qint64>(0, notTaken_))
                      .arg(tookAt_.elapsed()));
    // Behind already, the flush's timer offers it all: no call to the system for each write.
    const bool behind = !waiting_.empty();
    waiting_ += bytes;
    if (!behind) Flush();
  }

  // Hands the socket what it takes now of what waits; looked at again shortly while any is left.
  void Flush() {
    if (!client_ || waiting_.empty()) return flush_.stop();
    QString error;
    const qint64 sent = SendWithoutWaiting(client_->socketDescriptor(), waiting_, error);
    if (sent < 0) return Drop(QStringLiteral("client %1 left: %2").arg(clientName_, error));
    waiting_.erase(0, static_cast<std::size_t>(sent));
    given_ += sent;
    if (!Taking()) return;
    if (waiting_.empty()) flush_.stop();
    else if (!flush_.isActive()) flush_.start();
  }

  PortFailure ListenOn(const QHostAddress& address, quint16 port) {
    if (server_.listen(address, port)) return PortFailure::None;
    const QString where = Text(FormatHostPort({address.toString().toStdString(), port}));
    const PortFailure failure =
        server_.serverError() == QAbstractSocket::AddressInUseError ? PortFailure::Busy : PortFailure::Open;
    return Fail(failure, QStringLiteral("cannot listen on %1: %2").arg(where, server_.errorString()));
  }

  // From here until ListenAgain the system refuses every connection.
  void StopListening() {
    if (!listening_) return;
    listening_ = false;
#ifdef Q_OS_LINUX
    // A listening socket shut down for reading stops listening and keeps its address; without
    // SO_REUSEADDR meanwhile, no other program can take the port from under us.
    server_.pauseAccepting();
    const int descriptor = static_cast<int>(server_.socketDescriptor());
    const int off = 0;
    ::shutdown(descriptor, SHUT_RD);
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);
#else
    server_.close();
#endif
  }

  // Listening again fails when someone took the port meanwhile (where it is not kept): a lost line.
  bool ListenAgain() {
    if (listening_ || !open_) return true;
    QString why;
#ifdef Q_OS_LINUX
    const int descriptor = static_cast<int>(server_.socketDescriptor());
    // As Qt had it: a connection of ours still closing must not keep us out.
    const int on = 1;
    if (::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::listen(descriptor, server_.listenBacklogSize()) != 0)
      why = QString::fromLocal8Bit(std::strerror(errno));
    else server_.resumeAccepting();
#else
    if (!server_.listen(address_, port_)) why = server_.errorString();
#endif
    if (!why.isEmpty()) {
      LoseLine(QStringLiteral("cannot listen on %1 again: %2").arg(where_, why));
      return false;
    }
    listening_ = true;
    return true;
  }

  void Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      // One that reset its connection before it was taken has no address left to name.
      if (socket->peerAddress().isNull() || socket->state() != QAbstractSocket::ConnectedState) {
        Notify(QStringLiteral("a client connected and was gone at once"));
        socket->abort();
        socket->deleteLater();
        continue;
      }
      // Only one that reached the system before it stopped listening comes here now.
      if (client_ || hangup_.isActive()) {
        Notify(client_ ? QStringLiteral("client %1 refused: %2 is connected, one client at a time")
                             .arg(Peer(socket), clientName_)
                       : QStringLiteral("client %1 refused: the line is hung up").arg(Peer(socket)));
        socket->abort();
        socket->deleteLater();
        continue;
      }
      client_ = socket;
      clientName_ = Peer(socket);
      // A frame goes out as one segment, at once; and what a client leaves untaken stays small,
      // so that one who stops reading is seen soon.
      client_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      LimitSendBuffer(client_->socketDescriptor(), kClientBacklog);
      notTaken_ = 0;
      given_ = 0;
      takenAtMark_ = 0;
      waiting_.clear();
      tookAt_.start();
      decoder_ = {};
      options_ = telnet::Options({telnet::kComPortOption, telnet::kBinary, telnet::kSuppressGoAhead},
                                 {telnet::kComPortOption, telnet::kBinary, telnet::kSuppressGoAhead});
      data_.clear();
      modemMask_ = 0xff;
      Notify(QStringLiteral("client %1 connected").arg(clientName_));
      QObject::connect(client_, &QTcpSocket::readyRead, [this, socket] {
        if (socket != client_) return;
        if (idleMs_ > 0 && KeepingUp()) idle_.start(idleMs_);
        if (comPort_ && !TakeTelnet()) return;
        if (onReadyRead) onReadyRead();
      });
      QObject::connect(client_, &QTcpSocket::disconnected, [this, socket] {
        if (socket != client_) return;
        Drop(QStringLiteral("client %1 left").arg(clientName_));
      });
      if (idleMs_ > 0) idle_.start(idleMs_);
    }
    if (client_) StopListening();
  }

  // What the client sent, through the Telnet decoder: data kept for Read, options and the COM
  // Port Control commands answered. False when there is no new data (or no client any more).
  bool TakeTelnet() {
    const QByteArray bytes = client_->readAll();
    const std::size_t before = data_.size();
    std::vector<telnet::Event> events;
    decoder_.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), data_, events);
    std::string replies;
    for (const telnet::Event& event : events) {
      if (event.kind == telnet::Event::Kind::Option) {
        const bool before = options_.TheirsOn(telnet::kComPortOption);
        replies += options_.Answer(event.verb, event.option);
        // A client that takes the option hears the modem lines at once, as port servers tell them.
        if (!before && options_.TheirsOn(telnet::kComPortOption))
          replies += telnet::ComPortMessage(telnet::ComPortCommand::NotifyModemState,
                                            std::string(1, static_cast<char>(ModemState())), true);
      }
      if (event.kind == telnet::Event::Kind::Subnegotiation && event.option == telnet::kComPortOption)
        replies += AnswerComPort(event.payload);
    }
    if (replies.empty()) return client_ && data_.size() > before;
    WriteToClient(replies);
    return client_ && data_.size() > before;
  }

  // Every command gets its answer, as clients wait for them: a setting with the value in force
  // after it, anything else with what it asked.
  std::string AnswerComPort(const std::string& payload) {
    using telnet::ComPortCommand;
    const std::optional<telnet::ComPortReceived> message = telnet::ReadComPort(payload);
    if (!message || message->fromServer) return {};
    const auto answer = [&](std::string_view value) { return telnet::ComPortMessage(message->command, value, true); };
    const auto byte = [](std::uint8_t value) { return std::string(1, static_cast<char>(value)); };
    const std::uint8_t code = message->value.size() == 1 ? static_cast<std::uint8_t>(message->value[0]) : 0;
    SerialSettings asked = inForce_;
    QString said;
    switch (message->command) {
      case ComPortCommand::SetBaudRate:
        if (const auto baud = telnet::ReadBaudRate(message->value)) {
          asked.baudRate = *baud;
          said = QStringLiteral("%1 baud").arg(*baud);
        }
        Settle(asked, said);
        return answer(telnet::BaudRateValue(inForce_.baudRate));
      case ComPortCommand::SetDataSize:
        if (const auto bits = telnet::DataBitsFromCode(code)) {
          asked.dataBits = *bits;
          said = QStringLiteral("%1 data bits").arg(Latin1(DataBitsText(*bits)));
        }
        Settle(asked, said);
        return answer(byte(telnet::DataSizeCode(inForce_.dataBits)));
      case ComPortCommand::SetParity:
        if (const auto parity = telnet::ParityFromCode(code)) {
          asked.parity = *parity;
          said = QStringLiteral("parity %1").arg(Latin1(ParityText(*parity)));
        }
        Settle(asked, said);
        return answer(byte(telnet::ParityCode(inForce_.parity)));
      case ComPortCommand::SetStopSize:
        if (const auto stop = telnet::StopBitsFromCode(code)) {
          asked.stopBits = *stop;
          said = QStringLiteral("%1 stop bits").arg(Latin1(StopBitsText(*stop)));
        }
        Settle(asked, said);
        return answer(byte(telnet::StopSizeCode(inForce_.stopBits)));
      case ComPortCommand::SetControl:
        // A scale has no flow control, no break, and its DTR and RTS on: asked for anything else,
        // or what is in force, it answers with the state it keeps. A value the option does not
        // define is refused: no state is claimed for it.
        switch (telnet::ControlGroupOf(code)) {
          case telnet::ControlGroup::Flow:
            return answer(byte(telnet::kControlNoFlow));
          case telnet::ControlGroup::Break:
            return answer(byte(telnet::kControlBreakOff));
          case telnet::ControlGroup::Dtr:
            return answer(byte(telnet::kControlDtrOn));
          case telnet::ControlGroup::Rts:
            return answer(byte(telnet::kControlRtsOn));
          case telnet::ControlGroup::InboundFlow:
            return answer(byte(telnet::kControlInboundNoFlow));
          case telnet::ControlGroup::None:
            break;
        }
        Notify(QStringLiteral("client %1 sent SET-CONTROL %2, which means nothing (RFC 2217): refused")
                   .arg(clientName_)
                   .arg(code));
        return {};
      case ComPortCommand::NotifyModemState:
        // A poll: the state now.
        return answer(byte(ModemState()));
      case ComPortCommand::NotifyLineState:
        return answer(byte(0));
      case ComPortCommand::SetModemStateMask:
        if (message->value.size() == 1) modemMask_ = code;
        return answer(message->value);
      case ComPortCommand::Signature:
        return answer(message->value.empty() ? std::string_view("p05a scale") : std::string_view(message->value));
      default:
        return answer(message->value);
    }
  }

  // A scale's line is there and ready: CTS and DSR raised, as far as the client asked to hear.
  std::uint8_t ModemState() const {
    return static_cast<std::uint8_t>((telnet::kModemClearToSend | telnet::kModemDataSetReady) & modemMask_);
  }

  // The client asked for these settings (said: in words, empty when it only asked what is in
  // force): taken and told, or refused and told.
  void Settle(const SerialSettings& asked, const QString& said) {
    if (said.isEmpty() || asked == inForce_) return;
    if (refuseSettings_) {
      Notify(QStringLiteral("client %1 asked for %2: refused, the line keeps its settings").arg(clientName_, said));
      return;
    }
    inForce_ = asked;
    Notify(QStringLiteral("client %1 set %2").arg(clientName_, said));
    if (onSettings) onSettings(inForce_);
  }

  // False when the client was dropped: what it has not taken stayed past kClientBacklog and it
  // took less than kClientBacklog within the write time-out. A system that makes room now and
  // then for a client that never reads (merging the small segments it holds) is not the client
  // taking. Else, while it lags, it is looked at again when that time is up.
  bool Taking() {
    const qint64 notTaken = NotTaken(client_->socketDescriptor());
    // Where the system does not say, what waits beside the socket is all that is known.
    const qint64 behind = std::max<qint64>(0, notTaken) + static_cast<qint64>(waiting_.size());
    const qint64 taken = given_ - std::max<qint64>(0, notTaken);
    if (behind <= kClientBacklog || taken - takenAtMark_ >= kClientBacklog) {
      tookAt_.start();
      takenAtMark_ = taken;
    }
    notTaken_ = notTaken;
    if (behind <= kClientBacklog) {
      lag_.stop();
      return true;
    }
    const qint64 since = tookAt_.elapsed();
    const int timeoutMs = writeTimeoutMs_ > 0 ? writeTimeoutMs_ : kComPortAnswerTimeout;
    if (since < timeoutMs) {
      if (!lag_.isActive()) lag_.start(static_cast<int>(timeoutMs - since));
      return true;
    }
    Drop(QStringLiteral("client %1 has not taken %2 bytes for %3 ms: dropped").arg(clientName_).arg(behind).arg(since));
    return false;
  }

  // Sending is being there only for a client that keeps up with what it is sent.
  bool KeepingUp() const {
    return waiting_.empty() && std::max<qint64>(0, NotTaken(client_->socketDescriptor())) <= kClientBacklog;
  }

  // The client goes, with a notice why, and the scale listens again.
  void Drop(const QString& why) {
    Notify(why);
    DropClient();
    if (!hangup_.isActive()) ListenAgain();
  }

  void DropClient() {
    idle_.stop();
    lag_.stop();
    flush_.stop();
    waiting_.clear();
    if (!client_) return;
    QTcpSocket* socket = client_;
    client_ = nullptr;
    socket->disconnect();
    socket->abort();
    // It may be inside one of its own signals now.
    socket->deleteLater();
  }

  QTcpServer server_;
  QPointer<QTcpSocket> client_;
  bool comPort_ = false;
  bool refuseSettings_ = false;
  // The modem lines the client asked to hear of (SET-MODEMSTATE-MASK).
  std::uint8_t modemMask_ = 0xff;
  SerialSettings inForce_;
  telnet::Decoder decoder_;
  telnet::Options options_{{}, {}};
  std::string data_;
  QTimer hangup_;
  QTimer idle_;
  QTimer lag_;
  QTimer flush_;
  QElapsedTimer tookAt_;
  // What waits for the client beside its socket.
  std::string waiting_;
  // Bytes its socket took from us, and how many of them it had taken at tookAt_.
  qint64 given_ = 0;
  qint64 takenAtMark_ = 0;
  qint64 notTaken_ = 0;
  int writeTimeoutMs_ = 0;
  int idleMs_ = 0;
  QHostAddress address_;
  quint16 port_ = 0;
  QString clientName_;
  QString where_;
  bool open_ = false;
  bool listening_ = false;
};

}  // namespace

std::unique_ptr<SerialBackend> MakeListeningBackend() { return std::make_unique<ListeningBackend>(); }

}  // namespace p05a
