// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// Both windows as built for Windows, on COM ports under Wine: their names for the ports, their
// settings file in %APPDATA%, and their bytes on the line.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "desktop/application.h"
#include "files/profile_file.h"
#include "protocol/reception.h"
#include "reader/reader_window.h"
#include "seriallink/port_map.h"
#include "serialui/connection_control.h"
#include "serialui/settings_panel.h"
#include "simulator/pesoforja_frm.h"
#include "simulator/weight_entry.h"
#include "tests/simulator/simulator_fixture.h"
#include "tests/support/message_recorder.h"
#include "tests/support/watched_driver.h"
#include "tests/windows/com_pair.h"

namespace p05a {
namespace {

using namespace std::chrono_literals;
using test::ComPair;

// Runs the settings and port-name functions against temporary system folders, then drives both
// windows by mouse and keyboard over a pair of COM ports. SystemFolders redirects the environment,
// so it has to exist before a path is asked for. In the port tests the window opens COM1 while the
// test reads and writes bytes at the far end, and error boxes are looked for in the message
// recorder. This path supplies the executable name from which the settings file gets its own.
const QString kSettingsProgram = QStringLiteral("C:\\Program Files\\P05a tools\\Pesoforja.exe");

// Puts the field between the bytes 0x02 and 0x03, so "00123" becomes 7 bytes. The pieces are
// joined at run time because in a single literal the digits after \x02 would be read as part of
// the escape.
std::string Frame(const char* field) {
  std::string frame(1, '\x02');
  frame += field;
  frame += '\x03';
  return frame;
}

// %APPDATA% and %WINDIR% point into a fresh folder for the life of the object.
class SystemFolders {
 public:
  // The old values are saved before the body overwrites them, for the destructor to put back.
  SystemFolders() : appData_(qgetenv("APPDATA")), windows_(qgetenv("WINDIR")) {
    qputenv("APPDATA", QDir::toNativeSeparators(AppData()).toLocal8Bit());
    qputenv("WINDIR", QDir::toNativeSeparators(Windows()).toLocal8Bit());
    // Only the Windows folder is made. The roaming folder does not exist at first, so a test that
    // puts a file there has to create it.
    QDir().mkpath(Windows());
  }
  ~SystemFolders() {
    qputenv("APPDATA", appData_);
    qputenv("WINDIR", windows_);
  }
  SystemFolders(const SystemFolders&) = delete;
  SystemFolders& operator=(const SystemFolders&) = delete;

  QString AppData() const { return root_.filePath(QStringLiteral("Users/user/AppData/Roaming")); }
  QString Windows() const { return root_.filePath(QStringLiteral("windows")); }
  QString AppDataFile() const { return AppData() + QStringLiteral("/Pesoforja.INI"); }
  QString WindowsFile() const { return Windows() + QStringLiteral("/Pesoforja.INI"); }

