// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/port_session.h"

#include <QCoreApplication>
#include <algorithm>

#include "cli/console.h"
#include "cli/output_queue.h"
#include "files/latin1.h"
#include "seriallink/port_map.h"
#include "seriallink/serial_backend.h"

namespace p05a {
namespace {

DeviceResolver ResolverFor(const PortName& port) {
  if (port.comNumber > 0) return UserPortMapResolver();
  return [device = QString::fromStdString(port.device)](int) { return device; };
}

}  // namespace

QString PortSession::ShownName() const {
  const QString& device = Device();
  // Our own lines by what the user gave: the link of --pty, the address of --listen.
  if (device.startsWith(OwnPtyLineName({}))) return device.mid(OwnPtyLineName({}).size());
  if (device.startsWith(ListeningLineName({})))
    return QStringLiteral("--listen ") + device.mid(ListeningLineName({}).size());
  return device;
}

QString PortSession::DescribeSettings() const {
  const SerialSettings& settings = driver_.Settings();
  QString text = QStringLiteral("%1 baud").arg(settings.baudRate);
  // A pseudo-terminal takes only the rate; naming the rest would claim what is not in force.
  if (driver_.FramingNotApplied())
    return text + (driver_.PseudoTerminal() ? QStringLiteral(" (pseudo-terminal: framing not applied)")
                                            : QStringLiteral(" (recorded only: the line carries no framing)"));
  return text + QStringLiteral(", %1 data bits, parity %2, %3 stop bits")
                    .arg(Latin1(DataBitsText(settings.dataBits)), Latin1(ParityText(settings.parity)),
                         Latin1(StopBitsText(settings.stopBits)));
}

void StandardPrinter::Line(const std::string& line) {
  if (whenFull_ == WhenOutputIsFull::Wait) return WriteOutput(line + '\n');
  if (PostOutput(line + '\n') || saidDropping_) return;
  saidDropping_ = true;
  Error("standard output does not keep up: " + what_ + " are being dropped");
}

void StandardPrinter::Error(const std::string& message) { PrintError(QString::fromStdString(message)); }

void PrintError(const QString& message) { WriteError(QStringLiteral("p05a: %1\n").arg(message).toStdString()); }

PortSession::PortSession(const LineOptions& line, QObject* parent) : PortSession(line, MakeBackendFor, parent) {}

PortSession::PortSession(const LineOptions& line, BackendFactory factory, QObject* parent)
    : QObject(parent),
      driver_(ResolverFor(line.port), std::move(factory)),
      characterNs_(p05a::CharacterNanoseconds(line.settings)),
      comNumber_(line.port.comNumber),
      verbose_(line.verbose) {
  driver_.setSettings(line.settings);
  driver_.setIdleTimeout(line.idleTimeoutMs);
  driver_.setComPortServer(line.rfc2217Server, line.refuseSettings);
  driver_.setImmediateDelivery(true);
  connect(&driver_, &CommPortDriver::DeviceLost, this, &PortSession::LineLost);
  // Network clients coming and going are the user's to know, not a failure.
  connect(&driver_, &CommPortDriver::LineNotice, this, [](const QString& text) { PrintError(text); });
  if (verbose_) connect(&driver_, &CommPortDriver::LineDetail, this, [](const QString& text) { PrintError(text); });
  connect(&driver_, &CommPortDriver::ConnectFinished, this, &PortSession::OpenEnded);
  reopen_.setInterval(1000);
  connect(&reopen_, &QTimer::timeout, this, &PortSession::Reopen);
  // A few looks per character at any rate a reader polls at; only at the end, and bounded.
  taken_.setInterval(5);
  connect(&taken_, &QTimer::timeout, this, &PortSession::CheckTaken);
}

void PortSession::OnReceived(std::function<void(std::string_view bytes)> received) {
  driver_.OnReceiveData = [received = std::move(received)](CommPortDriver*, const char* data, std::uint32_t size) {
    received(std::string_view(data, size));
  };
}

void PortSession::OnCharacterTimeChanged(std::function<void(std::int64_t characterNs)> changed) {
  connect(&driver_, &CommPortDriver::FarEndSettings, this,
          [this, changed = std::move(changed)](const SerialSettings& settings) {
            characterNs_ = p05a::CharacterNanoseconds(settings);
            changed(characterNs_);
          });
}

std::size_t PortSession::BytesNotYetSent() {
  return static_cast<std::size_t>(std::max<qint64>(0, driver_.BytesNotYetSent()));
}

void PortSession::LineLost() {
  if (finished_) return;
  if (!onLost_) {
    if (onLoss_) onLoss_();
    Finish(kExitPortLost,
           QStringLiteral("%1 was lost while open: %2").arg(ShownName(), driver_.FailureText()).toStdString());
    return;
  }
  lineDown_ = true;
  reopenFailed_ = false;
  PrintError(QStringLiteral("%1 was lost while open: %2; opening it again every second")
                 .arg(ShownName(), driver_.FailureText()));
  onLost_();
  reopen_.start();
}

void PortSession::Reopen() {
  // An attempt still going on is given its time; the next starts once it has failed.
  if (finished_ || driver_.Connecting()) return;
  attempt_ = everOpened_ ? Attempt::Again : Attempt::First;
  if (!driver_.BeginConnect()) {
    if (!reopenFailed_)
      PrintError(QStringLiteral("cannot open %1 again yet: %2").arg(ShownName(), driver_.FailureText()));
    reopenFailed_ = true;
    return;
  }
  if (driver_.Connected()) Opened();
}

void PortSession::Opened() {
  reopen_.stop();
  lineDown_ = false;
  // Nothing was lost before the first open: the line is not back, it is there.
  if (!everOpened_) {
    everOpened_ = true;
    Announce();
    if (onFirstOpen_) onFirstOpen_();
    if (ready_) std::exchange(ready_, {})();
    return;
  }
  if (verbose_) PrintError(QStringLiteral("%1 open again").arg(ShownName()));
  if (onBack_) onBack_();
}

void PortSession::OpenEnded(bool open) {
  if (finished_) return;
  if (open) return Opened();
  switch (attempt_) {
    case Attempt::First:
      if (reopen_.isActive()) break;
      // The first attempt went on in the event loop: it fails as one that failed at once would.
      if (QString why; const int status = FirstOpenFailed(why)) EndUnopened(status, why);
      return;
    case Attempt::Again:
      break;
    case Attempt::AfterHangup:
      Finish(kExitCannotOpen, QStringLiteral("cannot open %1 again after the hangup: %2")
                                  .arg(ShownName(), driver_.FailureText())
                                  .toStdString());
      return;
  }
  if (!reopenFailed_)
    PrintError(QStringLiteral("cannot open %1 again yet: %2").arg(ShownName(), driver_.FailureText()));
  reopenFailed_ = true;
}

void PortSession::EndUnopened(int status, const QString& message) {
  finished_ = true;
  reopen_.stop();
  driver_.Disconnect();
  if (endWith_) return endWith_(status, message.toStdString());
  StopWaitingForOutput();
  FinishOutput();
  PrintError(message);
  QCoreApplication::exit(status);
}

void PortSession::WaitForFirstOpen(std::function<void()> opened) {
  waitForFirstOpen_ = true;
  onFirstOpen_ = std::move(opened);
}

bool PortSession::WhenTakenUp(std::function<void()> arrived) {
  if (!driver_.AwaitingPeer()) return false;
  connect(&driver_, &CommPortDriver::PeerArrived, this, std::move(arrived), Qt::SingleShotConnection);
  return true;
}

void PortSession::StayOnLoss(std::function<void()> lost, std::function<void()> back) {
  onLost_ = std::move(lost);
  onBack_ = std::move(back);
}

void PortSession::Hangup(int milliseconds) {
  if (finished_ || lineDown_) return;
  // A line of our own hangs up by itself and stays ours; a network line we reached is left and
  // reached again.
  lineDown_ = true;
  if (driver_.Hangup(milliseconds)) {
    if (verbose_) PrintError(QStringLiteral("%1 hung up for %2 ms").arg(ShownName()).arg(milliseconds));
    // Nothing is sent, or said to be, while there is no line; the line's own timer, started
    // first, brings it back before this one ends the wait.
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, this, [this] { lineDown_ = false; });
    return;
  }
  driver_.Disconnect();
  if (verbose_) PrintError(QStringLiteral("%1 hung up for %2 ms").arg(ShownName()).arg(milliseconds));
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, this, [this] {
    if (finished_) return;
    attempt_ = Attempt::AfterHangup;
    if (!driver_.BeginConnect()) return OpenEnded(false);
    if (driver_.Connected()) OpenEnded(true);
  });
}

