// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// What both commands share: the one port they were told to use, its failures turned into a
// message and an exit status, the lines they print, and the end of the program. The commands see
// it as their line (cli/line.h).
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "cli/line.h"
#include "seriallink/comm_port_driver.h"

namespace p05a {

class PortSession : public QObject, public Line {
  Q_OBJECT
 public:
  explicit PortSession(const LineOptions& line, QObject* parent = nullptr);
  // With the backends a test makes, in place of the lines the names say.
  PortSession(const LineOptions& line, BackendFactory factory, QObject* parent = nullptr);

  // Opens the port with immediate delivery; on failure prints why and returns the exit status.
  // ready() runs once the command may start: at once when the port is open or waited for
  // (WaitForFirstOpen), else once an open that goes on in the event loop (an RFC 2217 handshake)
  // has succeeded; should that fail, the program ends with its status and says why.
  int Open(std::function<void()> ready);
  CommPortDriver& Driver() { return driver_; }
  const QString& Device() const { return driver_.DeviceName(); }

  std::string Name() const override { return ShownName().toStdString(); }
  // The line as the user named it: a device, an address, the link of --pty, --listen's address.
  QString ShownName() const;
  // Writes bytes; on failure ends the program (port lost, or not written in time). While the
  // line is down on purpose, or being opened again, nothing is written and false comes back.
  bool Send(std::string_view bytes) override;
  std::size_t TakenByLastSend() const override { return lastTaken_; }
  void OnReceived(std::function<void(std::string_view bytes)> received) override;
  bool PeerPresent() const override { return !finished_ && !lineDown_ && driver_.PeerPresent(); }
  std::size_t BytesNotYetSent() override;
  std::int64_t CharacterNanoseconds() const override { return characterNs_; }
  void OnCharacterTimeChanged(std::function<void(std::int64_t characterNs)> changed) override;

  // Drops the line and opens it again after milliseconds (a pulled cable, on purpose). The line
  // is down meanwhile; a timer started after this call for as long finds it back.
  void Hangup(int milliseconds) override;
  // A lost line is not the end: lost() runs, the port is tried again every second, and back()
  // runs once it is open again. A failed attempt is said once on stderr, not once a second.
  void StayOnLoss(std::function<void()> lost, std::function<void()> back) override;
  void OnLoss(std::function<void()> lost) override { onLoss_ = std::move(lost); }
  // With StayOnLoss: a write not taken in time drops the line and opens it again, as a loss does,
  // in place of ending the program (a server's scale that stalls is one line of many).
  void WriteTimeoutIsLoss() { writeTimeoutIsLoss_ = true; }
  // A second line beside the program's own (the monitor's software side): its end closes it, runs
  // its last words and hands the status and message to end, the program's end, in place of ending
  // the program itself.
  void EndWith(std::function<void(int status, const std::string& message)> end) { endWith_ = std::move(end); }
  // A port that cannot be opened at the start is waited for: Open says so once and succeeds, the
  // port is tried every second, and opened() runs once it is open. A refused setting still fails.
  void WaitForFirstOpen(std::function<void()> opened) override;
  bool EverOpened() const override { return everOpened_; }
  bool WhenTakenUp(std::function<void()> arrived) override;
  bool LineDown() const override { return lineDown_; }
  // Closes the port, runs the command's last words (set with OnFinish), writes what waits for
  // standard output while it takes it, prints the message (if any) and how many lines were not
  // written on stderr, and leaves the event loop with this status. Only the first call counts.
  void Finish(int status, const std::string& message = {}) override;
  void FinishOnceTaken(int status) override;
  void OnFinish(std::function<void()> lastWords) override { lastWords_ = std::move(lastWords); }
  bool Finished() const override { return finished_; }

 private:
  QString DescribeSettings() const;
  // What is said once the port is open.
  void Announce();

  void LineLost();
  void Reopen();
  // What the far end has not taken yet (-1: the line cannot tell), and a look at it while
  // FinishOnceTaken waits.
  qint64 NotTaken();
  void CheckTaken();
  // An open that went on in the event loop has ended.
  void OpenEnded(bool open);
  void Opened();
  // The exit status of a first open that failed, and why in words; kExitOk when the port is
  // waited for (said at once, and tried every second).
  int FirstOpenFailed(QString& why);
  // Ends the program before its command started: no last words, only why.
  void EndUnopened(int status, const QString& message);

  CommPortDriver driver_;
  std::int64_t characterNs_;
  int comNumber_;
  bool verbose_;
  std::function<void()> lastWords_;
  std::function<void()> onLost_;
  std::function<void()> onBack_;
  std::function<void()> onFirstOpen_;
  std::function<void()> onLoss_;
  std::function<void(int, const std::string&)> endWith_;
  std::function<void()> ready_;
  // What an open going on in the event loop is: the first, one after a loss, or one after a hangup.
  enum class Attempt { First, Again, AfterHangup };
  Attempt attempt_ = Attempt::First;
  bool waitForFirstOpen_ = false;
  bool writeTimeoutIsLoss_ = false;
  bool everOpened_ = false;
  QTimer reopen_;
  QTimer taken_;
  QElapsedTimer sinceTaken_;  // since the far end last took bytes
  qint64 notTaken_ = 0;
  int statusOnceTaken_ = 0;
  bool lineDown_ = false;
  bool reopenFailed_ = false;
  bool finished_ = false;
  std::size_t lastTaken_ = 0;
};

// What the program's printer does when standard output does not keep up: read's records wait for
// their reader, as a filter's output does; the scale's log gives way to the line: lines past the
// bound are dropped, said once on stderr, and counted at the end.
enum class WhenOutputIsFull { Wait, Drop };

// The program's printer: each line on stdout handed at once to the output's writer, so a pipe sees
// it as it happens; messages on stderr.
class StandardPrinter final : public Printer {
 public:
  // what: the lines' name in the message when they are dropped ("log lines", "records").
  explicit StandardPrinter(WhenOutputIsFull whenFull, std::string what = "log lines")
      : whenFull_(whenFull), what_(std::move(what)) {}
  void Line(const std::string& line) override;
  void Error(const std::string& message) override;

 private:
  WhenOutputIsFull whenFull_;
  std::string what_;
  bool saidDropping_ = false;
};

void PrintError(const QString& message);

}  // namespace p05a
