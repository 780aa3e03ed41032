// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "desktop/link_label.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace p05a {

// Turns a left-button release inside the label into clicked(), and hands caption text to the
// desktop as a URL.
LinkLabel::LinkLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
  setCursor(Qt::PointingHandCursor);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, Qt::blue);
  setPalette(colours);
  setTextFormat(Qt::PlainText);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A release after dragging off the label lies outside rect() and emits nothing, so a press can
  // be abandoned.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void OpenLink(const QString& caption) { QDesktopServices::openUrl(QUrl(caption)); }

}  // namespace p05a
