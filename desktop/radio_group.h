// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// A group box of radio items with one selected index, -1 when none is.
#include <QGroupBox>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace p05a {

class RadioGroup : public QGroupBox {
 public:
  // The group is named name and its items "<name>_Item<index>", top to bottom.
  RadioGroup(const char* name, const QString& caption, const QStringList& items, QWidget* parent);
  int ItemIndex() const;
  void setItemIndex(int index);
  QRadioButton* Item(int index) const;

 private:
  QButtonGroup* group_;
};

}  // namespace p05a
