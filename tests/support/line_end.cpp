// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "tests/support/line_end.h"

#include <QFile>
#include <QtCore/qtestsupport_core.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace p05a::test {

// Moves bytes over one non-blocking descriptor while the Qt event loop keeps turning. The reading
// calls share pending_: arrived bytes are first drained into it, repeatedly if the call waits, and
// the caller's part is then cut from its front. Opening or adopting a descriptor closes the one
// held before, so at most one is owned.
LineEnd::~LineEnd() { Close(); }

bool LineEnd::Open(const QString& path) {
  Close();
  // Kept from the p05a processes a test starts: an inherited copy would keep the line alive.
  fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  termios raw{};
  // Fails for a descriptor that is not a terminal, which then stays as opened and still counts as
  // open.
  if (::tcgetattr(fd_, &raw) == 0) {
    ::cfmakeraw(&raw);
    ::tcsetattr(fd_, TCSANOW, &raw);
  }
  return true;
}

void LineEnd::Adopt(int fd) {
  Close();
  fd_ = fd;
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

void LineEnd::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LineEnd::Write(std::string_view bytes) {
  std::size_t done = 0;
  return QTest::qWaitFor(
      [&] {
        // Each try continues where the last stopped: if 4 of 10 bytes were taken, the next offers
        // the remaining 6.
        done += Offer(bytes.substr(done));
        return done == bytes.size();
      },
      10000);
}

std::size_t LineEnd::Offer(std::string_view bytes) {
  std::size_t done = 0;
  ssize_t n;
  while (done < bytes.size() && (n = ::write(fd_, bytes.data() + done, bytes.size() - done)) > 0)
    done += static_cast<std::size_t>(n);
  return done;
}

void LineEnd::Collect() {
  char buffer[4096];
  ssize_t n;
  while (fd_ >= 0 && (n = ::read(fd_, buffer, sizeof buffer)) > 0) pending_.append(buffer, static_cast<std::size_t>(n));
}

template <typename Done>
bool LineEnd::Gather(Done done, std::chrono::milliseconds timeout) {
  return QTest::qWaitFor(
      [&] {
        Collect();
        return done();
      },
      static_cast<int>(timeout.count()));
}

std::string LineEnd::Read(std::size_t count, std::chrono::milliseconds timeout) {
  (void)Gather([&] { return pending_.size() >= count; }, timeout);
  // After a timeout this holds fewer than count bytes, so the length tells the caller what
  // happened.
  std::string got = pending_.substr(0, count);
  pending_.erase(0, got.size());
  return got;
}

std::string LineEnd::ReadUntil(std::string_view end, std::chrono::milliseconds timeout) {
  (void)Gather([&] { return pending_.find(end) != std::string::npos; }, timeout);
  const std::size_t at = pending_.find(end);
  // With pending_ "ab\r\ncd" and end "\r\n", at is 2 and size is 4, so "cd" stays for the next
  // read.
  const std::size_t size = at == std::string::npos ? pending_.size() : at + end.size();
  std::string got = pending_.substr(0, size);
  pending_.erase(0, size);
  return got;
}

std::string LineEnd::TakeArrived() {
  Collect();
  std::string got = std::move(pending_);
  pending_.clear();
  return got;
}

bool LineEnd::HungUp(std::chrono::milliseconds timeout) {
  return QTest::qWaitFor(
      [&] {
        pollfd state{fd_, POLLIN, 0};
        // poll reports a hang-up without being asked for it, and the zero timeout leaves the
        // waiting to the event loop.
        return ::poll(&state, 1, 0) > 0 && (state.revents & POLLHUP) != 0;
      },
      static_cast<int>(timeout.count()));
}

}  // namespace p05a::test
