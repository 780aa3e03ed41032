// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// A scale on the network ("listen://[HOST:]PORT"): it serves one client at a time, and nothing a
// client does stops the scale. Bytes with no client to take them are dropped.
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "seriallink/line_backends.h"

namespace p05a {
namespace {

QString Peer(const QTcpSocket* socket) {
  return Text(FormatHostPort({socket->peerAddress().toString().toStdString(), socket->peerPort()}));
}

class ListeningBackend final : public SerialBackend {
 public:
  ListeningBackend() {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { Accept(); });
    hangup_.setSingleShot(true);
    QObject::connect(&hangup_, &QTimer::timeout, [this] { Notify(QStringLiteral("the hang-up is over: a client may connect")); });
  }

  ~ListeningBackend() override { Close(); }

  PortFailure Open(const QString& device, const SerialSettings& settings) override {
    Q_UNUSED(settings);
    Close();
    failureText_.clear();
    const ParsedAddress parsed = ParseListenAddress(device.mid(static_cast<qsizetype>(kListenScheme.size())).toStdString());
    if (!parsed.address) return Fail(PortFailure::Open, Text(parsed.error));
    QHostAddress address(QHostAddress::LocalHost);
    if (!parsed.address->host.empty()) {
      const LookedUp found = LookUpHost(Text(parsed.address->host), kNetworkConnectTimeout);
      if (found.addresses.isEmpty()) return Fail(PortFailure::Open, found.error);
      address = found.addresses.front();
    }
    if (!server_.listen(address, parsed.address->port)) {
      const QString where = Text(FormatHostPort({address.toString().toStdString(), parsed.address->port}));
      const PortFailure failure =
          server_.serverError() == QAbstractSocket::AddressInUseError ? PortFailure::Busy : PortFailure::Open;
      return Fail(failure, QStringLiteral("cannot listen on %1: %2").arg(where, server_.errorString()));
    }
    where_ = Text(FormatHostPort({server_.serverAddress().toString().toStdString(), server_.serverPort()}));
    return PortFailure::None;
  }

  void Close() override {
    hangup_.stop();
    DropClient();
    server_.close();
  }

  bool IsOpen() const override { return server_.isListening(); }
  bool PseudoTerminal() const override { return false; }
  bool FramingApplied() const override { return false; }
  QString FailureText() const override { return failureText_; }
  bool Lost() const override { return false; }
  QString LineName() const override { return IsOpen() ? where_ : QString(); }
  qint64 BytesAvailable() override { return client_ ? client_->bytesAvailable() : 0; }
  qint64 Read(char* buffer, qint64 maxSize) override { return client_ ? client_->read(buffer, maxSize) : 0; }

  bool Write(std::string_view bytes, int timeoutMs) override {
    if (!client_) return true;
    QString error;
    switch (WriteToSocket(client_->socketDescriptor(), bytes, timeoutMs, error)) {
      case SocketWrite::Done:
        break;
      case SocketWrite::Stalled:
        Notify(QStringLiteral("client %1 took nothing for %2 ms: dropped").arg(clientName_).arg(timeoutMs));
        DropClient();
        break;
      case SocketWrite::Failed:
        Notify(QStringLiteral("client %1 left: %2").arg(clientName_, error));
        DropClient();
        break;
    }
    return true;
  }

  bool Hangup(int milliseconds) override {
    if (!IsOpen()) return false;
    if (client_) {
      Notify(QStringLiteral("hang-up: client %1 closed; no client for %2 ms").arg(clientName_).arg(milliseconds));
      DropClient();
    } else {
      Notify(QStringLiteral("hang-up: no client for %1 ms").arg(milliseconds));
    }
    hangup_.start(milliseconds);
    return true;
  }

 private:
  PortFailure Fail(PortFailure failure, const QString& text) {
    failureText_ = text;
    return failure;
  }


  void Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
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
      // A frame goes out as one segment, at once.
      client_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      Notify(QStringLiteral("client %1 connected").arg(clientName_));
      QObject::connect(client_, &QTcpSocket::readyRead, [this, socket] {
        if (socket == client_ && onReadyRead) onReadyRead();
      });
      QObject::connect(client_, &QTcpSocket::disconnected, [this, socket] {
        if (socket != client_) return;
        Notify(QStringLiteral("client %1 left").arg(clientName_));
        DropClient();
      });
    }
  }

  void DropClient() {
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
  QTimer hangup_;
  QString clientName_;
  QString where_;
  QString failureText_;
};

}  // namespace

std::unique_ptr<SerialBackend> MakeListeningBackend() { return std::make_unique<ListeningBackend>(); }

}  // namespace p05a
