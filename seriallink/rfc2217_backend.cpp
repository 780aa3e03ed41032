// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// A serial line behind a port server or converter that speaks Telnet with the COM Port Control
// option ("rfc2217://HOST:PORT", RFC 2217): the far end sets its port as told, and says what it
// set. The settings are sent and each answer checked at Open, which waits for them as a serial
// device's open waits for its driver; after that the line carries data, FFh escaped both ways.
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTimer>

#include "core/telnet_com_port.h"
#include "files/latin1.h"
#include "seriallink/line_backends.h"

namespace p05a {
namespace {

using namespace telnet;

// A SET-CONTROL answer's value says which request it answers.
bool IsFlowValue(std::uint8_t value) { return value <= 3; }
bool IsDtrValue(std::uint8_t value) { return value >= 7 && value <= 9; }
bool IsRtsValue(std::uint8_t value) { return value >= 10 && value <= 12; }

class Rfc2217Backend final : public SerialBackend {
 public:
  Rfc2217Backend() {
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
      if (!open_) return;
      const std::size_t before = data_.size();
      Take();
      if (open_ && data_.size() > before && onReadyRead) onReadyRead();
    });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { PeerGone(); });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError error) {
      if (error != QAbstractSocket::SocketTimeoutError) PeerGone();
    });
    modemLines_.setSingleShot(true);
    QObject::connect(&modemLines_, &QTimer::timeout, [this] { SayUnansweredModemLines(); });
  }

  PortFailure Open(const QString& device, const SerialSettings& settings) override {
    Close();
    ClearFailure();
    const ParsedAddress parsed = ParseRfc2217Name(device.toStdString());
    if (!parsed.address) return Fail(PortFailure::Open, Text(parsed.error));
    where_ = Text(FormatHostPort(*parsed.address));
    if (const QString why = ConnectSocket(socket_, *parsed.address, where_); !why.isEmpty())
      return Fail(PortFailure::Open, why);
    decoder_ = {};
    options_ = Options({kComPortOption, kBinary, kSuppressGoAhead}, {kBinary, kSuppressGoAhead});
    answers_ = {};
    refusedOption_ = false;
    data_.clear();
    // 8-bit clean both ways; the option is what the line is about.
    if (const PortFailure failure =
            Negotiate(options_.Ask(kWill, kComPortOption) + options_.Ask(kWill, kBinary) + options_.Ask(kDo, kBinary));
        failure != PortFailure::None)
      return failure;
    const std::string requests =
        ComPortMessage(ComPortCommand::SetBaudRate, BaudRateValue(settings.baudRate), false) +
        ComPortMessage(ComPortCommand::SetDataSize, std::string(1, static_cast<char>(DataSizeCode(settings.dataBits))),
                       false) +
        ComPortMessage(ComPortCommand::SetParity, std::string(1, static_cast<char>(ParityCode(settings.parity))),
                       false) +
        ComPortMessage(ComPortCommand::SetStopSize, std::string(1, static_cast<char>(StopSizeCode(settings.stopBits))),
                       false) +
        ComPortMessage(ComPortCommand::SetControl, std::string(1, static_cast<char>(kControlNoFlow)), false) +
        ComPortMessage(ComPortCommand::SetControl, std::string(1, static_cast<char>(kControlDtrOn)), false) +
        ComPortMessage(ComPortCommand::SetControl, std::string(1, static_cast<char>(kControlRtsOn)), false);
    if (const PortFailure failure = SetLine(requests, settings); failure != PortFailure::None) return failure;
    if (socket_.state() != QAbstractSocket::ConnectedState)
      return Fail(PortFailure::Open, QStringLiteral("%1 closed the connection once the line was set").arg(where_));
    // What came before the line was set is not the line's.
    data_.clear();
    open_ = true;
    if (!answers_.dtr || !answers_.rts) modemLines_.start(kComPortAnswerTimeout);
    return PortFailure::None;
  }

  void Close() override {
    open_ = false;
    modemLines_.stop();
    socket_.abort();
    data_.clear();
  }

  bool IsOpen() const override { return open_; }
  bool PseudoTerminal() const override { return false; }
  bool FramingApplied() const override { return true; }
  qint64 BytesAvailable() override { return open_ ? static_cast<qint64>(data_.size()) : 0; }
  qint64 Read(char* buffer, qint64 maxSize) override {
    if (!open_) return 0;
    const std::size_t count = std::min(data_.size(), static_cast<std::size_t>(maxSize));
    std::copy_n(data_.begin(), count, buffer);
    data_.erase(0, count);
    return static_cast<qint64>(count);
  }
  qint64 BytesNotYetSent() const override { return open_ ? UnsentBytes(socket_.socketDescriptor()) : 0; }

  bool Write(std::string_view bytes, int timeoutMs) override {
    if (!open_ || Lost()) return false;
    const Writing writing(*this);
    return Send(EscapeData(bytes), timeoutMs);
  }

 private:
  struct Answers {
    std::optional<std::string> baud, dataSize, parity, stopSize;
    std::optional<std::uint8_t> flow, dtr, rts;
  };

  // Offers the option and waits for the server to take or refuse it.
  PortFailure Negotiate(const std::string& offers) {
    if (!Send(offers, kComPortAnswerTimeout)) return Fail(PortFailure::Open, failureText());
    const QDeadlineTimer deadline(kComPortAnswerTimeout);
    while (!options_.OursOn(kComPortOption)) {
      if (refusedOption_)
        return Fail(
            PortFailure::Open,
            QStringLiteral("%1 does not set the line (RFC 2217): it refused the COM Port Control option").arg(where_));
      if (const PortFailure failure = Wait(deadline, QStringLiteral("the COM Port Control option"));
          failure != PortFailure::None)
        return failure;
    }
    return PortFailure::None;
  }

  // Sends the settings and checks each answer against what was asked.
  PortFailure SetLine(const std::string& requests, const SerialSettings& asked) {
    if (!Send(requests, kComPortAnswerTimeout)) return Fail(PortFailure::Open, failureText());
    const QDeadlineTimer deadline(kComPortAnswerTimeout);
    const auto waitFor = [&](const auto& answer, const QString& what) {
      while (!answer) {
        if (const PortFailure failure = Wait(deadline, what); failure != PortFailure::None) return failure;
      }
      return PortFailure::None;
    };
    const auto refused = [this](const QString& asked, const QString& answered) {
      return Fail(PortFailure::Setting,
                  QStringLiteral("%1 was asked for %2 and answered %3 (RFC 2217)").arg(where_, asked, answered));
    };
    const QString baudAsked = QStringLiteral("%1 baud").arg(asked.baudRate);
    if (const PortFailure failure = waitFor(answers_.baud, baudAsked); failure != PortFailure::None) return failure;
    if (const auto baud = ReadBaudRate(*answers_.baud); baud != asked.baudRate)
      return refused(baudAsked, baud ? QStringLiteral("%1 baud").arg(*baud) : Unknown(*answers_.baud));
    const QString dataAsked = QStringLiteral("%1 data bits").arg(Latin1(DataBitsText(asked.dataBits)));
    if (const PortFailure failure = waitFor(answers_.dataSize, dataAsked); failure != PortFailure::None) return failure;
    if (const auto bits = Code(*answers_.dataSize, DataBitsFromCode); bits != asked.dataBits)
      return refused(dataAsked, bits ? QStringLiteral("%1 data bits").arg(Latin1(DataBitsText(*bits)))
                                     : Unknown(*answers_.dataSize));
    const QString parityAsked = QStringLiteral("parity %1").arg(Latin1(ParityText(asked.parity)));
    if (const PortFailure failure = waitFor(answers_.parity, parityAsked); failure != PortFailure::None) return failure;
    if (const auto parity = Code(*answers_.parity, ParityFromCode); parity != asked.parity)
      return refused(parityAsked,
                     parity ? QStringLiteral("parity %1").arg(Latin1(ParityText(*parity))) : Unknown(*answers_.parity));
    const QString stopAsked = QStringLiteral("%1 stop bits").arg(Latin1(StopBitsText(asked.stopBits)));
    if (const PortFailure failure = waitFor(answers_.stopSize, stopAsked); failure != PortFailure::None) return failure;
    if (const auto stop = Code(*answers_.stopSize, StopBitsFromCode); stop != asked.stopBits)
      return refused(stopAsked, stop ? QStringLiteral("%1 stop bits").arg(Latin1(StopBitsText(*stop)))
                                     : Unknown(*answers_.stopSize));
    const QString flowAsked = QStringLiteral("no flow control");
    if (const PortFailure failure = waitFor(answers_.flow, flowAsked); failure != PortFailure::None) return failure;
    if (*answers_.flow != kControlNoFlow)
      return refused(flowAsked, QStringLiteral("flow control %1").arg(*answers_.flow));
    return PortFailure::None;
  }

  template <typename Value>
  static std::optional<Value> Code(const std::string& answer, std::optional<Value> (*read)(std::uint8_t)) {
    if (answer.size() != 1) return std::nullopt;
    return read(static_cast<std::uint8_t>(answer[0]));
  }

  static QString Unknown(const std::string& value) {
    return QStringLiteral("a value that means no setting (%1)")
        .arg(QString::fromLatin1(QByteArray(value.data(), static_cast<qsizetype>(value.size())).toHex(' ')));
  }

  // Reads what the server says until the deadline; a failure when it is up or the server left.
  PortFailure Wait(const QDeadlineTimer& deadline, const QString& what) {
    const int left = static_cast<int>(deadline.remainingTime());
    if (left <= 0 || (!socket_.bytesAvailable() && !socket_.waitForReadyRead(left))) {
      if (socket_.state() != QAbstractSocket::ConnectedState)
        return Fail(PortFailure::Open,
                    QStringLiteral("%1 closed the connection before it answered %2 (RFC 2217)").arg(where_, what));
      return Fail(
          PortFailure::Open,
          QStringLiteral("%1 did not answer %2 within %3 ms (RFC 2217)").arg(where_, what).arg(kComPortAnswerTimeout));
    }
    Take();
    return PortFailure::None;
  }

  // Everything the socket holds, through the decoder: data kept, options answered, answers noted.
  void Take() {
    const QByteArray bytes = socket_.readAll();
    std::vector<Event> events;
    decoder_.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), data_, events);
    std::string replies;
    for (const Event& event : events) {
      switch (event.kind) {
        case Event::Kind::Option:
          if (event.option == kComPortOption && (event.verb == kDont || event.verb == kWont) && !open_)
            refusedOption_ = true;
          replies += options_.Answer(event.verb, event.option);
          break;
        case Event::Kind::Subnegotiation:
          if (event.option == kComPortOption) Note(event.payload);
          break;
        case Event::Kind::Dropped:
          Detail(QStringLiteral("%1 sent an unfinished or overlong Telnet subnegotiation (option %2): ignored")
                     .arg(where_)
                     .arg(event.option));
          break;
      }
    }
    if (!replies.empty()) Send(replies, kComPortAnswerTimeout);
  }

  void Note(const std::string& payload) {
    const std::optional<ComPortReceived> message = ReadComPort(payload);
    // Line and modem state notices, and anything a client would send, say nothing we asked.
    if (!message || !message->fromServer) return;
    switch (message->command) {
      case ComPortCommand::SetBaudRate:
        answers_.baud = message->value;
        break;
      case ComPortCommand::SetDataSize:
        answers_.dataSize = message->value;
        break;
      case ComPortCommand::SetParity:
        answers_.parity = message->value;
        break;
      case ComPortCommand::SetStopSize:
        answers_.stopSize = message->value;
        break;
      case ComPortCommand::SetControl: {
        if (message->value.size() != 1) break;
        const auto value = static_cast<std::uint8_t>(message->value[0]);
        if (IsFlowValue(value)) answers_.flow = value;
        if (IsDtrValue(value)) answers_.dtr = value;
        if (IsRtsValue(value)) answers_.rts = value;
        break;
      }
      default:
        break;
    }
  }

  void SayUnansweredModemLines() {
    if (!open_) return;
    const QString lines = !answers_.dtr && !answers_.rts ? QStringLiteral("DTR and RTS")
                          : !answers_.dtr                ? QStringLiteral("DTR")
                                                         : QStringLiteral("RTS");
    Detail(QStringLiteral("%1 did not answer raising %2 within %3 ms (a port without modem lines, such as a "
                          "pseudo-terminal); the line is used without them")
               .arg(where_, lines)
               .arg(kComPortAnswerTimeout));
  }

  // False when the server did not take the bytes in time or is gone (a lost line once open).
  bool Send(const std::string& bytes, int timeoutMs) {
    QString error;
    switch (WriteToSocket(socket_.socketDescriptor(), bytes, timeoutMs, error)) {
      case SocketWrite::Done:
        return true;
      case SocketWrite::Stalled:
        sendFailure_ = QStringLiteral("%1 took nothing for %2 ms").arg(where_).arg(timeoutMs);
        return false;
      case SocketWrite::Failed:
        sendFailure_ = QStringLiteral("%1: %2").arg(where_, error);
        if (open_) LoseLine(sendFailure_);
        return false;
    }
    return false;
  }

  QString failureText() const { return sendFailure_; }

  void PeerGone() {
    if (!open_ || Lost()) return;
    LoseLine(PeerGoneText(socket_, where_));
  }

  QTcpSocket socket_;
  QTimer modemLines_;
  Decoder decoder_;
  Options options_{{}, {}};
  Answers answers_;
  std::string data_;
  QString where_;
  QString sendFailure_;
  bool refusedOption_ = false;
  bool open_ = false;
};

}  // namespace

std::unique_ptr<SerialBackend> MakeRfc2217Backend() { return std::make_unique<Rfc2217Backend>(); }

}  // namespace p05a
