// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// A save killed with SIGKILL at a random moment never leaves a truncated or empty file: each
// key's write replaces the file whole, so the file always holds a complete set of keys.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "tests/simulator/simulator_fixture.h"

namespace p05a {
namespace {

TEST(KillDuringSave, TheFileIsAlwaysWhole) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Pesoforja.INI"));
  // Each value is the index of one of the two alternating sets (0 or 1).
  const QRegularExpression whole(QRegularExpression::anchoredPattern(
      QStringLiteral("\\[TPesoforja_Frm\\]\nFormVersion=0\n"
                     "ComboBox1_ItemIndex=[01]\nComboBox2_ItemIndex=[01]\nComboBox3_ItemIndex=[01]\n"
                     "ComboBox4_ItemIndex=[01]\nComboBox6_ItemIndex=[01]\n")));
  int killedMidway = 0;
  for (int run = 0; run < 200; ++run) {
    QProcess saver;
    saver.start(QStringLiteral(P05A_SAVE_LOOP), {path});
    ASSERT_TRUE(saver.waitForReadyRead(10000)) << "run " << run;
    QThread::usleep(QRandomGenerator::global()->bounded(20000));
    saver.kill();
    ASSERT_TRUE(saver.waitForFinished(10000));
    const std::string content = test::ReadBytes(path);
    ASSERT_TRUE(whole.match(QString::fromStdString(content)).hasMatch()) << "run " << run << ":\n" << content;
    if (content.find("_ItemIndex=0") != std::string::npos && content.find("_ItemIndex=1") != std::string::npos)
      ++killedMidway;
  }
  // Some kills must land between a save's first and last key, or the test proved nothing.
  EXPECT_GT(killedMidway, 0);
}

}  // namespace
}  // namespace p05a
