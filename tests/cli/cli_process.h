// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Real p05a processes and socat null-modems for the command-line tests. Every wait is bounded and
// ends on a condition: a line printed, the process ended, a file appeared.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "tests/support/pty_pair.h"

namespace p05a::test {

inline constexpr int kWaitMs = 10000;

// Processes events until done() holds or timeoutMs passed; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs);

class P05aProcess {
 public:
  explicit P05aProcess(const QStringList& arguments,
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
  ~P05aProcess();

  // Lines printed on stdout so far (complete lines only).
  QStringList Lines();
  QString Errors();
  bool WaitForLines(int count, int timeoutMs = kWaitMs);
  // Waits for the "--verbose" notice that the port is open.
  bool WaitForOpen(int timeoutMs = kWaitMs);
  bool WaitForExit(int timeoutMs = kWaitMs);
  int ExitCode() const { return process_.exitCode(); }
  bool Running() const { return process_.state() != QProcess::NotRunning; }
  void Terminate() { process_.terminate(); }
  void Interrupt();
  qint64 Pid() const { return process_.processId(); }
  QProcess& Process() { return process_; }

 private:
  void Collect();

  QProcess process_;
  QByteArray out_;
  QByteArray err_;
};

// A raw pseudo-terminal pair kept out of the p05a processes the tests start: a copy of the master
// inherited by the program would keep the line alive after the test closes it.
class CliPty : public PtyPair {
 public:
  CliPty();
  QString Slave() const { return QString::fromStdString(SlavePath()); }
};

// Two pseudo-terminals joined by socat, reached through links in a temporary folder.
class SocatPair {
 public:
  SocatPair();
  ~SocatPair();
  bool Ready() const { return ready_; }
  // Ends socat (both lines go away) and starts it again on the same links.
  void Stop();
  bool Start();
  QString A() const { return folder_.filePath("a"); }
  QString B() const { return folder_.filePath("b"); }

 private:
  QTemporaryDir folder_;
  QProcess socat_;
  bool ready_ = false;
};

}  // namespace p05a::test
