// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// A serial line behind a port server or converter that speaks Telnet with the COM Port Control
// option ("rfc2217://HOST:PORT", RFC 2217): the far end sets its port as told, and says what it
// set. The settings are sent and each answer checked in the handshake, which runs in the event
// loop as the socket's answers come (BeginOpen), or in place for Open; after that the line
// carries data, FFh escaped both ways.
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include "core/telnet_com_port.h"
#include "files/latin1.h"
#include "seriallink/line_backends.h"

namespace p05a {
namespace {

using namespace telnet;

class Rfc2217Backend final : public SerialBackend {
 public:
  Rfc2217Backend() {
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
      if (opening_) {
        Take();
        return Advance();
      }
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
    answerTime_.setSingleShot(true);
    answerTime_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&answerTime_, &QTimer::timeout, [this] {
      if (opening_) Unanswered();
    });
  }

  PortFailure BeginOpen(const QString& device, const SerialSettings& settings) override {
    notifyOpened_ = true;
    return Start(device, settings);
  }

  // The windows open in place: the same handshake, waited for on this thread.
  PortFailure Open(const QString& device, const SerialSettings& settings) override {
    notifyOpened_ = false;
    if (const PortFailure failure = Start(device, settings); failure != PortFailure::None || !opening_) return failure;
    while (opening_) {
      const int left = static_cast<int>(answerDeadline_.remainingTime());
      if (step_ == Step::Connect) {
        connector_.Wait();
        continue;
      }
      if (left > 0 && socket_.waitForReadyRead(left)) continue;
      if (!opening_) break;
      if (socket_.state() != QAbstractSocket::ConnectedState) Closed();
      else if (answerDeadline_.hasExpired()) Unanswered();
    }
    return outcome_;
  }

  bool Opening() const override { return opening_; }

