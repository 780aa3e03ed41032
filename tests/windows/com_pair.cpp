// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "tests/windows/com_pair.h"

#include <QDeadlineTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>
#include <utility>

namespace p05a::test {
namespace {

QString PortName(int n) { return QStringLiteral("\\\\.\\COM%1").arg(n); }

HANDLE OpenPort(int n) {
  const std::wstring path = PortName(n).toStdWString();
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open COM" + std::to_string(n));
  // Reads return at once with what is waiting; writes give up after a second.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = 1000;
  SetCommTimeouts(handle, &timeouts);
  return handle;
}

std::string ReadWaiting(HANDLE handle) {
  char buffer[4096];
  DWORD count = 0;
  if (!ReadFile(handle, buffer, sizeof buffer, &count, nullptr)) return {};
  return std::string(buffer, count);
}

}  // namespace

ComPair::ComPair(int pair) : programPort_(2 * pair + 1) {
  // The peer's opening lets socat start relaying.
  peer_ = OpenPort(programPort_ + 1);
  program_ = OpenPort(programPort_);
  PurgeComm(peer_, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

ComPair::~ComPair() {
  if (program_ != INVALID_HANDLE_VALUE) {
    EscapeCommFunction(program_, SETXON);
    CloseHandle(program_);
  }
  if (peer_ != INVALID_HANDLE_VALUE) CloseHandle(peer_);
}

QString ComPair::ProgramPort() const { return PortName(programPort_); }
QString ComPair::PeerPort() const { return PortName(programPort_ + 1); }

void ComPair::Write(std::string_view bytes) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(peer_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  ASSERT_EQ(written, bytes.size());
}

std::string ComPair::Read(std::size_t count, std::chrono::milliseconds timeout) {
  std::string bytes = std::exchange(pending_, {});
  QDeadlineTimer deadline(timeout.count());
  while (bytes.size() < count && !deadline.hasExpired()) {
    bytes += ReadWaiting(peer_);
    if (bytes.size() < count) QTest::qWait(5);
  }
  // What came beyond count is the next read's.
  if (bytes.size() > count) {
    pending_ = bytes.substr(count);
    bytes.resize(count);
  }
  return bytes;
}

std::string ComPair::ReadUpToMark(std::chrono::milliseconds timeout) {
  // Written on the program's port, so it goes out behind everything the program wrote before.
  constexpr char kMark = '\xFE';
  DWORD written = 0;
  if (!WriteFile(program_, &kMark, 1, &written, nullptr) || written != 1) return "<the mark could not be written>";
  std::string bytes = std::exchange(pending_, {});
  QDeadlineTimer deadline(timeout.count());
  std::size_t mark;
  while ((mark = bytes.find(kMark)) == std::string::npos) {
    if (deadline.hasExpired()) return bytes + "<no mark>";
    QTest::qWait(5);
    bytes += ReadWaiting(peer_);
  }
  // What came after the mark is the next read's.
  pending_ = bytes.substr(mark + 1);
  bytes.resize(mark);
  return bytes;
}

std::string ComPair::TakeArrived() { return std::exchange(pending_, {}) + ReadWaiting(peer_); }

void ComPair::StallProgramOutput() { ASSERT_TRUE(EscapeCommFunction(program_, SETXOFF)); }
void ComPair::ResumeProgramOutput() { ASSERT_TRUE(EscapeCommFunction(program_, SETXON)); }

unsigned ComPair::ProgramInputWaiting() const {
  DWORD errors = 0;
  COMSTAT status{};
  return ClearCommError(program_, &errors, &status) ? static_cast<unsigned>(status.cbInQue) : 0u;
}

unsigned ComPair::ProgramBaud() const {
  DCB line{};
  line.DCBlength = sizeof line;
  return GetCommState(program_, &line) ? static_cast<unsigned>(line.BaudRate) : 0u;
}

void ComPair::ClosePeer() {
  if (peer_ != INVALID_HANDLE_VALUE) CloseHandle(peer_);
  peer_ = INVALID_HANDLE_VALUE;
  // The run's script ends this pair's socat when the file appears (see wine_env.sh); a name
  // like "com1.end" would be the COM1 device to Windows.
  const QString end = QStringLiteral("Z:%1/pair%2.end").arg(qEnvironmentVariable("P05A_PAIRS_DIR")).arg(programPort_);
  HANDLE file = CreateFileW(end.toStdWString().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << end.toStdString();
  CloseHandle(file);
}

}  // namespace p05a::test
