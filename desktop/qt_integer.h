// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
#include <QString>
#include <cstdint>

namespace p05a {

// StrToInt for widget text; throws ConvertError naming the text as the user typed it.
std::int32_t StrToInt(const QString& text);

}  // namespace p05a
