// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The port session's first open, on backends that fail as planned: which failures end the program
// at once, and which are waited for when the command asks to wait.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cli/port_session.h"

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
  EXPECT_EQ(session.Open(), c.status);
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
  EXPECT_EQ(session.Open(), kExitOk);
  EXPECT_TRUE(session.EverOpened());
  EXPECT_FALSE(session.LineDown());
  // The command starts its own work once Open returns; the late-open callback is for a late open.
  EXPECT_EQ(opened, 0);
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
    ASSERT_EQ(session.Open(), kExitOk);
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
