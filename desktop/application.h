// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Application object of both programs. An exception that escapes an event handler is shown
// in the default error box (its text, a full stop, the program title) and the program goes on.
#include <QApplication>
#include <QString>

namespace p05a {

// "/usr/bin/PESOFORJA.bin" -> "Pesoforja": file name, cut at its first ".", letters after the
// first in lower case.
QString ProgramTitle(const QString& programFilePath);
// The error text with a full stop appended when its last character sorts after ".".
QString DefaultErrorText(const QString& message);
// Shows the default error box for message, captioned with the running program's title.
void ShowDefaultError(const QString& message);

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace p05a
