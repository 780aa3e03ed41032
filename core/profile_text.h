// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// In-memory INI engine with the semantics of the classic profile-file calls:
// case-insensitive section and key names, blanks trimmed on read, and writes that
// touch only the one line they change. A UTF-8 byte order mark at the start is skipped on read
// and kept on write, never added. No Qt here; the file layer sits on top.
#include <optional>
#include <string>
#include <string_view>

namespace p05a {

inline constexpr std::size_t MaxProfileValue = 2047;

// The value of key in section, trimmed of blanks and cut at 2047 bytes; nullopt when the
// section or key is missing.
std::optional<std::string> FindProfileValue(std::string_view content, std::string_view section, std::string_view key);
// Whether content has a header line for section (names compared as FindProfileValue does).
bool HasProfileSection(std::string_view content, std::string_view section);
// content with key=value set in section: an existing key line is replaced, a missing key is
// added at the end of its section, a missing section is appended. Every other byte stays.
// Throws std::invalid_argument for texts that would not read back as written: a line break in
// any of the three, "=" in the key or a key starting with "[", "]" in the section name.
std::string SetProfileValue(std::string_view content, std::string_view section, std::string_view key,
                            std::string_view value);

}  // namespace p05a
