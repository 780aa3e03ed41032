// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The five-digit weight entry. The input mask keeps the content at five digits with "0" in
// every unfilled position and gives overwrite typing; this class adds what the mask lacks:
// a beep for refused keys, select-all on keyboard focus, erasing a selection before a key,
// pastes that turn non-digits into "0" instead of dropping them, and an accessible text that is
// the five characters shown (the mask's own drops every "0").
#include <QLineEdit>

#include "protocol/words.h"

class QMenu;

namespace p05a {

class WeightEntry : public QLineEdit {
  Q_OBJECT
 public:
  // One position for each character of the weight field.
  static constexpr int kPositions = static_cast<int>(kFieldLength);

  explicit WeightEntry(QWidget* parent = nullptr);

  // All five characters as shown, unfilled positions as "0" (text() would drop them).
  QString Content() const { return displayText(); }

  // Erases the selection, then writes pasted from its start (or the cursor) up to the last
  // position; a character that is not a digit writes "0".
  void PasteText(const QString& pasted);

  // The standard edit menu, with Paste going through PasteText.
  QMenu* CreateContextMenu();

  // Where the character at offset of the content is drawn, in the entry's coordinates.
  QRect CharacterRect(int offset) const;

 signals:
  // A key was refused; the system beep has sounded.
  void KeyRefused();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Refuse();
};

}  // namespace p05a
