// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// Settings files that are not what the simulator wrote: binary bytes, ten megabytes of lines,
// a folder in the file's place, and a folder the program may read but not write. The window
// starts, closes and ends in each case, shows the write error where it cannot save, and
// never loses what the file held.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>

#include "desktop/application.h"
#include "serialui/settings_panel.h"
#include "simulator/form_storage.h"
#include "simulator/pesoforja_frm.h"
#include "tests/faults/fault_support.h"
#include "tests/support/message_recorder.h"

using namespace std::chrono_literals;

namespace p05a::test {
namespace {

// Selected items of ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox6.
using Choices = std::array<int, 5>;
constexpr Choices kDesign = {-1, 0, 3, 2, 1};

std::array<QComboBox*, 5> Boxes(const TPesoforja_Frm& window) {
  const SerialSettingsPanel& panel = *window.GroupBox1;
  return {panel.ComboBox1, panel.ComboBox2, panel.ComboBox3, panel.ComboBox4, panel.ComboBox6};
}

Choices Shown(const TPesoforja_Frm& window) {
  Choices shown{};
  const auto boxes = Boxes(window);
  for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = boxes[i]->currentIndex();
  return shown;
}

void Choose(TPesoforja_Frm& window, const Choices& choices) {
  const auto boxes = Boxes(window);
  for (std::size_t i = 0; i < choices.size(); ++i) boxes[i]->setCurrentIndex(choices[i]);
}

std::string ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

bool WriteAll(const QString& path, const std::string& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

std::string Section(const Choices& c) {
  return "[TPesoforja_Frm]\nFormVersion=0\nComboBox1_ItemIndex=" + std::to_string(c[0]) +
         "\nComboBox2_ItemIndex=" + std::to_string(c[1]) + "\nComboBox3_ItemIndex=" + std::to_string(c[2]) +
         "\nComboBox4_ItemIndex=" + std::to_string(c[3]) + "\nComboBox6_ItemIndex=" + std::to_string(c[4]) + "\n";
}

QString WriteErrorText() { return QStringLiteral("Unable to write to Pesoforja.INI."); }

class OddSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }

