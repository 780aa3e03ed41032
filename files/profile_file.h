// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Profile (INI) files on disk, behaving as the Windows profile functions do but named apart from
// them, so that no macro of <windows.h> can rename a call. Reads never create the file; every
// write replaces the file atomically, so a crash or a full disk leaves the previous file whole.
#include <QString>
#include <string>
#include <string_view>

namespace p05a {

// The trimmed value, or defaultValue when the file, section or key is missing or unreadable.
std::string ReadProfileValue(std::string_view section, std::string_view key, std::string_view defaultValue,
                             const QString& path);
enum class ProfileFileState { Fine, Missing, Unreadable, NoSection };
// Whether path exists, can be read, and has section: for a file whose silent defaults would
// surprise its user.
ProfileFileState CheckProfileFile(const QString& path, std::string_view section);

// Creates file, section and key as needed; false when the file cannot be written.
bool WriteProfileValue(std::string_view section, std::string_view key, std::string_view value, const QString& path);

// $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute; on Windows %APPDATA%.
QString ConfigHome();
// The settings file name for a program file: its name with the extension replaced by ".INI"
// (or ".INI" appended), without folder. "/opt/x/Pesoforja" -> "Pesoforja.INI".
QString SettingsFileName(const QString& programFilePath);
// Where a program keeps its settings file: in ConfigHome() on Linux; in %APPDATA% on Windows,
// where a file left in %WINDIR% by an older installation is copied over once when %APPDATA% has
// none yet (the Windows directory itself is only read).
QString SettingsFilePath(const QString& programFilePath);

}  // namespace p05a
