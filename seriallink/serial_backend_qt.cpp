// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The backend over QSerialPort, with what Qt leaves to the caller on Linux: the advisory lock,
// pseudo-terminals, 1.5 stop bits, and parity checks on input.
#include <QFileInfo>
#include <QSerialPort>
#include <cerrno>
#include <cstring>

#include "seriallink/port_holder.h"
#include "seriallink/serial_backend.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace p05a {
namespace {

#ifdef Q_OS_UNIX
// Unix98 pseudo-terminal slaves use majors 136 to 143.
bool IsPseudoTerminal(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const unsigned int deviceMajor = major(info.st_rdev);
  return deviceMajor >= 136 && deviceMajor <= 143;
}

// A device that went away, or a pty whose other side closed, is hung up: poll says so.
bool HungUp(int fd) {
  pollfd line{fd, 0, 0};
  return ::poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
#endif

QSerialPort::DataBits ToQt(DataBitsValue value) {
  switch (value) {
    case DataBitsValue::db5BITS:
      return QSerialPort::Data5;
    case DataBitsValue::db6BITS:
      return QSerialPort::Data6;
    case DataBitsValue::db7BITS:
      return QSerialPort::Data7;
    case DataBitsValue::db8BITS:
      return QSerialPort::Data8;
  }
  return QSerialPort::Data8;
}

QSerialPort::Parity ToQt(ParityValue value) {
  switch (value) {
    case ParityValue::ptNONE:
      return QSerialPort::NoParity;
    case ParityValue::ptODD:
      return QSerialPort::OddParity;
    case ParityValue::ptEVEN:
      return QSerialPort::EvenParity;
    case ParityValue::ptMARK:
      return QSerialPort::MarkParity;
    case ParityValue::ptSPACE:
      return QSerialPort::SpaceParity;
  }
  return QSerialPort::NoParity;
}

QSerialPort::StopBits ToQt(StopBitsValue value) {
  switch (value) {
    case StopBitsValue::sb1BITS:
      return QSerialPort::OneStop;
    case StopBitsValue::sb1HALFBITS:
      return QSerialPort::OneAndHalfStop;
    case StopBitsValue::sb2BITS:
      return QSerialPort::TwoStop;
  }
  return QSerialPort::OneStop;
}

class QtSerialBackend final : public SerialBackend {
 public:
  QtSerialBackend() {
    QObject::connect(&serial_, &QSerialPort::errorOccurred,
                     [this](QSerialPort::SerialPortError error) { OnError(error); });
    QObject::connect(&serial_, &QSerialPort::readyRead, [this] {
      if (onReadyRead) onReadyRead();
    });
  }

  PortFailure Open(const QString& device, const SerialSettings& settings) override {
    ClearFailure();
    pseudoTerminal_ = false;
    if (device.isEmpty()) return Fail(PortFailure::Open, QStringLiteral("no device is named"));
    serial_.setPortName(device);
    device_ = device;
    serial_.setReadBufferSize(2048);
    // Errors raised while settings are applied are a failed open, not a lost device. A failed open
    // leaves it set, with the port closed.
    opening_ = true;
    // Qt locks by the name it was given, so a second program that names the device by another
    // link gets past Qt's lock and is stopped by the advisory lock below: both say the same.
    if (!serial_.open(QIODevice::ReadWrite))
      return HeldElsewhere(device) ? Fail(PortFailure::Busy, BusyText(device))
                                   : Fail(PortFailure::Open, serial_.errorString());
#ifdef Q_OS_UNIX
    const int fd = static_cast<int>(serial_.handle());
    pseudoTerminal_ = IsPseudoTerminal(fd);
    // Cooperating programs take an advisory lock on the device; QSerialPort's lock file and
    // TIOCEXCL do not stop a process running as root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      serial_.close();
      return Fail(PortFailure::Busy, BusyText(device));
    }
#endif
    if (const QString refused = Apply(settings); !refused.isEmpty()) {
      serial_.close();
      return Fail(PortFailure::Setting, refused);
    }
    if (!serial_.clear(QSerialPort::AllDirections)) {
      serial_.close();
      return Fail(PortFailure::Open, serial_.errorString());
    }
    opening_ = false;
    return PortFailure::None;
  }

  void Close() override {
    if (serial_.isOpen()) serial_.close();
    serial_.clearError();
  }

  bool IsOpen() const override { return serial_.isOpen(); }
  bool PseudoTerminal() const override { return pseudoTerminal_; }
  bool FramingApplied() const override { return !pseudoTerminal_; }
  qint64 BytesAvailable() override { return serial_.isOpen() ? serial_.bytesAvailable() : 0; }
  qint64 Read(char* buffer, qint64 maxSize) override { return serial_.read(buffer, maxSize); }

  qint64 BytesNotYetSent() const override {
    if (!serial_.isOpen()) return 0;
    qint64 waiting = serial_.bytesToWrite();
#ifdef Q_OS_UNIX
    // Qt's buffer is empty once a write has returned; the kernel's queue drains at the baud rate.
    int queued = 0;
    if (::ioctl(static_cast<int>(serial_.handle()), TIOCOUTQ, &queued) == 0) waiting += queued;
#endif
    return waiting;
  }

  bool Write(std::string_view bytes, int timeoutMs) override {
    const Writing writing(*this);
    const auto size = static_cast<qint64>(bytes.size());
    bool complete = serial_.write(bytes.data(), size) == size;
    // Each wait ends as soon as some bytes go out, so the time-out counts from the last progress.
    while (complete && !Lost() && serial_.isOpen() && serial_.bytesToWrite() > 0) {
      if (!serial_.waitForBytesWritten(timeoutMs)) complete = false;
    }
    if (Lost()) return false;
    if (!complete && serial_.isOpen()) serial_.clear(QSerialPort::Output);
    return complete && serial_.isOpen();
  }

 private:
  // The system's wording for what Qt reports: its own texts name no device and, for a
  // refused setting, no setting.
  static QString BusyText(const QString& device) {
    const QString holder = DeviceHolder(device);
    const QString text = QStringLiteral("the device is in use by another program");
    return holder.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, holder);
  }

