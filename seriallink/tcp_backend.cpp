// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// A raw TCP connection as a line ("tcp://HOST:PORT"), the usual mode of serial-to-network
// converters: bytes both ways as they are, no framing, the far end closing is a lost line.
#include <QScopeGuard>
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

  PortFailure BeginOpen(const QString& device, const SerialSettings& settings) override {
    Q_UNUSED(settings);
    notifyOpened_ = true;
    return Start(device);
  }

  // The windows open in place: the same connect, waited for on this thread.
  PortFailure Open(const QString& device, const SerialSettings& settings) override {
    Q_UNUSED(settings);
    notifyOpened_ = false;
    if (const PortFailure failure = Start(device); failure != PortFailure::None || !connector_.Connecting())
      return failure;
    connector_.Wait();
    return outcome_;
  }

  bool Opening() const override { return connector_.Connecting(); }

  void Close() override {
    open_ = false;
    connector_.Cancel();
    socket_.abort();
  }

  bool IsOpen() const override { return open_; }
  bool PseudoTerminal() const override { return false; }
  bool FramingApplied() const override { return false; }
  qint64 BytesAvailable() override { return open_ ? socket_.bytesAvailable() : 0; }
  qint64 Read(char* buffer, qint64 maxSize) override {
    if (!open_) return 0;
    const qint64 count = socket_.read(buffer, maxSize);
    if (count > 0 && received_.size() <= kFirstWords)
      received_.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(count), kFirstWords + 1));
    return count;
  }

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
        LoseLine(Gone(QStringLiteral("%1: %2").arg(where_, error)));
        return false;
    }
    return false;
  }

 private:
  void PeerGone() {
    // Errors while connecting are the connector's; once lost, the socket says nothing new.
    if (!open_ || Lost()) return;
    LoseLine(Gone(PeerGoneText(socket_, where_)));
  }

  PortFailure Start(const QString& device) {
    // What ends here is said by the return value, not by onOpened as well.
    starting_ = true;
    const auto started = qScopeGuard([this] { starting_ = false; });
    Close();
    ClearFailure();
    const ParsedAddress parsed = ParseTcpName(device.toStdString());
    if (!parsed.address) return Fail(PortFailure::Open, Text(parsed.error));
    where_ = Text(FormatHostPort(*parsed.address));
    outcome_ = PortFailure::None;
    if (QString why; !connector_.Start(*parsed.address, where_, why)) return Fail(PortFailure::Open, why);
    return connector_.Connecting() ? PortFailure::None : outcome_;
  }

  void Connected(const QString& failure) {
    if (failure.isEmpty()) {
      received_.clear();
      open_ = true;
      outcome_ = PortFailure::None;
    } else {
      socket_.abort();
      outcome_ = Fail(PortFailure::Open, failure);
    }
    if (notifyOpened_ && !starting_ && onOpened) onOpened(outcome_);
  }

  // A port server that will not serve says why in a line and closes: its words, not the system's.
  QString Gone(const QString& why) {
    const QByteArray unread = socket_.peek(static_cast<qint64>(kFirstWords + 1));
    const std::string said = received_ + std::string(unread.constData(), static_cast<std::size_t>(unread.size()));
    if (said.size() > kFirstWords) return why;
    const QString refusal = SaidBeforeClosing(where_, said);
    return refusal.isEmpty() ? why : refusal;
  }

  // The first bytes the line carried, enough to tell a port server's refusal from data.
  static constexpr std::size_t kFirstWords = kLongestRefusal;
  std::string received_;
  QTcpSocket socket_;
  SocketConnector connector_{socket_, [this](const QString& failure) { Connected(failure); }};
  QString where_;
  PortFailure outcome_ = PortFailure::None;
  bool open_ = false;
  bool notifyOpened_ = false;
  bool starting_ = false;
};

}  // namespace

std::unique_ptr<SerialBackend> MakeTcpBackend() { return std::make_unique<TcpBackend>(); }

}  // namespace p05a
