// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Turns SIGINT and SIGTERM into a Qt signal on the event loop, through a pipe the handler writes
// to: nothing polls, so a quiet program stays asleep. On Windows, Ctrl+C and Ctrl+Break come as
// SIGINT, a closed console, a logoff or a shutdown as SIGTERM.
#include <QObject>

class QSocketNotifier;

namespace p05a {

class SignalWatcher : public QObject {
  Q_OBJECT
 public:
  explicit SignalWatcher(QObject* parent = nullptr);
  ~SignalWatcher() override;

 signals:
  void Terminate(int signalNumber);

 private:
#ifndef _WIN32
  void Drain();

  QSocketNotifier* notifier_ = nullptr;
#endif
};

}  // namespace p05a
