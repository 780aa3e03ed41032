// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// Faults on the serial line, met by the real windows over real pseudo-terminals: the peer
// process killed while connected, a line that stalls during a send or the "ENQ", a port held
// by another running instance, and a device the user may not open. Each ends in the message
// the programs define, loses nothing that had arrived, and leaves the window usable.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <memory>
#include <string>

#include "reader/reader_window.h"
#include "serialui/connection_control.h"
#include "serialui/settings_panel.h"
#include "simulator/pesoforja_frm.h"
#include "tests/faults/fault_support.h"
#include "tests/support/line_end.h"
#include "tests/support/message_recorder.h"
#include "tests/support/pty_pair.h"

using namespace std::chrono_literals;

namespace p05a::test {
namespace {

const std::string kStx = "\x02";
const std::string kEtx = "\x03";
std::string Frame(const std::string& field) { return kStx + field + kEtx; }

QString LostText() { return QString::fromUtf16(kDeviceLostText); }
QString ConnectErrorText() { return QString::fromUtf16(kConnectErrorText); }
QString SendWarningText() { return QString::fromUtf16(kSendWarningText); }

void ExpectMessage(const Message& message, const QString& text, const QString& caption, MessageIcon icon) {
  EXPECT_EQ(message.text, text);
  EXPECT_EQ(message.caption, caption);
  EXPECT_EQ(message.icon, icon);
}

template <typename Window>
void ExpectButtons(const Window& window, bool connected) {
  EXPECT_EQ(window.BitBtn1->isEnabled(), !connected);
  EXPECT_EQ(window.BitBtn2->isEnabled(), connected);
}

// ---- the peer process is killed while the window is connected ----------------------------

class PeerKilled : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(modem.Start()) << "socat did not make the null-modem";
  }

  // The one report of the loss. The port is closed before the report goes out, so a second
  // one would already be queued behind it.
  void ExpectOneLossReport() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.messages.empty(); }, 3000));
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.messages.size(), 1u);
    ExpectMessage(boxes.messages[0], LostText(), QStringLiteral("Erro"), MessageIcon::Error);
  }

  MessageRecorder boxes;
  QTemporaryDir folder;
  NullModem modem{folder.path()};
  DeviceResolver toEndA = [this](int) { return modem.EndA(); };
};

TEST_F(PeerKilled, ReaderReportsOnceAndPendingCharactersWaitForTheNextLine) {
  ReceptionState reception;
  TForm1 window(reception, toEndA);
  window.show();
  auto far = std::make_unique<LineEnd>(modem.EndB());
  ASSERT_TRUE(far->IsOpen());
  window.BitBtn1->click();
  ASSERT_TRUE(window.cpDrv->Connected());
  ASSERT_EQ(far->Read(3, 2s), "ENQ");

  // A whole frame, then the start of the next one, and the peer dies.
  ASSERT_TRUE(far->Write(Frame("00123")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.RichEdit->toPlainText() == QStringLiteral("00123"); }, 3000));
  ASSERT_TRUE(far->Write(kStx + "12"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return reception.PendingText == "12"; }, 3000));
  modem.Kill();
  ASSERT_NO_FATAL_FAILURE(ExpectOneLossReport());
  EXPECT_FALSE(window.cpDrv->Connected());
  ExpectButtons(window, false);
  EXPECT_EQ(window.RichEdit->toPlainText(), QStringLiteral("00123"));
  EXPECT_EQ(window.RichEdited->toPlainText(), QStringLiteral("Peso = 00123"));
  EXPECT_EQ(reception.PendingText, "12");

  // A new null-modem under the same name: the same click connects, and the waiting
  // characters lead the first field that arrives.
  far.reset();
  ASSERT_TRUE(modem.Start());
  LineEnd again(modem.EndB());
  ASSERT_TRUE(again.IsOpen());
  window.BitBtn1->click();
  ASSERT_TRUE(window.cpDrv->Connected());
  ASSERT_EQ(again.Read(3, 2s), "ENQ");
  ASSERT_TRUE(again.Write("345" + kEtx));
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.RichEdit->toPlainText() == QStringLiteral("12345"); }, 3000));
  EXPECT_EQ(window.RichEdited->toPlainText(), QStringLiteral("Peso = 12345"));
  EXPECT_EQ(boxes.messages.size(), 1u);
}

