// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "tests/faults/fault_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace p05a::test {

// Drives the outside processes of the fault tests through QProcess and turns their state into
// bounded waits. A helper's stdout passes through Collect into pending_ and then, line by line,
// into lines_, which WaitForLine and Messages search without removing anything. The null-modem
// side instead watches the file system for the two links that socat makes.
Helper::Helper(const QStringList& arguments) {
  process_.setProgram(QStringLiteral(P05A_FAULT_HELPER));
  process_.setArguments(arguments);
  // Its own messages about fonts or runtime folders are no concern of the test.
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { Collect(); });
  process_.start();
}

Helper::~Helper() {
  if (process_.state() != QProcess::NotRunning) Kill();
}

void Helper::Collect() {
  pending_ += process_.readAllStandardOutput().toStdString();
  // A read may end in the middle of a line; that tail stays in pending_ until its newline arrives.
  for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    lines_.push_back(pending_.substr(0, end));
    pending_.erase(0, end + 1);
  }
}

std::string Helper::WaitForLine(std::string_view prefix, std::chrono::milliseconds timeout) {
  std::string found;
  (void)QTest::qWaitFor(
      [&] {
        Collect();
        for (const std::string& line : lines_) {
          // Searching back from position 0 can match only at the start, so "c" finds "connected 0"
          // as well as "cannot-drop".
          if (line.rfind(prefix, 0) == 0) {
            found = line;
            return true;
          }
        }
        // Ends the wait early once the helper has exited and its output is drained; found is then
        // still empty.
        return process_.state() == QProcess::NotRunning && !process_.bytesAvailable();
      },
      static_cast<int>(timeout.count()));
  return found;
}

std::vector<std::string> Helper::Messages() {
  Collect();
  std::vector<std::string> messages;
  for (const std::string& line : lines_) {
    if (line.rfind("message ", 0) == 0) messages.push_back(line.substr(8));
  }
  return messages;
}

int Helper::Finish(std::chrono::milliseconds timeout) {
  process_.closeWriteChannel();
  if (!QTest::qWaitFor([this] { return process_.state() == QProcess::NotRunning; },
                       static_cast<int>(timeout.count()))) {
    // A helper that outlives the timeout gives -1, the same result as a crash.
    Kill();
    return -1;
  }
  Collect();
  return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void Helper::Kill() {
  process_.kill();
  process_.waitForFinished(5000);
}

std::string HelperMessage(const QString& caption, const char* icon, const QString& text) {
  QString escaped = text;
  // Collect splits at newlines, so a line break in the text is compared as a backslash and a
  // letter.
  escaped.replace(QLatin1String("\r"), QLatin1String("\\r")).replace(QLatin1String("\n"), QLatin1String("\\n"));
  return caption.toStdString() + "|" + icon + "|" + escaped.toStdString();
}

NullModem::NullModem(QString folder) : folder_(std::move(folder)) {}

NullModem::~NullModem() { Kill(); }

bool NullModem::Start() {
  // Links left by a killed socat still name the old terminals.
  QFile::remove(EndA());
  QFile::remove(EndB());
  socat_.setProgram(QStringLiteral("socat"));
  socat_.setArguments(
      {QStringLiteral("pty,raw,echo=0,link=") + EndA(), QStringLiteral("pty,raw,echo=0,link=") + EndB()});
  socat_.setStandardOutputFile(QProcess::nullDevice());
  socat_.setStandardErrorFile(QProcess::nullDevice());
  socat_.start();
  if (!socat_.waitForStarted(5000)) return false;
  // A started process has not necessarily made its links yet, so both must exist before an end can
  // be opened.
  return QTest::qWaitFor([this] { return QFileInfo::exists(EndA()) && QFileInfo::exists(EndB()); }, 5000);
}

void NullModem::Kill() {
  if (socat_.state() == QProcess::NotRunning) return;
  socat_.kill();  // SIGKILL
  socat_.waitForFinished(5000);
}

}  // namespace p05a::test
