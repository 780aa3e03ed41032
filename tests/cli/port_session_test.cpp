// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The port session's first open, on backends that fail as planned: which failures end the program
// at once, and which are waited for when the command asks to wait. And the command's own end on a
// pty of the program's own, read by a line end of the test's.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "cli/port_session.h"
#include "tests/support/line_end.h"

namespace p05a {
namespace {

// What each Open answers, in turn (the last answer repeats), and how many there were.
struct Plan {
  std::vector<PortFailure> answers;
  int opens = 0;
  bool writesTimeOut = false;
};

class PlannedBackend final : public SerialBackend {
 public:
  explicit PlannedBackend(Plan& plan) : plan_(plan) {}
  PortFailure Open(const QString&, const SerialSettings&) override {
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(plan_.opens++), plan_.answers.size() - 1);
    open_ = plan_.answers[at] == PortFailure::None;
    return plan_.answers[at];
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  bool PseudoTerminal() const override { return false; }
  bool FramingApplied() const override { return true; }
  QString FailureText() const override { return QStringLiteral("planned"); }
  qint64 BytesAvailable() override { return 0; }
  qint64 Read(char*, qint64) override { return 0; }
  bool Write(std::string_view, int) override { return open_ && !plan_.writesTimeOut; }
  bool Lost() const override { return false; }

