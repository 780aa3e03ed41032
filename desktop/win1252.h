// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Protocol bytes meet widget text here, always as Windows-1252, never through UTF-8.
#include <QString>
#include <string>
#include <string_view>

namespace p05a {

QString FromWin1252(std::string_view bytes);
// Characters with no Windows-1252 byte become "?".
std::string ToWin1252(const QString& text);

}  // namespace p05a