 private:
  // Declared first so that the folder exists when the constructor asks for paths in it, and is
  // removed only after the destructor has restored the environment.
  QTemporaryDir root_;
  QByteArray appData_;
  QByteArray windows_;
};

TEST(WindowsSettingsFile, LivesInAppDataAndTakesAnOlderInstallationsFileOnce) {
  struct Case {
    const char* name;
    const char* windowsFile;  // nullptr: none
    const char* appDataFile;  // nullptr: none
    const char* expected;     // what %APPDATA% holds afterwards; nullptr: still none
  };
  // The numbers tell the files apart: in the last row 5 must survive, since a file already in
  // %APPDATA% wins over the 3 in %WINDIR%.
  const Case cases[] = {
      {"a fresh account", nullptr, nullptr, nullptr},
      {"moving from an older installation", "[TPesoforja_Frm]\r\nComboBox1_ItemIndex=3\r\n", nullptr,
       "[TPesoforja_Frm]\r\nComboBox1_ItemIndex=3\r\n"},
      {"own file already there", "[TPesoforja_Frm]\r\nComboBox1_ItemIndex=3\r\n",
       "[TPesoforja_Frm]\r\nComboBox1_ItemIndex=5\r\n", "[TPesoforja_Frm]\r\nComboBox1_ItemIndex=5\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so no file is left over from the row before.
    SystemFolders folders;
    if (c.windowsFile) test::WriteBytes(folders.WindowsFile(), c.windowsFile);
    if (c.appDataFile) {
      QDir().mkpath(folders.AppData());
      test::WriteBytes(folders.AppDataFile(), c.appDataFile);
    }
    // The call itself brings the older file over, so both files must be in place before it. With
    // neither present it returns the path and creates nothing.
    const QString path = SettingsFilePath(kSettingsProgram);
    EXPECT_EQ(QDir::fromNativeSeparators(path), folders.AppDataFile());
    EXPECT_EQ(QFileInfo::exists(path), c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(test::ReadBytes(path), c.expected);
    }
    if (c.windowsFile) {
      // The older file is copied, not moved: it must still be there with the same bytes.
      EXPECT_EQ(test::ReadBytes(folders.WindowsFile()), c.windowsFile);
    }
  }
}

TEST(WindowsSettingsFile, TheWindowKeepsTheOldChoicesAndSavesOnlyInAppData) {
  SystemFolders folders;
  const std::string old = "[TPesoforja_Frm]\r\nFormVersion=0\r\nComboBox1_ItemIndex=3\r\n";
  test::WriteBytes(folders.WindowsFile(), old);
  // Asked for after the old file is written, because this call is what copies it to where the
  // window will read it.
  const QString path = SettingsFilePath(kSettingsProgram);
  {
    // The window lives only in this block, so it is closed and destroyed before the file is read
    // back.
    TPesoforja_Frm window(UserPortMapResolver(), path);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.GroupBox1->ComboBox1->currentIndex(), 3);
    window.GroupBox1->ComboBox1->setCurrentIndex(1);
    window.close();
  }
  EXPECT_NE(test::ReadBytes(path).find("ComboBox1_ItemIndex=1"), std::string::npos) << test::ReadBytes(path);
  EXPECT_EQ(test::ReadBytes(folders.WindowsFile()), old);
}

TEST(WindowsNames, ProgramTitleAndSettingsFileComeFromTheExecutableName) {
  struct Case {
    const char* path;
    const char* title;
    const char* settings;
  };
  // The title drops folder and extension, and a name all in capitals becomes "Pesolente", while
  // its settings file keeps the capitals. A lower-case name stays as it is. The last two rows have
  // a drive without a backslash and a network share.
  const Case cases[] = {
      {"C:\\Program Files\\P05a tools\\Pesoforja.exe", "Pesoforja", "Pesoforja.INI"},
      {"C:\\Ferramentas\\PESOLENTE.EXE", "Pesolente", "PESOLENTE.INI"},
      {"D:Pesoforja.exe", "Pesoforja", "Pesoforja.INI"},
      {"\\\\servidor\\pasta\\pesoforja.exe", "pesoforja", "pesoforja.INI"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramTitle(QString::fromUtf8(c.path)), QString::fromUtf8(c.title)) << c.path;
    EXPECT_EQ(SettingsFileName(QString::fromUtf8(c.path)), QString::fromUtf8(c.settings)) << c.path;
  }
}

// Without a map every item is the COM port of its number; a map in %APPDATA% names others.
TEST(WindowsNames, PortItemsAreTheComDevicesUnlessThePortMapNamesOthers) {
  SystemFolders folders;
  // The same resolver serves both windows although the map file is written only between them, so
  // it has to look at the map when it is called, not when it is made.
  const DeviceResolver resolver = UserPortMapResolver();
  EXPECT_EQ(PortMapPath(), QDir::fromNativeSeparators(folders.AppData()) + QStringLiteral("/p05a/ports.ini"));
  {
    TPesoforja_Frm window(resolver, folders.AppData() + QStringLiteral("/Pesoforja.INI"));
    QComboBox* ports = window.GroupBox1->ComboBox6;
    // The item's index is the port number, so the loop starts at 1 and leaves item 0 out.
    for (int n = 1; n <= kLastPort; ++n) {
      const QString name = QStringLiteral("\\\\.\\COM%1").arg(n);
      EXPECT_EQ(resolver(n), name);
      EXPECT_EQ(ports->itemData(n, Qt::ToolTipRole).toString(), name);
    }
    // The box's own tooltip follows the chosen item, apart from the tooltips of the items in the
    // list.
    ports->setCurrentIndex(3);
    EXPECT_EQ(ports->toolTip(), QStringLiteral("\\\\.\\COM3"));
  }
  ASSERT_TRUE(QDir().mkpath(folders.AppData() + QStringLiteral("/p05a")));
  test::WriteBytes(folders.AppData() + QStringLiteral("/p05a/ports.ini"),
                   "[Ports]\r\nCOM3=tcp://127.0.0.1:4001\r\nCOM4=\\\\.\\COM12\r\n");
  TPesoforja_Frm window(resolver, folders.AppData() + QStringLiteral("/Pesoforja.INI"));
  QComboBox* ports = window.GroupBox1->ComboBox6;
  // The map sends 3 to a network address and 4 to a COM port of another number; 5 is not in it and
  // keeps its own.
  EXPECT_EQ(ports->itemData(3, Qt::ToolTipRole).toString(), QStringLiteral("tcp://127.0.0.1:4001"));
  EXPECT_EQ(ports->itemData(4, Qt::ToolTipRole).toString(), QStringLiteral("\\\\.\\COM12"));
  EXPECT_EQ(ports->itemData(5, Qt::ToolTipRole).toString(), QStringLiteral("\\\\.\\COM5"));
  ports->setCurrentIndex(4);
  EXPECT_EQ(ports->toolTip(), QStringLiteral("\\\\.\\COM12"));
}

class WindowsOnComPorts : public ::testing::Test {
 protected:
  // A Pesolente window as the program makes it, connected on its default port.
  std::unique_ptr<TForm1> ConnectedReader() {
    auto window = std::make_unique<TForm1>(reception, UserPortMapResolver());
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
    // ASSERT macros need a function that returns void, so a failure here does not stop the test.
    // The callers therefore check the connection again with ASSERT_TRUE.
    EXPECT_TRUE(window->cpDrv->Connected()) << window->cpDrv->FailureText().toStdString();
    return window;
  }