 private:
  Plan& plan_;
  bool open_ = false;
};

bool WaitUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(10000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

LineOptions Line() {
  LineOptions line;
  line.port = PortName{0, "/dev/planned"};
  return line;
}

struct FirstOpenCase {
  const char* name;
  PortFailure first;
  bool wait;
  int status;       // what Open gives
  bool triedAgain;  // the port is tried again every second
};

void PrintTo(const FirstOpenCase& c, std::ostream* os) { *os << c.name; }

class FirstOpen : public ::testing::TestWithParam<FirstOpenCase> {};

TEST_P(FirstOpen, EndsAtOnceOrWaitsForThePort) {
  const FirstOpenCase& c = GetParam();
  Plan plan{{c.first, PortFailure::None}};
  PortSession session(Line(), [&](const QString&) { return std::make_unique<PlannedBackend>(plan); });
  int opened = 0;
  int back = 0;
  session.StayOnLoss([] {}, [&] { ++back; });
  if (c.wait) session.WaitForFirstOpen([&] { ++opened; });
  int ready = 0;
  EXPECT_EQ(session.Open([&] { ++ready; }), c.status);
  EXPECT_EQ(ready, c.status == kExitOk ? 1 : 0) << "a command starts on a port that is waited for";
  EXPECT_EQ(session.LineDown(), c.triedAgain);
  EXPECT_FALSE(session.EverOpened());
  if (c.triedAgain) {
    ASSERT_TRUE(WaitUntil([&] { return opened > 0; })) << "never tried again";
    EXPECT_TRUE(session.EverOpened());
    EXPECT_FALSE(session.LineDown());
    EXPECT_TRUE(session.Send("ENQ"));
  }
  EXPECT_EQ(plan.opens, c.triedAgain ? 2 : 1);
  EXPECT_EQ(opened, c.triedAgain ? 1 : 0);
  EXPECT_EQ(back, 0) << "the first open is no line coming back";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstOpen,
    ::testing::Values(FirstOpenCase{"Missing", PortFailure::Open, false, kExitCannotOpen, false},
                      FirstOpenCase{"MissingWaitedFor", PortFailure::Open, true, kExitOk, true},
                      FirstOpenCase{"InUseWaitedFor", PortFailure::Busy, true, kExitOk, true},
                      FirstOpenCase{"LostWhileOpeningWaitedFor", PortFailure::Lost, true, kExitOk, true},
                      FirstOpenCase{"SettingRefused", PortFailure::Setting, false, kExitSettingRefused, false},
                      FirstOpenCase{"SettingRefusedWhileWaiting", PortFailure::Setting, true, kExitSettingRefused,
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirstOpen, APortThereAtOnceIsOpenWithoutWaiting) {
  Plan plan{{PortFailure::None}};
  PortSession session(Line(), [&](const QString&) { return std::make_unique<PlannedBackend>(plan); });
  int opened = 0;
  session.WaitForFirstOpen([&] { ++opened; });
  int ready = 0;
  EXPECT_EQ(session.Open([&] { ++ready; }), kExitOk);
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(session.EverOpened());
  EXPECT_FALSE(session.LineDown());
  // The command starts its own work once Open returns; the late-open callback is for a late open.
  EXPECT_EQ(opened, 0);
}

LineOptions OwnPty(const QString& link) {
  LineOptions line;
  line.port = PortName{0, OwnPtyLineName(link).toStdString()};
  return line;
}

// A session on a pty of its own, in a folder of the test's, and a reader on its link.
class OwnPtyAndReader {
 public:
  bool Open() {
    return session_.Open([] {}) == kExitOk && reader_.Open(link_);
  }
  std::pair<PortSession&, test::LineEnd&> Ends() { return {session_, reader_}; }

 private:
  QTemporaryDir folder_;
  QString link_ = folder_.filePath(QStringLiteral("line"));
  PortSession session_{OwnPty(link_)};
  test::LineEnd reader_;
};

// The last answer of a replay, a little more than a pty's reader takes in one read.
std::string Answers() {
  std::string bytes;
  for (int n = 0; n < 41; ++n) bytes += std::string("\x02") + "0" + std::to_string(1000 + n) + "\x03";
  return bytes;
}

// Closing the pty throws away what its reader has not read: the command's own end waits until
// the reader has taken every byte, then ends.
TEST(FinishOnceTaken, WaitsUntilTheReaderOfItsPtyHasTakenEveryByte) {
  OwnPtyAndReader pty;
  ASSERT_TRUE(pty.Open());
  auto [session, reader] = pty.Ends();
  const std::string answers = Answers();
  ASSERT_EQ(answers.size(), 287u);
  ASSERT_TRUE(session.Send(answers));
  session.FinishOnceTaken(kExitOk);
  EXPECT_FALSE(session.Finished());
  // Read only now, after the end was asked for: every byte is still there.
  EXPECT_EQ(reader.Read(answers.size(), std::chrono::seconds(10)), answers);
  EXPECT_TRUE(WaitUntil([&] { return session.Finished(); }));
}

// A reader that takes nothing holds the end back only for a while (as standard output does), and
// a stop (a signal) while it waits ends it at once.
TEST(FinishOnceTaken, AReaderThatTakesNothingOrAStopEndsTheWait) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "a stop while it waits" : "the reader takes nothing");
    OwnPtyAndReader pty;
    ASSERT_TRUE(pty.Open());
    auto [session, reader] = pty.Ends();
    ASSERT_TRUE(session.Send(Answers()));
    session.FinishOnceTaken(kExitOk);
    EXPECT_FALSE(session.Finished());
    if (stop) {
      session.Finish(kExitOk);
      EXPECT_TRUE(session.Finished());
    }
    EXPECT_TRUE(WaitUntil([&] { return session.Finished(); }));
    EXPECT_TRUE(reader.HungUp(std::chrono::seconds(10)));
  }
}

// A line whose open goes on in the event loop (an RFC 2217 handshake), ended by the test.
class PendingBackend final : public SerialBackend {
 public:
  explicit PendingBackend(PendingBackend*& current) { current = this; }
  PortFailure Open(const QString&, const SerialSettings&) override { return PortFailure::Open; }
  PortFailure BeginOpen(const QString&, const SerialSettings&) override {
    opening_ = true;
    return PortFailure::None;
  }
  bool Opening() const override { return opening_; }
  void End(PortFailure failure) {
    opening_ = false;
    open_ = failure == PortFailure::None;
    if (onOpened) onOpened(failure);
  }
  void Close() override {
    opening_ = false;
    open_ = false;
  }
  bool IsOpen() const override { return open_; }
  bool PseudoTerminal() const override { return false; }
  bool FramingApplied() const override { return true; }
  QString FailureText() const override { return QStringLiteral("planned"); }
  qint64 BytesAvailable() override { return 0; }
  qint64 Read(char*, qint64) override { return 0; }
  bool Write(std::string_view, int) override { return open_; }

