// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The settings panel, the port map and the shared connect/disconnect actions.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/integer.h"
#include "desktop/application.h"
#include "seriallink/comm_port_driver.h"
#include "seriallink/port_map.h"
#include "serialui/connection_control.h"
#include "serialui/settings_panel.h"
#include "tests/support/message_recorder.h"
#include "tests/support/pty_pair.h"

namespace p05a {
namespace {

// Checks how a panel's boxes become settings, how port numbers become device paths, and how the
// connect and disconnect handlers act on both. Panel tests set combo boxes and compare what Read
// returns for a given current value; port tests write small map files and resolve numbers against
// them. The connection tests join a panel, a driver and two buttons over a pty, call the handlers
// directly and then look at the driver, the buttons and the recorded message boxes.
QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

TEST(SettingsPanel, HoldsTheExactItemsAndInitialChoices) {
  QWidget window;
  SerialSettingsPanel panel(SimulatorPanelLayout(), nullptr, &window);
  EXPECT_EQ(panel.title(), QStringLiteral(" Configurações de acesso serial COM1: "));
  EXPECT_EQ(panel.geometry(), QRect(8, 8, 353, 169));
  EXPECT_EQ(Items(panel.ComboBox1), QStringList({"1200", "2400", "4800", "9600", "19200"}));
  EXPECT_TRUE(panel.ComboBox1->isEditable());
  // The text equals item 2, yet nothing is selected: the rate stands in the edit line, and code
  // going by the index would see -1 instead of 4800.
  EXPECT_EQ(panel.ComboBox1->currentIndex(), -1);
  EXPECT_EQ(panel.ComboBox1->currentText(), QStringLiteral("4800"));
  EXPECT_EQ(Items(panel.ComboBox3), QStringList({"db5BITS", "db6BITS", "db7BITS", "db8BITS"}));
  EXPECT_EQ(panel.ComboBox3->currentIndex(), 3);
  EXPECT_EQ(Items(panel.ComboBox2), QStringList({"ptEVEN", "ptMARK", "ptODD", "ptNONE", "ptSPACE"}));
  EXPECT_EQ(panel.ComboBox2->currentIndex(), 0);
  EXPECT_EQ(Items(panel.ComboBox4), QStringList({"sb1BITS", "sbHALFBITS", "sb2BITS"}));
  EXPECT_EQ(panel.ComboBox4->currentIndex(), 2);
  // The item's index is the port number: 0 is pnCustom, 5 is pnCOM5, and the eighteenth item,
  // index 17, has no text. An item inserted or removed here would shift the ports after it.
  QStringList ports{"pnCustom"};
  for (int n = 1; n <= 16; ++n) ports << QStringLiteral("pnCOM%1").arg(n);
  ports << QString();
  EXPECT_EQ(Items(panel.ComboBox6), ports);
  EXPECT_EQ(panel.ComboBox6->currentIndex(), 1);
  EXPECT_EQ(panel.FlowControlValue->text(), QStringLiteral("Nenhum"));
  for (const auto* box : {panel.ComboBox1, panel.ComboBox2, panel.ComboBox3, panel.ComboBox4, panel.ComboBox6})
    EXPECT_EQ(box->geometry().x(), 184);

  SerialSettingsPanel reader(ReaderPanelLayout(), nullptr, &window);
  EXPECT_EQ(reader.title(), QStringLiteral(" Configurações de acesso serial no protocolo P05a: "));
  EXPECT_EQ(reader.geometry(), QRect(8, 8, 433, 225));
  EXPECT_EQ(reader.ComboBox6->geometry().y() - reader.ComboBox4->geometry().y(), 64);
}

// Whatever the driver holds, a panel as first shown reads as the default settings in every box.
TEST(SettingsPanel, InitialChoicesAreTheDefaultSettings) {
  QWidget window;
  for (const PanelLayout& layout : {SimulatorPanelLayout(), ReaderPanelLayout()}) {
    SerialSettingsPanel panel(layout, nullptr, &window);
    // All five fields differ from what a fresh panel shows, so a field that Read took over from
    // current would break the comparison.
    const SerialSettings current{9600, 0, DataBitsValue::db5BITS, ParityValue::ptMARK, StopBitsValue::sb1HALFBITS};
    EXPECT_EQ(panel.Read(current), SerialSettings{});
  }
}

TEST(SettingsPanel, TranslatesParityByNameAndPassesIndicesOn) {
  QWidget window;
  SerialSettingsPanel panel(ReaderPanelLayout(), nullptr, &window);
  // The pairs are written out rather than cast from the index, so the test does not depend on the
  // enumerators' numeric values.
  const std::pair<int, ParityValue> parities[] = {{0, ParityValue::ptEVEN},
                                                  {1, ParityValue::ptMARK},
                                                  {2, ParityValue::ptODD},
                                                  {3, ParityValue::ptNONE},
                                                  {4, ParityValue::ptSPACE}};
  for (const auto& [index, parity] : parities) {
    panel.ComboBox2->setCurrentIndex(index);
    EXPECT_EQ(panel.Read(SerialSettings{}).parity, parity) << index;
  }
  // This rate is not among the box's items, so Read has to take it from the edit text.
  panel.ComboBox1->setEditText(QStringLiteral("115200"));
  panel.ComboBox3->setCurrentIndex(1);
  panel.ComboBox4->setCurrentIndex(0);
  panel.ComboBox6->setCurrentIndex(17);
  // The expected ptSPACE comes from the loop above, whose last pass left the parity box at index
  // 4. Port 17 is the index of the item without text.
  EXPECT_EQ(panel.Read(SerialSettings{}),
            (SerialSettings{115200, 17, DataBitsValue::db6BITS, ParityValue::ptSPACE, StopBitsValue::sb1BITS}));
}

TEST(SettingsPanel, ABoxWithNoSelectionKeepsTheCurrentValue) {
  QWidget window;
  SerialSettingsPanel panel(ReaderPanelLayout(), nullptr, &window);
  const SerialSettings current{9600, 3, DataBitsValue::db7BITS, ParityValue::ptODD, StopBitsValue::sb1BITS};
  for (QComboBox* box : {panel.ComboBox2, panel.ComboBox3, panel.ComboBox4}) box->setCurrentIndex(-1);
  const SerialSettings read = panel.Read(current);
  // The baud and port boxes were left alone, so they still give their own 4800 and 1, not the 9600
  // and 3 of current.
  EXPECT_EQ(read.baudRate, 4800);
  EXPECT_EQ(read.port, 1);
  EXPECT_EQ(read.dataBits, current.dataBits);
  EXPECT_EQ(read.parity, current.parity);
  EXPECT_EQ(read.stopBits, current.stopBits);
}

TEST(PortMap, MapsComNamesAndFallsBackToTheSerialDevices) {
  QTemporaryDir dir;
  // The entries cover different forms: a plain one, a lower-case key with spaces around the value
  // and one inside it, a bare name, and a number beyond the sixteen named ports. Outer spaces go,
  // while the inner one in "p05a link" stays.
  const QString map = QString::fromStdString(test::WritePortMap(
      dir.path().toStdString(), "COM1=/dev/ttyUSB0\ncom3 = /tmp/p05a link \nCOM5=ttyUSB1\nCOM17=/dev/pts/9\n"));
  EXPECT_EQ(ResolvePortDevice(1, map), QStringLiteral("/dev/ttyUSB0"));
  // COM2 has no entry, so the fallback applies, which counts from zero: port 2 gives ttyS1.
  EXPECT_EQ(ResolvePortDevice(2, map), QStringLiteral("/dev/ttyS1"));
  EXPECT_EQ(ResolvePortDevice(3, map), QStringLiteral("/tmp/p05a link"));
  EXPECT_EQ(ResolvePortDevice(17, map), QStringLiteral("/dev/pts/9"));
  // A bare name is a device in /dev, as the serial port opens it.
  EXPECT_EQ(ResolvePortDevice(5, map), QStringLiteral("/dev/ttyUSB1"));
  EXPECT_EQ(ExplainPortDevice(5, map).device, QStringLiteral("/dev/ttyUSB1"));
  // A missing map acts like one without entries, so port 4 falls back to ttyS3.
  EXPECT_EQ(ResolvePortDevice(4, dir.filePath(QStringLiteral("missing.ini"))), QStringLiteral("/dev/ttyS3"));

  // The variable has to be set before the call, since the expected path is built on it.
  qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
  EXPECT_EQ(PortMapPath(), dir.path() + QStringLiteral("/p05a/ports.ini"));
}

TEST(PortMap, AMapSavedWithAByteOrderMarkIsRead) {
  QTemporaryDir dir;
  const QString map = dir.filePath(QStringLiteral("ports.ini"));
  QFile file(map);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The three leading bytes are the UTF-8 byte order mark. If they stayed part of the first line,
  // the section header would not be recognised and COM2 would fall back to /dev/ttyS1. The
  // carriage returns must not end up in the device name either.
  file.write("\xEF\xBB\xBF[Ports]\r\nCOM2=/dev/ttyUSB1\r\n");
  file.close();
  EXPECT_EQ(PortMapProblem(map), QString());
  EXPECT_EQ(ResolvePortDevice(2, map), QStringLiteral("/dev/ttyUSB1"));
  EXPECT_EQ(ExplainPortDevice(2, map).reason, QStringLiteral("entry COM2 of the port map %1").arg(map));
}

TEST(PortMap, ThePortListShowsEachItemsDeviceAsItsToolTip) {
  QWidget window;
  SerialSettingsPanel panel(
      ReaderPanelLayout(), [](int n) { return QStringLiteral("/dev/x%1").arg(n); }, &window);
  // The resolver gets the initial index 1, so the tool tip is right before a user has changed the
  // selection.
  EXPECT_EQ(panel.ComboBox6->toolTip(), QStringLiteral("/dev/x1"));
  panel.ComboBox6->setCurrentIndex(17);
  EXPECT_EQ(panel.ComboBox6->toolTip(), QStringLiteral("/dev/x17"));
  EXPECT_EQ(panel.ComboBox6->itemText(17), QString());
}

// Declaration order matters, because members are initialised from top to bottom: device reads the
// pty's path, and control takes pointers to the window, panel, driver and buttons above it.
// Destruction runs the other way, so control goes while those still exist.
class Control : public ::testing::Test {
 protected:
  test::PtyPair pty;
  // The driver's resolver reads this member when it is called, so a test can redirect the driver
  // after construction. The resolver ignores the port number, so port 1 and port 5 both lead to
  // the pty.
  QString device = QString::fromStdString(pty.SlavePath());
  QWidget window;
  SerialSettingsPanel* panel = new SerialSettingsPanel(ReaderPanelLayout(), nullptr, &window);
  CommPortDriver driver{[this](int) { return device; }};
  // The buttons are children of window, which deletes them.
  QPushButton* connectButton = new QPushButton(QStringLiteral("Conectar"), &window);
  QPushButton* disconnectButton = new QPushButton(QStringLiteral("Desconectar"), &window);
  ConnectionControl control{&window, panel, &driver, connectButton, disconnectButton};
  test::MessageRecorder boxes;
};

TEST_F(Control, ConnectAndDisconnectSetTheButtons) {
  EXPECT_TRUE(connectButton->isEnabled());
  EXPECT_FALSE(disconnectButton->isEnabled());
  int after = 0;
  control.AfterConnect = [&] { ++after; };
  // The handler is called directly because QPushButton::click() does nothing on a disabled button,
  // and the second call below has to run while Conectar is disabled.
  control.ConnectClick();
  EXPECT_TRUE(driver.Connected());
  EXPECT_FALSE(connectButton->isEnabled());
  EXPECT_TRUE(disconnectButton->isEnabled());
  EXPECT_EQ(after, 1);
  // Conectar while open disconnects.
  control.ConnectClick();
  EXPECT_FALSE(driver.Connected());
  // The second call closed the port, so the hook did not run again: it follows an opening, not a
  // closing.
  EXPECT_EQ(after, 1);
  control.ConnectClick();
  control.DisconnectClick();
  EXPECT_FALSE(driver.Connected());
  EXPECT_TRUE(connectButton->isEnabled());
  EXPECT_FALSE(disconnectButton->isEnabled());
  EXPECT_TRUE(boxes.messages.empty());
}

TEST_F(Control, AFailedConnectShowsTheErrorBoxAndKeepsConectar) {
  device = QStringLiteral("/dev/does-not-exist-p05a");
  control.ConnectClick();
  EXPECT_FALSE(driver.Connected());
  EXPECT_TRUE(connectButton->isEnabled());
  // An assertion that stops the test is needed here, since messages[0] is read next.
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text,
            QString::fromUtf8(
                "Não foi possível conectar a porta serial.\r\nVerifique as configurações e tente novamente..."));
  EXPECT_EQ(boxes.messages[0].caption, QStringLiteral("Erro"));
  EXPECT_EQ(boxes.messages[0].icon, MessageIcon::Error);
}

// The one owner of a baud text that is no integer: the conversion's own texts are the integer
// table's (desktop/), the default box's wording the application's.
class BadBaudText : public Control, public ::testing::WithParamInterface<const char*> {};

TEST_P(BadBaudText, ShowsTheDefaultErrorBoxAndStopsBeforeAnythingIsApplied) {
  panel->ComboBox1->setEditText(QString::fromUtf8(GetParam()));
  // Both choices are valid and differ from the defaults, so settings applied before the baud text
  // is converted would show in driver.Settings().
  panel->ComboBox2->setCurrentIndex(3);
  panel->ComboBox6->setCurrentIndex(5);
  // A state the button update would change: the handler must stop before it.
  connectButton->setEnabled(false);
  control.ConnectClick();
  EXPECT_FALSE(driver.Connected());
  EXPECT_TRUE(driver.DeviceName().isEmpty());
  EXPECT_EQ(driver.Settings(), SerialSettings{});
  EXPECT_FALSE(connectButton->isEnabled());
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text,
            QStringLiteral("'%1' is not a valid integer value.").arg(QString::fromUtf8(GetParam())));
  EXPECT_EQ(boxes.messages[0].caption, ProgramTitle(QCoreApplication::applicationFilePath()));
  EXPECT_EQ(boxes.messages[0].icon, MessageIcon::Error);

