// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "protocol/reception.h"

#include <algorithm>
#include <iterator>

namespace p05a {
namespace {

bool IsRemoved(char c) { return c == '\0' || c == '\x02' || c == '\x03' || c == '\n' || c == '\r'; }

bool IsKept(char c) { return !IsRemoved(c); }

// Received texts are Windows-1252 bytes, so the words are too: E1h is the a with acute accent.
const char* StateWords(std::string_view field) {
  if (field == "IIIII") return "Peso inst\xE1vel";
  if (field == "NNNNN") return "Peso negativo";
  if (field == "SSSSS") return "Peso acima";
  return nullptr;
}

// Emits the pending text once five or more characters wait. The field takes over the pending
// text's buffer, so an emitted field costs no copy.
std::optional<ReceivedField> TakeField(std::string& pending) {
  if (pending.size() < 5) return std::nullopt;
  std::optional<ReceivedField> received(std::in_place);
  received->field = std::move(pending);
  pending.clear();
  if (const char* words = StateWords(received->field)) received->words = words;
  return received;
}

}  // namespace

std::string StripControlChars(std::string_view chunk) {
  std::string kept;
  kept.reserve(chunk.size());
  std::copy_if(chunk.begin(), chunk.end(), std::back_inserter(kept), IsKept);
  return kept;
}

std::string InterpretWeight(std::string_view field) {
  const char* words = StateWords(field);
  return words ? std::string(words) : std::string(field);
}

std::optional<ReceivedField> AccumulateWeight(ReceptionState& state, std::string_view cleaned) {
  state.PendingText.append(cleaned);
  return TakeField(state.PendingText);
}

std::optional<ReceivedField> ReceiveChunk(ReceptionState& state, std::string_view chunk) {
  // Cleaned straight onto the pending text: one allocation for the field, none for a cleaned copy.
  std::string& pending = state.PendingText;
  pending.reserve(pending.size() + chunk.size());
  std::copy_if(chunk.begin(), chunk.end(), std::back_inserter(pending), IsKept);
  return TakeField(pending);
}

}  // namespace p05a
