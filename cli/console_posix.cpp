// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include <sys/stat.h>
#include <unistd.h>

#include "cli/console_system.h"

namespace p05a {

// Tests whether standard output is a regular file (a failed fstat counts as not one) and writes
// each stream's texts through its own descriptor sink, built at the first write and kept.
bool StandardOutputIsFile() {
  struct stat status {};
  return ::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode);
}

SinkResult WriteStandardOutput(std::string_view text) {
  static const OutputQueue::Sink sink = DescriptorSink(STDOUT_FILENO);
  return sink(text);
}

SinkResult WriteStandardError(std::string_view text) {
  static const OutputQueue::Sink sink = DescriptorSink(STDERR_FILENO);
  return sink(text);
}

}  // namespace p05a
