#include "tests/support/pty_pair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace p05a::test {

PtyPair::PtyPair() {
  termios raw {};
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
  QElapsedTimer clock;
  clock.start();
  while (done < bytes.size() && clock.elapsed() < 5000) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
  }
  if (done < bytes.size()) throw std::runtime_error("pty write stalled");
}

std::string PtyPair::Read(std::size_t count, std::chrono::milliseconds timeout) {
  std::string got;
  QElapsedTimer clock;
  clock.start();
  while (got.size() < count && clock.elapsed() < timeout.count()) {
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    pollfd p{master_, POLLIN, 0};
    ::poll(&p, 1, 2);
  }
  return got;
}

std::string PtyPair::Drain(std::chrono::milliseconds quiet) {
  return Read(static_cast<std::size_t>(-1), quiet);
}

void PtyPair::StallOutput() { tcflow(slave_, TCOOFF); }
void PtyPair::ResumeOutput() { tcflow(slave_, TCOON); }

unsigned PtyPair::SlaveBaud() const {
  termios now {};
  tcgetattr(slave_, &now);
  switch (cfgetospeed(&now)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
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
