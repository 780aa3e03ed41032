// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// Compiled on its own: GCC 12 warns falsely inside libstdc++'s regex compiler at the sanitizer
// build's optimisation, and the build turns that warning off for this file alone.
#include "tests/support/text_pattern.h"

#include <regex>

namespace p05a::test {

bool Matches(const QString& text, const std::string& pattern) {
  return std::regex_search(text.toStdString(), std::regex(pattern));
}

QString Captured(const QString& text, const std::string& pattern, int group) {
  const std::string utf8 = text.toStdString();
  std::smatch match;
  if (!std::regex_search(utf8, match, std::regex(pattern))) return {};
  return QString::fromStdString(match.str(group));
}

qsizetype FirstMatching(const QStringList& lines, const std::string& pattern) {
  const std::regex expression(pattern);
  for (qsizetype i = 0; i < lines.size(); ++i)
    if (std::regex_search(lines[i].toStdString(), expression)) return i;
  return -1;
}

std::string Escaped(const std::string& text) {
  static const std::string special = R"(\^$.|?*+()[]{}/)";
  std::string pattern;
  for (const char c : text) {
    if (special.find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

}  // namespace p05a::test