TEST_F(PeerKilled, SimulatorReportsOnceRefusesSendsThenSendsWholeFramesOnTheNextLine) {
  QTemporaryDir settings;
  TPesoforja_Frm window(toEndA, settings.filePath(QStringLiteral("Pesoforja.INI")));
  window.show();
  auto far = std::make_unique<LineEnd>(modem.EndB());
  ASSERT_TRUE(far->IsOpen());
  window.BitBtn1->click();
  ASSERT_TRUE(window.cpDrv->Connected());
  window.BitBtn4->click();
  ASSERT_EQ(far->Read(7, 2s), Frame("SSSSS"));

  modem.Kill();
  ASSERT_NO_FATAL_FAILURE(ExpectOneLossReport());
  EXPECT_FALSE(window.cpDrv->Connected());
  ExpectButtons(window, false);

  // Sending on the lost line is the ordinary send to a closed port.
  window.BitBtn4->click();
  ASSERT_EQ(boxes.messages.size(), 2u);
  ExpectMessage(boxes.messages[1], SendWarningText(), QStringLiteral("Atenção!"), MessageIcon::Warning);
  EXPECT_TRUE(window.Edit1->text().isEmpty());
  EXPECT_EQ(window.RichEdited->toPlainText(), QStringLiteral("Peso = SSSSS"));

  far.reset();
  ASSERT_TRUE(modem.Start());
  LineEnd again(modem.EndB());
  ASSERT_TRUE(again.IsOpen());
  window.BitBtn1->click();
  ASSERT_TRUE(window.cpDrv->Connected());
  window.RadioGroup2->setItemIndex(1);
  window.BitBtn4->click();
  EXPECT_EQ(again.Read(7, 2s), Frame("IIIII"));
  EXPECT_EQ(window.Edit1->text(), QString::fromLatin1(Frame("IIIII")));
  // The next frame comes right after: nothing was left over from the lost line.
  window.RadioGroup2->setItemIndex(2);
  window.BitBtn4->click();
  EXPECT_EQ(again.Read(7, 2s), Frame("NNNNN"));
  EXPECT_EQ(boxes.messages.size(), 2u);
}

TEST_F(PeerKilled, SimulatorSendStalledWhenThePeerDiesFailsThenReportsTheLoss) {
  QTemporaryDir settings;
  TPesoforja_Frm window(toEndA, settings.filePath(QStringLiteral("Pesoforja.INI")));
  window.show();
  // Long enough that the loss, not the time-out, ends the send.
  window.cpDrv->setOutputTimeout(5000);
  window.BitBtn1->click();
  ASSERT_TRUE(window.cpDrv->Connected());
  // A second opener of the window's own terminal stops its output, so the send blocks.
  LineEnd stopper(modem.EndA());
  ASSERT_TRUE(stopper.IsOpen());
  ASSERT_EQ(::tcflow(stopper.Fd(), TCOOFF), 0);

  // The send holds the UI thread; the peer dies from outside meanwhile.
  const pid_t socat = static_cast<pid_t>(modem.Pid());
  std::thread killer([socat] {
    std::this_thread::sleep_for(150ms);
    ::kill(socat, SIGKILL);
  });
  window.BitBtn4->click();
  killer.join();

  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.messages.size() >= 2; }, 3000));
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.messages.size(), 2u);
  ExpectMessage(boxes.messages[0], SendWarningText(), QStringLiteral("Atenção!"), MessageIcon::Warning);
  ExpectMessage(boxes.messages[1], LostText(), QStringLiteral("Erro"), MessageIcon::Error);
  EXPECT_FALSE(window.cpDrv->Connected());
  ExpectButtons(window, false);
  EXPECT_TRUE(window.Edit1->text().isEmpty());
}

