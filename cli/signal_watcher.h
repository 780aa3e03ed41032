// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Turns SIGINT, SIGTERM, SIGHUP (a closed terminal) and every other signal that would end the
// program and can be caught (SIGQUIT, SIGUSR1, SIGALRM...) into a Qt signal on the event loop,
// through a pipe the handler writes to: nothing polls, so a quiet program stays asleep. SIGPIPE is ignored,
// so a closed output is an error the program sees and ends on cleanly. On Windows, Ctrl+C and
// Ctrl+Break come as SIGINT, a closed console, a logoff or a shutdown as SIGTERM. Make it before
// the first output.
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