  void Close() override {
    open_ = false;
    opening_ = false;
    connector_.Cancel();
    answerTime_.stop();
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
  // What the handshake waits for, in the order the settings are checked.
  enum class Step { Connect, Option, Baud, DataSize, Parity, StopSize, Flow, Done };

  // Connects and offers the option; the rest of the handshake follows the server's answers.
  PortFailure Start(const QString& device, const SerialSettings& settings) {
    // What ends here is said by the return value, not by onOpened as well.
    starting_ = true;
    const auto started = qScopeGuard([this] { starting_ = false; });
    Close();
    ClearFailure();
    const ParsedAddress parsed = ParseRfc2217Name(device.toStdString());
    if (!parsed.address) return Fail(PortFailure::Open, Text(parsed.error));
    where_ = Text(FormatHostPort(*parsed.address));
    decoder_ = {};
    options_ = Options({kComPortOption, kBinary, kSuppressGoAhead}, {kBinary, kSuppressGoAhead});
    answers_ = {};
    asked_ = settings;
    refusedOption_ = false;
    data_.clear();
    outcome_ = PortFailure::None;
    step_ = Step::Connect;
    opening_ = true;
    // The connection too is waited for here.
    if (QString why; !connector_.Start(*parsed.address, where_, why)) {
      opening_ = false;
      return Fail(PortFailure::Open, why);
    }
    return opening_ ? PortFailure::None : outcome_;
  }

  // Connected: the option is offered, and the answers are waited for.
  void Connected(const QString& failure) {
    if (!opening_ || step_ != Step::Connect) return;
    if (!failure.isEmpty()) return End(Fail(PortFailure::Open, failure));
    step_ = Step::Option;
    StartAnswerTime(kComPortAnswerTimeout);
    // 8-bit clean both ways; the option is what the line is about.
    if (!Send(options_.Ask(kWill, kComPortOption) + options_.Ask(kWill, kBinary) + options_.Ask(kDo, kBinary),
              kComPortAnswerTimeout))
      return SendFailed();
    if (socket_.bytesAvailable() > 0) {
      Take();
      Advance();
    }
  }

  void StartAnswerTime(int milliseconds) {
    answerDeadline_.setRemainingTime(milliseconds);
    answerTime_.start(milliseconds);
  }

  // Goes as far as the answers so far allow: the option taken, then each setting as asked.
  void Advance() {
    if (!opening_ || step_ == Step::Connect) return;
    if (step_ == Step::Option) {
      if (refusedOption_)
        return End(Fail(
            PortFailure::Open,
            QStringLiteral("%1 does not set the line (RFC 2217): it refused the COM Port Control option").arg(where_)));
      if (!options_.OursOn(kComPortOption)) return;
      step_ = Step::Baud;
      StartAnswerTime(kComPortAnswerTimeout);
      if (!Send(SettingRequests(), kComPortAnswerTimeout)) return SendFailed();
    }
    for (; step_ != Step::Done; step_ = static_cast<Step>(static_cast<int>(step_) + 1)) {
      const std::optional<QString> answered = Answered(step_);
      if (!answered) return;
      if (!answered->isEmpty())
        return End(Fail(
            PortFailure::Setting,
            QStringLiteral("%1 was asked for %2 and answered %3 (RFC 2217)").arg(where_, Asked(step_), *answered)));
    }
    if (socket_.state() != QAbstractSocket::ConnectedState)
      return End(Fail(PortFailure::Open, QStringLiteral("%1 closed the connection once the line was set").arg(where_)));
    // What came before the line was set is not the line's.
    data_.clear();
    open_ = true;
    if (!answers_.dtr || !answers_.rts) modemLines_.start(kComPortAnswerTimeout);
    End(PortFailure::None);
  }

  std::string SettingRequests() const {
    const auto code = [](std::uint8_t value) { return std::string(1, static_cast<char>(value)); };
    return ComPortMessage(ComPortCommand::SetBaudRate, BaudRateValue(asked_.baudRate), false) +
           ComPortMessage(ComPortCommand::SetDataSize, code(DataSizeCode(asked_.dataBits)), false) +
           ComPortMessage(ComPortCommand::SetParity, code(ParityCode(asked_.parity)), false) +
           ComPortMessage(ComPortCommand::SetStopSize, code(StopSizeCode(asked_.stopBits)), false) +
           ComPortMessage(ComPortCommand::SetControl, code(kControlNoFlow), false) +
           ComPortMessage(ComPortCommand::SetControl, code(kControlDtrOn), false) +
           ComPortMessage(ComPortCommand::SetControl, code(kControlRtsOn), false);
  }

  // What a step asked for, in words.
  QString Asked(Step step) const {
    switch (step) {
      case Step::Connect:
        return QStringLiteral("the connection");
      case Step::Option:
        return QStringLiteral("the COM Port Control option");
      case Step::Baud:
        return QStringLiteral("%1 baud").arg(asked_.baudRate);
      case Step::DataSize:
        return QStringLiteral("%1 data bits").arg(Latin1(DataBitsText(asked_.dataBits)));
      case Step::Parity:
        return QStringLiteral("parity %1").arg(Latin1(ParityText(asked_.parity)));
      case Step::StopSize:
        return QStringLiteral("%1 stop bits").arg(Latin1(StopBitsText(asked_.stopBits)));
      case Step::Flow:
        return QStringLiteral("no flow control");
      case Step::Done:
        break;
    }
    return {};
  }

  // None while a step's answer has not come; empty when it is what was asked; else the answer in
  // words.
  std::optional<QString> Answered(Step step) const {
    switch (step) {
      case Step::Baud: {
        if (!answers_.baud) return std::nullopt;
        const auto baud = ReadBaudRate(*answers_.baud);
        if (baud == asked_.baudRate) return QString();
        return baud ? QStringLiteral("%1 baud").arg(*baud) : Unknown(*answers_.baud);
      }
      case Step::DataSize: {
        if (!answers_.dataSize) return std::nullopt;
        const auto bits = Code(*answers_.dataSize, DataBitsFromCode);
        if (bits == asked_.dataBits) return QString();
        return bits ? QStringLiteral("%1 data bits").arg(Latin1(DataBitsText(*bits))) : Unknown(*answers_.dataSize);
      }
      case Step::Parity: {
        if (!answers_.parity) return std::nullopt;
        const auto parity = Code(*answers_.parity, ParityFromCode);
        if (parity == asked_.parity) return QString();
        return parity ? QStringLiteral("parity %1").arg(Latin1(ParityText(*parity))) : Unknown(*answers_.parity);
      }
      case Step::StopSize: {
        if (!answers_.stopSize) return std::nullopt;
        const auto stop = Code(*answers_.stopSize, StopBitsFromCode);
        if (stop == asked_.stopBits) return QString();
        return stop ? QStringLiteral("%1 stop bits").arg(Latin1(StopBitsText(*stop))) : Unknown(*answers_.stopSize);
      }
      case Step::Flow:
        if (!answers_.flow) return std::nullopt;
        if (*answers_.flow == kControlNoFlow) return QString();
        return QStringLiteral("flow control %1").arg(*answers_.flow);
      case Step::Connect:
      case Step::Option:
      case Step::Done:
        break;
    }
    return QString();
  }

  // The handshake ends: open, or failed (the connection goes with it).
  void End(PortFailure outcome) {
    opening_ = false;
    answerTime_.stop();
    outcome_ = outcome;
    if (outcome != PortFailure::None) {
      socket_.abort();
      data_.clear();
    }
    if (notifyOpened_ && !starting_ && onOpened) onOpened(outcome);
  }

  void Unanswered() {
    End(Fail(PortFailure::Open, QStringLiteral("%1 did not answer %2 within %3 ms (RFC 2217)")
                                    .arg(where_, Asked(step_))
                                    .arg(kComPortAnswerTimeout)));
  }

  // The server left in the handshake; a port server that cannot open its device says why first.
  void Closed() {
    Take();
    if (!opening_) return;
    if (const QString said = SaidBeforeClosing(where_, data_); !said.isEmpty())
      return End(Fail(PortFailure::Open, said));
    End(Fail(PortFailure::Open,
             QStringLiteral("%1 closed the connection before it answered %2 (RFC 2217)").arg(where_, Asked(step_))));
  }

  // A write in the handshake failed: a server that closed at once after saying why is taken at its
  // word, not by the write's error.
  void SendFailed() {
    if (!opening_) return;
    const std::string rest = socket_.readAll().toStdString() + DrainSocket(socket_.socketDescriptor());
    std::vector<Event> ignored;
    decoder_.Feed(rest, data_, ignored);
    if (const QString said = SaidBeforeClosing(where_, data_); !said.isEmpty())
      return End(Fail(PortFailure::Open, said));
    End(Fail(PortFailure::Open, sendFailure_));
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
    if (!replies.empty() && !Send(replies, kComPortAnswerTimeout)) SendFailed();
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
        // The value says which request it answers.
        const auto value = static_cast<std::uint8_t>(message->value[0]);
        switch (ControlGroupOf(value)) {
          case ControlGroup::Flow:
            answers_.flow = value;
            break;
          case ControlGroup::Dtr:
            answers_.dtr = value;
            break;
          case ControlGroup::Rts:
            answers_.rts = value;
            break;
          default:
            break;
        }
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

  void PeerGone() {
    // Errors while connecting are the connector's.
    if (opening_ && step_ == Step::Connect) return;
    if (opening_) return Closed();
    if (!open_ || Lost()) return;
    LoseLine(PeerGoneText(socket_, where_));
  }

  QTcpSocket socket_;
  SocketConnector connector_{socket_, [this](const QString& failure) { Connected(failure); }};
  QTimer modemLines_;
  // The time the server has to answer the option, and then the settings.
  QTimer answerTime_;
  QDeadlineTimer answerDeadline_;
  Decoder decoder_;
  Options options_{{}, {}};
  Answers answers_;
  SerialSettings asked_;
  Step step_ = Step::Connect;
  PortFailure outcome_ = PortFailure::None;
  std::string data_;
  QString where_;
  QString sendFailure_;
  bool refusedOption_ = false;
  bool opening_ = false;
  bool notifyOpened_ = false;
  bool starting_ = false;
  bool open_ = false;
};

}  // namespace

std::unique_ptr<SerialBackend> MakeRfc2217Backend() { return std::make_unique<Rfc2217Backend>(); }

}  // namespace p05a
