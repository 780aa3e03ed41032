// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/signal_watcher.h"

#include <windows.h>

#include <QMetaObject>
#include <csignal>
#include <mutex>

#include "cli/console.h"

namespace p05a {
namespace {

// Windows calls the handler on a thread of its own; it reaches the one watcher through these.
std::mutex watcherMutex;
SignalWatcher* watcher = nullptr;
// Set once the watcher is gone, which is after the port was released.
HANDLE released = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  // The loop may be waiting for room on standard output; it must get to the event.
  StopWaitingForOutput();
  {
    const std::lock_guard<std::mutex> lock(watcherMutex);
    if (!watcher) return FALSE;
    const int signalNumber = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    QMetaObject::invokeMethod(
        watcher, [target = watcher, signalNumber] { emit target->Terminate(signalNumber); }, Qt::QueuedConnection);
  }
  // A closed console, a logoff or a shutdown ends the process as soon as this returns: it waits
  // (Windows allows about five seconds) until the program has closed its port and said so.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    WaitForSingleObject(released, 4000);
  return TRUE;
}

}  // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
  released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    const std::lock_guard<std::mutex> lock(watcherMutex);
    watcher = this;
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

SignalWatcher::~SignalWatcher() {
  {
    const std::lock_guard<std::mutex> lock(watcherMutex);
    watcher = nullptr;
  }
  if (released) SetEvent(released);
}

}  // namespace p05a
