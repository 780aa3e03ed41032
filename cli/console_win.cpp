// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cstdio>
#include <string>

#include "cli/console_system.h"

namespace p05a {
namespace {

// A console is given the text as characters, each line ended with CR LF.
bool ToConsole(HANDLE handle, std::string_view text) {
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  if (text.empty()) return true;
  const int length = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), static_cast<int>(wide.size()));
  std::wstring lines;
  lines.reserve(wide.size() + 8);
  for (const wchar_t c : wide) {
    if (c == L'\n') lines.push_back(L'\r');
    lines.push_back(c);
  }
  DWORD written = 0;
  WriteConsoleW(handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
  return true;
}

}  // namespace

bool StandardOutputIsFile() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_DISK; }

// A pipe or a file gets each '\n' as CR LF, as a text-mode stream writes it; written through the
// handle, so a write that nobody takes holds no lock of the C library at the program's exit.
SinkResult WriteStandardOutput(std::string_view text) {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (ToConsole(handle, text)) return SinkResult::Written;
  std::string lines;
  lines.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '\n') lines.push_back('\r');
    lines.push_back(c);
  }
  for (std::string_view rest(lines); !rest.empty();) {
    DWORD written = 0;
    if (!WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr)) {
      const DWORD error = GetLastError();
      return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ? SinkResult::Closed : SinkResult::Failed;
    }
    rest.remove_prefix(written);
  }
  return SinkResult::Written;
}

SinkResult WriteStandardError(std::string_view text) {
  if (ToConsole(GetStdHandle(STD_ERROR_HANDLE), text)) return SinkResult::Written;
  // A pipe or a file: the stream is in text mode, which writes each '\n' as CR LF.
  const bool whole = std::fwrite(text.data(), 1, text.size(), stderr) == text.size();
  return std::fflush(stderr) == 0 && whole ? SinkResult::Written : SinkResult::Failed;
}

}  // namespace p05a
