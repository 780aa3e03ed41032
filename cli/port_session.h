// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// What both commands share: the one port they were told to use, its failures turned into a
// message and an exit status, the lines they print, and the end of the program.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "seriallink/comm_port_driver.h"

namespace p05a {

class PortSession : public QObject {
  Q_OBJECT
 public:
  explicit PortSession(const LineOptions& line, QObject* parent = nullptr);
  // With the backends a test makes, in place of the lines the names say.
  PortSession(const LineOptions& line, BackendFactory factory, QObject* parent = nullptr);

  // Opens the port with immediate delivery; on failure prints why and returns the exit status.
  int Open();
  CommPortDriver& Driver() { return driver_; }
  const QString& Device() const { return driver_.DeviceName(); }

  // Writes bytes; on failure ends the program (port lost, or not written in time). While the
  // line is down on purpose, or being opened again, nothing is written and false comes back.
  bool Send(std::string_view bytes);

  // Drops the line and opens it again after milliseconds (a pulled cable, on purpose). The line
  // is down meanwhile; a timer started after this call for as long finds it back.
  void Hangup(int milliseconds);
  // A lost line is not the end: lost() runs, the port is tried again every second, and back()
  // runs once it is open again. A failed attempt is said once on stderr, not once a second.
  void StayOnLoss(std::function<void()> lost, std::function<void()> back);
  // A port that cannot be opened at the start is waited for: Open says so once and succeeds, the
  // port is tried every second, and opened() runs once it is open. A refused setting still fails.
  void WaitForFirstOpen(std::function<void()> opened);
  bool EverOpened() const { return everOpened_; }
  bool LineDown() const { return lineDown_; }
  // Closes the port, runs the command's last words (set with OnFinish), writes what waits for
  // standard output while it takes it, prints the message (if any) and how many lines were not
  // written on stderr, and leaves the event loop with this status. Only the first call counts.
  void Finish(int status, const QString& message = {});
  void OnFinish(std::function<void()> lastWords) { lastWords_ = std::move(lastWords); }
  bool Finished() const { return finished_; }

 private:
  QString DescribeSettings() const;
  // What is said once the port is open.
  void Announce();

  void LineLost();
  void Reopen();

  CommPortDriver driver_;
  int comNumber_;
  bool verbose_;
  std::function<void()> lastWords_;
  std::function<void()> onLost_;
  std::function<void()> onBack_;
  std::function<void()> onFirstOpen_;
  bool waitForFirstOpen_ = false;
  bool everOpened_ = false;
  QTimer reopen_;
  bool lineDown_ = false;
  bool reopenFailed_ = false;
  bool finished_ = false;
};

// The time stamp of every printed line: local time, ISO 8601 with milliseconds and the offset from
// UTC ("2026-12-16T15:46:00.331-03:00"), so that a line means one moment anywhere.
std::string TimeStamp();
// One line on stdout, handed at once to the output's writer so a pipe sees it as it happens.
void PrintLine(const std::string& line);
// What PrintLine does when standard output does not keep up: read's records wait for their
// reader, as a filter's output does; the scale's log gives way to the line: lines past the bound
// are dropped, said once on stderr, and counted at the end.
enum class WhenOutputIsFull { Wait, Drop };
void PrintLinesWhenOutputIsFull(WhenOutputIsFull whenFull);
void PrintError(const QString& message);

}  // namespace p05a