  std::unique_ptr<TPesoforja_Frm> Start() {
    auto window = std::make_unique<TPesoforja_Frm>([](int) { return QStringLiteral("/nonexistent/p05a-tty"); }, file);
    window->show();
    return window;
  }
  // The close query, then the destroy: the two moments a run saves.
  static void Finish(std::unique_ptr<TPesoforja_Frm>& window) {
    window->close();
    EXPECT_FALSE(window->isVisible()) << "nothing about the file may keep the window open";
    window.reset();
  }
  QStringList FolderEntries() const {
    return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  MessageRecorder boxes;
  QTemporaryDir folder;
  QString file = folder.filePath(QStringLiteral("Pesoforja.INI"));
};

TEST_F(OddSettingsFile, BinaryBytesAreKeptAndTheChoicesAddedAfterThem) {
  std::string binary;
  for (int round = 0; round < 64; ++round)
    for (int byte = 0; byte < 256; ++byte) binary.push_back(static_cast<char>((byte * 7 + round) & 0xFF));
  ASSERT_TRUE(WriteAll(file, binary));

  auto window = Start();
  EXPECT_EQ(Shown(*window), kDesign);
  Choose(*window, {4, 3, 1, 0, 5});
  Finish(window);
  EXPECT_TRUE(boxes.messages.empty());

  const std::string saved = ReadAll(file);
  ASSERT_GE(saved.size(), binary.size());
  EXPECT_EQ(saved.substr(0, binary.size()), binary) << "every byte the file held is still there, in place";
  auto next = Start();
  EXPECT_EQ(Shown(*next), (Choices{4, 3, 1, 0, 5}));
}

TEST_F(OddSettingsFile, TenMegabytesOfLinesAreReadAndKeptWhole) {
  // Other programs' sections fill ten megabytes; ours comes last, where finding it costs most.
  std::string filler;
  filler.reserve(10u << 20);
  for (int section = 0; filler.size() < (10u << 20); ++section) {
    filler += "[Outro" + std::to_string(section) + "]\n";
    for (int key = 0; key < 20; ++key) filler += "Chave" + std::to_string(key) + "=" + std::string(40, 'x') + "\n";
  }
  const Choices stored{3, 2, 0, 0, 7};
  ASSERT_TRUE(WriteAll(file, filler + Section(stored)));

  auto window = Start();
  EXPECT_EQ(Shown(*window), stored);
  window->GroupBox1->ComboBox2->setCurrentIndex(4);
  Finish(window);
  EXPECT_TRUE(boxes.messages.empty());
  EXPECT_EQ(ReadAll(file), filler + Section({3, 4, 0, 0, 7})) << "only the changed value differs";
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Pesoforja.INI")}) << "no temporary file left";
}

TEST_F(OddSettingsFile, AFolderInItsPlaceStartsWithTheDesignAndFailsEachSave) {
  ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Pesoforja.INI/inside")));
  ASSERT_TRUE(WriteAll(file + QStringLiteral("/inside/keep.txt"), "kept"));

  auto window = Start();
  EXPECT_EQ(Shown(*window), kDesign);
  EXPECT_TRUE(boxes.messages.empty()) << "a restore never reports";
  Choose(*window, {1, 1, 1, 1, 1});
  Finish(window);

  // The box at the close query and again at the destroy, as for any file that cannot be written.
  ASSERT_EQ(boxes.messages.size(), 2u);
  for (const Message& box : boxes.messages) {
    EXPECT_EQ(box.text, WriteErrorText());
    EXPECT_EQ(box.caption, ProgramTitle(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(box.icon, MessageIcon::Error);
  }
  EXPECT_TRUE(QFileInfo(file).isDir()) << "the folder is neither replaced nor removed";
  EXPECT_EQ(ReadAll(file + QStringLiteral("/inside/keep.txt")), "kept");
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Pesoforja.INI")}) << "no temporary file left";
}

TEST(ReadOnlySettingsFolder, RestoresTheChoicesAndReportsEachFailedSaveKeepingTheFile) {
  // Root writes into any folder whatever its mode; the run then happens in a process that has
  // given up root before its window starts. Others are stopped by the mode alone.
  const bool root = ::geteuid() == 0;
  // Under /tmp, whatever TMPDIR says: the unprivileged user must be able to reach it.
  QTemporaryDir folder(QStringLiteral("/tmp/p05a-faults-XXXXXX"));
  ASSERT_TRUE(folder.isValid());
  const QString file = folder.filePath(QStringLiteral("Pesoforja.INI"));
  const std::string content = "; guardado antes\n" + Section({2, 3, 1, 0, 4}) + "[Outra]\nChave=1\n";
  ASSERT_TRUE(WriteAll(file, content));
  ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0555), 0);

  QStringList arguments{QStringLiteral("simulator"), QStringLiteral("settings"), file};
  if (root) arguments << QStringLiteral("--as-nobody");
  Helper run(arguments);
  const std::string restored = run.WaitForLine("c", 20s);
  const int exitCode = run.Finish(20s);
  ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
  if (restored == "cannot-drop") GTEST_SKIP() << "this process may not change its user to nobody";
  EXPECT_EQ(restored, "choices 2 3 1 0 4");
  EXPECT_EQ(exitCode, 0) << "the program ends as usual";

  const std::string box = HelperMessage(ProgramTitle(QStringLiteral(P05A_FAULT_HELPER)), "error", WriteErrorText());
  EXPECT_EQ(run.Messages(), (std::vector<std::string>{box, box}));
  EXPECT_EQ(ReadAll(file), content);
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("Pesoforja.INI")});
}

}  // namespace
}  // namespace p05a::test
