// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// What both windows are built from: controls named as designed, at fixed places, with fonts in
// pixels at 96 dpi (the windows' sizes are given that way). A window creates each control with
// one call here and then sets only what is its own.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QFrame;
class QGroupBox;
class QIcon;
class QLabel;
class QPixmap;
class QPushButton;
class QTabWidget;
class QWidget;

namespace p05a {

class LinkLabel;

// "MS Sans Serif" at 8 points on a 96-dpi screen: the default font of both windows.
QFont WindowFont();
QFont PixelFont(const QFont& base, int pixels, bool bold = false);

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

// The page control at place with its pages added by Page, first page showing.
QTabWidget* Pages(QWidget* window, const QRect& place);
QWidget* Page(QTabWidget* pages, const char* name, const QString& caption);

// One line of plain text; colour left to the palette when invalid.
QLabel* Label(QWidget* parent, const QString& text, const QRect& place, const QFont& font,
              const QColor& colour = QColor(), Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// Plain text wrapped inside place, from its top left corner.
QLabel* TextBlock(QWidget* parent, const QString& text, const QRect& place, const QFont& font,
                  const QColor& colour = QColor());
QLabel* Picture(QWidget* parent, const QPixmap& picture, const QRect& place);
LinkLabel* Link(QWidget* parent, const char* name, const QString& caption, const QRect& place, const QFont& font,
                Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

QGroupBox* GroupBox(QWidget* parent, const char* name, const QString& caption, const QRect& place);
// A frame of the given QFrame shape and shadow.
QFrame* Panel(QWidget* parent, const char* name, const QRect& place, int frameStyle, int lineWidth = 1);
// The branding panel: a panel on white.
QFrame* WhitePanel(QWidget* parent, const char* name, const QRect& place, int frameStyle);

// A button with a bold caption and a glyph glyphSize pixels square.
QPushButton* GlyphButton(QWidget* parent, const char* name, const QString& caption, const QIcon& glyph,
                         const QRect& place, const QFont& font, int glyphSize);

// Centres the window, frame included, on the desktop it shows on.
void CentreOnDesktop(QWidget* window);

}  // namespace p05a
