// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Standard output and error take UTF-8 text. On Windows a console is given the text as characters,
// so accents show whatever its code page, and a pipe or file gets UTF-8 with CR LF line ends.
// Standard output and standard error are each written by a thread of their own from a bounded
// queue (cli/output_queue.h), so an output nobody reads holds back only those who choose to wait
// for it; a message never does.
#include <cstddef>
#include <functional>
#include <string_view>

namespace p05a {

// Text whose lines end with '\n'. WriteOutput waits while the queue is full, as any filter's
// output does; PostOutput never waits, and returns false when the text was dropped (counted).
void WriteOutput(std::string_view text);
bool PostOutput(std::string_view text);
// Never waits. Written after the output given before it unless that output is stuck; messages
// past standard error's bound are dropped, and their number said once it takes messages again.
void WriteError(std::string_view text);

// Runs on the output's thread once the reader of standard output has gone (a closed pipe).
void OnOutputClosed(std::function<void()> closed);
// Safe in a signal handler: no WriteOutput waits for room from now on.
void StopWaitingForOutput();
// The end: writes what waits while the output takes it (kOutputPatience), then ends the output;
// returns how many texts were never written.
std::size_t FinishOutput();
// The very end, after the last message: writes the messages that wait while standard error takes
// them (kOutputPatience), then gives up on the rest.
void FinishErrors();

}  // namespace p05a
