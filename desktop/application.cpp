// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "desktop/application.h"

#include <QFileInfo>
#include <exception>

#include "desktop/messages.h"

namespace p05a {

// Builds the title and text of the default error box and shows it for exceptions that escape event
// handling. Application::notify wraps Qt's event delivery, so a throwing handler ends in
// ShowDefaultError instead of unwinding through the event loop.
QString ProgramTitle(const QString& programFilePath) {
  QString name = QFileInfo(programFilePath).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name;
}

QString DefaultErrorText(const QString& message) {
  // Letters and digits sort after ".", "!" before it: "Disk full" gains a stop, "Stop!" doesn't.
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

void ShowDefaultError(const QString& message) {
  ShowMessage(QApplication::activeWindow(), DefaultErrorText(message),
              ProgramTitle(QCoreApplication::applicationFilePath()), MessageIcon::Error);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowDefaultError(QString::fromUtf8(error.what()));
  } catch (...) {
    ShowDefaultError(QStringLiteral("Unknown error"));
  }
  // Reports the event as handled after an exception.
  return true;
}

}  // namespace p05a
