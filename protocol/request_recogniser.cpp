// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "protocol/request_recogniser.h"

#include "protocol/words.h"

namespace p05a {
namespace {
constexpr std::string_view kLetters = kRequestText;
constexpr char kEnq = kRequestByte;
}  // namespace

std::size_t RequestRecogniser::Feed(std::string_view bytes) {
  std::size_t requests = 0;
  for (const char c : bytes) {
    if (c == kEnq) {
      ++requests;
      matched_ = 0;
    } else if (c == kLetters[matched_]) {
      if (++matched_ == kLetters.size()) {
        ++requests;
        matched_ = 0;
      }
    } else {
      // "EENQ" still holds a request: a mismatching E starts a new one.
      matched_ = c == kLetters[0] ? 1 : 0;
    }
  }
  return requests;
}

}  // namespace p05a
