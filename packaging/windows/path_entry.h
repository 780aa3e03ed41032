// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// One folder in a user's PATH, added and taken away again by the installer. The value is read
// whole, whatever its length, or not written at all: a PATH cut at some buffer size and written
// back would lose the user's other folders.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace p05a::path_entry {

// Same folder as Windows finds it on PATH: case does not count, nor a trailing backslash, nor the
// quotes around an entry.
bool SameFolder(std::wstring_view a, std::wstring_view b);

// Whether an entry of LIST names FOLDER, as written or after expanding its %VARIABLES%.
bool Contains(std::wstring_view list, std::wstring_view folder);

// LIST with FOLDER appended as its own entry. WithoutEntry(WithEntry(list, f), f) gives back
// LIST unchanged, empty entries and a trailing ';' included.
std::wstring WithEntry(std::wstring_view list, std::wstring_view folder);

// LIST without its last entry that names FOLDER as written, and the separator that joined it;
// nothing when no entry does.
std::optional<std::wstring> WithoutEntry(std::wstring_view list, std::wstring_view folder);

enum class Outcome {
  Added,    // appended to the value
  Created,  // the value did not exist: made with the folder alone
  Removed,  // taken out; the rest of the value as it was
  Deleted,  // the folder was all the value held and the installer had made it: value deleted
  Nothing,  // already there (add) or not there (remove): nothing written
  Failed,   // could not read or write: nothing written
};

struct Result {
  Outcome outcome;
  std::wstring detail;  // one line for the install log
};

// A value that could hold more than Windows gives one environment variable is not written.
inline constexpr std::size_t kMaxValueLength = 32767 - 1;

// On VALUE of KEY (HKCU\Environment, "Path" for the installer). Only text values are touched;
// their type (REG_SZ or REG_EXPAND_SZ) stays, a created value is REG_EXPAND_SZ.
Result Add(HKEY key, const wchar_t* value, std::wstring_view folder);
// WAS_ABSENT: the installer created the value, so a value left empty is deleted.
Result Remove(HKEY key, const wchar_t* value, std::wstring_view folder, bool was_absent);

}  // namespace p05a::path_entry