int PortSession::Open(std::function<void()> ready) {
  if (comNumber_ > 0) {
    // A map that is there but cannot be used would quietly send COM<n> to its default device.
    const QString mapPath = PortMapPath();
    if (const QString problem = PortMapProblem(mapPath); !problem.isEmpty()) PrintError(problem);
    if (verbose_) {
      const PortResolution resolution = ExplainPortDevice(comNumber_, mapPath);
      PrintError(QStringLiteral("COM%1 is %2: %3").arg(comNumber_).arg(resolution.device, resolution.reason));
    }
  }
  attempt_ = Attempt::First;
  if (!driver_.BeginConnect()) {
    QString why;
    const int status = FirstOpenFailed(why);
    if (status == kExitOk) ready();
    else PrintError(why);
    return status;
  }
  if (driver_.Connected()) {
    everOpened_ = true;
    Announce();
    ready();
    return kExitOk;
  }
  // The open goes on in the event loop; a port waited for lets its command start meanwhile.
  lineDown_ = true;
  if (waitForFirstOpen_) ready();
  else ready_ = std::move(ready);
  return kExitOk;
}

int PortSession::FirstOpenFailed(QString& why) {
  const QString device = Device().isEmpty() ? QStringLiteral("the port") : ShownName();
  if (driver_.LastFailure() == PortFailure::Setting) {
    why = QStringLiteral("%1 refused the line settings: %2").arg(ShownName(), driver_.FailureText());
    return kExitSettingRefused;
  }
  if (waitForFirstOpen_) {
    PrintError(QStringLiteral("cannot open %1 yet: %2; trying every second").arg(device, driver_.FailureText()));
    lineDown_ = true;
    reopenFailed_ = true;
    reopen_.start();
    return kExitOk;
  }
  if (driver_.LastFailure() == PortFailure::Lost) {
    why = QStringLiteral("%1 was lost while opening: %2").arg(ShownName(), driver_.FailureText());
    return kExitPortLost;
  }
  why = QStringLiteral("cannot open %1: %2").arg(device, driver_.FailureText());
  return kExitCannotOpen;
}

