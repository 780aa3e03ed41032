// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once

// Patterns for the text a program printed, in the suites that also run on Windows: the static Qt
// built for Windows leaves Qt's regular-expression engine out, so these use std::regex
// (ECMAScript syntax; \d, \w and \S are ASCII classes, which is all a record or a help holds).

#include <QString>
#include <QStringList>

#include <regex>
#include <string>

namespace p05a::test {

// Whether the pattern matches somewhere in text; ^ and $ anchor it to the whole text.
inline bool Matches(const QString& text, const std::string& pattern) {
  return std::regex_search(text.toStdString(), std::regex(pattern));
}

// The group of the first match in text, or an empty string when nothing matches.
inline QString Captured(const QString& text, const std::string& pattern, int group = 1) {
  const std::string utf8 = text.toStdString();
  std::smatch match;
  if (!std::regex_search(utf8, match, std::regex(pattern))) return {};
  return QString::fromStdString(match.str(group));
}

// The index of the first line that the pattern matches, or -1.
inline qsizetype FirstMatching(const QStringList& lines, const std::string& pattern) {
  const std::regex expression(pattern);
  for (qsizetype i = 0; i < lines.size(); ++i)
    if (std::regex_search(lines[i].toStdString(), expression)) return i;
  return -1;
}

// text as a pattern that matches it as it stands.
inline std::string Escaped(const std::string& text) {
  static const std::string special = R"(\^$.|?*+()[]{}/)";
  std::string pattern;
  for (const char c : text) {
    if (special.find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

}  // namespace p05a::test
