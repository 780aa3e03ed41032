// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "desktop/form.h"

#include <QCloseEvent>

#include "desktop/link_label.h"
#include "desktop/window_kit.h"

namespace p05a {

void Form::Label29Click(QObject* Sender) {
  if (const auto* link = qobject_cast<const QLabel*>(Sender)) OpenLink(link->text());
}

void Form::ConnectLinks(std::initializer_list<LinkLabel*> links) {
  for (LinkLabel* link : links) connect(link, &LinkLabel::clicked, this, [this, link] { Label29Click(link); });
}

void Form::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_ || !isWindow()) return;
  placed_ = true;
  CentreOnDesktop(this);
}

void Form::closeEvent(QCloseEvent* event) { FormClose(this, event); }

}  // namespace p05a
