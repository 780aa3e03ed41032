// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The INI engine over arbitrary contents and names. Input layout: byte 0 is the section name's
// length, byte 1 the key's, bytes 2 and 3 the value's (little-endian); then the section name, the
// key and the value; the rest is the file content. Lengths are cut to what the input holds.
//
// Checked: a write that is not refused reads back; it changes one line, adds one line to an existing
// section, or appends one section with its key, and every other line stays byte for byte; the
// refusal (std::invalid_argument) comes exactly for the documented texts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_order_mark.h"
#include "core/profile_text.h"
#include "fuzz/fuzz_check.h"

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view TrimBlanks(std::string_view text) {
  const auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlank).base();
  return first < last ? text.substr(first - text.begin(), last - first) : std::string_view();
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Written out on its own rather than taken from core/ascii.h, which the code under test uses.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The texts the engine documents as refused.
bool IsRefused(std::string_view section, std::string_view key, std::string_view value) {
  const std::string_view trimmedKey = TrimBlanks(key);
  return HasLineBreak(section) || section.find(']') != std::string_view::npos || HasLineBreak(key) ||
         key.find('=') != std::string_view::npos || (!trimmedKey.empty() && trimmedKey.front() == '[') ||
         HasLineBreak(value);
}

// Lines with their endings; a last line without "\n" has none.
std::vector<std::string_view> SplitLines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t lf = content.find('\n');
    const std::size_t length = lf == std::string_view::npos ? content.size() : lf + 1;
    lines.push_back(content.substr(0, length));
    content.remove_prefix(length);
  }
  return lines;
}

std::string_view EndingOf(std::string_view line) {
  if (line.ends_with("\r\n")) return line.substr(line.size() - 2);
  if (line.ends_with('\n')) return line.substr(line.size() - 1);
  return {};
}

std::string_view TextOf(std::string_view line) { return line.substr(0, line.size() - EndingOf(line).size()); }

void CheckOnlyTheKeyLineChanged(std::string_view content, std::string_view written, std::string_view section,
                                std::string_view key, std::string_view value) {
  const std::vector<std::string_view> before = SplitLines(content);
  const std::vector<std::string_view> after = SplitLines(written);
  const std::string keyLine = std::string(key) + "=" + std::string(value);
  const std::size_t firstLf = content.find('\n');
  const std::string_view newLine =
      (firstLf != std::string_view::npos && firstLf > 0 && content[firstLf - 1] == '\r') ? "\r\n" : "\n";

  // Lines equal from the front, then from the back; what lies between is the change.
  std::size_t front = 0;
  while (front < before.size() && front < after.size() && before[front] == after[front]) ++front;
  std::size_t back = 0;
  while (back < before.size() - front && back < after.size() - front &&
         before[before.size() - 1 - back] == after[after.size() - 1 - back])
    ++back;
  std::vector<std::string_view> removed(before.begin() + front, before.end() - back);
  std::vector<std::string_view> added(after.begin() + front, after.end() - back);

  if (removed.empty() && added.empty()) {
    // Rewriting a line with its own text changes nothing.
    FUZZ_CHECK(std::any_of(before.begin(), before.end(), [&](auto line) { return TextOf(line) == keyLine; }));
    return;
  }
  if (removed.size() == 1 && added.size() == 1 && added[0] != std::string(removed[0]) + std::string(newLine)) {
    // An existing key line of that key was replaced; its line ending stays.
    FUZZ_CHECK(TextOf(added[0]) == keyLine);
    FUZZ_CHECK(EndingOf(added[0]) == EndingOf(removed[0]));
    const std::string_view old = TextOf(removed[0]);
    FUZZ_CHECK(old.find('=') != std::string_view::npos);
    FUZZ_CHECK(SameNameIgnoringCase(TrimBlanks(old.substr(0, old.find('='))), TrimBlanks(key)));
    return;
  }
  // Anything added goes after a line ending: a last line without one gains the file's.
  if (removed.size() == 1) {
    FUZZ_CHECK(front + 1 == before.size() && EndingOf(removed[0]).empty());
    FUZZ_CHECK(!added.empty() && added[0] == std::string(removed[0]) + std::string(newLine));
    removed.clear();
    added.erase(added.begin());
  }
  FUZZ_CHECK(removed.empty());
  if (added.size() == 1) {
    FUZZ_CHECK(added[0] == keyLine + std::string(newLine));
  } else {
    FUZZ_CHECK(added.size() == 2 && back == 0);
    FUZZ_CHECK(added[0] == "[" + std::string(section) + "]" + std::string(newLine));
    FUZZ_CHECK(added[1] == keyLine + std::string(newLine));
  }
}

void CheckReadValue(const std::optional<std::string>& read) {
  if (!read) return;
  FUZZ_CHECK(read->size() <= p05a::MaxProfileValue);
  FUZZ_CHECK(read->find('\n') == std::string::npos);
  FUZZ_CHECK(read->empty() || (!IsBlank(read->front()) && !IsBlank(read->back())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t sectionLength = data[0];
  const std::size_t keyLength = data[1];
  const std::size_t valueLength = data[2] | (std::size_t{data[3]} << 8);
  input.remove_prefix(4);
  const auto take = [&input](std::size_t length) {
    const std::string_view piece = input.substr(0, length);
    input.remove_prefix(piece.size());
    return piece;
  };
  const std::string_view section = take(sectionLength);
  const std::string_view key = take(keyLength);
  const std::string_view value = take(valueLength);
  const std::string_view content = input;

  CheckReadValue(p05a::FindProfileValue(content, section, key));

  std::string written;
  try {
    written = p05a::SetProfileValue(content, section, key, value);
  } catch (const std::invalid_argument&) {
    FUZZ_CHECK(IsRefused(section, key, value));
    return 0;
  }
  FUZZ_CHECK(!IsRefused(section, key, value));

  const std::string_view expected = TrimBlanks(value).substr(0, p05a::MaxProfileValue);
  FUZZ_CHECK(p05a::FindProfileValue(written, section, key) == expected);
  // A byte order mark is no line: it stays in front, and the lines are compared after it.
  const std::string_view text = p05a::WithoutByteOrderMark(content);
  FUZZ_CHECK(std::string_view(written).substr(0, content.size() - text.size()) ==
             content.substr(0, content.size() - text.size()));
  CheckOnlyTheKeyLineChanged(text, std::string_view(written).substr(content.size() - text.size()), section, key, value);
  return 0;
}
