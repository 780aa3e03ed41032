// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Sender side of the weight frame: STX, a five-character field, ETX.
#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/words.h"

namespace p05a {

inline constexpr std::size_t kMaxShortText = 255;
inline constexpr std::string_view kAllowedWeightChars = "0123456789NIS";

// Keeps, in order, the characters of text whose upper-case form occurs in allowed.
std::string KeepAllowedChars(std::string_view allowed, std::string_view text);
// Prefixes "0" until text is width long; a blank text or width 0 gives "".
std::string PadLeftZeros(std::string text, std::size_t width);
std::string FormatWeightField(std::string text, std::size_t maxLength, std::size_t width);
// kStx + FormatWeightField(text, kMaxShortText, kFieldLength) + kEtx; text is cut at kMaxShortText
// characters.
std::string BuildWeightFrame(std::string text);

}  // namespace p05a
