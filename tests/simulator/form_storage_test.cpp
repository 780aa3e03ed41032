// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// Keeping the serial choices between runs: golden settings files after a save, restores from
// hand-edited files, an unwritable file, and two windows sharing one file.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <array>
#include <csignal>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/resource.h>

#include "desktop/application.h"
#include "seriallink/comm_port_driver.h"
#include "serialui/settings_panel.h"
#include "simulator/form_storage.h"
#include "tests/simulator/simulator_fixture.h"
#include "tests/support/message_recorder.h"
#include "tests/support/pty_pair.h"

namespace p05a::test {
namespace {

// Selected items of ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox6.
using Choices = std::array<int, 5>;
// The first entry is -1 although the baud box reads 4800: that text stands in the box with no list
// item selected. The other four are real list indexes. Expected values below are this set with
// only the changed boxes differing.
constexpr Choices kDesign = {-1, 0, 3, 2, 1};

// Reads the boxes in the same order in which Choose sets them, so the result compares directly
// with kDesign or with a set handed to Choose. A box added to one must be added to the other at
// the same place.
Choices Shown(const TPesoforja_Frm& window) {
  const SerialSettingsPanel& panel = *window.GroupBox1;
  return {panel.ComboBox1->currentIndex(), panel.ComboBox2->currentIndex(), panel.ComboBox3->currentIndex(),
          panel.ComboBox4->currentIndex(), panel.ComboBox6->currentIndex()};
}

// Works by index, so -1 clears a selection and the port item without a text can be chosen too.
// setCurrentIndex emits currentIndexChanged only when the index really changes, and never the
// activated signal of a user's pick.
void Choose(TPesoforja_Frm& window, const Choices& choices) {
  SerialSettingsPanel& panel = *window.GroupBox1;
  QComboBox* boxes[] = {panel.ComboBox1, panel.ComboBox2, panel.ComboBox3, panel.ComboBox4, panel.ComboBox6};
  for (std::size_t i = 0; i < choices.size(); ++i) boxes[i]->setCurrentIndex(choices[i]);
}

// Each test gets a fresh temporary folder and begins without a settings file. A pair of Start and
// Finish stands for one run of the program; several pairs in one test share the file, which is how
// choices travel from run to run.
class SettingsStorage : public ::testing::Test {
 protected:
  // One run of the program: the window is shown (restore) and handed to the test.
  std::unique_ptr<TPesoforja_Frm> Start(std::map<int, QString> devices = {}) {
    // The path is handed over here, so a test that wants another file must change the member
    // before it calls Start. The map goes from port number to device path.
    auto window = MakeWindow(file, std::move(devices));
    // Showing is what arms the storage: a window that was never shown does not save when it is
    // destroyed.
    window->show();
    return window;
  }
  // The end of a run: the close query, then the destroy.
  static void Finish(std::unique_ptr<TPesoforja_Frm>& window) {
    // The close does the saving. The reset then writes only if that save did not complete, and
    // leaves the caller's pointer null, ready for the next Start.
    window->close();
    window.reset();
  }
  // The content is compared as text and not parsed, so a golden file also fixes the order of the
  // keys, the line ends and any foreign lines.
  std::string Saved() const { return ReadBytes(file); }
  std::string Fixture(const char* name) const { return ReadBytes(FixturePath(QLatin1String(name))); }

