// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The rows of the backend contract, once for every kind of line (see line_contract.h).
#include "tests/seriallink/line_contract.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/watched_driver.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <thread>
#include <tuple>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace p05a::test {

using namespace std::chrono_literals;

namespace {

// Long enough for a loaded machine; a row that passes never waits this long.
constexpr int kWaitMs = 10000;

std::string EveryByteValue() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

std::string Pattern(std::size_t count) {
  std::string bytes;
  bytes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>((i * 7) % 256));
  return bytes;
}

}  // namespace

std::string LinePair::Read(std::size_t count, std::chrono::milliseconds timeout) {
  std::string got;
  (void)QTest::qWaitFor(
      [&] {
        got += TakeArrived();
        return got.size() >= count;
      },
      static_cast<int>(timeout.count()));
  return got;
}

std::string LinePair::ReadUntil(std::string_view end, std::chrono::milliseconds timeout) {
  std::string got;
  (void)QTest::qWaitFor(
      [&] {
        got += TakeArrived();
        return got.size() >= end.size() && std::string_view(got).substr(got.size() - end.size()) == end;
      },
      static_cast<int>(timeout.count()));
  return got;
}

void LineContract::SetUp() {
  line = GetParam().make();
  driver = std::make_unique<CommPortDriver>([this](int) { return line->DeviceName(); });
  driver->OnReceiveData = [this](CommPortDriver* sender, const char* data, std::uint32_t size) {
    EXPECT_EQ(sender, driver.get());
    EXPECT_GE(size, 1u);
    EXPECT_LE(size, 2048u);
    received.append(data, size);
  };
  QObject::connect(driver.get(), &CommPortDriver::DeviceLost, [this] {
    EXPECT_FALSE(driver->Connected());
    ++lost;
  });
}

bool LineContract::Open() {
  line->BeforeOpen();
  if (!driver->Connect()) {
    ADD_FAILURE() << "cannot open " << driver->DeviceName().toStdString() << ": "
                  << driver->FailureText().toStdString();
    return false;
  }
  line->Attach(*driver);
  return true;
}

bool LineContract::Received(std::size_t count) {
  return QTest::qWaitFor([&] { return received.size() >= count; }, kWaitMs);
}

TEST_P(EveryLine, OpensWithTheSettingsAskedAndAppliesTheRateWhereTheLineHasOne) {
  // The defaults, then framings that no pseudo-terminal can hold.
  const SerialSettings cases[] = {
      SerialSettings{},
      {9600, 1, DataBitsValue::db7BITS, ParityValue::ptEVEN, StopBitsValue::sb1BITS},
      {19200, 1, DataBitsValue::db8BITS, ParityValue::ptNONE, StopBitsValue::sb1HALFBITS},
      {2400, 1, DataBitsValue::db5BITS, ParityValue::ptSPACE, StopBitsValue::sb2BITS},
      {115200, 1, DataBitsValue::db6BITS, ParityValue::ptMARK, StopBitsValue::sb1BITS},
  };
  for (const SerialSettings& asked : cases) {
    SCOPED_TRACE(asked.baudRate);
    ASSERT_TRUE(driver->setSettings(asked));
    ASSERT_TRUE(Open());
    EXPECT_EQ(driver->DeviceName(), line->DeviceName());
    EXPECT_EQ(driver->Settings(), asked);
    EXPECT_EQ(driver->PseudoTerminal(), line->PseudoTerminal());
    if (const auto baud = line->BaudInForce()) {
      EXPECT_EQ(*baud, static_cast<unsigned>(asked.baudRate));
    }
    driver->Disconnect();
    EXPECT_FALSE(driver->Connected());
  }
}