  test::MessageRecorder messages;
  QTemporaryDir folder;
  // The default pair, COM1 and COM2: the window's default port is COM1.
  ComPair line;
  ReceptionState reception;
};

TEST_F(WindowsOnComPorts, PesoforjaSendsATypedWeightWithEnter) {
  TPesoforja_Frm window(UserPortMapResolver(), folder.filePath(QStringLiteral("Pesoforja.INI")));
  test::ShowActive(&window);
  test::Click(window.BitBtn1);
  ASSERT_TRUE(window.cpDrv->Connected()) << window.cpDrv->FailureText().toStdString();
  EXPECT_EQ(window.cpDrv->DeviceName(), QStringLiteral("\\\\.\\COM1"));
  // The window starts with "Peso acima", which sends SSSSS whatever is typed.
  window.PageControl1->setCurrentWidget(window.TabSheet3);
  test::Click(window.RadioGroup2->Item(0));
  window.PageControl1->setCurrentWidget(window.TabSheet2);
  window.MaskEdit1->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(window.MaskEdit1, QStringLiteral("00123"));
  QTest::keyClick(window.MaskEdit1, Qt::Key_Return);
  // Seven bytes are the five digits and the two frame bytes.
  EXPECT_EQ(line.Read(7, 3s), Frame("00123"));
  // Anything sent after that frame would stand before the mark, so an empty result proves that
  // Enter sent it once.
  EXPECT_EQ(line.ReadUpToMark(5s), "");
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(WindowsOnComPorts, PesolenteAsksWithEnqAndShowsWhatArrives) {
  const auto window = ConnectedReader();
  ASSERT_TRUE(window->cpDrv->Connected());
  // The request is the three letters E, N and Q, not the single control character of that name.
  EXPECT_EQ(line.Read(3, 3s), "ENQ");
  line.Write(Frame("00123"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->RichEdit->toPlainText() == QStringLiteral("00123"); }, 5000))
      << window->RichEdit->toPlainText().toStdString();
  EXPECT_EQ(window->RichEdited->toPlainText(), QStringLiteral("Peso = 00123"));
  // One field shows the five letters as received, the other their meaning, "Peso acima".
  line.Write(Frame("SSSSS"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->RichEdit->toPlainText() == QStringLiteral("SSSSS"); }, 5000));
  EXPECT_EQ(window->RichEdited->toPlainText(), QStringLiteral("Peso = Peso acima"));
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(WindowsOnComPorts, APeerThatGoesAwayIsReportedOnceAndTheButtonsShowDisconnected) {
  const auto window = ConnectedReader();
  ASSERT_TRUE(window->cpDrv->Connected());
  line.ClosePeer();
  // ClosePeer only leaves a file that tells the script to end socat, so the loss comes some time
  // later and has to be waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.messages.empty(); }, 5000));
  // The port is closed before the report goes out, so a second one would be queued behind it.
  test::HandleWhatIsQueued();
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, QString::fromUtf16(kDeviceLostText));
  EXPECT_EQ(messages.messages[0].caption, QStringLiteral("Erro"));
  EXPECT_FALSE(window->cpDrv->Connected());
  // The button that made the connection can be used again, and its counterpart is off.
  EXPECT_TRUE(window->BitBtn1->isEnabled());
  EXPECT_FALSE(window->BitBtn2->isEnabled());
}

}  // namespace
}  // namespace p05a
