// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// What p05a scale settles between its command line and its port: whether the line can be dropped
// (through the port map for COM<n>), and the script, read and checked whole.
#include <optional>

#include "cli/command_line.h"

namespace p05a {

// A line that can be dropped and made again: a network line (named or through the port map), a
// listening one, a pty of our own.
bool CanHangUp(const PortName& port);

// Sets options.hangupAllowed and reads options.scriptName into options.script. A script that
// cannot be read or has a bad line is a usage error (status 2); nothing has been opened yet.
std::optional<EarlyExit> LoadScript(ScaleOptions& options);

// Reads options.replayName into options.session. A file that cannot be read or is no session is a
// usage error (status 2) naming the file and, where there is one, the line or packet.
std::optional<EarlyExit> LoadReplay(ScaleOptions& options);

}  // namespace p05a
