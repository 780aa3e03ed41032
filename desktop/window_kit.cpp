// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "desktop/window_kit.h"

#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include "desktop/link_label.h"

namespace p05a {

// Makes the windows' controls and sets them up before returning them; the Qt parent passed in owns
// each one, so callers do not delete them. Some makers build on others: TextBlock on Label,
// WhitePanel on Panel, GlyphButton on PixelFont. Places are fixed rectangles without layouts,
// which is why fonts are sized in pixels too: a font in points would grow with the screen's dpi
// and no longer fit.
QFont WindowFont() {
#ifdef Q_OS_WIN
  // "Sans Serif" is a fontconfig alias; Windows has no font by that name and would pick any.
  QFont font(QStringLiteral("Tahoma"));
#else
  QFont font(QStringLiteral("Sans Serif"));
#endif
  // If the named family is not found, the hint steers Qt's font matching to another sans serif
  // face.
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

QFont PixelFont(const QFont& base, int pixels, bool bold) {
  QFont font = base;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QTabWidget* Pages(QWidget* window, const QRect& place) {
  auto* pages = Named(new QTabWidget(window), "PageControl1");
  pages->setGeometry(place);
  return pages;
}

QWidget* Page(QTabWidget* pages, const char* name, const QString& caption) {
  // Made without a parent, because addTab() takes the page over and the tab widget then owns it.
  auto* page = Named(new QWidget, name);
  pages->addTab(page, caption);
  pages->setCurrentIndex(0);
  return page;
}

QLabel* Label(QWidget* parent, const QString& text, const QRect& place, const QFont& font, const QColor& colour,
              Qt::Alignment alignment) {
  auto* label = new QLabel(text, parent);
  // Without this Qt guesses the format, and text that looks like HTML would be rendered as such.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setAlignment(alignment);
  if (colour.isValid()) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
  }
  label->setGeometry(place);
  return label;
}

QLabel* TextBlock(QWidget* parent, const QString& text, const QRect& place, const QFont& font, const QColor& colour) {
  QLabel* label = Label(parent, text, place, font, colour, Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(true);
  return label;
}

QLabel* Picture(QWidget* parent, const QPixmap& picture, const QRect& place) {
  auto* label = new QLabel(parent);
  label->setPixmap(picture);
  label->setAlignment(Qt::AlignCenter);
  label->setGeometry(place);
  return label;
}

LinkLabel* Link(QWidget* parent, const char* name, const QString& caption, const QRect& place, const QFont& font,
                Qt::Alignment alignment) {
  auto* link = Named(new LinkLabel(caption, parent), name);
  link->setFont(font);
  link->setAlignment(alignment);
  link->setGeometry(place);
  return link;
}

QGroupBox* GroupBox(QWidget* parent, const char* name, const QString& caption, const QRect& place) {
  auto* box = Named(new QGroupBox(caption, parent), name);
  box->setGeometry(place);
  return box;
}

QFrame* Panel(QWidget* parent, const char* name, const QRect& place, int frameStyle, int lineWidth) {
  auto* panel = Named(new QFrame(parent), name);
  panel->setFrameStyle(frameStyle);
  panel->setLineWidth(lineWidth);
  panel->setGeometry(place);
  return panel;
}

QFrame* WhitePanel(QWidget* parent, const char* name, const QRect& place, int frameStyle) {
  QFrame* panel = Panel(parent, name, place, frameStyle);
  // A child widget normally lets its parent's background through, so the white set below would not
  // be painted without this.
  panel->setAutoFillBackground(true);
  QPalette white = panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  panel->setPalette(white);
  return panel;
}

QPushButton* GlyphButton(QWidget* parent, const char* name, const QString& caption, const QIcon& glyph,
                         const QRect& place, const QFont& font, int glyphSize) {
  auto* button = Named(new QPushButton(glyph, caption, parent), name);
  // The font must be sized in pixels, as WindowFont's is: pixelSize() is -1 for one sized in
  // points.
  button->setFont(PixelFont(font, font.pixelSize(), true));
  button->setIconSize(QSize(glyphSize, glyphSize));
  button->setGeometry(place);
  return button;
}

void CentreOnDesktop(QWidget* window) {
  const QScreen* desktop = window->screen();
  if (!desktop) return;
  // move() places the frame's corner, not the client area's, so the sum is done on
  // frameGeometry().
  QRect frame = window->frameGeometry();
  // The available area leaves out taskbars. If it runs from x = 0 to 1919, its centre is 959 and a
  // frame 400 wide starts at 959 - 199 = 760.
  frame.moveCenter(desktop->availableGeometry().center());
  window->move(frame.topLeft());
}

}  // namespace p05a
