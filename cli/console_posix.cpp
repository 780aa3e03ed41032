// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include <unistd.h>

#include "cli/console_system.h"

namespace p05a {

SinkResult WriteStandardOutput(std::string_view text) {
  static const OutputQueue::Sink sink = DescriptorSink(STDOUT_FILENO);
  return sink(text);
}

SinkResult WriteStandardError(std::string_view text) {
  static const OutputQueue::Sink sink = DescriptorSink(STDERR_FILENO);
  return sink(text);
}

}  // namespace p05a
