// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// CommPortDriver's own logic over a fake backend: no line and no waiting. The poll is driven by
// sending its timer the event that the running timer would get, and queued work by handing the
// driver its posted events; what belongs to a real line is in the conformance suite.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "seriallink/comm_port_driver.h"
#include "seriallink/serial_backend.h"
#include "tests/support/frame_bytes.h"

using p05a::test::Framed;

namespace p05a {
namespace {

// What the next backends will answer to Open.
struct OpenPlan {
  // With the default None the open succeeds. Another value makes it fail with the text below.
  PortFailure result = PortFailure::None;
  QString text;
  // Also decides FramingApplied, which the fake answers with the opposite.
  bool pseudoTerminal = false;
};

// Stands in for a line. A test plays the far end through the public members, and the driver reacts
// through the callbacks inherited from SerialBackend. It raises a loss as often as it is told to,
// so reporting it once is left to the driver.
class FakeBackend final : public SerialBackend {
 public:
  // The plan is copied, so changing the fixture's plan touches only backends made afterwards. The
  // flag may be null.
  explicit FakeBackend(const OpenPlan& plan, bool* destroyed) : plan_(plan), destroyed_(destroyed) {}
  ~FakeBackend() override {
    // Tells the test about the destruction through a flag that outlives this object, since its own
    // members can no longer be read.
    if (destroyed_) *destroyed_ = true;
  }

  PortFailure Open(const QString& device, const SerialSettings& settings) override {
    ++opens;
    openedDevice = device;
    openedWith = settings;
    failureText = plan_.text;
    open = plan_.result == PortFailure::None;
    return plan_.result;
  }
  void Close() override {
    // The lost flag stays set, but Lost also asks for an open line and so turns false here. Unread
    // bytes are dropped, so the driver has to read what it still wants before closing.
    open = false;
    incoming.clear();
  }
  bool IsOpen() const override { return open; }
  bool PseudoTerminal() const override { return plan_.pseudoTerminal; }
  bool FramingApplied() const override { return !plan_.pseudoTerminal; }
  QString FailureText() const override { return failureText; }
  qint64 BytesAvailable() override { return static_cast<qint64>(incoming.size()); }
  qint64 Read(char* buffer, qint64 maxSize) override {
    // Hands out what fits and keeps the rest for the next call: 5000 bytes read through a buffer
    // of 2048 come as 2048, 2048 and 904.
    const std::size_t count = std::min(incoming.size(), static_cast<std::size_t>(maxSize));
    incoming.copy(buffer, count);
    incoming.erase(0, count);
    return static_cast<qint64>(count);
  }
  bool Write(std::string_view bytes, int timeoutMs) override {
    // Counts attempts, failed ones included, so a test can tell a refused send from one that never
    // reached the backend.
    ++writes;
    lastTimeout = timeoutMs;
    // Runs before the two checks below so that a loss set by the hook fails this very write.
    if (duringWrite) duringWrite();
    if (lost) return false;
    if (!writeCompletes) return false;
    written.append(bytes);
    return true;
  }
  bool Lost() const override { return lost && open; }
  bool Hangup(int milliseconds) override {
    hangups.push_back(milliseconds);
    return true;
  }
  QString LineName() const override { return QStringLiteral("/dev/pts/7"); }

  // The far end's doings.
  void Arrive(std::string_view bytes) {
    // The bytes are stored before the notice, because the driver may read them inside that call.
    incoming.append(bytes);
    if (onReadyRead) onReadyRead();
  }
  void GoAway(const QString& why) {
    // The flag and the text are set before the callback, since the driver may ask for both while
    // it runs.
    lost = true;
    failureText = why;
    if (onLost) onLost();
  }

  void Tell(const QString& text) {
    if (onNotice) onNotice(text);
  }

  int opens = 0;
  int writes = 0;
  std::vector<int> hangups;
  // A value no test sets as a timeout, so it means that nothing has been written yet.
  int lastTimeout = -1;
  QString openedDevice;
  SerialSettings openedWith;
  QString failureText;
  bool open = false;
  bool lost = false;
  bool writeCompletes = true;
  std::string incoming;
  std::string written;
  // Plays what may happen while a real write is waiting, such as bytes coming in or the device
  // going away.
  std::function<void()> duringWrite;

