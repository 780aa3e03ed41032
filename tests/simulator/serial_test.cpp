// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The simulator window over real raw pseudo-terminals reached through the port resolver: the
// settings that reach the port, the frame on the line, and closing while connected. Failed
// connects, stalled and lost lines belong to the driver, the connection control and faults/.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

#include "desktop/win1252.h"
#include "seriallink/comm_port_driver.h"
#include "serialui/connection_control.h"
#include "serialui/settings_panel.h"
#include "simulator/weight_entry.h"
#include "tests/simulator/simulator_fixture.h"
#include "tests/support/message_recorder.h"
#include "tests/support/pty_pair.h"

using namespace std::chrono_literals;

namespace p05a::test {
namespace {

// Drives a simulator window by clicks and keys, then compares what the driver was asked for, what
// rate the terminal reports and which bytes arrive at its far end. SimulatorOverPty opens the
// terminals first and maps port numbers to their paths through Path, which also gives the device
// name expected back from the driver. The two parameterised suites vary only what is chosen before
// connecting or before sending. Bytes can reach the line only while connected, so the tests that
// read frames call Connect first.
QString Path(const PtyPair& pty) { return QString::fromStdString(pty.SlavePath()); }

class SimulatorOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings file lies in a new, empty folder, so the window always comes up with the design
    // choices. The keys are the port numbers that the window asks its resolver for.
    window = MakeWindow(settings.filePath(QStringLiteral("Pesoforja.INI")),
                        {{1, Path(com1)}, {3, Path(com3)}, {17, Path(com17)}});
    ShowActive(window.get());
  }
  // Destroys the window while the terminals are still open. The member order gives the same
  // guarantee, as the window is declared last.
  void TearDown() override { window.reset(); }

  void Connect() {
    Click(window->BitBtn1);
    ASSERT_TRUE(window->cpDrv->Connected());
  }
  // One frame is 7 bytes: 0x02, five characters and 0x03. Reads only from the first terminal and
  // waits up to two seconds, so sending tests must stay on port 1.
  std::string Sent(std::size_t count = 7) { return com1.Read(count, 2000ms); }

  PtyPair com1;
  PtyPair com3;
  PtyPair com17;
  QTemporaryDir settings;
  std::unique_ptr<TPesoforja_Frm> window;
};

TEST_F(SimulatorOverPty, ConnectWithNothingChangedUsesTheDefaults) {
  MessageRecorder boxes;
  Click(window->BitBtn1);

  ASSERT_TRUE(window->cpDrv->Connected());
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_FALSE(window->BitBtn1->isEnabled());
  EXPECT_TRUE(window->BitBtn2->isEnabled());
  // Taken from the driver after the connect, so these are the settings the port was opened with,
  // not merely what the panel shows.
  const SerialSettings& asked = window->cpDrv->Settings();
  EXPECT_EQ(window->cpDrv->DeviceName(), Path(com1));
  EXPECT_EQ(asked.baudRate, 4800);
  EXPECT_EQ(asked.dataBits, DataBitsValue::db8BITS);
  EXPECT_EQ(asked.parity, ParityValue::ptEVEN);
  EXPECT_EQ(asked.stopBits, StopBitsValue::sb2BITS);
  EXPECT_TRUE(window->cpDrv->PseudoTerminal());
  EXPECT_EQ(com1.SlaveBaud(), 4800u);

  // The two buttons are each other's opposite: connecting enables the disconnect button and
  // disables its own, and this click swaps them back.
  Click(window->BitBtn2);
  EXPECT_FALSE(window->cpDrv->Connected());
  EXPECT_TRUE(window->BitBtn1->isEnabled());
  EXPECT_FALSE(window->BitBtn2->isEnabled());
}

// The function runs on a freshly shown window before the connect; all fields after it are what the
// connect is expected to use, including the choices the function leaves alone.
struct ChoiceCase {
  const char* name;
  std::function<void(TPesoforja_Frm&)> choose;
  int device;  // which pty: 1, 3 or 17
  std::int32_t baud;
  ParityValue parity;
  DataBitsValue dataBits;
  StopBitsValue stopBits;
};

