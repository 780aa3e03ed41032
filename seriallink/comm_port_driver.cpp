#include "seriallink/comm_port_driver.h"

#include <QByteArray>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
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
#endif

QSerialPort::DataBits ToQt(DataBitsValue value) {
  switch (value) {
    case DataBitsValue::db5BITS: return QSerialPort::Data5;
    case DataBitsValue::db6BITS: return QSerialPort::Data6;
    case DataBitsValue::db7BITS: return QSerialPort::Data7;
    case DataBitsValue::db8BITS: return QSerialPort::Data8;
  }
  return QSerialPort::Data8;
}

QSerialPort::Parity ToQt(ParityValue value) {
  switch (value) {
    case ParityValue::ptNONE: return QSerialPort::NoParity;
    case ParityValue::ptODD: return QSerialPort::OddParity;
    case ParityValue::ptEVEN: return QSerialPort::EvenParity;
    case ParityValue::ptMARK: return QSerialPort::MarkParity;
    case ParityValue::ptSPACE: return QSerialPort::SpaceParity;
  }
  return QSerialPort::NoParity;
}

QSerialPort::StopBits ToQt(StopBitsValue value) {
  switch (value) {
    case StopBitsValue::sb1BITS: return QSerialPort::OneStop;
    case StopBitsValue::sb1HALFBITS: return QSerialPort::OneAndHalfStop;
    case StopBitsValue::sb2BITS: return QSerialPort::TwoStop;
  }
  return QSerialPort::OneStop;
}

}  // namespace

CommPortDriver::CommPortDriver(DeviceResolver resolver, QObject* parent)
    : QObject(parent), resolver_(std::move(resolver)) {
  poll_.setInterval(PollingDelay);
  poll_.setTimerType(Qt::PreciseTimer);
  connect(&poll_, &QTimer::timeout, this, &CommPortDriver::Poll);
  connect(&serial_, &QSerialPort::errorOccurred, this, &CommPortDriver::OnError);
}

CommPortDriver::~CommPortDriver() { Disconnect(); }

void CommPortDriver::setPort(int port) {
  if (Connected() || port < 0 || port > LastPort) return;
  port_ = port;
  if (port > 0) portNumber_ = port;
}

bool CommPortDriver::Connected() const { return serial_.isOpen(); }

bool CommPortDriver::Connect() {
  if (Connected()) return true;
  const QString device = resolver_ ? resolver_(portNumber_) : DefaultPortDevice(portNumber_);
  requested_ = RequestedSettings{device, baudRate_, dataBits_, parity_, stopBits_, false, true, false};
  if (device.isEmpty()) return false;

  serial_.setPortName(device);
  serial_.setReadBufferSize(InBufSize);
  // Errors raised while settings are applied are a failed connect, not a lost device.
  lost_ = true;
  if (!serial_.open(QIODevice::ReadWrite)) return false;

  bool pseudoTerminal = false;
#ifdef Q_OS_UNIX
  pseudoTerminal = IsPseudoTerminal(static_cast<int>(serial_.handle()));
#endif
  requested_->pseudoTerminal = pseudoTerminal;
  if (!LockDevice() || !ApplySettings(pseudoTerminal) || !serial_.clear(QSerialPort::AllDirections)) {
    serial_.close();
    return false;
  }
  lost_ = false;
  poll_.start();
  return true;
}

// Cooperating programs (ours, and the usual serial tools) take an advisory lock on the device;
// QSerialPort's own lock file and TIOCEXCL do not stop a process running as root.
bool CommPortDriver::LockDevice() {
#ifdef Q_OS_UNIX
  return ::flock(static_cast<int>(serial_.handle()), LOCK_EX | LOCK_NB) == 0;
#else
  return true;
#endif
}

bool CommPortDriver::ApplySettings(bool pseudoTerminal) {
  if (!serial_.setBaudRate(baudRate_) || !serial_.setFlowControl(QSerialPort::NoFlowControl)) return false;
  // A pseudo-terminal carries no framing and no modem lines: the kernel refuses some framing
  // and silently ignores the rest, so only the rate is applied there.
  if (pseudoTerminal) return true;
#ifdef Q_OS_LINUX
  // Linux has no 1.5 stop bits; Qt would quietly use one.
  if (stopBits_ == StopBitsValue::sb1HALFBITS) return false;
#endif
  if (!serial_.setDataBits(ToQt(dataBits_)) || !serial_.setParity(ToQt(parity_)) ||
      !serial_.setStopBits(ToQt(stopBits_)) || !serial_.setDataTerminalReady(true))
    return false;
#ifdef Q_OS_UNIX
  // Parity is generated on output only; received bytes are never checked or dropped for it.
  termios settings {};
  const int fd = static_cast<int>(serial_.handle());
  if (::tcgetattr(fd, &settings) != 0) return false;
  settings.c_iflag &= ~static_cast<tcflag_t>(INPCK | PARMRK | IGNPAR);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) return false;
#endif
  return true;
}

void CommPortDriver::Disconnect() {
  poll_.stop();
  if (serial_.isOpen()) serial_.close();
}

bool CommPortDriver::SendString(std::string_view bytes) {
  if (!Connected()) return false;
  if (bytes.empty()) return true;
  sending_ = true;
  const auto size = static_cast<qint64>(bytes.size());
  bool complete = serial_.write(bytes.data(), size) == size;
  // Each wait ends as soon as some bytes go out, so the time-out counts from the last progress.
  while (complete && !lost_ && serial_.isOpen() && serial_.bytesToWrite() > 0) {
    if (!serial_.waitForBytesWritten(OutputTimeout)) complete = false;
  }
  sending_ = false;
  if (lost_) {
    LoseDevice();
    return false;
  }
  if (!complete && serial_.isOpen()) serial_.clear(QSerialPort::Output);
  return complete && serial_.isOpen();
}

void CommPortDriver::Poll() {
  if (!serial_.isOpen() || serial_.bytesAvailable() == 0) return;
  char buffer[InBufSize];
  const qint64 count = serial_.read(buffer, InBufSize);
  if (count > 0 && OnReceiveData) OnReceiveData(this, buffer, static_cast<std::uint32_t>(count));
}

void CommPortDriver::OnError(QSerialPort::SerialPortError error) {
  if (!serial_.isOpen() || lost_) return;
  switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
    case QSerialPort::UnsupportedOperationError:
      return;
    default:
      break;
  }
  // Once the device is gone QSerialPort can raise errors in a tight loop: close at once,
  // report once. Inside a send the wait loop is still using the port, so it closes on return.
  lost_ = true;
  if (!sending_) LoseDevice();
}

void CommPortDriver::LoseDevice() {
  Disconnect();
  serial_.clearError();
  // Listeners may open a modal box; let the port's own call stack unwind first.
  QMetaObject::invokeMethod(this, &CommPortDriver::DeviceLost, Qt::QueuedConnection);
}

}  // namespace p05a