 private:
  OpenPlan plan_;
  bool* destroyed_;
};

// Puts the driver over fake backends and replaces the event loop by hand: Tick is one turn of the
// poll and RunQueued is the next round of the loop. Nothing queued happens until a test asks for
// it.
class DriverLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.OnReceiveData = [this](CommPortDriver* sender, const char* data, std::uint32_t size) {
      EXPECT_EQ(sender, &driver);
      // Checked on each delivery in each test: a chunk is never empty and never larger than 2048
      // bytes.
      EXPECT_GE(size, 1u);
      EXPECT_LE(size, 2048u);
      chunks.push_back(size);
      received.append(data, size);
      // Called after the chunk is recorded, so a hook that reconnects does not lose it.
      if (onData) onData();
    };
    QObject::connect(&driver, &CommPortDriver::DeviceLost, [this] {
      // The port must already be closed when the signal comes, so that a receiver may connect
      // again at once.
      EXPECT_FALSE(driver.Connected());
      ++lost;
    });
  }

  // The backend the last Connect made.
  FakeBackend& Line() { return *made.back(); }

  // What the poll's timer does when it fires; false when it is not running.
  bool Tick() {
    // A stopped timer would not get the event in real life either, so nothing is sent and the
    // caller is told.
    if (!Poll()->isActive()) return false;
    QTimerEvent tick(Poll()->timerId());
    // sendEvent returns after the handling, so the delivery is complete when Tick returns.
    QCoreApplication::sendEvent(Poll(), &tick);
    return true;
  }
  // Found by its object name, which the driver therefore has to keep.
  QTimer* Poll() { return driver.findChild<QTimer*>(QStringLiteral("poll")); }

  // Runs what the driver queued for later (deferred delivery, the loss report, retirements).
  void RunQueued() { QCoreApplication::sendPostedEvents(&driver); }

  static SerialSettings OnPort(int port) {
    SerialSettings settings;
    settings.port = port;
    return settings;
  }

  // Read by the factory at each connect, so a test sets it beforehand.
  OpenPlan plan;
  std::vector<QString> factoryNames;
  // Plain pointers, for looking only. Ownership goes to the driver, and an entry dangles once its
  // backend is destroyed.
  std::vector<FakeBackend*> made;
  // Set by the first backend alone; later ones get no flag.
  bool oldBackendDestroyed = false;
  bool returnNoBackend = false;
  // Declared after the members its factory uses and so destroyed before them. A backend that goes
  // with the driver can still set oldBackendDestroyed.
  CommPortDriver driver{[](int n) { return QStringLiteral("dev-%1").arg(n); },
                        [this](const QString& device) -> std::unique_ptr<SerialBackend> {
                          factoryNames.push_back(device);
                          // The name is already recorded at this point, so a refusal still counts
                          // as a question to the factory.
                          if (returnNoBackend) return nullptr;
                          auto backend =
                              std::make_unique<FakeBackend>(plan, made.empty() ? &oldBackendDestroyed : nullptr);
                          made.push_back(backend.get());
                          return backend;
                        }};
  std::string received;
  std::vector<std::uint32_t> chunks;
  std::function<void()> onData;
  int lost = 0;
};

std::string Bytes(std::size_t count) {
  std::string bytes;
  // The values repeat every 251 bytes, which does not divide the buffer size: the second chunk
  // starts with 2048 % 251 = 40 and the third with 80. A chunk that is lost, doubled or swapped
  // therefore changes the text. NUL is among the values, so the length must come from the size and
  // not from a terminator.
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i % 251));
  return bytes;
}

TEST_F(DriverLogic, ConnectOpensAFreshBackendForTheResolvedNameWithTheSettingsInForce) {
  const SerialSettings asked{9600, 2, DataBitsValue::db7BITS, ParityValue::ptODD, StopBitsValue::sb1BITS};
  ASSERT_TRUE(driver.setSettings(asked));
  EXPECT_FALSE(driver.Connected());
  ASSERT_TRUE(driver.Connect());
  EXPECT_TRUE(driver.Connected());
  EXPECT_EQ(factoryNames, std::vector<QString>{QStringLiteral("dev-2")});
  EXPECT_EQ(Line().openedDevice, QStringLiteral("dev-2"));
  EXPECT_EQ(Line().openedWith, asked);
  EXPECT_EQ(driver.DeviceName(), QStringLiteral("dev-2"));
  EXPECT_EQ(driver.LastFailure(), PortFailure::None);
  // Connecting again while open changes nothing.
  EXPECT_TRUE(driver.Connect());
  EXPECT_EQ(made.size(), 1u);
  EXPECT_EQ(Line().opens, 1);

  driver.Disconnect();
  // Still the first backend: Disconnect closes it but keeps it.
  EXPECT_FALSE(Line().open);
  EXPECT_FALSE(Poll()->isActive());
  ASSERT_TRUE(driver.Connect());
  EXPECT_EQ(made.size(), 2u);
  EXPECT_EQ(factoryNames.back(), QStringLiteral("dev-2"));
  // The first backend is closed and goes once the event loop comes round.
  EXPECT_FALSE(made[0]->open);
  // Replaced, but not destroyed inside Connect, which may have been called from within one of its
  // callbacks.
  EXPECT_FALSE(oldBackendDestroyed);
  RunQueued();
  EXPECT_TRUE(oldBackendDestroyed);
}