// Keeps failure messages to the case name; the function object has no readable form.
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

// Stops before setting an index of -1, which would clear the box and test something else. The
// assertion leaves only this function, so a caller has to look for the failure itself.
void Pick(QComboBox* box, const char* item) {
  const int index = box->findText(QString::fromLatin1(item));
  ASSERT_GE(index, 0) << item;
  box->setCurrentIndex(index);
}

const ChoiceCase kChoiceCases[] = {
    {"ParityNone", [](TPesoforja_Frm& w) { Pick(w.GroupBox1->ComboBox2, "ptNONE"); }, 1, 4800, ParityValue::ptNONE,
     DataBitsValue::db8BITS, StopBitsValue::sb2BITS},
    {"ParityOdd", [](TPesoforja_Frm& w) { Pick(w.GroupBox1->ComboBox2, "ptODD"); }, 1, 4800, ParityValue::ptODD,
     DataBitsValue::db8BITS, StopBitsValue::sb2BITS},
    {"FramingByIndex",
     [](TPesoforja_Frm& w) {
       Pick(w.GroupBox1->ComboBox3, "db7BITS");
       Pick(w.GroupBox1->ComboBox4, "sb1BITS");
       Pick(w.GroupBox1->ComboBox2, "ptSPACE");
     },
     1, 4800, ParityValue::ptSPACE, DataBitsValue::db7BITS, StopBitsValue::sb1BITS},
    {"TypedBaudNotInList",
     [](TPesoforja_Frm& w) {
       // Typing goes through the box's own line editor, as for a user. The old text is selected
       // first, so the digits replace 4800 instead of extending it.
       QLineEdit* edit = w.GroupBox1->ComboBox1->lineEdit();
       edit->selectAll();
       QTest::keyClicks(edit, QStringLiteral("38400"));
     },
     1, 38400, ParityValue::ptEVEN, DataBitsValue::db8BITS, StopBitsValue::sb2BITS},
    {"BaudPickedFromList", [](TPesoforja_Frm& w) { Pick(w.GroupBox1->ComboBox1, "19200"); }, 1, 19200,
     ParityValue::ptEVEN, DataBitsValue::db8BITS, StopBitsValue::sb2BITS},
    {"BlankLastItemIsCom17", [](TPesoforja_Frm& w) { w.GroupBox1->ComboBox6->setCurrentIndex(17); }, 17, 4800,
     ParityValue::ptEVEN, DataBitsValue::db8BITS, StopBitsValue::sb2BITS},
    {"CustomFirstThingKeepsCom1", [](TPesoforja_Frm& w) { Pick(w.GroupBox1->ComboBox6, "pnCustom"); }, 1, 4800,
     ParityValue::ptEVEN, DataBitsValue::db8BITS, StopBitsValue::sb2BITS},
    {"CustomAfterCom3ReopensCom3",
     [](TPesoforja_Frm& w) {
       // Port 3 has to be opened and closed once before the custom item is picked. The item names
       // no port of its own: it keeps the one set before, which is 1 on a fresh window and 3 here.
       Pick(w.GroupBox1->ComboBox6, "pnCOM3");
       Click(w.BitBtn1);
       ASSERT_TRUE(w.cpDrv->Connected());
       Click(w.BitBtn2);
       ASSERT_FALSE(w.cpDrv->Connected());
       Pick(w.GroupBox1->ComboBox6, "pnCustom");
     },
     3, 4800, ParityValue::ptEVEN, DataBitsValue::db8BITS, StopBitsValue::sb2BITS},
};

class ChoicesReachThePort : public SimulatorOverPty, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoicesReachThePort, AtConnect) {
  const ChoiceCase& c = GetParam();
  MessageRecorder boxes;
  c.choose(*window);
  // A failed assertion inside the choosing function returns only from that function. Without this
  // check the test would go on and connect with half the choices made.
  if (HasFatalFailure()) return;
  Click(window->BitBtn1);

