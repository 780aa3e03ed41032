// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Receiver side: chunks of bytes in, weight fields out. Never parses frames.
#include <optional>
#include <string>
#include <string_view>

namespace p05a {

// Removes exactly the bytes 0, 2, 3, 10 and 13.
std::string StripControlChars(std::string_view chunk);
// The three state fields become words; anything else comes back unchanged.
std::string InterpretWeight(std::string_view field);

struct ReceivedField {
  std::string field;
  // The words of a weight state; empty when the field stands for itself, so that a long field is
  // not held, allocated and copied twice.
  std::string words;
  // What InterpretWeight gives for the field.
  const std::string& interpretation() const { return words.empty() ? field : words; }
};

// Characters waiting between chunks (0 to 4 of them). The reader keeps one per process.
struct ReceptionState {
  std::string PendingText;
};

// The accumulation step on an already cleaned chunk: emits the whole pending text once
// five or more characters wait, and empties it.
std::optional<ReceivedField> AccumulateWeight(ReceptionState& state, std::string_view cleaned);
// Strip, accumulate and interpret one raw chunk.
std::optional<ReceivedField> ReceiveChunk(ReceptionState& state, std::string_view chunk);

}  // namespace p05a
