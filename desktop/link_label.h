// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// A label drawn as a link (blue, hand cursor) that reports clicks; its caption is opened by the
// desktop's default handler for addresses.
#include <QLabel>

namespace p05a {

class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  LinkLabel(const QString& caption, QWidget* parent);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Opens a fixed address of ours; the result is not examined.
void OpenLink(const QString& caption);

}  // namespace p05a