  ASSERT_TRUE(window->cpDrv->Connected());
  EXPECT_TRUE(boxes.messages.empty());
  const SerialSettings& asked = window->cpDrv->Settings();
  // Any number other than 1 or 3 falls through to the terminal of port 17, so a case for another
  // port needs its own terminal, an entry in SetUp and a branch here.
  const PtyPair& pty = c.device == 1 ? com1 : c.device == 3 ? com3 : com17;
  EXPECT_EQ(window->cpDrv->DeviceName(), Path(pty));
  EXPECT_EQ(asked.baudRate, c.baud);
  EXPECT_EQ(asked.parity, c.parity);
  EXPECT_EQ(asked.dataBits, c.dataBits);
  EXPECT_EQ(asked.stopBits, c.stopBits);
  // The rate is the one setting also checked on the terminal; parity, data bits and stop bits are
  // checked as the driver's settings only.
  EXPECT_EQ(pty.SlaveBaud(), static_cast<unsigned>(c.baud));
}

INSTANTIATE_TEST_SUITE_P(Panel, ChoicesReachThePort, ::testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorOverPty, ParityChangedWhileConnectedWaitsForReconnect) {
  Connect();
  Pick(window->GroupBox1->ComboBox2, "ptNONE");
  // The box already shows the new parity, but the open port keeps the one it was connected with.
  // Only the disconnect and connect below take the new value over.
  EXPECT_EQ(window->cpDrv->Settings().parity, ParityValue::ptEVEN);
  Click(window->BitBtn2);
  Click(window->BitBtn1);
  ASSERT_TRUE(window->cpDrv->Connected());
  EXPECT_EQ(window->cpDrv->Settings().parity, ParityValue::ptNONE);
}

// Leaves the weight state as the window sets it at start, which sends SSSSS.
TEST_F(SimulatorOverPty, SendPutsExactlyOneFrameOnTheLine) {
  Connect();
  MessageRecorder boxes;
  Click(window->BitBtn4);
  Click(window->BitBtn4);

  // Two sends, two frames and nothing between them or before.
  const std::string frame = "\x02SSSSS\x03";
  // Asks for 14 bytes, two frames of 7. A stray byte before or between them would shift the text
  // and break the comparison.
  EXPECT_EQ(Sent(14), frame + frame);
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_EQ(window->RichEdited->toPlainText(), QStringLiteral("Peso = SSSSS"));
  EXPECT_EQ(window->Edit1->text(), FromWin1252(frame));
  // Seven characters after two sends: the box holds the last frame only, with its two control
  // characters counted.
  EXPECT_EQ(window->Edit1->text().size(), 7);
}

