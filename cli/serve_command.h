// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// p05a serve between its command line and its lines: the configuration and token files read and
// checked before any line opens, then each scale's port session and reader, and the server.
#include <optional>

#include "cli/command_line.h"

namespace p05a {

class SignalWatcher;
class Clock;

// Reads options.config into options.scales and options.tokenFile into options.token, and checks
// that an address other than loopback has a token. Any problem is a usage error (status 2), a
// file's with FILE:LINE; nothing has been opened yet.
std::optional<EarlyExit> LoadServe(ServeOptions& options);

// Opens every scale's line, listens, and runs until a signal ends it; returns the exit status.
int RunServe(const ServeOptions& options, Clock& clock, SignalWatcher& watcher);

}  // namespace p05a