TEST_F(DriverLogic, PortZeroKeepsTheCurrentPortAndSettingsAreRefusedWhileOpen) {
  EXPECT_EQ(driver.PortNumber(), 1);
  ASSERT_TRUE(driver.setSettings(OnPort(3)));
  ASSERT_TRUE(driver.Connect());
  EXPECT_EQ(driver.DeviceName(), QStringLiteral("dev-3"));
  SerialSettings faster = OnPort(5);
  faster.baudRate = 19200;
  // The set is refused as a whole: neither the new port nor the new speed is taken over.
  EXPECT_FALSE(driver.setSettings(faster));
  EXPECT_EQ(driver.PortNumber(), 3);
  EXPECT_EQ(driver.Settings(), OnPort(3));
  driver.Disconnect();

  // Zero stands for no choice of port. It is accepted, and 3 stays.
  ASSERT_TRUE(driver.setSettings(OnPort(0)));
  EXPECT_EQ(driver.PortNumber(), 3);
  ASSERT_TRUE(driver.Connect());
  EXPECT_EQ(driver.DeviceName(), QStringLiteral("dev-3"));
  driver.Disconnect();

  // The values just outside the accepted range of 0 to 17.
  for (const int outside : {-1, 18}) {
    EXPECT_FALSE(driver.setSettings(OnPort(outside))) << outside;
    EXPECT_EQ(driver.PortNumber(), 3);
  }
  ASSERT_TRUE(driver.setSettings(OnPort(17)));
  ASSERT_TRUE(driver.Connect());
  EXPECT_EQ(driver.DeviceName(), QStringLiteral("dev-17"));
}

TEST_F(DriverLogic, AFailedOpenLeavesThePortClosedAndSaysWhy) {
  const std::pair<PortFailure, const char*> failures[] = {
      {PortFailure::Open, "No such file or directory"},
      {PortFailure::Busy, "the device is in use by another program"},
      {PortFailure::Setting, "the device refused 1.5 stop bits"},
  };
  for (const auto& [failure, text] : failures) {
    // Takes effect because a failed connect leaves the port closed, so each round asks the factory
    // for a new backend with this plan.
    plan = {failure, QString::fromLatin1(text), false};
    EXPECT_FALSE(driver.Connect()) << text;
    EXPECT_FALSE(driver.Connected());
    EXPECT_EQ(driver.LastFailure(), failure);
    EXPECT_EQ(driver.FailureText(), QString::fromLatin1(text));
    EXPECT_FALSE(Poll()->isActive());
    EXPECT_FALSE(driver.SendString("ENQ"));
    // The send was refused by the driver before it reached the backend.
    EXPECT_EQ(Line().writes, 0);
  }
  // The settings stay as asked, so the next connect tries them again.
  EXPECT_EQ(driver.Settings(), SerialSettings{});
  plan = {};
  ASSERT_TRUE(driver.Connect());
  EXPECT_EQ(driver.LastFailure(), PortFailure::None);

  driver.Disconnect();
  // A factory that gives nothing is reported like a device that did not open. With no backend to
  // supply a text, the driver's own has to name the device, here the one for the default port 1.
  returnNoBackend = true;
  EXPECT_FALSE(driver.Connect());
  EXPECT_EQ(driver.LastFailure(), PortFailure::Open);
  EXPECT_TRUE(driver.FailureText().contains(QStringLiteral("dev-1"))) << driver.FailureText().toStdString();
}

