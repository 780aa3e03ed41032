// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The words spelled in the Qt-free layers (setting texts, line schemes) are ASCII, so Qt sees
// them through a Latin-1 view without a copy or a decoder.
#include <QLatin1String>
#include <string_view>

namespace p05a {

inline QLatin1String Latin1(std::string_view text) {
  return QLatin1String(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace p05a