TEST_P(EveryLine, CarriesEveryByteValueBothWaysExactly) {
  const std::string frame = Framed("00123");
  const std::string out = EveryByteValue() + frame + Pattern(3000);
  const std::string in = Pattern(6000) + EveryByteValue();
  ASSERT_TRUE(Open());
  EXPECT_TRUE(driver->SendString(out));
  EXPECT_EQ(line->Read(out.size(), std::chrono::milliseconds(kWaitMs)), out);
  line->Write(in);
  ASSERT_TRUE(Received(in.size())) << received.size();
  EXPECT_EQ(received, in);
}

TEST_P(EveryLine, DeliversAByteFromTheFarEndWithImmediateDeliveryOn) {
  driver->setImmediateDelivery(true);
  ASSERT_TRUE(Open());
  // What delivers it is the backend's own notice: no timer runs.
  EXPECT_FALSE(driver->findChild<QTimer*>(QStringLiteral("poll"))->isActive());
  line->Write("\x05");
  ASSERT_TRUE(Received(1));
  EXPECT_EQ(received, "\x05");
  line->Write("ENQ");
  ASSERT_TRUE(Received(4));
  // clang-format off
  EXPECT_EQ(received, "\x05" "ENQ");
  // clang-format on
  // More than one buffer's worth, all of it, in order.
  const std::string run = Pattern(6000);
  line->Write(run);
  ASSERT_TRUE(Received(4 + run.size())) << received.size();
  // clang-format off
  EXPECT_EQ(received, "\x05" "ENQ" + run);
  // clang-format on
}

TEST_P(EveryLine, ReopensAfterClose) {
  for (int session = 0; session < 3; ++session) {
    SCOPED_TRACE(session);
    received.clear();
    ASSERT_TRUE(Open());
    std::string mark(1, 's');
    mark += std::to_string(session);
    line->Write(mark);
    ASSERT_TRUE(Received(mark.size()));
    EXPECT_EQ(received, mark);
    EXPECT_TRUE(driver->SendString(mark));
    EXPECT_EQ(line->Read(mark.size(), std::chrono::milliseconds(kWaitMs)), mark);
    driver->Disconnect();
    EXPECT_FALSE(driver->Connected());
    EXPECT_FALSE(driver->SendString("closed"));
  }
}

TEST_P(EveryLine, ANameThatNoLineAnswersFailsToOpen) {
  CommPortDriver nowhere([this](int) { return line->MissingDeviceName(); });
  EXPECT_FALSE(nowhere.Connect());
  EXPECT_FALSE(nowhere.Connected());
  EXPECT_EQ(nowhere.LastFailure(), PortFailure::Open);
  EXPECT_FALSE(nowhere.FailureText().isEmpty());
}

TEST_P(StalledLine, AStalledFarEndFailsTheWriteAfterTheTimeoutAndItsRestNeverFollows) {
  driver->setOutputTimeout(100);
  ASSERT_TRUE(Open());
  line->Stall();
  const std::string stalled(line->StallSize(), 'x');
  EXPECT_FALSE(driver->SendString(stalled));
  EXPECT_TRUE(driver->Connected());
  line->Release();
  // The sentinel is one byte, so a try goes whole or not at all. On a network line the system
  // may still hold what it took of the stalled write, and the far end, on this thread, takes it
  // only between tries.
  const std::string sentinel("\x03");
  std::string got;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        got += line->TakeArrived();
        return driver->SendString(sentinel);
      },
      kWaitMs));
  got += line->ReadUntil(sentinel, std::chrono::milliseconds(kWaitMs));
  ASSERT_TRUE(!got.empty() && got.back() == sentinel.back()) << got.size();
  // Before the sentinel, at most what was already on the line when the write gave up.
  const std::string before = got.substr(0, got.size() - 1);
  EXPECT_LT(before.size(), stalled.size());
  EXPECT_EQ(before, std::string(before.size(), 'x'));
  if (line->DropsUnsent()) {
    EXPECT_EQ(before, "");
  }
}

