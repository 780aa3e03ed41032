// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/console.h"

#include <atomic>
#include <mutex>
#include <string>

#include "cli/console_system.h"

namespace p05a {
namespace {

// Made at the first output and never destroyed: at the end their threads may be in a write that
// nobody will take. A signal handler reaches standard output's through the pointer alone.
std::atomic<OutputQueue*> queue{nullptr};
std::atomic<OutputQueue*> errorQueue{nullptr};

OutputQueue& Output() {
  static std::once_flag made;
  std::call_once(made, [] {
    queue = new OutputQueue(WriteStandardOutput, StandardOutputIsFile() ? kFileOutputQueueBytes : kOutputQueueBytes);
  });
  return *queue;
}

OutputQueue& Errors() {
  static std::once_flag made;
  std::call_once(made, [] {
    // The wait for the output happens on the messages' own thread, never on the caller's.
    auto* errors = new OutputQueue(
        [](std::string_view text) {
          if (OutputQueue* output = queue) output->WaitWritten(kErrorWaitsForOutput);
          return WriteStandardError(text);
        },
        kErrorQueueBytes);
    errors->SayDropped([](std::size_t dropped) {
      return "p05a: " + std::to_string(dropped) + (dropped == 1 ? " message was" : " messages were") +
             " dropped: standard error did not take " + (dropped == 1 ? "it\n" : "them\n");
    });
    errorQueue = errors;
  });
  return *errorQueue;
}

}  // namespace

void WriteOutput(std::string_view text) { Output().Write(text); }

bool PostOutput(std::string_view text) { return Output().Post(text); }

void WriteError(std::string_view text) { Errors().Post(text); }

void OnOutputClosed(std::function<void()> closed) { Output().OnClosed(std::move(closed)); }

void StopWaitingForOutput() {
  if (OutputQueue* output = queue) output->StopWaiting();
}

std::size_t FinishOutput() {
  OutputQueue* output = queue;
  return output ? output->Finish(kOutputPatience) : 0;
}

void FinishErrors() {
  if (OutputQueue* errors = errorQueue) errors->Finish(kOutputPatience);
}

}  // namespace p05a
