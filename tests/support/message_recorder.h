// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Records message boxes instead of showing them, for the life of the object.
#include <vector>

#include "desktop/messages.h"

namespace p05a::test {

class MessageRecorder {
 public:
  MessageRecorder() {
    previous_ = SetMessageSink([this](QWidget*, const Message& message) { messages.push_back(message); });
  }
  ~MessageRecorder() { SetMessageSink(std::move(previous_)); }
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::vector<Message> messages;

 private:
  MessageSink previous_;
};

}  // namespace p05a::test
