// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "tests/support/pty_pair.h"

#include <cerrno>
#include <fstream>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace p05a::test {

// Opens a raw pseudo-terminal at 9600 baud and hands the master descriptor to the LineEnd that
// does the test's reading and writing. The slave descriptor stays here for marks, queue counts,
// stalls and baud queries, so those calls need CloseSlave not to have run yet.
PtyPair::PtyPair() {
  termios raw{};
  cfmakeraw(&raw);
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  char name[256] = {};
  int master = -1;
  if (openpty(&master, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
  slavePath_ = name;
  master_.Adopt(master);
}

PtyPair::~PtyPair() {
  CloseMaster();
  CloseSlave();
}

void PtyPair::Write(std::string_view bytes) {
  if (!master_.Write(bytes)) throw std::runtime_error("pty write stalled");
}

std::string PtyPair::Read(std::size_t count, std::chrono::milliseconds timeout) { return master_.Read(count, timeout); }

std::string PtyPair::ReadUpToMark(std::chrono::milliseconds timeout) {
  // Written on the program's side, so it queues behind everything the program wrote before.
  constexpr char kMark = '\xFE';
  if (::write(slave_, &kMark, 1) != 1) return "<the mark could not be written>";
  std::string before = master_.ReadUntil(std::string_view(&kMark, 1), timeout);
  // A missing mark shows in the returned text, so a test that expects "" fails on a timeout
  // instead of taking it for silence.
  if (before.empty() || before.back() != kMark) return before + "<no mark>";
  before.pop_back();
  return before;
}

std::string PtyPair::TakeArrived() { return master_.TakeArrived(); }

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
  // cfgetospeed returns a termios speed code, which need not equal the rate, hence the mapping; a
  // speed not listed reads as 0.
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

void PtyPair::CloseMaster() { master_.Close(); }

void PtyPair::CloseSlave() {
  // The -1 set afterwards makes a second call harmless, such as the destructor's after a test
  // closed the slave, since that descriptor number may by then belong to another file.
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
