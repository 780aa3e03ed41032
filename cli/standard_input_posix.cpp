// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/standard_input.h"

#include <QSocketNotifier>
#include <cerrno>
#include <unistd.h>

namespace p05a {

struct StandardInput::Source {
  QSocketNotifier* notifier = nullptr;
};

StandardInput::StandardInput(QObject* parent) : QObject(parent), source_(std::make_shared<Source>()) {}

StandardInput::~StandardInput() = default;

// Read only when it has something, and left blocking: its flags are shared with whoever else
// holds it (the shell's terminal). One read for each wake-up, so none blocks.
void StandardInput::Start() {
  auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
  source_->notifier = notifier;
  connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
    char buffer[4096];
    const auto count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (count > 0) {
      emit Arrived(QByteArray(buffer, static_cast<qsizetype>(count)));
      return;
    }
    notifier->setEnabled(false);
    emit Ended();
  });
}

}  // namespace p05a