TEST_P(LostLine, AFarEndThatGoesAwayIsReportedOnceAsLost) {
  ASSERT_TRUE(Open());
  line->GoAway();
  ASSERT_TRUE(QTest::qWaitFor([&] { return lost > 0; }, kWaitMs));
  EXPECT_FALSE(driver->Connected());
  EXPECT_EQ(driver->LastFailure(), PortFailure::Lost);
  EXPECT_FALSE(driver->FailureText().isEmpty());
  HandleWhatIsQueued();
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(driver->SendString("gone"));
}

TEST_P(LostDuringWriteLine, AFarEndLostDuringAStalledWriteFailsItAndIsReportedOnce) {
  // Long enough that the loss, not the time-out, ends the write.
  driver->setOutputTimeout(5000);
  ASSERT_TRUE(Open());
  line->Stall();
  // The write blocks this thread, so the far end goes away from another one meanwhile.
  std::thread farEnd([this] {
    std::this_thread::sleep_for(100ms);
    line->GoAway();
  });
  EXPECT_FALSE(driver->SendString(std::string(line->StallSize() + 64, 'x')));
  farEnd.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return lost > 0; }, kWaitMs));
  EXPECT_FALSE(driver->Connected());
  EXPECT_EQ(driver->LastFailure(), PortFailure::Lost);
  HandleWhatIsQueued();
  EXPECT_EQ(lost, 1);
}

TEST_P(ExclusiveLine, AHeldLineIsBusyUntilReleased) {
  ASSERT_TRUE(Open());
  CommPortDriver second([this, name = line->HeldName(*driver)](int) { return name; });
  EXPECT_FALSE(second.Connect());
  EXPECT_FALSE(second.Connected());
  EXPECT_EQ(second.LastFailure(), PortFailure::Busy);
  EXPECT_FALSE(second.FailureText().isEmpty());
  // The holder is not disturbed.
  EXPECT_TRUE(driver->SendString("held"));
  EXPECT_EQ(line->Read(4, std::chrono::milliseconds(kWaitMs)), "held");
  driver->Disconnect();
  EXPECT_TRUE(second.Connect()) << second.FailureText().toStdString();
}

// A notifier on a pipe is Unix only; Windows notifiers watch sockets.
#ifdef Q_OS_UNIX
TEST_P(KeptWhileClosedLine, AWriteThatTakesWhatTheEventLoopWasAboutToReadIsNoLoss) {
  // A notifier registered before the line's own is served first in a round of the event loop:
  // its write's wait reads the bytes the line's notifier then finds gone.
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  QSocketNotifier notifier(wake[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    char byte;
    ASSERT_EQ(::read(wake[0], &byte, 1), 1);
    EXPECT_TRUE(driver->SendString("w"));
  });
  ASSERT_TRUE(Open());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = received.size();
    line->Write("abc");
    // Waited for without the event loop, which would read them at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (line->WaitingForDriver() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(line->WaitingForDriver(), 3u);
    ASSERT_EQ(::write(wake[1], "x", 1), 1);
    ASSERT_TRUE(Received(before + 3)) << received.size() << " received, lost " << lost << ": "
                                      << driver->FailureText().toStdString();
    ASSERT_EQ(lost, 0) << driver->FailureText().toStdString();
  }
  // A sentinel after the writes: what arrives up to it is every write once, and nothing else.
  EXPECT_TRUE(driver->SendString("."));
  EXPECT_EQ(line->ReadUntil(".", std::chrono::milliseconds(kWaitMs)), std::string(20, 'w') + ".");
  EXPECT_TRUE(driver->Connected());
  ::close(wake[0]);
  ::close(wake[1]);
}
#endif

TEST_P(KeptWhileClosedLine, BytesThatArrivedWhileClosedAreNeverDelivered) {
  ASSERT_TRUE(Open());
  driver->Disconnect();
  line->Write("stale");
  // Still waiting on the line once they got there: nobody read them while the port was closed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return line->WaitingForDriver() == 5; }, kWaitMs));
  ASSERT_TRUE(Open());
  line->Write("fresh");
  ASSERT_TRUE(Received(5));
  EXPECT_EQ(received, "fresh");
}

}  // namespace p05a::test
