// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "tests/cli/cli_process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#endif

namespace p05a::test {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
}

P05aProcess::P05aProcess(const QStringList& arguments, const QProcessEnvironment& environment) {
  process_.setProcessEnvironment(environment);
  process_.setProgram(QStringLiteral(P05A_PROGRAM));
  process_.setArguments(arguments);
#ifdef _WIN32
  // A console of its own, unseen, so that a console control event reaches it alone.
  process_.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
    arguments->flags |= CREATE_NEW_CONSOLE;
    arguments->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
    arguments->startupInfo->wShowWindow = SW_HIDE;
  });
#endif
  process_.start();
  process_.waitForStarted(kWaitMs);
}

P05aProcess::~P05aProcess() {
  if (Running()) {
    process_.kill();
    process_.waitForFinished(kWaitMs);
  }
}

void P05aProcess::Collect() {
  out_ += process_.readAllStandardOutput();
  err_ += process_.readAllStandardError();
}

QByteArray P05aProcess::Output() {
  Collect();
  return out_;
}

QStringList P05aProcess::Lines() {
  Collect();
  QStringList lines = QString::fromUtf8(out_).split(QLatin1String(kLineEnd));
  lines.removeLast();  // the unfinished rest, or "" after the last line end
  return lines;
}

QString P05aProcess::Errors() {
  Collect();
  return QString::fromUtf8(err_);
}

bool P05aProcess::WaitForLines(int count, int timeoutMs) {
  return WaitUntil([&] { return Lines().size() >= count; }, timeoutMs);
}

bool P05aProcess::WaitForOpen(int timeoutMs) {
  return WaitUntil([&] { return Errors().contains(QStringLiteral(" open: ")) || !Running(); }, timeoutMs) && Running();
}

bool P05aProcess::WaitForExit(int timeoutMs) {
  const bool ended = WaitUntil([&] { return !Running(); }, timeoutMs);
  Collect();
  return ended;
}

#ifdef _WIN32
namespace {

BOOL WINAPI TakeNoNotice(DWORD) { return TRUE; }

// The event goes to every process on a console: the test joins the program's console for the
// moment it takes, and takes no notice of the event itself. By a handler of its own, not by
// ignoring Ctrl+C: that flag would pass to every program the test starts next, which would then
// never see one.
void SendConsoleEvent(qint64 processId, DWORD event) {
  static const bool handled = SetConsoleCtrlHandler(TakeNoNotice, TRUE);
  FreeConsole();
  if (!handled || !AttachConsole(static_cast<DWORD>(processId))) {
    ADD_FAILURE() << "cannot reach the console of process " << processId << ": error " << GetLastError();
    return;
  }
  GenerateConsoleCtrlEvent(event, 0);
  FreeConsole();
}

}  // namespace

// Wine passes Ctrl+C on as a handler call but not Ctrl+Break (the program takes both alike).
void P05aProcess::Terminate() { SendConsoleEvent(process_.processId(), CTRL_C_EVENT); }
void P05aProcess::Interrupt() { SendConsoleEvent(process_.processId(), CTRL_C_EVENT); }
#else
void P05aProcess::Terminate() { process_.terminate(); }
void P05aProcess::Interrupt() { ::kill(static_cast<pid_t>(process_.processId()), SIGINT); }

CliPty::CliPty() {
  ::fcntl(MasterFd(), F_SETFD, FD_CLOEXEC);
  ::fcntl(SlaveFd(), F_SETFD, FD_CLOEXEC);
}

SocatPair::SocatPair() {
  if (!folder_.isValid()) return;
  socat_.setProgram(QStringLiteral("socat"));
  socat_.setArguments(
      {QStringLiteral("pty,raw,echo=0,link=%1").arg(A()), QStringLiteral("pty,raw,echo=0,link=%1").arg(B())});
  Start();
}

bool SocatPair::Start() {
  socat_.start();
  ready_ =
      socat_.waitForStarted(kWaitMs) && WaitUntil([&] { return QFileInfo::exists(A()) && QFileInfo::exists(B()); });
  return ready_;
}

void SocatPair::Stop() {
  socat_.terminate();
  if (!socat_.waitForFinished(kWaitMs)) socat_.kill();
  ready_ = false;
}

SocatPair::~SocatPair() { Stop(); }

#endif

}  // namespace p05a::test
