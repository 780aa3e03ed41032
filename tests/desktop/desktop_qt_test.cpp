// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The Qt half of desktop/: program title, default error box, profile files on disk, text bytes,
// the radio group.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <stdexcept>

#include "desktop/application.h"
#include "desktop/qt_integer.h"
#include "desktop/radio_group.h"
#include "desktop/win1252.h"
#include "files/profile_file.h"
#include "tests/support/message_recorder.h"

namespace p05a {
namespace {

// The folder goes, the name is cut at its first dot and the letters after the first become small:
// PESOLENTE gives Pesolente, and pesoforja.bin.old gives pesoforja.
TEST(ProgramTitle, DerivedFromTheProgramFileName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/Pesoforja", "Pesoforja"},     {"/opt/tools/PESOLENTE", "Pesolente"},
      {"/tmp/pesoforja.bin.old", "pesoforja"},  // the first letter keeps its case
      {"relative/Pesolente.exe", "Pesolente"}, {"/x/a", "a"},
  };
  for (const auto& [path, title] : cases)
    EXPECT_EQ(ProgramTitle(QString::fromUtf8(path)), QString::fromUtf8(title)) << path;
}

// The last character is compared with '.' (2Eh). A letter or '?' (3Fh) comes after it and gets a
// full stop; a comma (2Ch), a space (20h) and the stop itself do not. Empty text has no last
// character and stays empty.
TEST(DefaultErrorText, AddsAFullStopOnlyAfterCharactersSortingAfterIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
      {"Done.", "Done."},
      {"Why?", "Why?."},  // '?' sorts after '.'
      {"ends with comma,", "ends with comma,"},
      {"ends with space ", "ends with space "},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DefaultErrorText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Throws from its event handler, as a handler whose conversion fails would.
class ThrowingObject : public QObject {
 public:
  int handled = 0;
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    // Counted before the conversion throws, so the count shows that the event arrived even though
    // the return below is not reached.
    ++handled;
    StrToInt(QStringLiteral("9600.5"));
    return true;
  }
};

TEST(Application, ShowsAnExceptionFromAnEventHandlerAndGoesOn) {
  test::MessageRecorder recorder;
  ThrowingObject target;
  QEvent first(QEvent::User);
  QEvent second(QEvent::User);
  // sendEvent delivers at once through the application object, so an exception not caught there
  // would come out of this call and end the test before the second event.
  QCoreApplication::sendEvent(&target, &first);
  QCoreApplication::sendEvent(&target, &second);

  EXPECT_EQ(target.handled, 2);
  ASSERT_EQ(recorder.messages.size(), 2u);
  // The conversion's own text ends in a letter, so the box shows it with the full stop that
  // DefaultErrorText adds.
  EXPECT_EQ(recorder.messages[0].text, QStringLiteral("'9600.5' is not a valid integer value."));
  EXPECT_EQ(recorder.messages[0].caption, ProgramTitle(QCoreApplication::applicationFilePath()));
  EXPECT_EQ(recorder.messages[0].icon, MessageIcon::Error);
}

// Only the last extension is replaced, unlike in ProgramTitle: Peso.forja.bin keeps Peso.forja.
// The dot in the folder my.tools must not be taken for the start of an extension.
TEST(SettingsFileName, ReplacesTheExtensionAndDropsTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/Pesoforja", "Pesoforja.INI"},
      {"/opt/Pesoforja.exe", "Pesoforja.INI"},
      {"/opt/my.tools/Pesoforja", "Pesoforja.INI"},
      {"/opt/Peso.forja.bin", "Peso.forja.INI"},
      {"PesoForja", "PesoForja.INI"},
  };
  for (const auto& [path, name] : cases)
    EXPECT_EQ(SettingsFileName(QString::fromUtf8(path)), QString::fromUtf8(name)) << path;
}

#ifndef Q_OS_WIN
TEST(SettingsFilePath, IsTheSettingsFileNameInTheConfigurationFolder) {
  EXPECT_EQ(SettingsFilePath(QStringLiteral("/usr/bin/Pesoforja")), ConfigHome() + QStringLiteral("/Pesoforja.INI"));
}
#endif

// Each test gets its own temporary folder, removed with its contents when the fixture is
// destroyed, so no file passes from one test to another.
class ProfileFile : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
  static QByteArray Contents(const QString& path) {
    QFile file(path);
    // The marker keeps a file that cannot be opened from comparing equal to an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
  }
  static void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // An ASSERT returns only from this function, which has to be void for it; the calling test
    // carries on after the failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
};

