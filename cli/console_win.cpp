// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/console.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace p05a {
namespace {

void Write(DWORD which, std::FILE* stream, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) && !text.empty()) {
    std::fflush(stream);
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
    return;
  }
  // A pipe or a file: the stream is in text mode, which writes each '\n' as CR LF.
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void WriteOutput(std::string_view text) { Write(STD_OUTPUT_HANDLE, stdout, text); }
void WriteError(std::string_view text) { Write(STD_ERROR_HANDLE, stderr, text); }

}  // namespace p05a
