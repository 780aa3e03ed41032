// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The frame builder and its helpers over arbitrary texts, checked against a reference written
// here from the field rules. Input layout: byte 0 is a maxLength and byte 1 a width for the direct
// FormatWeightField call; the whole input is also the text given to BuildWeightFrame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "protocol/weight_frame.h"

namespace {

constexpr std::string_view kAllowed = "0123456789NIS";

bool IsAllowed(char c) {
  const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return kAllowed.find(upper) != std::string_view::npos;
}

// The allowed characters of the first maxLength bytes, as they stood, the first width of them,
// zero-filled on the left to width; empty when there is none (a blank text included).
std::string ReferenceField(std::string_view text, std::size_t maxLength, std::size_t width) {
  text = text.substr(0, maxLength);
  width = std::min(width, maxLength);
  std::string kept;
  std::copy_if(text.begin(), text.end(), std::back_inserter(kept), IsAllowed);
  if (width == 0 || kept.empty()) return {};
  kept.resize(std::min(kept.size(), width));
  return std::string(width - kept.size(), '0') + kept;
}

bool IsBlankText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string frame = p05a::BuildWeightFrame(std::string(input));
  FUZZ_CHECK(frame.size() == 2 || frame.size() == 7);
  // STX and ETX written out here, not taken from the code under test.
  FUZZ_CHECK(frame.front() == '\x02' && frame.back() == '\x03');
  const std::string_view field = std::string_view(frame).substr(1, frame.size() - 2);
  FUZZ_CHECK(std::all_of(field.begin(), field.end(), IsAllowed));
  // A seven-byte frame exactly when the first 255 bytes hold something to send.
  const std::string_view cut = input.substr(0, 255);
  FUZZ_CHECK((frame.size() == 7) == std::any_of(cut.begin(), cut.end(), IsAllowed));
  FUZZ_CHECK(field == ReferenceField(input, 255, 5));

  if (size >= 2) {
    const std::size_t maxLength = data[0];
    const std::size_t width = data[1];
    const std::string_view text = input.substr(2);
    const std::string formatted = p05a::FormatWeightField(std::string(text), maxLength, width);
    FUZZ_CHECK(formatted.empty() || formatted.size() == std::min(width, maxLength));
    FUZZ_CHECK(formatted.size() <= maxLength);
    FUZZ_CHECK(formatted == ReferenceField(text, maxLength, width));

    std::string kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept), IsAllowed);
    FUZZ_CHECK(p05a::KeepAllowedChars(kAllowed, text) == kept);

    const std::string padded = p05a::PadLeftZeros(std::string(text), width);
    if (width == 0 || IsBlankText(text)) {
      FUZZ_CHECK(padded.empty());
    } else {
      FUZZ_CHECK(padded.size() == std::max(width, text.size()));
      const std::size_t zeros = padded.size() - text.size();
      FUZZ_CHECK(padded.find_first_not_of('0') >= zeros && std::string_view(padded).substr(zeros) == text);
    }
  }
  return 0;
}
