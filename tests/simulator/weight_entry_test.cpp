// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The weight entry's editing rules, driven by real key, mouse and clipboard events in the
// simulator window.
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

#include "simulator/weight_entry.h"
#include "tests/simulator/simulator_fixture.h"

namespace p05a::test {
namespace {

// Checks that an overwriting entry holds exactly five digits whatever edit reaches it. Each table
// row gives a start text, an edit to run in a live window, and the content, cursor and number of
// refused keys expected afterwards. One parameterised test loads the start text, begins counting
// refusals, runs the edit and compares. Rows with an empty start text rely on the entry then
// showing 00000. The last two tests use an entry without a window, for its zero content and for
// what assistive tools read and write.
struct EditCase {
  const char* name;
  const char* start;
  std::function<void(TPesoforja_Frm&, WeightEntry&)> edit;
  const char* shown;
  int cursor;   // -1: not checked
  int refused;  // keys refused with the beep
};

// GoogleTest finds this by argument type and prints the case name in failures instead of the
// struct's raw bytes.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

void Type(WeightEntry& entry, const char* keys) { QTest::keyClicks(&entry, QString::fromLatin1(keys)); }
void Key(WeightEntry& entry, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(&entry, key, modifiers);
}
// The clipboard is shared by the whole process, so each paste case fills it just before pasting.
void SetClipboard(const char* text) { QGuiApplication::clipboard()->setText(QString::fromLatin1(text)); }

const EditCase kEditCases[] = {
    {"TabIntoEntrySelectsAllThenTypingOverwrites", "",
     [](TPesoforja_Frm& window, WeightEntry& entry) {
       // Relies on the entry coming next after the button in tab order. Arriving by Tab selects
       // all five zeros, yet typing 1 and 2 leaves 12000: the first digit clears the selection to
       // zeros and lands at position 0.
       window.BitBtn4->setFocus(Qt::OtherFocusReason);
       QTest::keyClick(window.BitBtn4, Qt::Key_Tab);
       ASSERT_TRUE(entry.hasFocus());
       ASSERT_EQ(entry.selectedText(), QStringLiteral("00000"));
       Type(entry, "12");
     },
     "12000", 2, 0},
    {"ClickBeforeFirstDigitThenType", "45678",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       // Two pixels from the left edge falls before the first digit; the cursor check confirms it
       // before any typing depends on it.
       QTest::mouseClick(&entry, Qt::LeftButton, {}, QPoint(2, entry.height() / 2));
       ASSERT_EQ(entry.cursorPosition(), 0);
       Type(entry, "12");
     },
     "12678", 2, 0},
    {"BackspaceErasesBeforeCursor", "",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       // Typing gives 12000 with the cursor at 2; Backspace then zeroes position 1 and steps back
       // onto it, leaving 10000.
       entry.setCursorPosition(0);
       Type(entry, "12");
       Key(entry, Qt::Key_Backspace);
     },
     "10000", 1, 0},
    {"TypingOverwritesOnePosition", "45678",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       entry.setCursorPosition(1);
       Type(entry, "9");
     },
     "49678", 2, 0},
    {"NonDigitIsRefused", "12345",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       entry.setCursorPosition(2);
       // Three characters, three refusals: letter, space and minus each beep, and none moves the
       // cursor.
       Type(entry, "a -");
     },
     "12345", 2, 3},
    {"DigitAfterFifthPositionIsRefused", "12345",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       // Position 5 lies behind the last digit, so there is nothing left to overwrite.
       entry.setCursorPosition(5);
       Type(entry, "6");
     },
     "12345", 5, 1},
    {"DigitOverSelectionErasesItFirst", "12345",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       // Selects 234. Erasing gives 10005 with the cursor at 1, then 9 overwrites that zero:
       // 19005, cursor 2.
       entry.setSelection(1, 3);
       Type(entry, "9");
     },
     "19005", 2, 0},
    {"NonDigitOverSelectionErasesItAndIsRefused", "12345",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       entry.setSelection(1, 3);
       // The selection is erased even though the key is then refused, so a bad key still changes
       // the content here.
       Type(entry, "x");
     },
     "10005", 1, 1},
    {"DeleteErasesAtCursor", "12345",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       entry.setCursorPosition(2);
       Key(entry, Qt::Key_Delete);
     },
     "12045", 2, 0},
    {"DeleteErasesSelection", "12345",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       entry.setSelection(4, -3);  // selected backwards: the cursor still lands on the first
       Key(entry, Qt::Key_Delete);
     },
     "10005", 1, 0},
    {"CutErasesSelection", "12345",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       entry.setSelection(1, 3);
       Key(entry, Qt::Key_X, Qt::ControlModifier);
       ASSERT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("234"));
     },
     "10005", 1, 0},
    {"PasteTurnsNonDigitsIntoZeros", "",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       // The x still takes up a position: 4, 0, 7 fill the first three, and the cursor ends behind
       // them.
       SetClipboard("4x7");
       entry.setCursorPosition(0);
       Key(entry, Qt::Key_V, Qt::ControlModifier);
     },
     "40700", 3, 0},
    {"PasteStopsAtFifthPosition", "12345",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       // Only 9 and 8 fit at positions 3 and 4. The surplus is dropped without counting as refused
       // keys, unlike a typed sixth digit.
       SetClipboard("987654");
       entry.setCursorPosition(3);
       Key(entry, Qt::Key_Insert, Qt::ShiftModifier);
     },
     "12398", 5, 0},
    {"PasteOverSelectionErasesItFirst", "12345",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       SetClipboard("9");
       entry.setSelection(1, 3);
       Key(entry, Qt::Key_V, Qt::ControlModifier);
     },
     "19005", 2, 0},
    {"ContextMenuPasteFollowsTheSameRule", "",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       SetClipboard("4x7");
       entry.setCursorPosition(0);
       std::unique_ptr<QMenu> menu(entry.CreateContextMenu());
       QAction* paste = nullptr;
       // Matched by prefix because the action's text may carry its shortcut after the label. The
       // label goes through QLineEdit's translation, so a translated menu still matches.
       for (QAction* action : menu->actions())
         if (action->text().startsWith(QLineEdit::tr("&Paste"))) paste = action;
       ASSERT_NE(paste, nullptr);
       paste->trigger();
     },
     "40700", 3, 0},
    {"UndoAfterPasteRestoresContent", "12345",
     [](TPesoforja_Frm&, WeightEntry& entry) {
       SetClipboard("99");
       entry.setCursorPosition(0);
       Key(entry, Qt::Key_V, Qt::ControlModifier);
       // Confirms that the paste took effect, since otherwise the undo check would pass on
       // unchanged content.
       ASSERT_EQ(entry.Content(), QStringLiteral("99345"));
       Key(entry, Qt::Key_Z, Qt::ControlModifier);
     },
     "12345", -1, 0},
};

class WeightEntryEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(WeightEntryEditing, GivesFiveDigits) {
  const EditCase& c = GetParam();
  QTemporaryDir settings;
  auto window = MakeWindow(settings.filePath(QStringLiteral("Pesoforja.INI")));
  ShowActive(window.get());
  WeightEntry& entry = *window->MaskEdit1;
  entry.setText(QString::fromLatin1(c.start));
  // Attached after the start text is set, so it counts just the refusals the edit causes.
  QSignalSpy refused(&entry, &WeightEntry::KeyRefused);

  c.edit(*window, entry);
  // A failed ASSERT inside the edit only leaves that lambda; without this check the test would go
  // on comparing a half-done edit.
  if (::testing::Test::HasFatalFailure()) return;

  EXPECT_EQ(entry.Content(), QString::fromLatin1(c.shown));
  if (c.cursor >= 0) {
    EXPECT_EQ(entry.cursorPosition(), c.cursor);
  }
  EXPECT_EQ(refused.count(), c.refused);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Rules, WeightEntryEditing, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WeightEntry, StartsAsFiveZerosAndNeverEmpties) {
  WeightEntry entry;
  EXPECT_EQ(entry.Content(), QStringLiteral("00000"));
  entry.setText(QStringLiteral("10000"));
  // The mask's own text drops the blank character; the content as displayed keeps every zero.
  EXPECT_EQ(entry.text(), QStringLiteral("1"));
  EXPECT_EQ(entry.Content(), QStringLiteral("10000"));
  entry.selectAll();
  QTest::keyClick(&entry, Qt::Key_Delete);
  EXPECT_EQ(entry.Content(), QStringLiteral("00000"));
}

// A screen reader reads the five characters shown; the mask's own text would drop every "0".
TEST(WeightEntry, ScreenReaderGetsTheFiveCharactersShown) {
  WeightEntry entry;
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&entry);
  ASSERT_NE(accessible, nullptr);
  QAccessibleTextInterface* text = accessible->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::EditableText);
  for (const char* shown : {"00000", "00123", "12000"}) {
    SCOPED_TRACE(shown);
    // The first round skips setText to check an entry nobody has written to.
    if (QLatin1String(shown) != QLatin1String("00000")) entry.setText(QString::fromLatin1(shown));
    ASSERT_EQ(entry.Content(), QString::fromLatin1(shown));
    EXPECT_EQ(text->characterCount(), 5);
    EXPECT_EQ(text->text(0, text->characterCount()), QString::fromLatin1(shown));
    // The end offset is exclusive: for 00123, offsets 1 to 3 give 01, the same two characters as
    // mid(1, 2).
    EXPECT_EQ(text->text(1, 3), QString::fromLatin1(shown).mid(1, 2));
    EXPECT_EQ(accessible->text(QAccessible::Value), QString::fromLatin1(shown));
  }
  // Text written over the bus follows the paste rule.
  entry.setText(QStringLiteral("12345"));
  // From position 3 the 9 replaces 4, the x becomes 0 in place of 5, and the 7 finds no room:
  // 12390.
  accessible->editableTextInterface()->insertText(3, QStringLiteral("9x7"));
  EXPECT_EQ(entry.Content(), QStringLiteral("12390"));
  // Deleting offsets 0 and 1 zeroes them rather than shifting the rest left, so 12390 becomes
  // 00390.
  accessible->editableTextInterface()->deleteText(0, 2);
  EXPECT_EQ(entry.Content(), QStringLiteral("00390"));
}

}  // namespace
}  // namespace p05a::test
