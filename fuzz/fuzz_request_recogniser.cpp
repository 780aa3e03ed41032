// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The scale's request recogniser over arbitrary bytes cut into arbitrary reads.
// Input layout: the first byte is a cut mask; the rest is the byte stream. Bit i of the mask (in
// turn, round and round) cuts the stream after its byte i, so the same bytes are fed whole and in
// pieces, one byte per read included.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "protocol/request_recogniser.h"

namespace {

// Written out on its own rather than shared with the code under test: every 05h is a request,
// and so is each "ENQ" whose three letters come in a row with nothing between them.
std::size_t ReferenceRequests(std::string_view bytes) {
  std::size_t requests = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x05') {
      ++requests;
    } else if (bytes.substr(i, 3) == "ENQ") {
      ++requests;
      i += 2;
    }
  }
  return requests;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mask = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  p05a::RequestRecogniser whole;
  const std::size_t expected = ReferenceRequests(bytes);
  FUZZ_CHECK(whole.Feed(bytes) == expected);

  p05a::RequestRecogniser pieces;
  std::size_t counted = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if ((mask >> (i % 8)) & 1u || i + 1 == bytes.size()) {
      counted += pieces.Feed(bytes.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  // However the bytes were split, the same requests.
  FUZZ_CHECK(counted == expected);
  return 0;
}