  // Qt reports a port locked by another program as a permission error; tell it apart from a
  // device we may not open at all.
  bool HeldElsewhere(const QString& device) const {
#ifdef Q_OS_UNIX
    return serial_.error() == QSerialPort::PermissionError &&
           ::access(device.toLocal8Bit().constData(), R_OK | W_OK) == 0;
#else
    Q_UNUSED(device);
    return serial_.error() == QSerialPort::PermissionError;
#endif
  }

  // Empty when every setting was taken, else what was refused.
  QString Apply(const SerialSettings& settings) {
    if (!serial_.setBaudRate(settings.baudRate))
      return QStringLiteral("the device refused %1 baud").arg(settings.baudRate);
    if (!serial_.setFlowControl(QSerialPort::NoFlowControl))
      return QStringLiteral("the device refused to turn flow control off");
    // A pseudo-terminal carries no framing and no modem lines: the kernel refuses some framing
    // and silently ignores the rest, so only the rate is applied there.
    if (pseudoTerminal_) return {};
#ifdef Q_OS_LINUX
    // Linux has no 1.5 stop bits; Qt would quietly use one.
    if (settings.stopBits == StopBitsValue::sb1HALFBITS) return QStringLiteral("the device refused 1.5 stop bits");
#endif
    if (!serial_.setDataBits(ToQt(settings.dataBits))) return QStringLiteral("the device refused the data bits");
    if (!serial_.setParity(ToQt(settings.parity))) return QStringLiteral("the device refused the parity");
    if (!serial_.setStopBits(ToQt(settings.stopBits))) return QStringLiteral("the device refused the stop bits");
    if (!serial_.setDataTerminalReady(true)) return QStringLiteral("the device refused to raise DTR");
#ifdef Q_OS_UNIX
    // Parity is generated on output only; received bytes are never checked or dropped for it.
    termios line{};
    const int fd = static_cast<int>(serial_.handle());
    if (::tcgetattr(fd, &line) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    line.c_iflag &= ~static_cast<tcflag_t>(INPCK | PARMRK | IGNPAR);
    if (::tcsetattr(fd, TCSANOW, &line) != 0) return QString::fromLocal8Bit(std::strerror(errno));
#endif
    return {};
  }

  // Qt's own text at this point is whatever the last failed call left ("Inappropriate ioctl for
  // device"): say what happened instead.
  QString LossText() const {
    if (pseudoTerminal_) return QStringLiteral("the peer closed the line");
    if (!QFileInfo::exists(device_)) return QStringLiteral("the device went away");
    return QStringLiteral("the device stopped answering (%1)").arg(serial_.errorString());
  }

  void OnError(QSerialPort::SerialPortError error) {
    if (!serial_.isOpen() || opening_ || Lost()) return;
    switch (error) {
      case QSerialPort::NoError:
      case QSerialPort::TimeoutError:
      case QSerialPort::UnsupportedOperationError:
        return;
      case QSerialPort::ReadError:
#ifdef Q_OS_UNIX
        // Qt calls a read that finds nothing an error: a write's wait may have taken the bytes
        // its notifier was woken for. Only a line that hung up is lost.
        if (!HungUp(static_cast<int>(serial_.handle()))) return;
#endif
        break;
      default:
        break;
    }
    // Once the device is gone QSerialPort can raise errors in a tight loop: reported once.
    // Inside a write the wait loop is still using the port; the driver closes on its return.
    LoseLine(LossText());
  }

  QSerialPort serial_;
  QString device_;
  bool pseudoTerminal_ = false;
  bool opening_ = false;
};

}  // namespace

std::unique_ptr<SerialBackend> MakeSerialBackend() { return std::make_unique<QtSerialBackend>(); }

}  // namespace p05a
