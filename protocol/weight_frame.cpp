// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "protocol/weight_frame.h"

#include <algorithm>

namespace p05a {

namespace {

// Bytes at or below 20h count as blanks; compare unsigned so that bytes above 7Fh never do.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool IsBlankText(std::string_view text) { return std::all_of(text.begin(), text.end(), IsBlank); }

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string KeepAllowedChars(std::string_view allowed, std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (allowed.find(UpperAscii(c)) != std::string_view::npos) kept.push_back(c);
  }
  return kept;
}

std::string PadLeftZeros(std::string text, std::size_t width) {
  if (width == 0 || IsBlankText(text)) return {};
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

std::string FormatWeightField(std::string text, std::size_t maxLength, std::size_t width) {
  // No intermediate text may outgrow maxLength, the padded field included.
  if (text.size() > maxLength) text.resize(maxLength);
  width = std::min(width, maxLength);
  if (width == 0 || IsBlankText(text)) return {};
  std::string field = KeepAllowedChars(kAllowedWeightChars, text);
  if (field.size() > width) field.resize(width);
  return PadLeftZeros(std::move(field), width);
}

std::string BuildWeightFrame(std::string text) {
  if (text.size() > kMaxShortText) text.resize(kMaxShortText);
  std::string frame(1, kStx);
  frame += FormatWeightField(std::move(text), kMaxShortText, kFieldLength);
  frame.push_back(kEtx);
  return frame;
}

}  // namespace p05a
