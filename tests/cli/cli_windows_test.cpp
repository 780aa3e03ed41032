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
#include "simulator/pesoforja_frm.h"
#include "simulator/weight_entry.h"
#include "tests/cli/cli_process.h"

#include <QPlainTextEdit>
#include <QRadioButton>
#include <QPushButton>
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
  EXPECT_TRUE(lines[1].contains(QStringLiteral(",frame,\"IIIII\",\"Peso inst\u00e1vel\",true,"))) << lines[1].toStdString();
}

}  // namespace
