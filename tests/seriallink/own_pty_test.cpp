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
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "seriallink/comm_port_driver.h"
#include "tests/support/line_end.h"
#include "tests/support/watched_driver.h"

namespace p05a::test {
namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 10000;
// clang-format off
const std::string kFrame("\x02" "00123" "\x03", 7);
// clang-format on

bool Exists(const QString& path) {
  struct stat info {};
  return ::lstat(path.toLocal8Bit().constData(), &info) == 0;
}

QString LinkTarget(const QString& path) {
  char target[256] = {};
  const ssize_t size = ::readlink(path.toLocal8Bit().constData(), target, sizeof target - 1);
  return size > 0 ? QString::fromLocal8Bit(target, size) : QString();
}

// The driver under test makes the pty; the software under test is a LineEnd that opens LINK.
class OwnPty : public ::testing::Test, public WatchedDriver {
 protected:
  OwnPty() : WatchedDriver([this](int) { return OwnPtyLineName(link); }) {}
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    driver.setImmediateDelivery(true);
  }

  QTemporaryDir folder;
  QString link = folder.filePath(QStringLiteral("scale"));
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

// A run killed before it could remove its link leaves one to a pty that is gone: the next run
// replaces it and says so. A link to a live pty, or one to anything else, is still not its own.
TEST_F(OwnPty, ALinkToAPtyThatIsGoneIsReplacedAndAnyOtherIsNot) {
  CommPortDriver other([this](int) { return OwnPtyLineName(folder.filePath(QStringLiteral("other"))); });
  ASSERT_TRUE(other.Connect()) << other.FailureText().toStdString();
  for (const QString& target : {other.LineName(), folder.filePath(QStringLiteral("gone")), QStringLiteral("/dev/ptmx"),
                                QStringLiteral("/dev/pts/x")}) {
    ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    EXPECT_FALSE(driver.Connect()) << target.toStdString();
    EXPECT_EQ(driver.LastFailure(), PortFailure::Busy) << target.toStdString();
    EXPECT_EQ(LinkTarget(link), target);
    ASSERT_TRUE(QFile::remove(link));
  }
  EXPECT_TRUE(notices.empty());
  // No pty has so high a number.
  const QString gone = QStringLiteral("/dev/pts/987654321");
  ASSERT_EQ(::symlink(gone.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  EXPECT_EQ(LinkTarget(link), driver.LineName());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices.front(), link + QStringLiteral(" pointed to ") + gone +
                                 QStringLiteral(", a pseudo-terminal that is gone (a run that was killed left "
                                                "it): replaced"));
  LineEnd reader(link);
  ASSERT_TRUE(reader.IsOpen());
  ASSERT_TRUE(Noticed(QStringLiteral(" was opened by a reader")));
  ASSERT_TRUE(driver.SendString(kFrame));
  EXPECT_EQ(reader.ReadUntil(kFrame, 10s), kFrame);
}

// What the reader has not read yet goes with the pty when it closes: the line tells how much
// waits, and its look is no reader.
TEST_F(OwnPty, TellsWhatItsReaderHasNotTakenYet) {
  ASSERT_TRUE(driver.Connect());
  ASSERT_TRUE(driver.SendString(kFrame));
  EXPECT_EQ(driver.BytesNotYetTaken(), 0) << "nobody reads: nothing waits";
  {
    LineEnd reader(link);
    ASSERT_TRUE(reader.IsOpen());
    ASSERT_TRUE(Noticed(QStringLiteral(" was opened by a reader")));
    ASSERT_TRUE(driver.SendString(kFrame + kFrame));
    EXPECT_EQ(driver.BytesNotYetTaken(), 14);
    // Exactly one frame, straight from the descriptor: the line end would take all that came.
    char frame[7];
    ASSERT_EQ(::read(reader.Fd(), frame, sizeof frame), 7);
    EXPECT_EQ(std::string(frame, sizeof frame), kFrame);
    EXPECT_EQ(driver.BytesNotYetTaken(), 7);
    HandleWhatIsQueued();
    EXPECT_EQ(Count(QStringLiteral(" was opened by a reader")), 1);
  }
  ASSERT_TRUE(Noticed(QStringLiteral(" was closed by its reader")));
  EXPECT_EQ(driver.BytesNotYetTaken(), 0);
  HandleWhatIsQueued();
  EXPECT_EQ(Count(QStringLiteral(" was opened by a reader")), 1);
}

TEST_F(OwnPty, TheLinkNamesTheSlaveUntilTheLineCloses) {
  ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
  EXPECT_TRUE(driver.PseudoTerminal());
  EXPECT_TRUE(driver.FramingNotApplied());
  EXPECT_TRUE(driver.LineName().startsWith(QStringLiteral("/dev/pts/"))) << driver.LineName().toStdString();
  EXPECT_EQ(LinkTarget(link), driver.LineName());
  // Where the line is, the program says once it is open; the driver does not say it twice.
  for (const QString& notice : notices) EXPECT_FALSE(notice.contains(driver.LineName())) << notice.toStdString();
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
  // And the line says so: nothing of the last write was taken.
  EXPECT_EQ(driver.LastSendTaken(), 0);
  LineEnd reader(link);
  ASSERT_TRUE(reader.IsOpen());
  // clang-format off
  const std::string sentinel("\x02" "SSSSS" "\x03", 7);
  // clang-format on
  ASSERT_TRUE(driver.SendString(sentinel));
  EXPECT_EQ(driver.LastSendTaken(), 7);
  EXPECT_EQ(reader.ReadUntil(sentinel, 10s), sentinel);
  HandleWhatIsQueued();
  EXPECT_EQ(lost, 0);
}

TEST_F(OwnPty, AReaderThatLeavesIsNoLossAndTheNextOneIsServed) {
  ASSERT_TRUE(driver.Connect());
  {
    LineEnd first(link);
    ASSERT_TRUE(first.IsOpen());
    ASSERT_TRUE(Noticed(QStringLiteral(" was opened by a reader")));
    ASSERT_TRUE(first.Write("ENQ"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received == "ENQ"; }, kWaitMs));
    ASSERT_TRUE(driver.SendString(kFrame));
    EXPECT_EQ(first.ReadUntil(kFrame, 10s), kFrame);
  }
  ASSERT_TRUE(Noticed(QStringLiteral(" was closed by its reader")));
  EXPECT_TRUE(driver.SendString(kFrame));
  EXPECT_TRUE(driver.Connected());
  LineEnd next(link);
  ASSERT_TRUE(next.IsOpen());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        int opened = 0;
        for (const QString& notice : notices)
          opened += notice.endsWith(QStringLiteral(" was opened by a reader")) ? 1 : 0;
        return opened == 2;
      },
      kWaitMs));
  ASSERT_TRUE(next.Write("ENQ"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return received == "ENQENQ"; }, kWaitMs));
  // clang-format off
  const std::string sentinel("\x02" "IIIII" "\x03", 7);
  // clang-format on
  ASSERT_TRUE(driver.SendString(sentinel));
  EXPECT_EQ(next.ReadUntil(sentinel, 10s), sentinel);
  HandleWhatIsQueued();
  EXPECT_EQ(lost, 0);
}