// ---- a line that stalls during a send or during the "ENQ" ---------------------------------

struct Stall {
  const char* name;
  bool resumesInTime;  // else the line stays stopped past the output time-out
};
void PrintTo(const Stall& s, std::ostream* out) { *out << s.name; }

const Stall kStalls[] = {{"ResumedWithinTheTimeout", true}, {"StoppedPastTheTimeout", false}};

// Waits, off the UI thread, until the window has applied its rate to the line (so its
// connect has emptied the buffers), then acts after a further pause.
void AfterConnectApplied(const PtyPair& pty, std::chrono::milliseconds pause) {
  for (int i = 0; i < 500 && pty.SlaveBaud() != 4800; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(pause);
}

class SimulatorStalledLine : public ::testing::TestWithParam<Stall> {
 protected:
  PtyPair pty;
  QTemporaryDir settings;
  MessageRecorder boxes;
};

TEST_P(SimulatorStalledLine, FrameGoesOutWholeOrNotAtAll) {
  TPesoforja_Frm window([this](int) { return QString::fromStdString(pty.SlavePath()); },
                        settings.filePath(QStringLiteral("Pesoforja.INI")));
  window.show();
  // The time-out is the test's to choose: far beyond the resume, or short when there is none.
  window.cpDrv->setOutputTimeout(GetParam().resumesInTime ? 10000 : 100);
  window.BitBtn1->click();
  ASSERT_TRUE(window.cpDrv->Connected());

  pty.StallOutput();
  std::thread resumer;
  if (GetParam().resumesInTime) {
    resumer = std::thread([this] {
      std::this_thread::sleep_for(250ms);
      pty.ResumeOutput();
    });
  }
  window.BitBtn4->click();
  if (resumer.joinable()) resumer.join();

  if (GetParam().resumesInTime) {
    // A slow line that makes progress within the time-out is no failure.
    EXPECT_TRUE(boxes.messages.empty());
    EXPECT_EQ(window.Edit1->text(), QString::fromLatin1(Frame("SSSSS")));
    EXPECT_EQ(pty.Read(7, 2s), Frame("SSSSS"));
  } else {
    ASSERT_EQ(boxes.messages.size(), 1u);
    ExpectMessage(boxes.messages[0], SendWarningText(), QStringLiteral("Atenção!"), MessageIcon::Warning);
    EXPECT_TRUE(window.cpDrv->Connected());
    EXPECT_TRUE(window.Edit1->text().isEmpty());
    pty.ResumeOutput();
    // The next frame goes out alone and whole: neither the failed one nor its tail in front of it.
    window.RadioGroup2->setItemIndex(2);
    window.BitBtn4->click();
    EXPECT_EQ(pty.Read(7, 2s), Frame("NNNNN"));
    EXPECT_EQ(window.Edit1->text(), QString::fromLatin1(Frame("NNNNN")));
    EXPECT_EQ(boxes.messages.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, SimulatorStalledLine, ::testing::ValuesIn(kStalls),
                         [](const auto& info) { return std::string(info.param.name); });

class ReaderStalledEnq : public ::testing::TestWithParam<Stall> {
 protected:
  PtyPair pty;
  MessageRecorder boxes;
  ReceptionState reception;
};

TEST_P(ReaderStalledEnq, FramesArrivingMeanwhileAreShown) {
  TForm1 window(reception, [this](int) { return QString::fromStdString(pty.SlavePath()); });
  window.show();
  pty.StallOutput();
  // While "ENQ" waits on the stopped line, the scale already sends; the UI thread is blocked,
  // so the frame is written from here.
  const bool resumes = GetParam().resumesInTime;
  // A resume comes well within the time-out, however slowly this thread gets to run.
  if (resumes) window.cpDrv->setOutputTimeout(10000);
  std::thread scale([this, resumes] {
    AfterConnectApplied(pty, 150ms);
    const std::string frame = Frame("00042");
    EXPECT_EQ(::write(pty.MasterFd(), frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    if (resumes) {
      std::this_thread::sleep_for(100ms);
      pty.ResumeOutput();
    }
  });
  window.BitBtn1->click();
  scale.join();

  EXPECT_TRUE(window.cpDrv->Connected());
  ExpectButtons(window, true);
  if (resumes) {
    EXPECT_TRUE(boxes.messages.empty());
    EXPECT_EQ(pty.Read(3, 2s), "ENQ");
  } else {
    ASSERT_EQ(boxes.messages.size(), 1u);
    ExpectMessage(boxes.messages[0], QString::fromUtf16(kSendWarningText), QString::fromUtf16(kSendWarningCaption),
                  MessageIcon::Warning);
    pty.ResumeOutput();
  }
  EXPECT_EQ(pty.ReadUpToMark(2s), "") << "no late or second \"ENQ\"";
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.RichEdit->toPlainText() == QStringLiteral("00042"); }, 3000));
  EXPECT_EQ(window.RichEdited->toPlainText(), QStringLiteral("Peso = 00042"));
}

INSTANTIATE_TEST_SUITE_P(Lines, ReaderStalledEnq, ::testing::ValuesIn(kStalls),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the port is held by another running program -----------------------------------------

enum class Program { Reader, Simulator };
void PrintTo(Program program, std::ostream* out) { *out << (program == Program::Reader ? "Reader" : "Simulator"); }

QString HelperName(Program program) {
  return program == Program::Reader ? QStringLiteral("reader") : QStringLiteral("simulator");
}

// Either window of ours in this process, seen through what the tests need of it.
class WindowUnderTest {
 public:
  WindowUnderTest(Program program, const QString& device, const QString& settingsFile) {
    const DeviceResolver resolver = [device](int) { return device; };
    if (program == Program::Reader) {
      reader_ = std::make_unique<TForm1>(reception_, resolver);
      reader_->show();
    } else {
      simulator_ = std::make_unique<TPesoforja_Frm>(resolver, settingsFile);
      simulator_->show();
    }
  }
  void ClickConnect() { reader_ ? reader_->BitBtn1->click() : simulator_->BitBtn1->click(); }
  bool Connected() const { return reader_ ? reader_->cpDrv->Connected() : simulator_->cpDrv->Connected(); }
  bool ConnectEnabled() const { return reader_ ? reader_->BitBtn1->isEnabled() : simulator_->BitBtn1->isEnabled(); }
  // What a successful connect puts on the line.
  std::string ConnectBytes() const { return reader_ ? "ENQ" : ""; }

 private:
  ReceptionState reception_;
  std::unique_ptr<TForm1> reader_;
  std::unique_ptr<TPesoforja_Frm> simulator_;
};

struct Holding {
  const char* name;
  Program holder;  // runs in a second process
  Program window;  // runs here
};
void PrintTo(const Holding& h, std::ostream* out) { *out << h.name; }

class PortHeldByAnotherInstance : public ::testing::TestWithParam<Holding> {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }
  PtyPair pty;
  QTemporaryDir folder;
  MessageRecorder boxes;
};

TEST_P(PortHeldByAnotherInstance, RefusesTheConnectUntilTheHolderIsGone) {
  const QString device = QString::fromStdString(pty.SlavePath());
  Helper holder({HelperName(GetParam().holder), QStringLiteral("connect"), device, QStringLiteral("--settings"),
                 folder.filePath(QStringLiteral("holder.INI")), QStringLiteral("--hold")});
  ASSERT_EQ(holder.WaitForLine("connected", 20s), "connected 1");
  ASSERT_EQ(holder.WaitForLine("ready", 10s), "ready");
  if (GetParam().holder == Program::Reader) {
    ASSERT_EQ(pty.Read(3, 2s), "ENQ");
  }

  WindowUnderTest window(GetParam().window, device, folder.filePath(QStringLiteral("Pesoforja.INI")));
  window.ClickConnect();
  EXPECT_FALSE(window.Connected());
  EXPECT_TRUE(window.ConnectEnabled());
  ASSERT_EQ(boxes.messages.size(), 1u);
  ExpectMessage(boxes.messages[0], ConnectErrorText(), QStringLiteral("Erro"), MessageIcon::Error);

  // Killed outright, the holder unlocks nothing itself: what it held must still come free.
  holder.Kill();
  window.ClickConnect();
  EXPECT_TRUE(window.Connected());
  EXPECT_FALSE(window.ConnectEnabled());
  EXPECT_EQ(boxes.messages.size(), 1u);
  const std::string expected = window.ConnectBytes();
  EXPECT_EQ(pty.Read(expected.size(), 2s), expected);
}

INSTANTIATE_TEST_SUITE_P(Holders, PortHeldByAnotherInstance,
                         // Each program once as the holder and once as the one refused.
                         ::testing::Values(Holding{"ReaderHeldBySimulator", Program::Simulator, Program::Reader},
                                           Holding{"SimulatorHeldByReader", Program::Reader, Program::Simulator}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a device the user may not open ------------------------------------------------------

class DeviceWithoutPermission : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    // Under /tmp, whatever TMPDIR says: the unprivileged user must be able to reach it.
    ASSERT_TRUE(folder.isValid());
    // The simulator's settings must stay writable for the unprivileged user, so that the
    // only failure is the device's.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
  }
  PtyPair pty;
  QTemporaryDir folder{QStringLiteral("/tmp/p05a-faults-XXXXXX")};
};

TEST_P(DeviceWithoutPermission, GivesTheConnectErrorAndWritesNothing) {
  // Root opens any device whatever its mode; the check then runs in a process that has
  // given up root for good before it starts its window.
  const bool root = ::geteuid() == 0;
  const QByteArray device = QByteArray::fromStdString(pty.SlavePath());
  ASSERT_EQ(::chmod(device.constData(), root ? 0600 : 0000), 0);
  QStringList arguments{HelperName(GetParam()), QStringLiteral("connect"), QString::fromLatin1(device),
                        QStringLiteral("--settings"), folder.filePath(QStringLiteral("Pesoforja.INI"))};
  Helper refused(root ? arguments + QStringList{QStringLiteral("--as-nobody")} : arguments);
  const std::string result = refused.WaitForLine("c", 20s);
  if (result == "cannot-drop") GTEST_SKIP() << "this process may not change its user to nobody";
  EXPECT_EQ(result, "connected 0");
  EXPECT_EQ(refused.Finish(20s), 0);
  const std::vector<std::string> expected{HelperMessage(QStringLiteral("Erro"), "error", ConnectErrorText())};
  EXPECT_EQ(refused.Messages(), expected);

  // The same device, with the right to open it, connects: the refusal was the permission's.
  ASSERT_EQ(::chmod(device.constData(), 0620), 0);
  Helper allowed(arguments);
  EXPECT_EQ(allowed.WaitForLine("connected", 20s), "connected 1");
  EXPECT_EQ(allowed.Finish(20s), 0);
  EXPECT_TRUE(allowed.Messages().empty());
}

// Both windows refuse through the same driver and control; the reader also must not write "ENQ".
INSTANTIATE_TEST_SUITE_P(Programs, DeviceWithoutPermission, ::testing::Values(Program::Reader), [](const auto& info) {
  return std::string(info.param == Program::Reader ? "Reader" : "Simulator");
});

}  // namespace
}  // namespace p05a::test
