// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Real p05a processes and the lines they open, for the command-line tests: pseudo-terminals and
// socat null-modems on Linux, COM port pairs joined by socat under Wine. Every wait is bounded
// and ends on a condition: a line printed, the process ended, a file appeared.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "tests/windows/com_pair.h"
#else
#include "tests/support/pty_pair.h"
#endif

namespace p05a::test {

inline constexpr int kWaitMs = 10000;

// Processes events until done() holds or timeoutMs passed; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs);

class P05aProcess {
 public:
  explicit P05aProcess(const QStringList& arguments,
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
  ~P05aProcess();

  // Lines printed on stdout so far (complete lines only, without their line ends).
  QStringList Lines();
  // Standard output as it came, line ends included.
  QByteArray Output();
  QString Errors();
  bool WaitForLines(int count, int timeoutMs = kWaitMs);
  // Waits for the "--verbose" notice that the port is open.
  bool WaitForOpen(int timeoutMs = kWaitMs);
  bool WaitForExit(int timeoutMs = kWaitMs);
  int ExitCode() const { return process_.exitCode(); }
  bool Running() const { return process_.state() != QProcess::NotRunning; }
  // SIGTERM and SIGINT; on Windows Ctrl+C on the program's console.
  void Terminate();
  void Interrupt();
  qint64 Pid() const { return process_.processId(); }
  QProcess& Process() { return process_; }

 private:
  void Collect();

  QProcess process_;
  QByteArray out_;
  QByteArray err_;
};

// How the program ends each line it prints: as the system's consoles and files expect.
#ifdef _WIN32
inline constexpr char kLineEnd[] = "\r\n";
// The environment variable that names the folder of the port map.
inline constexpr char kConfigHomeVariable[] = "APPDATA";
// A port name that leads to no device.
inline const QString kMissingDevice = QStringLiteral("\\\\.\\COM16");
#else
inline constexpr char kLineEnd[] = "\n";
inline constexpr char kConfigHomeVariable[] = "XDG_CONFIG_HOME";
inline const QString kMissingDevice = QStringLiteral("/nonexistent/p05a-tty");
#endif

#ifdef _WIN32
// The program opens COM1; the test is COM2, the far end of the null-modem.
class ProgramLine {
 public:
  QString Port() const { return QStringLiteral("COM1"); }
  QString Device() const { return pair_.ProgramPort(); }
  void Write(std::string_view bytes) { pair_.Write(bytes); }
  std::string Read(std::size_t count, std::chrono::milliseconds timeout) { return pair_.Read(count, timeout); }
  std::string Waiting() { return pair_.TakeArrived(); }
  std::size_t Unread() const { return pair_.ProgramInputWaiting(); }
  void StallOutput() { pair_.StallProgramOutput(); }
  void ClosePeer() { pair_.ClosePeer(); }

 private:
  ComPair pair_{0};
};

// COM3 and COM4, the two ends of a null-modem, for two programs.
class SocatPair {
 public:
  bool Ready() const { return true; }
  QString A() const { return QStringLiteral("COM3"); }
  QString B() const { return QStringLiteral("COM4"); }
};
#else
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

// The program opens the slave of a pseudo-terminal; the test is its master.
class ProgramLine {
 public:
  QString Port() const { return pty_.Slave(); }
  QString Device() const { return pty_.Slave(); }
  void Write(std::string_view bytes) { pty_.Write(bytes); }
  std::string Read(std::size_t count, std::chrono::milliseconds timeout) { return pty_.Read(count, timeout); }
  // What the program wrote and has arrived, without waiting for more.
  std::string Waiting() { return pty_.TakeArrived(); }
  // Bytes written to the program that it has not taken yet.
  std::size_t Unread() const { return pty_.WaitingForProgram(); }
  void StallOutput() { pty_.StallOutput(); }
  void ClosePeer() { pty_.CloseMaster(); }
  std::string ReadUpToMark(std::chrono::milliseconds timeout) { return pty_.ReadUpToMark(timeout); }

 private:
  CliPty pty_;
};
#endif

}  // namespace p05a::test
