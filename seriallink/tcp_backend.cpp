// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// A raw TCP connection as a line ("tcp://HOST:PORT"), the usual mode of serial-to-network
// converters: bytes both ways as they are, no framing, the far end closing is a lost line.
#include <QTcpSocket>

#include "seriallink/line_backends.h"

namespace p05a {
namespace {

class TcpBackend final : public SerialBackend {
 public:
  TcpBackend() {
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
      if (open_ && onReadyRead) onReadyRead();
    });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { PeerGone(); });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError error) {
      if (error != QAbstractSocket::SocketTimeoutError) PeerGone();
    });
  }

  PortFailure Open(const QString& device, const SerialSettings& settings) override {
    Q_UNUSED(settings);
    Close();
    ClearFailure();
    const ParsedAddress parsed = ParseTcpName(device.toStdString());
    if (!parsed.address) return Fail(PortFailure::Open, Text(parsed.error));
    where_ = Text(FormatHostPort(*parsed.address));
    if (const QString why = ConnectSocket(socket_, *parsed.address, where_); !why.isEmpty())
      return Fail(PortFailure::Open, why);
    open_ = true;
    return PortFailure::None;
  }

  void Close() override {
    open_ = false;
    socket_.abort();
  }

  bool IsOpen() const override { return open_; }
  bool PseudoTerminal() const override { return false; }
  bool FramingApplied() const override { return false; }
  qint64 BytesAvailable() override { return open_ ? socket_.bytesAvailable() : 0; }
  qint64 Read(char* buffer, qint64 maxSize) override { return open_ ? socket_.read(buffer, maxSize) : 0; }

  qint64 BytesNotYetSent() const override { return open_ ? UnsentBytes(socket_.socketDescriptor()) : 0; }

  bool Write(std::string_view bytes, int timeoutMs) override {
    if (!open_ || Lost()) return false;
    const Writing writing(*this);
    QString error;
    switch (WriteToSocket(socket_.socketDescriptor(), bytes, timeoutMs, error)) {
      case SocketWrite::Done:
        return true;
      case SocketWrite::Stalled:
        return false;
      case SocketWrite::Failed:
        LoseLine(QStringLiteral("%1: %2").arg(where_, error));
        return false;
    }
    return false;
  }

 private:
  void PeerGone() {
    // Errors while connecting are a failed open; once lost, the socket says nothing new.
    if (!open_ || Lost()) return;
    LoseLine(PeerGoneText(socket_, where_));
  }

  QTcpSocket socket_;
  QString where_;
  bool open_ = false;
};

}  // namespace

std::unique_ptr<SerialBackend> MakeTcpBackend() { return std::make_unique<TcpBackend>(); }

}  // namespace p05a
