// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// A pseudo-terminal of the driver's own ("pty:LINK") beyond the contract rows: the link is its
// own and never anybody else's, a line with no reader, a reader that leaves or one that stops
// reading never stops the scale, a hang-up is seen by the reader and what follows it waits for
// the reader to come back, and the reader may be the driver's serial backend.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "seriallink/comm_port_driver.h"
#include "tests/support/frame_bytes.h"

namespace p05a::test {
namespace {

constexpr int kWaitMs = 10000;
const std::string kFrame = Framed("00123");

bool Exists(const QString& path) {
  struct stat info {};
  return ::lstat(path.toLocal8Bit().constData(), &info) == 0;
}

QString LinkTarget(const QString& path) {
  char target[256] = {};
  const ssize_t size = ::readlink(path.toLocal8Bit().constData(), target, sizeof target - 1);
  return size > 0 ? QString::fromLocal8Bit(target, size) : QString();
}

// The software under test: it opens LINK, raw, and reads and writes it.
class Reader {
 public:
  explicit Reader(const QString& link) : fd_(::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    EXPECT_GE(fd_, 0) << link.toStdString() << ": " << std::strerror(errno);
    termios raw{};
    ::tcgetattr(fd_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd_, TCSANOW, &raw);
  }
  ~Reader() { Close(); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Takes whatever waits for the reader, without waiting for more.
  std::string Drain() {
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    return got;
  }
  void Write(const std::string& bytes) {
    EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string ReadUntil(const std::string& end) {
    std::string got;
    (void)QTest::qWaitFor(
        [&] {
          char buffer[4096];
          ssize_t n;
          while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
          return got.size() >= end.size() && got.compare(got.size() - end.size(), end.size(), end) == 0;
        },
        kWaitMs);
    return got;
  }
  // The line hung up under the reader: a read ends (0 or EIO) rather than waiting.
  bool HungUp() {
    return QTest::qWaitFor(
        [&] {
          pollfd state{fd_, POLLIN, 0};
          return ::poll(&state, 1, 0) > 0 && (state.revents & POLLHUP) != 0;
        },
        kWaitMs);
  }

 private:
  int fd_;
};

class OwnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    driver.OnReceiveData = [this](CommPortDriver*, const char* data, std::uint32_t size) {
      received.append(data, size);
    };
    driver.setImmediateDelivery(true);
    QObject::connect(&driver, &CommPortDriver::DeviceLost, [this] { ++lost; });
    QObject::connect(&driver, &CommPortDriver::LineNotice, [this](const QString& text) { notices.push_back(text); });
  }

  int Count(const QString& end) const {
    int count = 0;
    for (const QString& notice : notices) count += notice.endsWith(end) ? 1 : 0;
    return count;
  }

  bool Noticed(const QString& end) {
    return QTest::qWaitFor(
        [&] {
          for (const QString& notice : notices)
            if (notice.endsWith(end)) return true;
          return false;
        },
        kWaitMs);
  }

  // Every event queued before this call has been handled when it returns.
  static void HandleWhatIsQueued() {
    bool reached = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&reached] { return reached; }, kWaitMs));
  }

  QTemporaryDir folder;
  QString link = folder.filePath(QStringLiteral("scale"));
  CommPortDriver driver{[this](int) { return OwnPtyLineName(link); }};
  std::string received;
  std::vector<QString> notices;
  int lost = 0;
};

TEST_F(OwnPty, AnExistingLinkThatItDidNotMakeIsNeverReplaced) {
  {
    QFile file(link);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
  }
  EXPECT_FALSE(driver.Connect());
  EXPECT_EQ(driver.LastFailure(), PortFailure::Busy);
  EXPECT_EQ(driver.FailureText(),
            link + QStringLiteral(" exists and this program did not make it: remove it or name another link"));
  QFile file(link);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("keep me"));
  file.remove();

  ASSERT_EQ(::symlink("/dev/null", link.toLocal8Bit().constData()), 0);
  EXPECT_FALSE(driver.Connect());
  EXPECT_EQ(driver.LastFailure(), PortFailure::Busy);
  EXPECT_EQ(LinkTarget(link), QStringLiteral("/dev/null"));
  // Closing the driver leaves what was not its own.
  driver.Disconnect();
  EXPECT_EQ(LinkTarget(link), QStringLiteral("/dev/null"));
}

