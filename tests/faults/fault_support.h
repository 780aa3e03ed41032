// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Real outside processes for the fault tests: the other program instance (fault_helper), a
// socat null-modem that can be killed (its ends are opened with tests/support/line_end.h).
// Every wait is bounded and pumps the Qt event loop, so the window under test keeps running.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace p05a::test {

// One run of fault_helper; its stdout lines are collected as they come.
class Helper {
 public:
  explicit Helper(const QStringList& arguments);
  ~Helper();
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // The first line that starts with prefix, waiting for it; empty when none came in time.
  std::string WaitForLine(std::string_view prefix, std::chrono::milliseconds timeout);
  // Every line that starts with "message ", without that prefix.
  std::vector<std::string> Messages();
  // Closes its stdin (a holding helper then closes its window) and waits for its exit code.
  int Finish(std::chrono::milliseconds timeout);
  void Kill();
  qint64 Pid() const { return process_.processId(); }

 private:
  void Collect();

  QProcess process_;
  std::string pending_;
  std::vector<std::string> lines_;
};

// "message CAPTION|ICON|TEXT" as the helper writes it, for comparisons.
std::string HelperMessage(const QString& caption, const char* icon, const QString& text);

// socat joining two pseudo-terminals reached through links in folder. Killed with SIGKILL,
// it can neither flush nor close anything in order: the peer simply vanishes.
class NullModem {
 public:
  explicit NullModem(QString folder);
  ~NullModem();
  NullModem(const NullModem&) = delete;
  NullModem& operator=(const NullModem&) = delete;

  bool Start();
  void Kill();
  qint64 Pid() const { return socat_.processId(); }
  QString EndA() const { return folder_ + QStringLiteral("/ttyA"); }
  QString EndB() const { return folder_ + QStringLiteral("/ttyB"); }

 private:
  QString folder_;
  QProcess socat_;
};

}  // namespace p05a::test
