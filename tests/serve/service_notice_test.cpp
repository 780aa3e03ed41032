// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The service manager's ready notice: a datagram on a unix socket of the test's own, named by a
// path or abstract ('@'), sent by the function and by p05a serve once it serves.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstddef>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "serve/service_notice.h"
#include "tests/cli/cli_process.h"

namespace p05a::test {
namespace {

// A datagram socket bound to name (a path, or '@' and an abstract name), as systemd makes one.
class NoticeSocket {
 public:
  explicit NoticeSocket(const std::string& name) : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    const bool abstract = name.front() == '@';
    if (abstract) address.sun_path[0] = '\0';
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 0 : 1));
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
  }
  ~NoticeSocket() { close(fd_); }
  bool Bound() const { return bound_; }
  // The next datagram, or "" when none comes within timeoutMs.
  std::string Receive(int timeoutMs = kWaitMs) {
    std::string received;
    WaitUntil(
        [&] {
          pollfd ready{fd_, POLLIN, 0};
          if (poll(&ready, 1, 0) != 1) return false;
          char buffer[512];
          const ssize_t size = recv(fd_, buffer, sizeof buffer, 0);
          if (size > 0) received.assign(buffer, static_cast<std::size_t>(size));
          return true;
        },
        timeoutMs);
    return received;
  }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(ServiceNotice, ADatagramReachesAPathOrAnAbstractSocketAndABadNameIsSaid) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("notify").toStdString();
  const std::string abstract = "@p05a-notice-" + std::to_string(getpid());
  for (const std::string& name : {path, abstract}) {
    NoticeSocket socket(name);
    ASSERT_TRUE(socket.Bound()) << name;
    std::string error;
    EXPECT_TRUE(SendServiceNotice(name, "READY=1", error)) << name << ": " << error;
    EXPECT_EQ(socket.Receive(), "READY=1") << name;
  }
  for (const std::string& bad : {std::string("relative/notify"), std::string("@"), "/" + std::string(200, 'x'),
                                 dir.filePath("nobody-listens").toStdString()}) {
    std::string error;
    EXPECT_FALSE(SendServiceNotice(bad, "READY=1", error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(ServiceNotice, ServeTellsTheManagerItIsReadyOnceItServes) {
  const std::string name = "@p05a-serve-ready-" + std::to_string(getpid());
  NoticeSocket socket(name);
  ASSERT_TRUE(socket.Bound());
  ProgramLine line;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kNotifySocketVariable), QString::fromStdString(name));
  P05aProcess serve({"serve", "--scale", "a=" + line.Port(), "--http", "127.0.0.1:0"}, environment);
  EXPECT_EQ(socket.Receive(), "READY=1") << serve.Errors().toStdString();
  // Sent once it serves: the port listens by then.
  EXPECT_TRUE(WaitUntil([&] { return serve.Errors().contains("p05a: serving http://127.0.0.1:"); }))
      << serve.Errors().toStdString();
  serve.Terminate();
  ASSERT_TRUE(serve.WaitForExit());
  EXPECT_EQ(serve.ExitCode(), 0);
}

}  // namespace
}  // namespace p05a::test
