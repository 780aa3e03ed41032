#include "desktop/drawn_picture.h"

#include <QGuiApplication>
#include <QPainter>

namespace p05a {

QPixmap DrawnPicture(int size, const std::function<void(QPainter&)>& draw) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap picture(QSize(size, size) * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 16.0, size / 16.0);
  draw(painter);
  painter.end();
  return picture;
}

}  // namespace p05a
