// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a against the real windows: Pesolente's TForm1 asks a p05a scale with its "ENQ" and shows
// the answer; Pesoforja's window sends to p05a read. Each window is built offscreen in the test
// process on one end of a socat null-modem, p05a runs as a real process on the other.
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "reader/reader_window.h"
#include "seriallink/port_map.h"
#include "serialui/connection_control.h"
#include "serialui/settings_panel.h"
#include "simulator/pesoforja_frm.h"
#include "simulator/weight_entry.h"
#include "tests/cli/cli_process.h"
#include "tests/support/message_recorder.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

using p05a::test::P05aProcess;
using p05a::test::SocatPair;
using p05a::test::WaitUntil;

namespace {

// Every port item of a window leads to the one device.
p05a::DeviceResolver Only(const QString& device) {
  return [device](int) { return device; };
}

TEST(WithPesolente, ItsEnqIsAnsweredAndTheWeightShown) {
  SocatPair line;
  ASSERT_TRUE(line.Ready());
  P05aProcess scale({"scale", "--port", line.B(), "--on-request", "--weight", "00123", "--verbose"});
  ASSERT_TRUE(scale.WaitForOpen()) << scale.Errors().toStdString();

  p05a::ReceptionState reception;
  p05a::TForm1 window(reception, Only(line.A()));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(window.cpDrv->Connected());

  ASSERT_TRUE(WaitUntil([&] { return window.RichEdit->toPlainText() == QStringLiteral("00123"); }))
      << window.RichEdit->toPlainText().toStdString();
  EXPECT_EQ(window.RichEdited->toPlainText(), QStringLiteral("Peso = 00123"));
  ASSERT_TRUE(scale.WaitForLines(1));
  EXPECT_TRUE(scale.Lines()[0].endsWith(" 00123 request")) << scale.Lines()[0].toStdString();
}

// A networked scale through the user's port map: pnCOM3 is tcp://, the window is unchanged.
TEST(WithPesolente, ReadsAListeningScaleThroughThePortMapAndReportsItsEndOnce) {
  P05aProcess scale({"scale", "--listen", "0", "--on-request", "--weight", "123"});
  const QRegularExpression notice(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_TRUE(WaitUntil([&] { return notice.match(scale.Errors()).hasMatch(); })) << scale.Errors().toStdString();
  const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(notice.match(scale.Errors()).captured(1));
  QTemporaryDir config;
  QDir(config.path()).mkpath("p05a");
  const QString map = config.filePath("p05a/ports.ini");
  QFile file(map);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(("[Ports]\nCOM3=" + address + "\n").toUtf8());
  file.close();

  p05a::test::MessageRecorder boxes;
  p05a::ReceptionState reception;
  p05a::TForm1 window(reception, [map](int n) { return p05a::ResolvePortDevice(n, map); });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.GroupBox1->ComboBox6->setCurrentIndex(3);
  EXPECT_EQ(window.GroupBox1->ComboBox6->toolTip(), address);
  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(window.cpDrv->Connected()) << window.cpDrv->FailureText().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return window.RichEdit->toPlainText() == QStringLiteral("00123"); }))
      << window.RichEdit->toPlainText().toStdString();

  scale.Interrupt();
  ASSERT_TRUE(scale.WaitForExit());
  ASSERT_TRUE(WaitUntil([&] { return !boxes.messages.empty(); }));
  // A second report would already be queued behind the first: let the loop run past it.
  bool reached = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(WaitUntil([&] { return reached; }));
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].text, QString::fromUtf16(p05a::kDeviceLostText));
  EXPECT_FALSE(window.cpDrv->Connected());
  EXPECT_TRUE(window.BitBtn1->isEnabled());
}

TEST(WithPesoforja, ItsFramesAreReadAndInterpreted) {
  SocatPair line;
  ASSERT_TRUE(line.Ready());
  P05aProcess read({"read", "--port", line.B(), "--count", "2", "--format", "csv", "--verbose"});
  ASSERT_TRUE(read.WaitForOpen()) << read.Errors().toStdString();

  QTemporaryDir folder;
  p05a::TPesoforja_Frm window(Only(line.A()), folder.filePath("Pesoforja.INI"));
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
  ASSERT_TRUE(window.BitBtn2->isEnabled()) << "Pesoforja did not connect";

  // "Peso estável" picked on the settings tab, then typed as a person would: three digits into
  // the right of the five positions, and Enter.
  const auto pickState = [&](int item) {
    window.PageControl1->setCurrentWidget(window.TabSheet3);
    QTest::mouseClick(window.RadioGroup2->Item(item), Qt::LeftButton);
    window.PageControl1->setCurrentWidget(window.TabSheet2);
    ASSERT_EQ(window.RadioGroup2->ItemIndex(), item);
  };
  pickState(0);
  window.MaskEdit1->setFocus(Qt::TabFocusReason);
  window.MaskEdit1->setCursorPosition(2);
  QTest::keyClicks(window.MaskEdit1, QStringLiteral("123"));
  QTest::keyClick(window.MaskEdit1, Qt::Key_Return);
  // Then the unstable state, sent with "&Enviar".
  pickState(1);
  QTest::mouseClick(window.BitBtn4, Qt::LeftButton);

  ASSERT_TRUE(read.WaitForExit());
  EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
  const QStringList lines = read.Lines();
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].contains(",frame,\"00123\",\"00123\",true,")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains(QStringLiteral(",frame,\"IIIII\",\"Peso inst\u00e1vel\",true,")))
      << lines[1].toStdString();
}

}  // namespace
