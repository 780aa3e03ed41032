// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// path_entry: the installer's hand on the user's PATH (HKCU\Environment, value Path).
//   path_entry add FOLDER
//   path_entry remove [--was-absent] FOLDER
// Prints one line for the install log. Exit status: 0 added or removed, 3 the value was created
// (add) or deleted (remove), 4 nothing to do, 1 nothing written because something failed, 2 usage.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string_view>

#include "packaging/windows/path_entry.h"

namespace {

using p05a::path_entry::Outcome;

int Status(Outcome outcome) {
  switch (outcome) {
    case Outcome::Added:
    case Outcome::Removed:
      return 0;
    case Outcome::Created:
    case Outcome::Deleted:
      return 3;
    case Outcome::Nothing:
      return 4;
    case Outcome::Failed:
      break;
  }
  return 1;
}

int Usage() {
  std::fputws(L"usage: path_entry add FOLDER | path_entry remove [--was-absent] FOLDER\n", stderr);
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // UTF-16 out, so that a folder name outside the code page reaches the installer's log whole.
  _setmode(_fileno(stdout), _O_U16TEXT);
  _setmode(_fileno(stderr), _O_U16TEXT);
  if (argc < 3) return Usage();
  const std::wstring_view command = argv[1];
  const bool was_absent = argc == 4 && std::wstring_view(argv[2]) == L"--was-absent";
  if (argc != (was_absent ? 4 : 3) || (command != L"add" && command != L"remove") ||
      (was_absent && command != L"remove")) {
    return Usage();
  }
  const std::wstring_view folder = argv[argc - 1];
  if (folder.empty() || folder.find(L';') != std::wstring_view::npos) return Usage();

  HKEY key = nullptr;
  const LSTATUS opened = RegCreateKeyExW(HKEY_CURRENT_USER, L"Environment", 0, nullptr, 0,
                                         KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
  if (opened != ERROR_SUCCESS) {
    std::fwprintf(stdout, L"cannot open HKCU\\Environment (error %ld): nothing changed\n", static_cast<long>(opened));
    return 1;
  }
  const p05a::path_entry::Result result = command == L"add"
                                              ? p05a::path_entry::Add(key, L"Path", folder)
                                              : p05a::path_entry::Remove(key, L"Path", folder, was_absent);
  RegCloseKey(key);
  std::fwprintf(stdout, L"%ls\n", result.detail.c_str());

  const int status = Status(result.outcome);
  if (status == 0 || status == 3) {
    // Explorer and programs started from it take the new PATH only when told.
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                        5000, nullptr);
  }
  return status;
}
