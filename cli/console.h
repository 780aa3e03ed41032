// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Standard output and error take UTF-8 text. On Windows a console is given the text as characters,
// so accents show whatever its code page, and a pipe or file gets UTF-8 with CR LF line ends.
#include <string_view>

namespace p05a {

// Text whose lines end with '\n'; written at once, so it is never left in a buffer.
void WriteOutput(std::string_view text);
void WriteError(std::string_view text);

}  // namespace p05a
