#include "simulator/weight_entry.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>

namespace p05a {
namespace {

bool IsAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

WeightEntry::WeightEntry(QWidget* parent) : QLineEdit(parent) {
  // Five optional digit positions; "0" is the blank character, shown and held by each one.
  setInputMask(QStringLiteral("99999;0"));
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
  if (!IsAsciiDigit(key) || cursorPosition() >= Positions) {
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
    if (start + digits.size() >= Positions) break;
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