void PortSession::Announce() {
  // A line of our own is reached by another name: say it, whether asked or not.
  if (const QString name = driver_.LineName(); !name.isEmpty()) {
    if (Device().startsWith(OwnPtyLineName({})))
      PrintError(QStringLiteral("%1 is a pseudo-terminal at %2").arg(ShownName(), name));
    else PrintError(QStringLiteral("listening on %1").arg(name));
  }
  if (verbose_) PrintError(QStringLiteral("%1 open: %2").arg(ShownName(), DescribeSettings()));
}

bool PortSession::Send(std::string_view bytes) {
  lastTaken_ = 0;
  if (finished_ || lineDown_) return false;
  if (driver_.SendString(bytes)) {
    lastTaken_ = static_cast<std::size_t>(std::clamp<qint64>(driver_.LastSendTaken(), 0, qint64(bytes.size())));
    return true;
  }
  // The driver reports the loss on its own; LineLost decides what it means.
  if (driver_.LastFailure() == PortFailure::Lost && onLost_) return false;
  if (writeTimeoutIsLoss_ && onLost_) {
    driver_.Disconnect();
    LineLost();
    return false;
  }
  if (driver_.LastFailure() == PortFailure::Lost && onLoss_) onLoss_();
  if (driver_.LastFailure() == PortFailure::Lost)
    Finish(kExitPortLost,
           QStringLiteral("%1 was lost while open: %2").arg(ShownName(), driver_.FailureText()).toStdString());
  else
    Finish(kExitWriteFailed, QStringLiteral("could not write to %1 within %2 ms")
                                 .arg(ShownName())
                                 .arg(driver_.outputTimeout())
                                 .toStdString());
  return false;
}

qint64 PortSession::NotTaken() {
  const qint64 taken = driver_.BytesNotYetTaken();
  return taken < 0 ? -1 : driver_.BytesNotYetSent() + taken;
}

void PortSession::FinishOnceTaken(int status) {
  if (finished_ || taken_.isActive()) return;
  statusOnceTaken_ = status;
  notTaken_ = NotTaken();
  if (notTaken_ == 0) return Finish(status);
  sinceTaken_.start();
  taken_.start();
}

void PortSession::CheckTaken() {
  const qint64 left = NotTaken();
  if (left == 0) return Finish(statusOnceTaken_);
  // Progress: the far end took bytes since the last look.
  if (left != notTaken_) {
    notTaken_ = left;
    sinceTaken_.start();
    return;
  }
  if (sinceTaken_.elapsed() < kOutputPatience.count()) return;
  // A line that cannot tell had its time-out to take them.
  if (left < 0) return Finish(statusOnceTaken_);
  Finish(statusOnceTaken_, QStringLiteral("%1: the last %2 bytes sent were not taken within %3 s")
                               .arg(ShownName())
                               .arg(left)
                               .arg(kOutputPatience.count() / 1000.0)
                               .toStdString());
}

void PortSession::Finish(int status, const std::string& message) {
  if (finished_) return;
  finished_ = true;
  taken_.stop();
  reopen_.stop();
  driver_.Disconnect();
  if (endWith_) {
    if (lastWords_) lastWords_();
    return endWith_(status, message);
  }
  // The port is closed and its link gone before anything waits for standard output.
  StopWaitingForOutput();
  if (lastWords_) lastWords_();
  const std::size_t unwritten = FinishOutput();
  if (!message.empty()) PrintError(QString::fromStdString(message));
  if (unwritten == 1) PrintError(QStringLiteral("1 line was dropped: standard output did not take it"));
  if (unwritten > 1)
    PrintError(QStringLiteral("%1 lines were dropped: standard output did not take them").arg(unwritten));
  QCoreApplication::exit(status);
}

}  // namespace p05a