TEST_F(ProfileFile, ReadingAMissingFileGivesTheDefaultAndCreatesNothing) {
  const QString path = Path("none.INI");
  EXPECT_EQ(ReadProfileValue("S", "k", "dflt", path), "dflt");
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ProfileFile, WritesCreateTheFileAndKeepEverythingElse) {
  const QString path = Path("a.INI");
  Put(path, "; comment\n[Other]\nx = 1\n\n[S]\nk=old\nextra=keep\n");
  // Section and key are matched in any case. The line k=old is replaced in its place and takes the
  // caller's spelling K, while the header keeps its own [S].
  ASSERT_TRUE(WriteProfileValue("s", "K", "new", path));
  EXPECT_EQ(Contents(path), QByteArray("; comment\n[Other]\nx = 1\n\n[S]\nK=new\nextra=keep\n"));
  EXPECT_EQ(ReadProfileValue("S", "k", "", path), "new");
  // The line in the file is "x = 1", so the spaces around the equals sign are not part of the key
  // or the value.
  EXPECT_EQ(ReadProfileValue("other", "X", "", path), "1");

  const QString fresh = Path("fresh.INI");
  ASSERT_TRUE(WriteProfileValue("S", "a", "1", fresh));
  ASSERT_TRUE(WriteProfileValue("S", "b", "2", fresh));
  // The second write finds the section made by the first and adds its key after the last one
  // instead of starting another [S].
  EXPECT_EQ(Contents(fresh), QByteArray("[S]\na=1\nb=2\n"));
}

TEST_F(ProfileFile, AFailedWriteReportsFalseAndLeavesNoTrace) {
  // A directory where the file should be: refused even for root.
  const QString asDirectory = Path("dir.INI");
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dir.INI")));
  EXPECT_FALSE(WriteProfileValue("S", "k", "v", asDirectory));

  // A folder that is really a file.
  const QString blocker = Path("blocker");
  Put(blocker, "not a folder");
  EXPECT_FALSE(WriteProfileValue("S", "k", "v", blocker + QStringLiteral("/x.INI")));
  EXPECT_EQ(Contents(blocker), QByteArray("not a folder"));
  // The one file left is blocker. dir.INI is a folder and is not counted, and hidden files are
  // listed so that a leftover temporary file would show up.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(Win1252, RoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const QString text = FromWin1252(all);
  // One character for each byte, including the five codes that Windows-1252 leaves unassigned.
  // These too need a character of their own, or the way back would lose them.
  EXPECT_EQ(text.size(), 256);
  // 80h is where Windows-1252 parts from Latin-1: it is the euro sign, U+20AC. E1h is the same in
  // both.
  EXPECT_EQ(text[0x80], QChar(0x20AC));
  EXPECT_EQ(text[0xE1], QChar(0xE1));
  EXPECT_EQ(ToWin1252(text), all);
  // Omega has no Windows-1252 code, so it is written as a question mark and cannot be read back.
  EXPECT_EQ(ToWin1252(QStringLiteral("Ω")), "?");
}

// Two groups in one window: each names itself and its items after the name its caller gave, so a
// lookup by name finds one group's items and never the other's.
TEST(RadioGroup, TakesItsNameFromTheCallerAndNamesItsItemsAfterIt) {
  // Declared before the groups so that it is destroyed after them. A parent deletes the children
  // it still has, and these groups live on the stack.
  QWidget window;
  RadioGroup weights("RadioGroup2", QStringLiteral("Estado do peso: "),
                     {QStringLiteral("Peso estável"), QStringLiteral("Peso instável"), QStringLiteral("Peso acima")},
                     &window);
  RadioGroup other("Choice", QStringLiteral("Outro"), {QStringLiteral("a"), QStringLiteral("b")}, &window);

  EXPECT_EQ(window.findChild<RadioGroup*>(QStringLiteral("RadioGroup2")), &weights);
  EXPECT_EQ(window.findChild<RadioGroup*>(QStringLiteral("Choice")), &other);
  EXPECT_EQ(other.title(), QStringLiteral("Outro"));
  const std::pair<const RadioGroup*, QStringList> groups[] = {
      {&weights, {QStringLiteral("Peso estável"), QStringLiteral("Peso instável"), QStringLiteral("Peso acima")}},
      {&other, {QStringLiteral("a"), QStringLiteral("b")}},
  };
  for (const auto& [group, texts] : groups) {
    SCOPED_TRACE(group->objectName().toStdString());
    EXPECT_EQ(group->findChildren<QRadioButton*>().size(), texts.size());
    for (int index = 0; index < texts.size(); ++index) {
      // Items count from 0, so the first one of the first group is RadioGroup2_Item0. The search
      // runs over the whole window, where a name without the group's prefix would fit both groups.
      const QString name = QStringLiteral("%1_Item%2").arg(group->objectName()).arg(index);
      const auto* item = window.findChild<QRadioButton*>(name);
      ASSERT_NE(item, nullptr) << name.toStdString();
      EXPECT_EQ(item, group->Item(index));
      EXPECT_EQ(item->text(), texts[index]);
    }
  }

  // The index is the group's own: choosing in one leaves the other as it was.
  EXPECT_EQ(weights.ItemIndex(), -1);
  weights.setItemIndex(2);
  other.setItemIndex(0);
  EXPECT_EQ(weights.ItemIndex(), 2);
  EXPECT_TRUE(weights.Item(2)->isChecked());
  // Qt does not let the checked button of an exclusive group be simply unchecked, so going back to
  // no choice is a case of its own.
  weights.setItemIndex(-1);
  EXPECT_EQ(weights.ItemIndex(), -1);
  EXPECT_EQ(other.ItemIndex(), 0);
}

}  // namespace
}  // namespace p05a