TEST_F(OwnPty, AHangupIsSeenByTheReaderAndTheLinkComesBackForTheNext) {
  ASSERT_TRUE(driver.Connect());
  LineEnd reader(link);
  ASSERT_TRUE(reader.IsOpen());
  // Long enough that it cannot end while the test looks at it; the second hang-up ends it.
  ASSERT_TRUE(driver.Hangup(600000));
  EXPECT_TRUE(reader.HungUp(10s));
  EXPECT_FALSE(Exists(link));
  EXPECT_EQ(driver.LineName(), QString());
  EXPECT_TRUE(driver.SendString(kFrame));
  EXPECT_TRUE(driver.Connected());
  ASSERT_TRUE(driver.Hangup(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Exists(link); }, kWaitMs));
  EXPECT_EQ(LinkTarget(link), driver.LineName());
  // The device may be another after a hang-up: said, and that the hang-up is over.
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), link + QStringLiteral(" is made again at ") + driver.LineName());
  LineEnd again(link);
  ASSERT_TRUE(again.IsOpen());
  ASSERT_TRUE(driver.SendString(kFrame));
  EXPECT_EQ(again.ReadUntil(kFrame, 10s), kFrame);
  HandleWhatIsQueued();
  EXPECT_EQ(lost, 0);
}

