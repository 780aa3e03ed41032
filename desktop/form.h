// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// What both windows are as windows: centred on the desktop when first shown, a close that runs
// the window's FormClose, and the one click handler of the link labels.
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

class QCloseEvent;

namespace p05a {

class LinkLabel;

class Form : public QWidget {
 public:
  using QWidget::QWidget;

  virtual void FormClose(QObject* Sender, QCloseEvent* Action) = 0;
  // Opens the clicked link label's caption.
  void OpenLinkCaption(QObject* Sender);

 protected:
  // A link label made as the kit's Link makes one, its clicks going to OpenLinkCaption.
  LinkLabel* AddLink(QWidget* parent, const char* name, const QString& caption, const QRect& place, const QFont& font,
                     Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool placed_ = false;
};

}  // namespace p05a
