// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The reception path over arbitrary byte streams cut into arbitrary chunks.
// Input layout: one length byte before each chunk, then the chunk's bytes. Length bytes up to 239
// are the length itself; 240 to 255 stand for 128 to 2048 in steps of 128, so the port's largest
// chunks occur too. A last chunk cut short by the end of the input takes what is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "protocol/reception.h"

namespace {

// Written out on its own, bytes included, as the interpretation below is.
bool IsRemoved(char c) { return c == '\0' || c == '\x02' || c == '\x03' || c == '\n' || c == '\r'; }

std::size_t ChunkLength(unsigned char code) { return code < 240 ? code : (code - 239u) * 128u; }

// Written out on its own rather than shared with the code under test.
std::string ExpectedInterpretation(std::string_view field) {
  if (field == "IIIII") return "Peso inst\xE1vel";
  if (field == "NNNNN") return "Peso negativo";
  if (field == "SSSSS") return "Peso acima";
  return std::string(field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  p05a::ReceptionState state;
  std::string kept;         // every chunk byte that is not a removed one, in arrival order
  std::size_t emitted = 0;  // how much of kept has come out in fields

  std::size_t pos = 0;
  while (pos < input.size()) {
    const std::size_t length = std::min(ChunkLength(static_cast<unsigned char>(input[pos])), input.size() - pos - 1);
    const std::string_view chunk = input.substr(pos + 1, length);
    pos += 1 + length;

    // The interpretation table holds for any text, removed bytes and all.
    FUZZ_CHECK(p05a::InterpretWeight(chunk) == ExpectedInterpretation(chunk));

    const std::size_t keptBefore = kept.size();
    std::copy_if(chunk.begin(), chunk.end(), std::back_inserter(kept), [](char c) { return !IsRemoved(c); });
    const std::size_t pendingBefore = state.PendingText.size();
    const auto received = p05a::ReceiveChunk(state, chunk);

    FUZZ_CHECK(state.PendingText.size() < 5);
    if (received) {
      const std::string& field = received->field;
      FUZZ_CHECK(field.size() >= 5);
      FUZZ_CHECK(field.size() == pendingBefore + (kept.size() - keptBefore));
      FUZZ_CHECK(std::none_of(field.begin(), field.end(), IsRemoved));
      // Nothing lost, nothing added, nothing reordered: the field is the next stretch of the stream.
      FUZZ_CHECK(std::string_view(kept).substr(emitted, field.size()) == field);
      FUZZ_CHECK(received->interpretation() == ExpectedInterpretation(field));
      FUZZ_CHECK(state.PendingText.empty());
      emitted += field.size();
    } else {
      FUZZ_CHECK(state.PendingText.size() == pendingBefore + (kept.size() - keptBefore));
    }
  }
  // What has not come out yet waits, whole and in order.
  FUZZ_CHECK(std::string_view(kept).substr(emitted) == state.PendingText);
  return 0;
}
