// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The weights p05a scale sends, from the command line, standard input or a script file. No Qt here.
//
// A weight on the command line is 1 to 5 digits (zero-filled by the frame builder, so "123" sends
// 00123) or one of the three states IIIII, NNNNN, SSSSS. Anything else ("abc", "-5", "1.5",
// "123456", "iiiii") is refused with a message rather than sent as whatever the frame builder
// would make of it.
//
// A script is lines of steps, each held for MILLISECONDS (0 to 2147483647):
//   WEIGHT MILLISECONDS        the weight becomes current
//   raw HEXBYTES MILLISECONDS  exactly those bytes are sent (pairs of hexadecimal digits, 1 to
//                              1024 bytes); the current weight stays
//   silent MILLISECONDS        no request is answered and nothing is sent
//   hangup MILLISECONDS        the line is dropped and comes back (only on lines that can be:
//                              a network line or a pseudo-terminal of the scale's own)
// and the steps of weighing itself:
//   place WEIGHT MILLISECONDS  unstable (IIIII) for that long, then WEIGHT
//   remove MILLISECONDS        unstable for that long, then zero
//   rebound MILLISECONDS       below zero (NNNNN) for that long, as a platform does when the load
//                              comes off (written before a remove)
//   flash DIGITS MILLISECONDS  a stable reading for only that long, then unstable again
//   wobble COUNT               from now on each frame of a stable reading is off by up to COUNT
//                              in its last place, at random (0 to 99999; 0 stops it)
//   stale COUNT                the next COUNT frames repeat the one sent before the current
//                              one (0 to 1000000)
//   seed N                     the random choices from now on are those of seed N (0 to
//                              4294967295); before any, those of kDefaultSeed
// The step words take any case. Blanks around and between the words are free; blank lines, and
// everything from a "#" on, are ignored. Lines may end in CR LF. A message quotes at most the first
// 40 bytes of a bad line or word, and then its size.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/byte_order_mark.h"

namespace p05a {

// Why text is not a weight, or nothing when it is one.
std::optional<std::string> WeightError(std::string_view text);

// The weights a user may give, as help and messages list them: "1 to 5 digits", and the state
// fields, "IIIII, NNNNN, SSSSS" or, with what each means, "IIIII (unstable), NNNNN (negative), ...".
std::string DigitsText();
std::string StateFieldsText(bool withMeanings);

enum class StepKind { Weight, Raw, Silent, Hangup, Place, Remove, Rebound, Flash, Wobble, Stale, Seed };

// A scale's random choices are the same run after run unless a script seeds them otherwise.
inline constexpr std::uint32_t kDefaultSeed = 5489;

struct ScriptStep {
  std::string text;  // Weight, Place, Flash: the weight as written; Raw: the bytes; otherwise empty
  std::int32_t holdMs;
  StepKind kind = StepKind::Weight;
  std::uint32_t amount = 0;  // Wobble, Stale, Seed: the number given
  bool operator==(const ScriptStep&) const = default;
};

struct ScriptError {
  std::size_t line;  // 1-based; 0 when the script as a whole is wrong (no weight in it)
  std::string message;
  bool operator==(const ScriptError&) const = default;
};

using WeightScript = std::vector<ScriptStep>;

// Every line is checked before the script is used; the first bad one is the error. A hangup step
// is an error where the line cannot be hung up.
std::variant<WeightScript, ScriptError> ParseWeightScript(std::string_view text, bool hangupAllowed = true);

// Standard input: a weight alone on its line (it holds until the next line), or a step as in a
// script. A blank line or comment gives nothing; a bad line gives its error. cutBytes: how many
// bytes of a long line were not kept after line (what is kept of a line is bounded).
std::variant<std::monostate, ScriptStep, ScriptError> ParseWeightLine(std::string_view line, std::size_t lineNumber,
                                                                      bool hangupAllowed = true,
                                                                      std::size_t cutBytes = 0);

}  // namespace p05a
