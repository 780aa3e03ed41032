// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "desktop/drawn_picture.h"

#include <QGuiApplication>
#include <QPainter>

namespace p05a {
namespace {

// Paints a caller's drawing into a pixmap sized in physical pixels and tagged with the screen's
// ratio, so the callback works in logical units. Both DrawnPicture forms end here and differ in
// background and unit; without an application the ratio is 1.
QPixmap Draw(const QSize& size, const QColor& background, qreal unit, const std::function<void(QPainter&)>& draw) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap picture(size * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(background);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(unit, unit);
  draw(painter);
  painter.end();
  return picture;
}

}  // namespace

QPixmap DrawnPicture(int size, const std::function<void(QPainter&)>& draw) {
  // At size 32 one grid unit is 2 pixels.
  return Draw(QSize(size, size), Qt::transparent, size / 16.0, draw);
}

QPixmap DrawnPicture(const QSize& size, const QColor& background, const std::function<void(QPainter&)>& draw) {
  return Draw(size, background, 1.0, draw);
}

}  // namespace p05a