  // Must stay declared before the path below: members are initialised in order of declaration, and
  // the path's initialiser asks this folder for its name.
  QTemporaryDir folder;
  QString file = folder.filePath(QStringLiteral("Pesoforja.INI"));
};

// Calls close and reset separately instead of Finish, because the test has to look at the storage,
// and overwrite the file, between the two.
TEST_F(SettingsStorage, FirstRunWithNothingChangedWritesTheDesignChoices) {
  ASSERT_FALSE(QFile::exists(file));
  auto window = Start();
  // A missing file still counts as a completed restore; it simply changes no box.
  EXPECT_TRUE(window->FormStorage1->Restored());
  EXPECT_EQ(Shown(*window), kDesign);
  EXPECT_EQ(window->GroupBox1->ComboBox1->currentText(), QStringLiteral("4800"));
  EXPECT_FALSE(QFile::exists(file)) << "reading never creates the file";

  window->close();
  EXPECT_EQ(Saved(), Fixture("first_run.INI"));
  EXPECT_TRUE(window->FormStorage1->Saved());
  // A completed save makes the destroy write nothing.
  WriteBytes(file, "untouched");
  // Had the destroy saved once more, the marker text would have been replaced by the five keys.
  window.reset();
  EXPECT_EQ(Saved(), "untouched");
}

// Without a close query the destroy is the only chance to save. Baud and parity are moved away
// from the design choices, so the second window can show {4, 2, 3, 2, 1} only by reading the file.
TEST_F(SettingsStorage, DestroyWithoutCloseStillSaves) {
  auto window = Start();
  Choose(*window, {4, 2, 3, 2, 1});
  window.reset();
  auto next = Start();
  EXPECT_EQ(Shown(*next), (Choices{4, 2, 3, 2, 1}));
}

// Uses MakeWindow directly, since Start would show the window.
TEST_F(SettingsStorage, WindowNeverShownWritesNothing) {
  auto window = MakeWindow(file);
  window.reset();
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(SettingsStorage, ChoicesComeBackAtTheNextStart) {
  auto window = Start();
  const Choices picked = {4, 4, 0, 0, 17};  // the blank 18th port item included
  Choose(*window, picked);
  Finish(window);
  // Index 17 is the 18th item. Its text is empty, so only a saved index can bring it back, not a
  // saved name.
  EXPECT_NE(Saved().find("ComboBox6_ItemIndex=17\n"), std::string::npos);

  auto next = Start();
  EXPECT_EQ(Shown(*next), picked);
  EXPECT_EQ(next->GroupBox1->ComboBox1->currentText(), QStringLiteral("19200"));
  EXPECT_EQ(next->GroupBox1->ComboBox6->currentText(), QString());
}

TEST_F(SettingsStorage, HandEditedLinesSurviveEverySave) {
  WriteBytes(file, Fixture("hand_edited.INI"));
  auto window = Start();
  // Changes only the first two boxes from the design set; the golden file then shows which lines a
  // save rewrites and which it leaves alone.
  Choose(*window, {3, 3, 3, 2, 1});
  Finish(window);
  EXPECT_EQ(Saved(), Fixture("hand_edited_saved.INI"));
  // Saving the same choices again changes no byte.
  window = Start();
  // The boxes were restored from the file just written, so this save has the same values to write;
  // equal bytes show that repeated saves add or reorder nothing.
  Finish(window);
  EXPECT_EQ(Saved(), Fixture("hand_edited_saved.INI"));
}

// The bad version blocks only the restore. The save at the end of that run still writes the keys
// and a usable version, so the run after it reads them again.
TEST_F(SettingsStorage, NegativeVersionIsIgnoredOnceThenRewritten) {
  WriteBytes(file, Fixture("version_minus_one.INI"));
  auto window = Start();
  EXPECT_EQ(Shown(*window), kDesign);
  // One change is enough to tell a restored file from the design set: the next start must show 0
  // here, not 2.
  window->GroupBox1->ComboBox4->setCurrentIndex(0);
  Finish(window);
  EXPECT_EQ(Saved(), Fixture("version_minus_one_saved.INI"));

  auto next = Start();
  EXPECT_EQ(Shown(*next), (Choices{-1, 0, 3, 0, 1}));
}

TEST_F(SettingsStorage, NoBaudItemSelectedSavesMinusOneAndRestartsAt4800) {
  auto window = Start();
  // A typed rate that matches no list item leaves the index at -1. Only the index is kept, so
  // 38400 is lost and the next run falls back to the text 4800.
  window->GroupBox1->ComboBox1->setEditText(QStringLiteral("38400"));
  ASSERT_EQ(window->GroupBox1->ComboBox1->currentIndex(), -1);
  Finish(window);
  EXPECT_NE(Saved().find("ComboBox1_ItemIndex=-1\n"), std::string::npos);

  auto next = Start();
  EXPECT_EQ(next->GroupBox1->ComboBox1->currentIndex(), -1);
  EXPECT_EQ(next->GroupBox1->ComboBox1->currentText(), QStringLiteral("4800"));
}

TEST_F(SettingsStorage, RestoredChoicesReachThePortBeforeAnythingIsClicked) {
  auto window = Start();
  // Looked up by text, so the test does not depend on where the item stands in the list.
  window->GroupBox1->ComboBox1->setCurrentIndex(window->GroupBox1->ComboBox1->findText(QStringLiteral("9600")));
  window->GroupBox1->ComboBox2->setCurrentIndex(window->GroupBox1->ComboBox2->findText(QStringLiteral("ptNONE")));
  Finish(window);

  PtyPair com1;
  // The first run had no devices; only this one needs a port to open. Key 1 matches the design
  // port choice, which the first run saved unchanged.
  auto next = Start({{1, QString::fromStdString(com1.SlavePath())}});
  EXPECT_EQ(next->GroupBox1->ComboBox1->currentText(), QStringLiteral("9600"));
  EXPECT_EQ(next->GroupBox1->ComboBox2->currentText(), QStringLiteral("ptNONE"));
  Click(next->BitBtn1);
  ASSERT_TRUE(next->cpDrv->Connected());
  EXPECT_EQ(next->cpDrv->Settings().baudRate, 9600);
  EXPECT_EQ(next->cpDrv->Settings().parity, ParityValue::ptNONE);
  // Asks the terminal itself, where the two checks above only see what the driver was told.
  EXPECT_EQ(com1.SlaveBaud(), 9600u);
}

// The content is the whole file before the start; the expected boxes are in the order of Choices.
struct RestoreCase {
  const char* name;
  std::string content;
  Choices shown;
};

// GoogleTest finds this by argument type and prints the short name on a failure, not the raw bytes
// of the structure.
void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.name; }

// Puts the lines under a valid section with version 0, so that a case can fail only through the
// lines it is about. Cases on the section or version itself spell out the whole file.
std::string Section(const std::string& lines) { return "[TPesoforja_Frm]\nFormVersion=0\n" + lines; }

// Eight rounds of 256 give 2048 bytes. Every round holds each byte value once, zero bytes, line
// ends, brackets and equal signs included, but in another order: round 1 starts 1, 0, 3, 2.
std::string BinaryContent() {
  std::string bytes;
  for (int round = 0; round < 8; ++round)
    for (int byte = 0; byte < 256; ++byte) bytes.push_back(static_cast<char>(byte ^ round));
  return bytes;
}

// Text that is no number reads as 0, so abc moves ComboBox4 from 2 to 0, and 4294967296, which is
// 2 to the power of 32, moves ComboBox6 from 1 to 0. Both $3 and 0x2 are read as hexadecimal.
// Index 18 lies past the port list, which ends at 17, so that box stays at 1, while -1 is a valid
// value that clears the selection.
const RestoreCase kRestoreCases[] = {
    {"BlanksAroundValue", Section("ComboBox3_ItemIndex=   1 \t \n"), {-1, 0, 1, 2, 1}},
    {"Letters", Section("ComboBox4_ItemIndex=abc\n"), {-1, 0, 3, 0, 1}},
    {"EmptyValue", Section("ComboBox2_ItemIndex=\n"), {-1, 0, 3, 2, 1}},
    {"DollarHex", Section("ComboBox2_ItemIndex=$3\n"), {-1, 3, 3, 2, 1}},
    {"ZeroXHex", Section("ComboBox6_ItemIndex=0x2\n"), {-1, 0, 3, 2, 2}},
    {"TooLargeReadsAsZero", Section("ComboBox6_ItemIndex=4294967296\n"), {-1, 0, 3, 2, 0}},
    {"IndexPastTheListKeepsTheChoice", Section("ComboBox6_ItemIndex=18\nComboBox2_ItemIndex=-7\n"), {-1, 0, 3, 2, 1}},
    {"MinusOneClearsTheSelection", Section("ComboBox3_ItemIndex=-1\n"), {-1, 0, -1, 2, 1}},
    {"BaudItem", Section("ComboBox1_ItemIndex=3\n"), {3, 0, 3, 2, 1}},
    {"NamesInAnyLetterCase", "[tpesoforja_frm]\ncombobox2_itemindex=3\n", {-1, 3, 3, 2, 1}},
    {"VersionNotANumberCountsAsZero", "[TPesoforja_Frm]\nFormVersion=x\nComboBox2_ItemIndex=2\n", {-1, 2, 3, 2, 1}},
    {"NegativeVersionAppliesNothing", "[TPesoforja_Frm]\nFormVersion=-1\nComboBox2_ItemIndex=2\n", {-1, 0, 3, 2, 1}},
    {"MissingSection", "[Outra]\nComboBox2_ItemIndex=2\n", {-1, 0, 3, 2, 1}},
    {"EmptyFile", "", {-1, 0, 3, 2, 1}},
    {"BinaryFile", BinaryContent(), {-1, 0, 3, 2, 1}},
};

class RestoreFrom : public SettingsStorage, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreFrom, EditedFile) {
  MessageRecorder boxes;
  // Must come before Start, because the restore happens when the window is shown.
  WriteBytes(file, GetParam().content);
  auto window = Start();
  EXPECT_EQ(Shown(*window), GetParam().shown);
  // Holds for every case, even when the section is missing or the version is refused.
  EXPECT_TRUE(window->FormStorage1->Restored());
  EXPECT_TRUE(boxes.messages.empty()) << "a restore never reports";
  // The window is still open here, so no save has run yet that could hide a write made by the
  // restore.
  EXPECT_EQ(Saved(), GetParam().content) << "a restore never writes";
}

// The names become part of the test names, as in Values/RestoreFrom.EditedFile/DollarHex, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, RestoreFrom, ::testing::ValuesIn(kRestoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed save shows the box at close and again at destroy. Both ways of failing hold for
// root, whom file permissions do not stop.
class FileSizeLimit {
 public:
  // The limit and the signal handling belong to the whole process, not to one file, so an instance
  // should live no longer than the saves it is meant to break. The signal is ignored before the
  // limit drops; its default action would end the test program.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // an EFBIG error instead of the signal
    rlimit limit = previous_;
    // Only the soft limit is lowered. The hard one stays, so the destructor may raise the soft one
    // again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  // A copy would put the old limit back when it dies, while the first instance is still meant to
  // hold it down.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

void ExpectTwoWriteErrorBoxes(const MessageRecorder& boxes) {
  ASSERT_EQ(boxes.messages.size(), 2u);
  for (const Message& box : boxes.messages) {
    // Only the bare file name appears, even when the path has a folder in front of it.
    EXPECT_EQ(box.text, QStringLiteral("Unable to write to Pesoforja.INI."));
    EXPECT_EQ(box.caption, ProgramTitle(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(box.icon, MessageIcon::Error);
  }
}

TEST_F(SettingsStorage, FolderThatIsAFileCannotBeWritten) {
  // The file's folder is a regular file: no process, root included, can create it.
  WriteBytes(folder.filePath(QStringLiteral("config")), "a file, not a folder");
  // Set before Start, which passes the path on to the window.
  file = folder.filePath(QStringLiteral("config/Pesoforja.INI"));
  MessageRecorder boxes;
  auto window = Start();
  window->close();
  EXPECT_FALSE(window->isVisible()) << "a failed save never stops the window from closing";
  // Counted before the destroy, so this box comes from the close alone; the second one follows the
  // reset below.
  EXPECT_EQ(boxes.messages.size(), 1u);
  EXPECT_FALSE(window->FormStorage1->Saved());
  window.reset();
  ExpectTwoWriteErrorBoxes(boxes);
}

TEST_F(SettingsStorage, FullDiskLeavesTheLastSavedFileWhole) {
  WriteBytes(file, Fixture("hand_edited_saved.INI"));
  // Hidden entries are listed as well, so a leftover temporary file with a dot name would show up
  // in the later comparison.
  const QStringList before = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
  MessageRecorder boxes;
  {
    // Files may not grow at all: every write fails as on a full disk.
    FileSizeLimit full(0);
    auto window = Start();
    Choose(*window, {0, 1, 0, 0, 2});
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Destroyed inside the block, because the second attempt to save must meet the limit too.
    // Outside it that attempt could succeed and replace the old file.
    window.reset();
  }
  ExpectTwoWriteErrorBoxes(boxes);
  EXPECT_EQ(Saved(), Fixture("hand_edited_saved.INI"));
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), before) << "no temporary file left";

  // A plain run after the limit is gone gets the old choices back, and none of {0, 1, 0, 0, 2}.
  auto next = Start();
  EXPECT_EQ(Shown(*next), (Choices{3, 3, 3, 2, 1}));
}

struct ClosingOrder {
  const char* name;
  bool firstClosesLast;
};

void PrintTo(const ClosingOrder& c, std::ostream* out) { *out << c.name; }

class TwoWindows : public SettingsStorage, public ::testing::WithParamInterface<ClosingOrder> {};

TEST_P(TwoWindows, TheOneThatClosesLastDecides) {
  // Both windows are started before either one saves, so neither has seen the other's choice.
  auto first = Start();
  auto second = Start();
  // The picks 2 and 1 differ from each other and from the design choice 0, so the value restored
  // at the end names the window that wrote it.
  first->GroupBox1->ComboBox2->setCurrentIndex(2);
  second->GroupBox1->ComboBox2->setCurrentIndex(1);
  if (GetParam().firstClosesLast) {
    Finish(second);
    Finish(first);
  } else {
    Finish(first);
    Finish(second);
  }
  auto next = Start();
  EXPECT_EQ(next->GroupBox1->ComboBox2->currentIndex(), GetParam().firstClosesLast ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Order, TwoWindows,
                         ::testing::Values(ClosingOrder{"FirstClosesLast", true},
                                           ClosingOrder{"SecondClosesLast", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace p05a::test