TEST_F(DriverLogic, ThePollTakesOneBufferPerTickAndNothingComesBetweenTicks) {
  ASSERT_TRUE(driver.Connect());
  ASSERT_NE(Poll(), nullptr);
  EXPECT_TRUE(Poll()->isActive());
  EXPECT_EQ(Poll()->interval(), 50);
  const std::string sent = Bytes(5000);
  Line().Arrive(sent);
  // Arrive gives its notice, but in poll mode the notice alone delivers nothing.
  EXPECT_EQ(received, "");
  // Three turns for 5000 bytes: 2048, 2048 and the remaining 904.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
  EXPECT_EQ(chunks, (std::vector<std::uint32_t>{2048, 2048, 904}));
  EXPECT_EQ(received, sent);
  // A quiet tick delivers nothing.
  ASSERT_TRUE(Tick());
  EXPECT_EQ(chunks.size(), 3u);
  driver.Disconnect();
  EXPECT_FALSE(Poll()->isActive());
}

TEST_F(DriverLogic, ImmediateDeliveryEmptiesTheLineAtOnceAndRunsNoTimer) {
  driver.setImmediateDelivery(true);
  ASSERT_TRUE(driver.Connect());
  EXPECT_FALSE(Poll()->isActive());
  const std::string sent = Bytes(5000);
  // A single notice must empty the line, since no further one comes for bytes already there.
  Line().Arrive(sent);
  EXPECT_EQ(chunks, (std::vector<std::uint32_t>{2048, 2048, 904}));
  EXPECT_EQ(received, sent);

  // Switched off while open: the poll takes over, and the backend's notices no longer deliver.
  received.clear();
  driver.setImmediateDelivery(false);
  EXPECT_TRUE(Poll()->isActive());
  Line().Arrive("x");
  EXPECT_EQ(received, "");
  ASSERT_TRUE(Tick());
  EXPECT_EQ(received, "x");
  driver.setImmediateDelivery(true);
  EXPECT_FALSE(Poll()->isActive());

  // Closed: a late notice delivers nothing, and switching the mode starts no timer.
  driver.Disconnect();
  // Put in directly because closing has emptied the buffer. Bytes are there to be taken, so only
  // the closed state keeps them back.
  Line().incoming = "stale";
  // The callback must still be set after Disconnect, as calling an empty std::function throws.
  Line().onReadyRead();
  driver.setImmediateDelivery(false);
  EXPECT_FALSE(Poll()->isActive());
  EXPECT_EQ(received, "x");
}

TEST_F(DriverLogic, BytesArrivingDuringASendAreDeliveredOnlyAfterItReturned) {
  for (const bool immediate : {true, false}) {
    SCOPED_TRACE(immediate ? "immediate" : "poll");
    received.clear();
    driver.setImmediateDelivery(immediate);
    ASSERT_TRUE(driver.Connect());
    // A write that serves the port's notifiers: the bytes arrive, and a poll tick comes, inside it.
    Line().duringWrite = [this] {
      Line().Arrive("ENQ");
      // The result is ignored because in immediate mode the timer does not run and the call does
      // nothing.
      Tick();
      EXPECT_EQ(received, "");
    };
    EXPECT_TRUE(driver.SendString("00123"));
    EXPECT_EQ(Line().written, "00123");
    EXPECT_EQ(received, "");
    // The line gives no second notice for these bytes, so the driver has to queue their delivery
    // itself. It comes with the event loop and not at the end of SendString, so a caller has
    // finished with its send before the answer arrives.
    RunQueued();
    EXPECT_EQ(received, "ENQ");
    driver.Disconnect();
  }
}

TEST_F(DriverLogic, ASendThatTimesOutFailsAndKeepsThePortOpen) {
  EXPECT_FALSE(driver.SendString("closed"));
  // A send on a closed port does not open it or even ask the factory for a backend.
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(driver.outputTimeout(), 500);
  driver.setOutputTimeout(100);
  ASSERT_TRUE(driver.Connect());
  // Nothing to send counts as sent, and the backend is not called.
  EXPECT_TRUE(driver.SendString(""));
  EXPECT_EQ(Line().writes, 0);
  Line().writeCompletes = false;
  EXPECT_FALSE(driver.SendString("ENQ"));
  EXPECT_EQ(Line().lastTimeout, 100);
  EXPECT_TRUE(driver.Connected());
  // A timeout is told only by the result of the send. It is not recorded as a failure of the port,
  // and no loss is reported later.
  EXPECT_EQ(driver.LastFailure(), PortFailure::None);
  RunQueued();
  EXPECT_EQ(lost, 0);
}

