#include "protocol/reception.h"

#include <utility>

namespace p05a {

std::string StripControlChars(std::string_view chunk) {
  std::string cleaned;
  cleaned.reserve(chunk.size());
  for (char c : chunk) {
    switch (c) {
      case '\0':
      case '\x02':
      case '\x03':
      case '\n':
      case '\r':
        break;
      default:
        cleaned.push_back(c);
    }
  }
  return cleaned;
}

std::string InterpretWeight(std::string_view field) {
  // Applied in turn; no word equals a later code, so at most one replacement happens.
  // Received texts are Windows-1252 bytes, so the words are too: E1h is the a with acute accent.
  std::string result(field);
  if (result == "IIIII") result = "Peso inst\xE1vel";
  if (result == "NNNNN") result = "Peso negativo";
  if (result == "SSSSS") result = "Peso acima";
  return result;
}

std::optional<ReceivedField> AccumulateWeight(ReceptionState& state, std::string_view cleaned) {
  state.PendingText.append(cleaned);
  if (state.PendingText.size() < 5) return std::nullopt;
  ReceivedField received;
  received.field = std::exchange(state.PendingText, std::string());
  received.interpretation = InterpretWeight(received.field);
  return received;
}

std::optional<ReceivedField> ReceiveChunk(ReceptionState& state, std::string_view chunk) {
  return AccumulateWeight(state, StripControlChars(chunk));
}

}  // namespace p05a