  // The program goes on: the next click with a number connects.
  panel->ComboBox1->setEditText(QStringLiteral("9600"));
  control.ConnectClick();
  EXPECT_TRUE(driver.Connected());
  EXPECT_EQ(driver.Settings().baudRate, 9600);
  // Still the one box from the first click: the successful connect added none.
  EXPECT_EQ(boxes.messages.size(), 1u);
}

// The last text has a capital letter O in place of a zero. Like "9600.5" it starts with digits, so
// a conversion that stopped at the first bad character would wrongly accept it.
INSTANTIATE_TEST_SUITE_P(Texts, BadBaudText, ::testing::Values("abc", "", "9600.5", "48O0"));

TEST_F(Control, ALostDeviceDisconnectsAndSaysSoOnce) {
  control.ConnectClick();
  ASSERT_TRUE(driver.Connected());
  // Closing the master hangs up the slave side, which the driver still has open; that is how an
  // unplugged device is imitated.
  pty.CloseMaster();
  pty.CloseSlave();
  // qWaitFor runs the event loop while it waits, so a report delivered through events can arrive;
  // after three seconds it gives up and the test stops.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.messages.empty(); }, 3000));
  // The port is closed before the report goes out, so a second one would already be queued.
  QCoreApplication::processEvents();
  EXPECT_FALSE(driver.Connected());
  EXPECT_TRUE(connectButton->isEnabled());
  EXPECT_FALSE(disconnectButton->isEnabled());
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, QStringLiteral("A porta serial foi desconectada."));
  EXPECT_EQ(boxes.messages[0].caption, QStringLiteral("Erro"));
}

}  // namespace
}  // namespace p05a