TEST_F(DriverLogic, ALossIsReportedOnceAfterWhatHadArrivedIsDelivered) {
  for (const bool immediate : {false, true}) {
    SCOPED_TRACE(immediate ? "immediate" : "poll");
    lost = 0;
    received.clear();
    driver.setImmediateDelivery(immediate);
    ASSERT_TRUE(driver.Connect());
    // Set without a notice, so these bytes are still unread when the loss comes. Closing the fake
    // drops them, so the driver has to read before it closes.
    Line().incoming = Framed("00123");
    Line().GoAway(QStringLiteral("Input/output error"));
    // A real device may fail again and again. By now the driver has closed, and this second call
    // must neither deliver nor queue another report.
    Line().GoAway(QStringLiteral("Input/output error"));
    EXPECT_EQ(received, Framed("00123"));
    EXPECT_FALSE(driver.Connected());
    EXPECT_FALSE(Line().open);
    EXPECT_FALSE(Poll()->isActive());
    EXPECT_EQ(driver.LastFailure(), PortFailure::Lost);
    EXPECT_EQ(driver.FailureText(), QStringLiteral("Input/output error"));
    // The report waits for the event loop, so a window's box never opens inside the port's call.
    EXPECT_EQ(lost, 0);
    RunQueued();
    EXPECT_EQ(lost, 1);
  }
}

TEST_F(DriverLogic, ALossDuringASendFailsTheSendAndIsReportedOnce) {
  ASSERT_TRUE(driver.Connect());
  // Only the flag is set and no callback made. The driver has to ask the backend whether the line
  // is lost after a failed write, or this would pass for a timeout.
  Line().duringWrite = [this] { Line().lost = true; };
  EXPECT_FALSE(driver.SendString("00123"));
  EXPECT_FALSE(driver.Connected());
  EXPECT_EQ(driver.LastFailure(), PortFailure::Lost);
  RunQueued();
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(driver.SendString("00123"));
  // Still 1: the second send ended in the driver, because the port was closed by the loss.
  EXPECT_EQ(Line().writes, 1);
}

TEST_F(DriverLogic, AReconnectFromInsideADeliveryKeepsTheOldBackendUntilItsCallReturned) {
  driver.setImmediateDelivery(true);
  ASSERT_TRUE(driver.Connect());
  onData = [this] {
    onData = nullptr;
    driver.Disconnect();
    ASSERT_TRUE(driver.Connect());
  };
  // The delivery, the disconnect and the new connect all happen inside this one call on the first
  // backend. Destroying it there would leave the call to return into a dead object.
  made[0]->Arrive("ab");
  EXPECT_EQ(made.size(), 2u);
  EXPECT_FALSE(oldBackendDestroyed);
  // The old backend speaks for nobody now; the new one delivers.
  made[0]->open = true;
  made[0]->Arrive("old");
  made[1]->Arrive("new");
  EXPECT_EQ(received, "abnew");
  RunQueued();
  EXPECT_TRUE(oldBackendDestroyed);
}

TEST_F(DriverLogic, WhatTheLineIsAndDoesIsTheOpenLinesAnswer) {
  std::vector<QString> notices;
  QObject::connect(&driver, &CommPortDriver::LineNotice, [&](const QString& text) { notices.push_back(text); });
  for (const bool pseudoTerminal : {true, false}) {
    plan.pseudoTerminal = pseudoTerminal;
    // Without an open line each question gets a plain negative or empty answer. The second round
    // asks again after a disconnect, when a remembered answer would show.
    EXPECT_FALSE(driver.PseudoTerminal());
    EXPECT_FALSE(driver.FramingNotApplied());
    EXPECT_FALSE(driver.Hangup(300));
    EXPECT_EQ(driver.LineName(), QString());
    ASSERT_TRUE(driver.Connect());
    EXPECT_EQ(driver.PseudoTerminal(), pseudoTerminal);
    EXPECT_EQ(driver.FramingNotApplied(), pseudoTerminal);
    EXPECT_EQ(driver.LineName(), QStringLiteral("/dev/pts/7"));
    EXPECT_TRUE(driver.Hangup(300));
    EXPECT_EQ(Line().hangups, std::vector<int>{300});
    Line().Tell(QStringLiteral("client 127.0.0.1:5000 connected"));
    driver.Disconnect();
    EXPECT_FALSE(driver.PseudoTerminal());
    EXPECT_FALSE(driver.FramingNotApplied());
  }
  // A retired backend's notices reach nobody.
  made[0]->Tell(QStringLiteral("late"));
  EXPECT_EQ(notices, (std::vector<QString>{QStringLiteral("client 127.0.0.1:5000 connected"),
                                           QStringLiteral("client 127.0.0.1:5000 connected")}));
}

