// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "tests/support/pty_pair.h"

#include <QtCore/qtestsupport_core.h>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace p05a::test {

PtyPair::PtyPair() {
  termios raw{};
  cfmakeraw(&raw);
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  char name[256] = {};
  if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
  slavePath_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
  CloseMaster();
  CloseSlave();
}

void PtyPair::Write(std::string_view bytes) {
  std::size_t done = 0;
  const bool written = QTest::qWaitFor(
      [&] {
        ssize_t n;
        while (done < bytes.size() && (n = ::write(master_, bytes.data() + done, bytes.size() - done)) > 0)
          done += static_cast<std::size_t>(n);
        return done == bytes.size();
      },
      5000);
  if (!written) throw std::runtime_error("pty write stalled");
}

std::string PtyPair::Read(std::size_t count, std::chrono::milliseconds timeout) {
  (void)QTest::qWaitFor(
      [&] {
        char buffer[4096];
        ssize_t n;
        while (pending_.size() < count && (n = ::read(master_, buffer, sizeof buffer)) > 0)
          pending_.append(buffer, static_cast<std::size_t>(n));
        return pending_.size() >= count;
      },
      static_cast<int>(timeout.count()));
  // A chunk can hold more than was asked: the rest waits for the next read.
  std::string got = pending_.substr(0, count);
  pending_.erase(0, got.size());
  return got;
}

std::string PtyPair::ReadUpToMark(std::chrono::milliseconds timeout) {
  // Written on the program's side, so it queues behind everything the program wrote before.
  constexpr char kMark = '\xFE';
  if (::write(slave_, &kMark, 1) != 1) return "<the mark could not be written>";
  std::string before;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (std::string byte; (byte = Read(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                             deadline - std::chrono::steady_clock::now()))) != std::string(1, kMark);) {
    if (byte.empty()) return before + "<no mark>";
    before += byte;
  }
  return before;
}

std::string PtyPair::TakeArrived() {
  std::string got = std::move(pending_);
  pending_.clear();
  char buffer[4096];
  ssize_t n;
  while (master_ >= 0 && (n = ::read(master_, buffer, sizeof buffer)) > 0)
    got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

std::size_t PtyPair::WaitingForProgram() const {
  int count = 0;
  ioctl(slave_, FIONREAD, &count);
  return static_cast<std::size_t>(count);
}

void PtyPair::StallOutput() { tcflow(slave_, TCOOFF); }
void PtyPair::ResumeOutput() { tcflow(slave_, TCOON); }

unsigned PtyPair::SlaveBaud() const {
  termios now{};
  tcgetattr(slave_, &now);
  switch (cfgetospeed(&now)) {
    case B1200:
      return 1200;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    default:
      return 0;
  }
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void PtyPair::CloseSlave() {
  if (slave_ >= 0) ::close(slave_);
  slave_ = -1;
}

std::string WritePortMap(const std::string& folder, const std::string& lines) {
  const std::string path = folder + "/ports.ini";
  std::ofstream out(path, std::ios::binary);
  out << "[Ports]\n" << lines;
  return path;
}

}  // namespace p05a::test
