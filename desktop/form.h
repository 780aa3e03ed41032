// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// What both windows are as windows: centred on the desktop when first shown, a close that runs
// the window's FormClose, and the one click handler of the link labels.
#include <QWidget>
#include <initializer_list>

class QCloseEvent;

namespace p05a {

class LinkLabel;

class Form : public QWidget {
 public:
  using QWidget::QWidget;

  virtual void FormClose(QObject* Sender, QCloseEvent* Action) = 0;
  // Opens the clicked label's caption.
  void Label29Click(QObject* Sender);

 protected:
  // Each label's clicks go to Label29Click.
  void ConnectLinks(std::initializer_list<LinkLabel*> links);

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool placed_ = false;
};

}  // namespace p05a
