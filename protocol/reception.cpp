// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "protocol/reception.h"

#include <algorithm>
#include <iterator>

#include "protocol/words.h"

namespace p05a {
namespace {

bool IsRemoved(char c) { return c == '\0' || c == kStx || c == kEtx || c == '\n' || c == '\r'; }

bool IsKept(char c) { return !IsRemoved(c); }

std::string_view StateWords(std::string_view field) {
  const auto state = StateOf(field);
  return state ? kStateFields[static_cast<int>(*state)].words : std::string_view();
}

// Emits the pending text once five or more characters wait. The field takes over the pending
// text's buffer, so an emitted field costs no copy.
std::optional<ReceivedField> TakeField(std::string& pending) {
  if (pending.size() < kFieldLength) return std::nullopt;
  std::optional<ReceivedField> received(std::in_place);
  received->field = std::move(pending);
  pending.clear();
  received->words = StateWords(received->field);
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
  const std::string_view words = StateWords(field);
  return std::string(words.empty() ? field : words);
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
