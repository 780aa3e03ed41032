// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "simulator/weight_entry.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>

namespace p05a {
namespace {

bool IsAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// What a screen reader reads and edits: the content as shown. Edits over the bus follow the
// paste rule, as if the text were pasted over the positions named.
class AccessibleWeightEntry : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface {
 public:
  explicit AccessibleWeightEntry(WeightEntry* entry) : QAccessibleWidget(entry, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return entry()->Content();
    return QAccessibleWidget::text(kind);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !entry()->isReadOnly();
    state.selectableText = true;
    return state;
  }

  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !entry()->hasSelectedText()) return;
    *start = entry()->selectionStart();
    *end = *start + entry()->selectionLength();
  }
  int selectionCount() const override { return entry()->hasSelectedText() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) entry()->deselect();
  }
  void setSelection(int index, int start, int end) override {
    if (index == 0) entry()->setSelection(start, end - start);
  }
  int cursorPosition() const override { return entry()->cursorPosition(); }
  void setCursorPosition(int position) override { entry()->setCursorPosition(position); }

  QString text(int start, int end) const override {
    if (start > end) return QString();
    return entry()->Content().mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(entry()->Content().size()); }
  QRect characterRect(int offset) const override {
    const QRect place = entry()->CharacterRect(offset);
    return place.isValid() ? QRect(entry()->mapToGlobal(place.topLeft()), place.size()) : QRect();
  }
  int offsetAtPoint(const QPoint& point) const override {
    return entry()->cursorPositionAt(entry()->mapFromGlobal(point));
  }
  void scrollToSubstring(int, int) override {}  // five characters always fit
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return QString();
  }

  void deleteText(int start, int end) override {
    entry()->setSelection(start, end - start);
    entry()->del();
  }
  void insertText(int offset, const QString& text) override {
    entry()->setCursorPosition(offset);
    entry()->PasteText(text);
  }
  void replaceText(int start, int end, const QString& text) override {
    entry()->setSelection(start, end - start);
    entry()->PasteText(text);
  }

 private:
  WeightEntry* entry() const { return static_cast<WeightEntry*>(widget()); }
};

QAccessibleInterface* AccessibleWeightEntryFactory(const QString& className, QObject* object) {
  if (className != QLatin1String(WeightEntry::staticMetaObject.className())) return nullptr;
  auto* entry = qobject_cast<WeightEntry*>(object);
  return entry ? new AccessibleWeightEntry(entry) : nullptr;
}

// Installed before any entry exists: an interface made while the line edit is being built would
// be kept for the entry's whole life.
const bool kFactoryInstalled = (QAccessible::installFactory(AccessibleWeightEntryFactory), true);

}  // namespace

WeightEntry::WeightEntry(QWidget* parent) : QLineEdit(parent) {
  // Five optional digit positions; "0" is the blank character, shown and held by each one.
  setInputMask(QString(kPositions, QLatin1Char('9')) + QStringLiteral(";0"));
  setText(QString());
  // A drop would bypass the paste rule; nothing in the window needs it.
  setAcceptDrops(false);
}

void WeightEntry::Refuse() {
  QApplication::beep();
  emit KeyRefused();
}

void WeightEntry::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Paste)) {
    if (!isReadOnly()) PasteText(QGuiApplication::clipboard()->text());
    event->accept();
    return;
  }
  const Qt::KeyboardModifiers commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  const QString typed = event->text();
  if (isReadOnly() || (event->modifiers() & commands) || typed.size() != 1 || !typed.front().isPrint()) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  event->accept();
  if (selectionLength() >= 2) del();  // each selected position becomes "0", cursor on the first
  const QChar key = typed.front();
  if (!IsAsciiDigit(key) || cursorPosition() >= kPositions) {
    Refuse();
    return;
  }
  // The mask overwrites the position at the cursor and moves on.
  QLineEdit::keyPressEvent(event);
}

void WeightEntry::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
      selectAll();
      break;
    default:
      break;
  }
}

void WeightEntry::PasteText(const QString& pasted) {
  if (hasSelectedText()) del();
  const int start = cursorPosition();
  QString digits;
  for (const QChar c : pasted) {
    if (start + digits.size() >= kPositions) break;
    digits.append(IsAsciiDigit(c) ? c : QLatin1Char('0'));
  }
  if (digits.isEmpty()) return;
  // Replacing a selection of the same length keeps the edit on the mask's undo stack.
  setSelection(start, static_cast<int>(digits.size()));
  insert(digits);
}

QMenu* WeightEntry::CreateContextMenu() {
  QMenu* menu = createStandardContextMenu();
  for (QAction* action : menu->actions()) {
    // The menu's own paste action, found by the text QLineEdit gives it.
    if (action->text().section(QLatin1Char('\t'), 0, 0) != QLineEdit::tr("&Paste")) continue;
    QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
    connect(action, &QAction::triggered, this, [this] { PasteText(QGuiApplication::clipboard()->text()); });
  }
  return menu;
}

QRect WeightEntry::CharacterRect(int offset) const {
  const QString shown = Content();
  if (offset < 0 || offset >= shown.size()) return QRect();
  // The cursor is drawn where the character at the cursor begins; the others are measured from it.
  const QFontMetrics metrics = fontMetrics();
  const QRect cursor = cursorRect();
  const int origin = cursor.center().x() - metrics.horizontalAdvance(shown.left(cursorPosition()));
  return QRect(origin + metrics.horizontalAdvance(shown.left(offset)), cursor.top(),
               metrics.horizontalAdvance(shown.at(offset)), cursor.height());
}

void WeightEntry::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = CreateContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void WeightEntry::mouseReleaseEvent(QMouseEvent* event) {
  // The middle button pastes the X11 selection: it follows the same rule as any paste.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly()) {
    deselect();
    PasteText(clipboard->text(QClipboard::Selection));
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

}  // namespace p05a
