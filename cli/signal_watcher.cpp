// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/signal_watcher.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "cli/console.h"

namespace p05a {
namespace {

// One watcher per process: the handler can only reach plain globals.
int pipeFds[2] = {-1, -1};

// Every signal sent to end a program that can be caught ends it as SIGTERM does, with the port
// closed and the link of --pty gone. SIGPIPE and SIGXFSZ are ignored instead: a closed output or
// a file past its size limit is an error the program sees where it writes.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR};

void OnSignal(int signalNumber) {
  const int saved = errno;
  // The loop may be waiting for room on standard output; it must get to the signal.
  StopWaitingForOutput();
  const char byte = static_cast<char>(signalNumber);
  // A full pipe already holds a pending wake-up; nothing more is needed.
  [[maybe_unused]] const auto written = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
  // For good, even after the watcher: the last output may still be written then.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::Drain);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : kEndingSignals) sigaction(signalNumber, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
  if (pipeFds[0] < 0) return;
  for (const int signalNumber : kEndingSignals) std::signal(signalNumber, SIG_DFL);
  delete notifier_;
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  pipeFds[0] = pipeFds[1] = -1;
}

void SignalWatcher::Drain() {
  char bytes[16];
  const auto count = ::read(pipeFds[0], bytes, sizeof bytes);
  if (count > 0) emit Terminate(bytes[0]);
}

}  // namespace p05a
