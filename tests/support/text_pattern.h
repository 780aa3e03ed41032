// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once

// Patterns for the text a program printed, in the suites that also run on Windows: the static Qt
// built for Windows leaves Qt's regular-expression engine out, so these use std::regex
// (ECMAScript syntax; \d, \w and \S are ASCII classes, which is all a record or a help holds).

#include <QString>
#include <QStringList>

#include <string>

namespace p05a::test {

// Whether the pattern matches somewhere in text; ^ and $ anchor it to the whole text.
bool Matches(const QString& text, const std::string& pattern);

// The group of the first match in text, or an empty string when nothing matches.
QString Captured(const QString& text, const std::string& pattern, int group = 1);

// The index of the first line that the pattern matches, or -1.
qsizetype FirstMatching(const QStringList& lines, const std::string& pattern);

// text as a pattern that matches it as it stands.
std::string Escaped(const std::string& text);

}  // namespace p05a::test
