// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Small pictures drawn in code rather than taken from the style: the style looks each one up in
// the icon theme, and reading and searching the theme's folders held the windows back by several
// milliseconds at start-up.
#include <QColor>
#include <QPixmap>
#include <QSize>
#include <functional>

class QPainter;

namespace p05a {

// A size-pixel square, transparent, antialiased, with draw working on a 16-unit grid; sharp on
// screens with a higher pixel ratio.
QPixmap DrawnPicture(int size, const std::function<void(QPainter&)>& draw);
// A picture of the given size on background, antialiased, with draw working in pixels.
QPixmap DrawnPicture(const QSize& size, const QColor& background, const std::function<void(QPainter&)>& draw);

}  // namespace p05a