// Bytes that nobody takes are lost on a real line; the writer is never held back by them.
TEST_F(OwnPty, AReaderThatStopsReadingLosesBytesNeverTheWriterAndIsToldOncePerStall) {
  // Short: a write that waited for the reader would fail once it passed, and the loop says so.
  driver.setOutputTimeout(100);
  ASSERT_TRUE(driver.Connect());
  EXPECT_TRUE(driver.AwaitingPeer());
  int peers = 0;
  QObject::connect(&driver, &CommPortDriver::PeerArrived, [&peers] { ++peers; });
  LineEnd reader(link);
  ASSERT_TRUE(reader.IsOpen());
  ASSERT_TRUE(Noticed(QStringLiteral(" was opened by a reader")));
  // The first reader takes the line up, once.
  EXPECT_FALSE(driver.AwaitingPeer());
  EXPECT_EQ(peers, 1);
  const QString stall = QStringLiteral(": the reader takes nothing; what it does not take is dropped");
  for (int stalls = 1; stalls <= 2; ++stalls) {
    // Until the pty is full, and far past it.
    int past = 0;
    // What the line says it took of each write is what reaches the reader.
    qint64 taken = 0;
    for (int i = 0; i < 100000 && past < 2000; ++i) {
      ASSERT_TRUE(driver.SendString(kFrame)) << i;
      taken += driver.LastSendTaken();
      if (Count(stall) == stalls) ++past;
    }
    EXPECT_EQ(Count(stall), stalls);
    EXPECT_EQ(notices.back(), link + stall);
    // What the reader took before the stall stays for it, in order; then frames reach it again.
    // The pty passes bytes on by itself: what was taken arrives, and the sentinel below shows
    // that nothing else does.
    std::string kept;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          kept += reader.TakeArrived();
          return static_cast<qint64>(kept.size()) >= taken;
        },
        kWaitMs));
    EXPECT_EQ(static_cast<qint64>(kept.size()), taken);
    ASSERT_GE(kept.size(), kFrame.size());
    for (std::size_t at = 0; at < kept.size(); at += kFrame.size())
      ASSERT_EQ(kept.substr(at, kFrame.size()), kFrame.substr(0, kept.size() - at)) << at;
    // clang-format off
    const std::string sentinel("\x02" "SSSSS" "\x03", 7);
    // clang-format on
    ASSERT_TRUE(driver.SendString(sentinel));
    EXPECT_EQ(reader.ReadUntil(sentinel, 10s), sentinel);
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
    LineEnd before(link);
    ASSERT_TRUE(before.IsOpen());
    ASSERT_TRUE(driver.Hangup(1));
    ASSERT_TRUE(before.HungUp(10s));
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return Exists(link) && !driver.LineName().isEmpty(); }, kWaitMs));
  ASSERT_TRUE(driver.SendString(kFrame));
  {
    LineEnd back(link);
    ASSERT_TRUE(back.IsOpen());
    EXPECT_EQ(back.ReadUntil(kFrame, 10s), kFrame);
  }
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(driver.SendString(kFrame)) << i;
  LineEnd next(link);
  ASSERT_TRUE(next.IsOpen());
  // clang-format off
  const std::string sentinel("\x02" "IIIII" "\x03", 7);
  // clang-format on
  ASSERT_TRUE(driver.SendString(sentinel));
  EXPECT_EQ(next.ReadUntil(sentinel, 10s), sentinel);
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
