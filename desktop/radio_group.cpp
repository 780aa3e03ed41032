// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "desktop/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>

namespace p05a {

// Builds a column of radio buttons whose ids in the button group are their list indices, so
// reading, setting and looking up an item go through that group without a separate index field.
RadioGroup::RadioGroup(const char* name, const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
  setObjectName(QLatin1String(name));
  for (int index = 0; index < items.size(); ++index) {
    auto* item = new QRadioButton(items[index], this);
    item->setObjectName(QStringLiteral("%1_Item%2").arg(objectName()).arg(index));
    // Items stand 24 pixels apart: index 2 lies at y = 24 + 2 * 24 = 72.
    item->setGeometry(8, 24 + index * 24, 150, 20);
    group_->addButton(item, index);
  }
}

int RadioGroup::ItemIndex() const { return group_->checkedId(); }

void RadioGroup::setItemIndex(int index) {
  // An index with no button, such as -1, falls through and clears the selection.
  if (QAbstractButton* item = group_->button(index)) {
    item->setChecked(true);
    return;
  }
  // An exclusive group cannot uncheck its last item.
  group_->setExclusive(false);
  for (QAbstractButton* item : group_->buttons()) item->setChecked(false);
  group_->setExclusive(true);
}

QRadioButton* RadioGroup::Item(int index) const { return qobject_cast<QRadioButton*>(group_->button(index)); }

}  // namespace p05a