TEST_F(OwnPty, TheLinkNamesTheSlaveUntilTheLineCloses) {
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  EXPECT_TRUE(driver.PseudoTerminal());
  EXPECT_TRUE(driver.FramingNotApplied());
  EXPECT_TRUE(driver.LineName().startsWith(QStringLiteral("/dev/pts/"))) << driver.LineName().toStdString();
  EXPECT_EQ(LinkTarget(link), driver.LineName());
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.front(), link + QStringLiteral(" is ") + driver.LineName());
  driver.Disconnect();
  EXPECT_FALSE(Exists(link));
  EXPECT_TRUE(driver.Connect());
  EXPECT_TRUE(Exists(link));
  {
    CommPortDriver forgotten([this](int) { return OwnPtyLineName(folder.filePath(QStringLiteral("second"))); });
    ASSERT_TRUE(forgotten.Connect());
    EXPECT_TRUE(Exists(folder.filePath(QStringLiteral("second"))));
  }
  EXPECT_FALSE(Exists(folder.filePath(QStringLiteral("second"))));
}

TEST_F(OwnPty, WithNobodyReadingBytesGoNowhereAndNoWriteFails) {
  ASSERT_TRUE(driver.Connect());
  // Far more than the pty keeps: none of it may pile up for the reader to come.
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(driver.SendString(kFrame)) << i;
  Reader reader(link);
  const std::string sentinel = Framed("SSSSS");
  ASSERT_TRUE(driver.SendString(sentinel));
  EXPECT_EQ(reader.ReadUntil(sentinel), sentinel);
  HandleWhatIsQueued();
  EXPECT_EQ(lost, 0);
}

TEST_F(OwnPty, AReaderThatLeavesIsNoLossAndTheNextOneIsServed) {
  ASSERT_TRUE(driver.Connect());
  {
    Reader first(link);
    ASSERT_TRUE(Noticed(QStringLiteral(" was opened by a reader")));
    first.Write("ENQ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received == "ENQ"; }, kWaitMs));
    ASSERT_TRUE(driver.SendString(kFrame));
    EXPECT_EQ(first.ReadUntil(kFrame), kFrame);
  }
  ASSERT_TRUE(Noticed(QStringLiteral(" was closed by its reader")));
  EXPECT_TRUE(driver.SendString(kFrame));
  EXPECT_TRUE(driver.Connected());
  Reader next(link);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        int opened = 0;
        for (const QString& notice : notices)
          opened += notice.endsWith(QStringLiteral(" was opened by a reader")) ? 1 : 0;
        return opened == 2;
      },
      kWaitMs));
  next.Write("ENQ");
  ASSERT_TRUE(QTest::qWaitFor([&] { return received == "ENQENQ"; }, kWaitMs));
  const std::string sentinel = Framed("IIIII");
  ASSERT_TRUE(driver.SendString(sentinel));
  EXPECT_EQ(next.ReadUntil(sentinel), sentinel);
  HandleWhatIsQueued();
  EXPECT_EQ(lost, 0);
}

TEST_F(OwnPty, AHangupIsSeenByTheReaderAndTheLinkComesBackForTheNext) {
  ASSERT_TRUE(driver.Connect());
  Reader reader(link);
  // Long enough that it cannot end while the test looks at it; the second hang-up ends it.
  ASSERT_TRUE(driver.Hangup(600000));
  EXPECT_TRUE(reader.HungUp());
  EXPECT_FALSE(Exists(link));
  EXPECT_EQ(driver.LineName(), QString());
  EXPECT_TRUE(driver.SendString(kFrame));
  EXPECT_TRUE(driver.Connected());
  ASSERT_TRUE(driver.Hangup(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Exists(link); }, kWaitMs));
  EXPECT_EQ(LinkTarget(link), driver.LineName());
  Reader again(link);
  ASSERT_TRUE(driver.SendString(kFrame));
  EXPECT_EQ(again.ReadUntil(kFrame), kFrame);
  HandleWhatIsQueued();
  EXPECT_EQ(lost, 0);
}

