// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "desktop/form.h"

#include <QCloseEvent>

#include "desktop/link_label.h"
#include "desktop/window_kit.h"

namespace p05a {

// Routes a click on a label made by AddLink through OpenLinkCaption to OpenLink, and a Qt close
// event to the derived window's FormClose; a sender that is no QLabel is ignored.
void Form::OpenLinkCaption(QObject* Sender) {
  if (const auto* link = qobject_cast<const QLabel*>(Sender)) OpenLink(link->text());
}

LinkLabel* Form::AddLink(QWidget* parent, const char* name, const QString& caption, const QRect& place,
                         const QFont& font, Qt::Alignment alignment) {
  LinkLabel* link = Link(parent, name, caption, place, font, alignment);
  connect(link, &LinkLabel::clicked, this, [this, link] { OpenLinkCaption(link); });
  return link;
}

void Form::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event at each showing, so placed_ keeps a window the user has moved where it
  // is.
  if (placed_ || !isWindow()) return;
  placed_ = true;
  CentreOnDesktop(this);
}

void Form::closeEvent(QCloseEvent* event) { FormClose(this, event); }

}  // namespace p05a