// The weight state decides the text; typed digits count only for "Peso estável" or no state.
struct StateCase {
  const char* name;
  int state;
  int cursor;  // -1: as keyboard focus leaves it (everything selected)
  const char* typed;
  const char* weight;
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

// With the first state the typed digits overwrite the five zeros: 12 typed at cursor position 3
// fills the last two places and gives 00012. With states 1 to 3 the digits 45678 are typed but a
// fixed letter goes out five times.
const StateCase kStateCases[] = {
    {"StableUntouched", 0, -1, "", "00000"},
    {"StableTyped", 0, -1, "00123", "00123"},
    {"StableTwelveFromFourthPosition", 0, 3, "12", "00012"},
    {"Unstable", 1, -1, "45678", "IIIII"},
    {"Negative", 2, -1, "45678", "NNNNN"},
    {"Above", 3, -1, "45678", "SSSSS"},
    {"NoStateSelected", -1, -1, "98765", "98765"},
};

class WeightState : public SimulatorOverPty, public ::testing::WithParamInterface<StateCase> {};

TEST_P(WeightState, DecidesTheFramedText) {
  const StateCase& c = GetParam();
  Connect();
  if (c.state >= 0) {
    // The state buttons and the weight entry are on different pages, and a page that is not
    // current is hidden. The test therefore goes to one page for the click and back to the other
    // for the keys.
    window->PageControl1->setCurrentWidget(window->TabSheet3);
    Click(window->RadioGroup2->Item(c.state));
    window->PageControl1->setCurrentWidget(window->TabSheet2);
  } else {
    // No click can take a radio selection away, so this case sets it from code.
    window->RadioGroup2->setItemIndex(-1);
  }
  ASSERT_EQ(window->RadioGroup2->ItemIndex(), c.state);

  WeightEntry* entry = window->MaskEdit1;
  // The tab reason matters: it makes the entry select its whole text, so typing starts over from
  // the first place. Setting a cursor position afterwards drops that selection.
  entry->setFocus(Qt::TabFocusReason);
  if (c.cursor >= 0) entry->setCursorPosition(c.cursor);
  QTest::keyClicks(entry, QString::fromLatin1(c.typed));
  // Return in the entry sends the frame; this test never clicks the send button.
  QTest::keyClick(entry, Qt::Key_Return);

  // Joined from parts because a hexadecimal escape takes in every hex digit after it: written in
  // one literal, 0x02 followed by 00000 would become a single escape.
  const std::string frame = std::string("\x02") + c.weight + "\x03";
  EXPECT_EQ(Sent(), frame);
  EXPECT_EQ(window->RichEdited->toPlainText(), QStringLiteral("Peso = ") + QLatin1String(c.weight));
  EXPECT_EQ(window->Edit1->text(), FromWin1252(frame));
}

INSTANTIATE_TEST_SUITE_P(States, WeightState, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorOverPty, EachSendReplacesBothDisplays) {
  Connect();
  MessageRecorder boxes;
  Click(window->BitBtn4);
  // Also takes the first frame off the line, so that the next read sees the second one alone.
  ASSERT_EQ(Sent(), "\x02SSSSS\x03");

  window->RadioGroup2->setItemIndex(1);
  Click(window->BitBtn4);
  ASSERT_EQ(Sent(), "\x02IIIII\x03");
  EXPECT_EQ(window->RichEdited->toPlainText(), QStringLiteral("Peso = IIIII"));
  // One block means that the text was replaced; an added line would make two.
  EXPECT_EQ(window->RichEdited->document()->blockCount(), 1);
  EXPECT_EQ(window->Edit1->text(), FromWin1252("\x02IIIII\x03"));

  // A failed send after a good one leaves no stale frame behind.
  Click(window->BitBtn2);
  // Another state than before, so the weight text shows that even a failed send updates it, while
  // the frame box is emptied because no frame went out.
  window->RadioGroup2->setItemIndex(2);
  Click(window->BitBtn4);
  EXPECT_EQ(window->RichEdited->toPlainText(), QStringLiteral("Peso = NNNNN"));
  EXPECT_TRUE(window->Edit1->text().isEmpty());
  // The recorder has run since before the first send, so this one box belongs to the failed send
  // and the two good ones showed none.
  EXPECT_EQ(boxes.messages.size(), 1u);
}

TEST_F(SimulatorOverPty, ClosingTheWindowClosesThePort) {
  Connect();
  MessageRecorder boxes;
  // The window object lives on until TearDown, so it is the close that frees the port, not the
  // destructor.
  ASSERT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->cpDrv->Connected());
  EXPECT_FALSE(window->BitBtn2->isEnabled());
  EXPECT_TRUE(boxes.messages.empty());
  // The device is free again for anyone else.
  CommPortDriver other([this](int) { return Path(com1); });
  // A second driver, whose resolver gives the same terminal for every port number, can open the
  // device while the closed window still exists.
  EXPECT_TRUE(other.Connect());
}

// Here no disconnect is due, and the close must neither fail nor report that there was nothing to
// disconnect.
TEST_F(SimulatorOverPty, ClosingWhileNotConnectedShowsNothing) {
  MessageRecorder boxes;
  ASSERT_TRUE(window->close());
  EXPECT_FALSE(window->cpDrv->Connected());
  EXPECT_TRUE(boxes.messages.empty());
}

}  // namespace
}  // namespace p05a::test
