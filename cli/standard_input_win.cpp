// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/standard_input.h"

#include <QMetaObject>
#include <io.h>

#include <mutex>
#include <thread>

namespace p05a {

// Windows cannot wait for a console or a pipe on the event loop: a thread of its own reads and
// hands each chunk over. It is left blocked in its read when the program ends (no call cancels a
// console read), so it reaches the object only while the object still exists.
struct StandardInput::Source {
  std::mutex mutex;
  StandardInput* owner = nullptr;

  // The call runs on the owner's thread; Qt drops it if the owner goes before it runs.
  template <typename Call>
  void Post(Call call) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (owner)
      QMetaObject::invokeMethod(
          owner, [target = owner, call] { call(target); }, Qt::QueuedConnection);
  }
};

StandardInput::StandardInput(QObject* parent) : QObject(parent), source_(std::make_shared<Source>()) {
  source_->owner = this;
}

StandardInput::~StandardInput() {
  const std::lock_guard<std::mutex> lock(source_->mutex);
  source_->owner = nullptr;
}

void StandardInput::Start() {
  std::thread([source = source_] {
    // Text mode: CR LF arrives as '\n', and Ctrl+Z at the start of a console line ends the input.
    char buffer[4096];
    for (;;) {
      const int count = _read(0, buffer, sizeof buffer);
      if (count <= 0) break;
      const QByteArray bytes(buffer, count);
      source->Post([bytes](StandardInput* input) { emit input->Arrived(bytes); });
    }
    source->Post([](StandardInput* input) { emit input->Ended(); });
  }).detach();
}

}  // namespace p05a