// A backend that leaves its failure text, lost flag and onLost to the base, as the real ones do.
class KeepingBackend final : public SerialBackend {
 public:
  PortFailure Open(const QString& device, const SerialSettings&) override {
    ClearFailure();
    // An empty name is this backend's way to make an open fail.
    if (device.isEmpty()) return Fail(PortFailure::Busy, QStringLiteral("in use"));
    open = true;
    return PortFailure::None;
  }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  bool PseudoTerminal() const override { return false; }
  bool FramingApplied() const override { return true; }
  qint64 BytesAvailable() override { return 0; }
  qint64 Read(char*, qint64) override { return 0; }
  bool Write(std::string_view, int) override {
    // Marks the time inside Write for the base class, so that a loss then is returned and not
    // raised. It needs a name: an unnamed object would be gone before the next line.
    const Writing writing(*this);
    if (duringWrite) duringWrite();
    // A loss reported by the hook turns the result to false.
    return !Lost();
  }

  // The line going away, as often as the system says so.
  void GoAway(const QString& why) { LoseLine(why); }

  bool open = false;
  std::function<void()> duringWrite;
};

class BackendBookkeeping : public ::testing::Test {
 protected:
  void SetUp() override {
    line.onLost = [this] {
      // The driver reads both at once.
      EXPECT_TRUE(line.Lost());
      lostTexts.push_back(line.FailureText());
    };
  }

  KeepingBackend line;
  std::vector<QString> lostTexts;
};

TEST_F(BackendBookkeeping, ALossIsRaisedOnceWithItsFirstWordsAndAnOpenStartsAfresh) {
  EXPECT_EQ(line.Open(QString(), SerialSettings{}), PortFailure::Busy);
  EXPECT_EQ(line.FailureText(), QStringLiteral("in use"));
  EXPECT_FALSE(line.Lost());
  // The second round uses other words, so a text or a flag kept from the first would show.
  for (const QString& why : {QStringLiteral("the device went away"), QStringLiteral("the peer closed the line")}) {
    SCOPED_TRACE(why.toStdString());
    ASSERT_EQ(line.Open(QStringLiteral("dev-1"), SerialSettings{}), PortFailure::None);
    EXPECT_EQ(line.FailureText(), QString());
    EXPECT_FALSE(line.Lost());
    lostTexts.clear();
    // A gone device keeps failing: only the first report counts.
    line.GoAway(why);
    line.GoAway(QStringLiteral("Input/output error"));
    line.GoAway(QStringLiteral("Input/output error"));
    EXPECT_EQ(lostTexts, std::vector<QString>{why});
    EXPECT_EQ(line.FailureText(), why);
    EXPECT_TRUE(line.Lost());
    line.Close();
    EXPECT_FALSE(line.Lost());
    // Closing ends the lost state but keeps the words, so the reason can still be read afterwards.
    // Only the next open clears them.
    EXPECT_EQ(line.FailureText(), why);
  }
}

TEST_F(BackendBookkeeping, ALossInsideWriteFailsTheWriteAndIsNeverRaisedLater) {
  ASSERT_EQ(line.Open(QStringLiteral("dev-1"), SerialSettings{}), PortFailure::None);
  line.duringWrite = [this] {
    line.GoAway(QStringLiteral("the device stopped answering"));
    line.GoAway(QStringLiteral("Input/output error"));
  };
  EXPECT_FALSE(line.Write("00123", 500));
  // The failed result is the report. A callback as well would make the driver see one loss twice.
  EXPECT_TRUE(lostTexts.empty());
  EXPECT_TRUE(line.Lost());
  EXPECT_EQ(line.FailureText(), QStringLiteral("the device stopped answering"));
  // The driver learned of it from Write's return: what the line says after is the same loss.
  line.duringWrite = nullptr;
  line.GoAway(QStringLiteral("Input/output error"));
  EXPECT_TRUE(lostTexts.empty());
  // The line stays lost until it is closed, so later writes fail too.
  EXPECT_FALSE(line.Write("00123", 500));
  // After a new open and a write that went through, a loss outside Write is raised again.
  line.Close();
  ASSERT_EQ(line.Open(QStringLiteral("dev-1"), SerialSettings{}), PortFailure::None);
  EXPECT_TRUE(line.Write("00123", 500));
  // The earlier silence must not carry over: it ended with the new open, and the write before this
  // one has returned without a loss.
  line.GoAway(QStringLiteral("the device went away"));
  EXPECT_EQ(lostTexts, std::vector<QString>{QStringLiteral("the device went away")});
}

}  // namespace
}  // namespace p05a