// Bytes that nobody takes are lost on a real line; the writer is never held back by them.
TEST_F(OwnPty, AReaderThatStopsReadingLosesBytesNeverTheWriterAndIsToldOncePerStall) {
  // Short: a write that waited for the reader would fail once it passed, and the loop says so.
  driver.setOutputTimeout(100);
  ASSERT_TRUE(driver.Connect());
  Reader reader(link);
  ASSERT_TRUE(Noticed(QStringLiteral(" was opened by a reader")));
  const QString stall = QStringLiteral(": the reader takes nothing; what it does not take is dropped");
  for (int stalls = 1; stalls <= 2; ++stalls) {
    // Until the pty is full, and far past it.
    int past = 0;
    for (int i = 0; i < 100000 && past < 2000; ++i) {
      ASSERT_TRUE(driver.SendString(kFrame)) << i;
      if (Count(stall) == stalls) ++past;
    }
    EXPECT_EQ(Count(stall), stalls);
    EXPECT_EQ(notices.back(), link + stall);
    // What the reader took before the stall stays for it, in order; then frames reach it again.
    const std::string kept = reader.Drain();
    ASSERT_GE(kept.size(), kFrame.size());
    for (std::size_t at = 0; at < kept.size(); at += kFrame.size())
      ASSERT_EQ(kept.substr(at, kFrame.size()), kFrame.substr(0, kept.size() - at)) << at;
    const std::string sentinel = Framed("SSSSS");
    ASSERT_TRUE(driver.SendString(sentinel));
    EXPECT_EQ(reader.ReadUntil(sentinel), sentinel);
  }
  HandleWhatIsQueued();
  EXPECT_EQ(lost, 0);
  EXPECT_TRUE(driver.Connected());
}

// The reader who was there before the hang-up comes back after it; what the scale sent as the
// line came back waits for it, and once it has come and gone, bytes go nowhere again.
TEST_F(OwnPty, AfterAHangupWhatIsWrittenWaitsForTheFirstReader) {
  ASSERT_TRUE(driver.Connect());
  {
    Reader before(link);
    ASSERT_TRUE(driver.Hangup(1));
    ASSERT_TRUE(before.HungUp());
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return Exists(link) && !driver.LineName().isEmpty(); }, kWaitMs));
  ASSERT_TRUE(driver.SendString(kFrame));
  {
    Reader back(link);
    EXPECT_EQ(back.ReadUntil(kFrame), kFrame);
  }
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(driver.SendString(kFrame)) << i;
  Reader next(link);
  const std::string sentinel = Framed("IIIII");
  ASSERT_TRUE(driver.SendString(sentinel));
  EXPECT_EQ(next.ReadUntil(sentinel), sentinel);
  HandleWhatIsQueued();
  EXPECT_EQ(lost, 0);
}

TEST_F(OwnPty, TheReaderMayBeASerialPortWithTheWindowsDefaults) {
  ASSERT_TRUE(driver.Connect());
  // 4800 baud, 8 data bits, even parity, 2 stop bits, as both windows ask.
  CommPortDriver window([this](int) { return link; });
  std::string shown;
  window.OnReceiveData = [&](CommPortDriver*, const char* data, std::uint32_t size) { shown.append(data, size); };
  ASSERT_TRUE(window.Connect()) << window.FailureText().toStdString();
  EXPECT_TRUE(window.PseudoTerminal());
  ASSERT_TRUE(window.SendString("ENQ"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return received == "ENQ"; }, kWaitMs));
  ASSERT_TRUE(driver.SendString(kFrame));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() >= kFrame.size(); }, kWaitMs));
  EXPECT_EQ(shown, kFrame);
}

}  // namespace
}  // namespace p05a::test
