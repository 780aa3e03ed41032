// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// What each system's console file gives the shared console (cli/console.cpp).
#include <string_view>

#include "cli/output_queue.h"

namespace p05a {

// Standard output is a file on a disk (not a terminal, a pipe or a device).
bool StandardOutputIsFile();
// Writes a text to standard output, whole, on the output queue's thread.
SinkResult WriteStandardOutput(std::string_view text);
// Writes a text to standard error, whole, on the error queue's thread.
SinkResult WriteStandardError(std::string_view text);

}  // namespace p05a
