// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// A networked scale reached from a window with no change to the window: the user's port map
// names a tcp:// address for COM3, Pesolente connects through its pnCOM3 item to a server of the
// test, shows the weight the server sends, and shows the lost-line box once when it closes. The
// same through an rfc2217:// address, where a setting the server refuses is the connect error box.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reader/reader_window.h"
#include "seriallink/port_map.h"
#include "serialui/connection_control.h"
#include "serialui/settings_panel.h"
#include "tests/seriallink/network_line_pairs.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/message_recorder.h"

namespace p05a::test {
namespace {

constexpr int kWaitMs = 10000;
// Where the port map lives: the user's configuration folder.
#ifdef Q_OS_WIN
constexpr char kConfigHome[] = "APPDATA";
#else
constexpr char kConfigHome[] = "XDG_CONFIG_HOME";
#endif

QStringList Lines(const QPlainTextEdit* box) {
  QStringList lines;
  if (box->document()->isEmpty()) return lines;
  for (QTextBlock block = box->document()->firstBlock(); block.isValid(); block = block.next()) lines << block.text();
  return lines;
}

class ReaderOnANetworkLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scale.listen(QHostAddress::LocalHost, 0));
    MapCom3(QStringLiteral("tcp://127.0.0.1:%1").arg(scale.serverPort()));
  }

  // The user's port map names address for COM3; the window is made after it.
  void MapCom3(const QString& name) {
    address = name;
    ASSERT_TRUE(config.isValid());
    previousConfigHome = qgetenv(kConfigHome);
    qputenv(kConfigHome, QDir::toNativeSeparators(config.path()).toLocal8Bit());
    ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("p05a")));
    QFile map(PortMapPath());
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.write(QStringLiteral("[Ports]\nCOM3=%1\n").arg(address).toUtf8());
    map.close();
    // The programs' own resolver: it reads the map in the configuration folder.
    window = std::make_unique<TForm1>(reception, UserPortMapResolver());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void TearDown() override {
    window.reset();
    if (config.isValid()) qputenv(kConfigHome, previousConfigHome);
  }

  MessageRecorder messages;
  QTemporaryDir config;
  QByteArray previousConfigHome;
  QTcpServer scale;
  QString address;
  ReceptionState reception;
  std::unique_ptr<TForm1> window;
};

TEST_F(ReaderOnANetworkLine, ShowsTheServersWeightAndItsCloseOnce) {
  QComboBox* port = window->GroupBox1->ComboBox6;
  port->setCurrentIndex(3);
  ASSERT_EQ(port->currentText(), QStringLiteral("pnCOM3"));
  EXPECT_EQ(port->toolTip(), address);

  QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(window->cpDrv->Connected()) << window->cpDrv->FailureText().toStdString();
  EXPECT_EQ(window->cpDrv->DeviceName(), address);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scale.hasPendingConnections(); }, kWaitMs));
  std::unique_ptr<QTcpSocket> peer(scale.nextPendingConnection());
  QByteArray request;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (request += peer->readAll()).size() >= 3; }, kWaitMs));
  EXPECT_EQ(request, QByteArray("ENQ"));
  // clang-format off

  peer->write(QByteArray("\x02" "00123" "\x03", 7));
  // clang-format on
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Lines(window->RichEdit) == QStringList{QStringLiteral("00123")}; }, kWaitMs));
  EXPECT_EQ(Lines(window->RichEdited), QStringList{QStringLiteral("Peso = 00123")});
  EXPECT_TRUE(messages.messages.empty());

  peer->disconnectFromHost();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.messages.empty(); }, kWaitMs));
  // The port was closed before the report went out, so a second one would already be queued.
  bool reached = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reached; }, kWaitMs));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, QString::fromUtf16(kDeviceLostText));
  EXPECT_EQ(messages.messages[0].caption, QStringLiteral("Erro"));
  EXPECT_EQ(messages.messages[0].icon, MessageIcon::Error);
  EXPECT_FALSE(window->cpDrv->Connected());
  EXPECT_TRUE(window->BitBtn1->isEnabled());
  EXPECT_FALSE(window->BitBtn2->isEnabled());
  // What was shown stays.
  EXPECT_EQ(Lines(window->RichEdit), QStringList{QStringLiteral("00123")});
}

class ReaderOnAnRfc2217Line : public ReaderOnANetworkLine {
 protected:
  void SetUp() override {}
};

TEST_F(ReaderOnAnRfc2217Line, SetsTheServersLineAndShowsItsWeight) {
  const std::unique_ptr<LinePair> server = kRfc2217Line.make();
  MapCom3(server->DeviceName());
  window->GroupBox1->ComboBox6->setCurrentIndex(3);
  EXPECT_EQ(window->GroupBox1->ComboBox6->toolTip(), address);
  QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(window->cpDrv->Connected()) << window->cpDrv->FailureText().toStdString();
  std::string request;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (request += server->TakeArrived()).size() >= 3; }, kWaitMs));
  EXPECT_EQ(request, "ENQ");
  EXPECT_EQ(server->BaudInForce(), 4800u);
  server->Write(Framed("00123"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Lines(window->RichEdit) == QStringList{QStringLiteral("00123")}; }, kWaitMs));
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(ReaderOnAnRfc2217Line, ASettingTheServerRefusesIsTheConnectErrorBox) {
  const std::unique_ptr<LinePair> server =
      MakeRefusingRfc2217Line({9600, 1, DataBitsValue::db8BITS, ParityValue::ptEVEN, StopBitsValue::sb2BITS});
  MapCom3(server->DeviceName());
  window->GroupBox1->ComboBox6->setCurrentIndex(3);
  QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
  EXPECT_FALSE(window->cpDrv->Connected());
  EXPECT_EQ(window->cpDrv->LastFailure(), PortFailure::Setting);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, QString::fromUtf16(kConnectErrorText));
  EXPECT_EQ(messages.messages[0].caption, QStringLiteral("Erro"));
  EXPECT_TRUE(window->BitBtn1->isEnabled());
}

}  // namespace
}  // namespace p05a::test
