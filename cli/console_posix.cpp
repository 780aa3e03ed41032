// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cstdio>

#include "cli/console_system.h"

namespace p05a {

SinkResult WriteStandardOutput(std::string_view text) {
  static const OutputQueue::Sink sink = DescriptorSink(STDOUT_FILENO);
  return sink(text);
}

void WriteStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace p05a
