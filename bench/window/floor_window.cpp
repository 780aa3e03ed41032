// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The floor for start-up and memory: a bare Qt window of the same kind as ours (three tabs, a
// few labelled combo boxes, a few buttons) and nothing else: no serial port, no pictures, no
// settings file.
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("floor"));
  window.resize(647, 528);
  auto* tabs = new QTabWidget(&window);
  tabs->setGeometry(8, 8, 457, 521);

  auto* first = new QWidget;
  auto* buttons = new QVBoxLayout(first);
  for (const char* caption : {"Um", "Dois", "Três", "Quatro"})
    buttons->addWidget(new QPushButton(QString::fromUtf8(caption)));
  tabs->addTab(first, QStringLiteral("Primeira"));

  auto* second = new QWidget;
  auto* form = new QFormLayout(second);
  for (int row = 0; row < 5; ++row) {
    auto* combo = new QComboBox;
    for (int item = 0; item < 5; ++item) combo->addItem(QStringLiteral("item %1").arg(item));
    form->addRow(QStringLiteral("Escolha %1:").arg(row), combo);
  }
  tabs->addTab(second, QStringLiteral("Segunda"));
  tabs->addTab(new QLabel(QStringLiteral("Terceira")), QStringLiteral("Terceira"));

  window.show();
  return app.exec();
}