 private:
  bool opening_ = false;
  bool open_ = false;
};

// The command waits for an open going on in the loop, unless the port is waited for anyway; a
// failed one is waited for again or ends the program, as one that failed at once would.
TEST(PendingOpen, TheCommandStartsOnceTheLineIsOpenOrAtOnceWhenItIsWaitedFor) {
  for (const bool wait : {false, true}) {
    SCOPED_TRACE(wait ? "waited for" : "not waited for");
    PendingBackend* backend = nullptr;
    PortSession session(Line(), [&](const QString&) { return std::make_unique<PendingBackend>(backend); });
    int opened = 0;
    if (wait) session.WaitForFirstOpen([&] { ++opened; });
    int ready = 0;
    EXPECT_EQ(session.Open([&] { ++ready; }), kExitOk);
    EXPECT_EQ(ready, wait ? 1 : 0);
    EXPECT_TRUE(session.LineDown());
    EXPECT_FALSE(session.Send("ENQ")) << "nothing goes out before the line is open";
    ASSERT_NE(backend, nullptr);
    if (wait) {
      // A failed attempt is tried again every second; the next one opens.
      backend->End(PortFailure::Open);
      EXPECT_FALSE(session.Finished());
      PendingBackend* first = backend;
      ASSERT_TRUE(WaitUntil([&] { return backend != first && backend->Opening(); })) << "never tried again";
    }
    backend->End(PortFailure::None);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(opened, wait ? 1 : 0);
    EXPECT_TRUE(session.EverOpened());
    EXPECT_FALSE(session.LineDown());
    EXPECT_TRUE(session.Send("ENQ"));
  }
}

TEST(PendingOpen, AFirstOpenThatFailsInTheLoopEndsTheProgramBeforeItsCommand) {
  PendingBackend* backend = nullptr;
  PortSession session(Line(), [&](const QString&) { return std::make_unique<PendingBackend>(backend); });
  bool lastWords = false;
  session.OnFinish([&] { lastWords = true; });
  int ready = 0;
  ASSERT_EQ(session.Open([&] { ++ready; }), kExitOk);
  ASSERT_NE(backend, nullptr);
  backend->End(PortFailure::Setting);
  EXPECT_TRUE(session.Finished());
  EXPECT_EQ(ready, 0);
  EXPECT_FALSE(lastWords) << "a command that never started has nothing to say";
}

TEST(WriteTimeout, EndsTheProgramUnlessTheCommandTakesItAsALoss) {
  for (const bool asLoss : {false, true}) {
    Plan plan{{PortFailure::None}, 0, true};
    PortSession session(Line(), [&](const QString&) { return std::make_unique<PlannedBackend>(plan); });
    int lost = 0;
    int back = 0;
    session.StayOnLoss([&] { ++lost; }, [&] { ++back; });
    int ended = -1;
    session.EndWith([&](int status, const std::string&) { ended = status; });
    if (asLoss) session.WriteTimeoutIsLoss();
    ASSERT_EQ(session.Open([] {}), kExitOk);
    EXPECT_FALSE(session.Send("ENQ"));
    if (!asLoss) {
      EXPECT_EQ(ended, kExitWriteFailed);
      EXPECT_EQ(lost, 0);
      continue;
    }
    EXPECT_EQ(ended, -1);
    EXPECT_EQ(lost, 1);
    EXPECT_TRUE(session.LineDown());
    plan.writesTimeOut = false;
    ASSERT_TRUE(WaitUntil([&] { return back == 1; })) << "never opened again";
    EXPECT_TRUE(session.Send("ENQ"));
    EXPECT_EQ(plan.opens, 2);
  }
}

}  // namespace
}  // namespace p05a
