// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/console.h"

#include <atomic>
#include <mutex>

#include "cli/console_system.h"

namespace p05a {
namespace {

// Made at the first output and never destroyed: at the end its thread may be in a write that
// nobody will take. A signal handler reaches it through the pointer alone.
std::atomic<OutputQueue*> queue{nullptr};

OutputQueue& Output() {
  static std::once_flag made;
  std::call_once(made, [] { queue = new OutputQueue(WriteStandardOutput, kOutputQueueBytes); });
  return *queue;
}

}  // namespace

void WriteOutput(std::string_view text) { Output().Write(text); }

bool PostOutput(std::string_view text) { return Output().Post(text); }

void WriteError(std::string_view text) {
  if (OutputQueue* output = queue) output->WaitWritten(kErrorWaitsForOutput);
  WriteStandardError(text);
}

void OnOutputClosed(std::function<void()> closed) { Output().OnClosed(std::move(closed)); }

void StopWaitingForOutput() {
  if (OutputQueue* output = queue) output->StopWaiting();
}

std::size_t FinishOutput() {
  OutputQueue* output = queue;
  return output ? output->Finish(kOutputPatience) : 0;
}

}  // namespace p05a
